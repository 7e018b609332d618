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
# working tree. GATE_JOBS sets the parallel runs (default: the core count);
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
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

# Builds the program of one commit once and prints its path.
build_commit() {
    local hash folder source
    hash="$(git rev-parse --verify "$1^{commit}")"
    folder="$root/build-gate/$hash"
    if [ ! -x "$folder/tamrix" ]; then
        source="$(mktemp -d /tmp/tamrix-gate-src.XXXXXX)"
        git worktree add --detach --quiet "$source" "$hash"
        cmake -S "$source" -B "$folder/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DTAMRIX_TESTS=OFF -DTAMRIX_BENCH=OFF >/dev/null
        cmake --build "$folder/build" --target tamrix -j "$jobs" >/dev/null
        cp "$folder/build/tamrix" "$folder/tamrix"
        rm -rf "$folder/build"
        git worktree remove --force "$source"
    fi
    echo "$folder/tamrix"
}

echo "building base $(git rev-parse --short "$1")" >&2
base_program="$(build_commit "$1")"
if [ $# -eq 2 ]; then
    echo "building new $(git rev-parse --short "$2")" >&2
    new_program="$(build_commit "$2")"
else
    echo "building the working tree" >&2
    cmake -S . -B build-gate/tree "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DTAMRIX_TESTS=OFF -DTAMRIX_BENCH=OFF >/dev/null
    cmake --build build-gate/tree --target tamrix -j "$jobs" >/dev/null
    new_program="$root/build-gate/tree/tamrix"
fi

# The inputs, largest first so that the long runs do not end up last on one
# core: photos, screenshots, the valid PngSuite files (x*.png are corrupt by
# design), the BMP Suite's good files (those in formats we refuse must be
# refused alike).
inputs=()
while IFS= read -r file; do inputs+=("$file"); done < <(
    { ls "$corpus"/photos/*.png "$corpus"/photos/*.bmp "$corpus"/screens/*.png \
          "$corpus"/bmpsuite/good/*.bmp
      ls "$corpus"/pngsuite/*.png | grep -v '/x[^/]*\.png$'; } | xargs ls -S)
option_sets=("" "-F" "-M" "-P" "-R" "-S" "-P -S" "-M -S")

work="$(mktemp -d /tmp/tamrix-gate-run.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# One pair: both programs on one input under one option set. Prints one line:
# "same", "refused" (both refused with the same message) or "DIFFERENT ...".
compare_pair() {
    local index="$1" input="$2" options="$3" a b status_a status_b
    a="$work/$index-a"
    b="$work/$index-b"
    # shellcheck disable=SC2086  # the option set splits into its words
    set +e
    "$base_program" $options "$input" "$a.png" </dev/null >/dev/null 2>"$a.err"; status_a=$?
    "$new_program" $options "$input" "$b.png" </dev/null >/dev/null 2>"$b.err"; status_b=$?
    set -e
    if [ "$status_a" -eq 0 ] && [ "$status_b" -eq 0 ] && cmp -s "$a.png" "$b.png"; then
        echo "same"
    elif [ "$status_a" -ne 0 ] && [ "$status_b" -ne 0 ] && cmp -s "$a.err" "$b.err" \
        && [ ! -e "$a.png" ] && [ ! -e "$b.png" ]; then
        echo "refused"
    else
        echo "DIFFERENT [$options] ${input#"$corpus"/} (exit $status_a vs $status_b)"
    fi
    rm -f "$a.png" "$b.png" "$a.err" "$b.err"
}
export -f compare_pair
export base_program new_program work corpus

started=$SECONDS
pairs=$(( ${#inputs[@]} * ${#option_sets[@]} ))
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
echo "gate: ${#inputs[@]} inputs x ${#option_sets[@]} option sets = $pairs pairs:" \
     "$same identical, $refused refused alike, $different different ($((SECONDS - started)) s)"
[ "$different" -eq 0 ] && [ $((same + refused)) -eq "$pairs" ]
