#!/usr/bin/env bash
# Output gate: the program of commit BASE is the oracle for the program built
# from this working tree (or from commit NEW). Both run on the corpus under
# every option set, and every pair of results must agree: the same PNG bytes
# (cmp), or the same refusal message. No golden files are kept: the outputs
# are fixed by the compressor's rules, and the base commit shows them.
#
#   scripts/compare-output.sh BASE [NEW]
#
# BASE and NEW are any commit names (main, HEAD~2, a hash). Without NEW the
# working tree is built as it stands, uncommitted edits included. Each commit
# is built once (Release) in a temporary git worktree and its program kept in
# build-gate/<hash>/, so a second run against the same base only builds the
# working tree. The new program runs once per thread count in GATE_THREADS
# (default "1 2", each given as -T<n>; the base never gets -T): one thread and
# many must give the base's bytes. An empty GATE_THREADS runs it without -T,
# as for a NEW that predates the option (noticed by itself: such a program
# refuses -T1). When the base has the exact mode, -L, -L -F and -L -S are
# compared as well. GATE_JOBS sets the parallel runs (default: the core count);
# GATE_CORPUS the corpus folder (default: ../shared/corpus beside the
# repository). Exit status 0 only when every pair agrees.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/compare-output.sh BASE [NEW]" >&2
    exit 2
fi
jobs="${GATE_JOBS:-$(nproc)}"
corpus="${GATE_CORPUS:-$root/../shared/corpus}"
corpus="$(cd "$corpus" && pwd)"

# Builds the program of one commit once and prints its path.
build_commit() {
    BUILD_JOBS="$jobs" "$root/scripts/build-commit.sh" "$1"
}

echo "building base $(git rev-parse --short "$1")" >&2
base_program="$(build_commit "$1")"
if [ $# -eq 2 ]; then
    echo "building new $(git rev-parse --short "$2")" >&2
    new_program="$(build_commit "$2")"
else
    echo "building the working tree" >&2
    generator=()
    if command -v ninja >/dev/null; then generator=(-G Ninja); fi
    cmake -S . -B build-gate/tree "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DTAMRIX_TESTS=OFF -DTAMRIX_BENCH=OFF >/dev/null
    cmake --build build-gate/tree --target tamrix -j "$jobs" >/dev/null
    new_program="$root/build-gate/tree/tamrix"
fi

# The inputs, largest first so that the long runs do not end up last on one
# core: photos, screenshots, the valid PngSuite files (x*.png are corrupt by
# design), the BMP Suite's good files (those in formats we refuse must be
# refused alike).
# A folder missing from a smaller corpus takes nothing else with it.
shopt -s nullglob
candidates=("$corpus"/photos/*.png "$corpus"/photos/*.bmp "$corpus"/screens/*.png "$corpus"/bmpsuite/good/*.bmp)
for file in "$corpus"/pngsuite/*.png; do
    [[ "${file##*/}" == x* ]] || candidates+=("$file")
done
shopt -u nullglob
if [ ${#candidates[@]} -eq 0 ]; then
    echo "no inputs in $corpus" >&2
    exit 2
fi
inputs=()
while IFS= read -r file; do inputs+=("$file"); done < <(ls -S "${candidates[@]}")
option_sets=("" "-F" "-M" "-P" "-R" "-S" "-P -S" "-M -S")
# The exact mode too, when the base has it: an older base reports -L as an
# unknown letter with its usage text.
exact_probe="$(mktemp -d /tmp/tamrix-gate-probe.XXXXXX)"
"$base_program" -L "$corpus/pngsuite/basn2c08.png" "$exact_probe/a.png" </dev/null >/dev/null 2>"$exact_probe/err" || true
if grep -q '^Usage: ' "$exact_probe/err"; then
    echo "the base program has no -L option: the exact mode is left out" >&2
else
    option_sets+=("-L" "-L -F" "-L -S")
fi
rm -rf "$exact_probe"

# Thread counts for the new program; none at all means no -T.
read -r -a thread_counts <<<"${GATE_THREADS-1 2}"
for threads in "${thread_counts[@]}"; do
    if ! [[ "$threads" =~ ^[0-9]+$ ]]; then
        echo "GATE_THREADS holds \"$threads\", not a number" >&2
        exit 2
    fi
done
if [ ${#thread_counts[@]} -gt 0 ]; then
    # A program without the option takes -T1 for a file name and prints its
    # usage; the probe is a small image every version converts.
    probe="$corpus/pngsuite/basn2c08.png"
    probe_out="$(mktemp -d /tmp/tamrix-gate-probe.XXXXXX)"
    "$new_program" -T1 "$probe" "$probe_out/a.png" </dev/null >/dev/null 2>"$probe_out/err" || true
    if grep -q '^Usage: ' "$probe_out/err" &&
        "$new_program" "$probe" "$probe_out/b.png" </dev/null >/dev/null 2>&1; then
        echo "the new program has no -T option: it runs without one" >&2
        thread_counts=()
    fi
    rm -rf "$probe_out"
fi
if [ ${#thread_counts[@]} -eq 0 ]; then
    thread_label="1 thread setting (no -T)"
    thread_list="none"
    thread_runs=1
else
    thread_list="${thread_counts[*]}"
    thread_runs=${#thread_counts[@]}
    thread_label="${#thread_counts[@]} thread counts (-T${thread_list// / -T})"
fi

work="$(mktemp -d /tmp/tamrix-gate-run.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# One input under one option set: the base once, the new program once per
# thread count. Prints one line per thread count: "same", "refused" (both
# refused with the same message) or "DIFFERENT ...".
compare_pair() {
    local index="$1" input="$2" options="$3" a b status_a status_b threads thread_option
    a="$work/$index-a"
    set +e
    # shellcheck disable=SC2086  # the option set splits into its words
    "$base_program" $options "$input" "$a.png" </dev/null >/dev/null 2>"$a.err"; status_a=$?
    set -e
    for threads in $thread_list; do
        [ "$threads" = none ] && thread_option="" || thread_option="-T$threads"
        b="$work/$index-b$threads"
        set +e
        # shellcheck disable=SC2086
        "$new_program" $thread_option $options "$input" "$b.png" </dev/null >/dev/null 2>"$b.err"; status_b=$?
        set -e
        if [ "$status_a" -eq 0 ] && [ "$status_b" -eq 0 ] && cmp -s "$a.png" "$b.png"; then
            echo "same"
        elif [ "$status_a" -ne 0 ] && [ "$status_b" -ne 0 ] && cmp -s "$a.err" "$b.err" \
            && [ ! -e "$a.png" ] && [ ! -e "$b.png" ]; then
            echo "refused"
        else
            echo "DIFFERENT [$thread_option${thread_option:+ }$options] ${input#"$corpus"/} (exit $status_a vs $status_b)"
        fi
        rm -f "$b.png" "$b.err"
    done
    rm -f "$a.png" "$a.err"
}
export -f compare_pair
export base_program new_program work corpus thread_list

started=$SECONDS
pairs=$(( ${#inputs[@]} * ${#option_sets[@]} * thread_runs ))
index=0
for input in "${inputs[@]}"; do
    for options in "${option_sets[@]}"; do
        printf '%s\0%s\0%s\0' "$index" "$input" "$options"
        index=$((index + 1))
    done
done | xargs -0 -n 3 -P "$jobs" bash -c 'compare_pair "$@"' _ > "$work/results"

same=$(grep -c '^same$' "$work/results" || true)
refused=$(grep -c '^refused$' "$work/results" || true)
different=$(grep -c '^DIFFERENT' "$work/results" || true)
grep '^DIFFERENT' "$work/results" | sort || true
echo "gate: ${#inputs[@]} inputs x ${#option_sets[@]} option sets x $thread_label = $pairs pairs:" \
     "$same identical, $refused refused alike, $different different ($((SECONDS - started)) s)"
[ "$different" -eq 0 ] && [ $((same + refused)) -eq "$pairs" ]
