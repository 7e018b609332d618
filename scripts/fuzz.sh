#!/usr/bin/env bash
# Usage: scripts/fuzz.sh TARGET SECONDS
# Builds the libFuzzer targets with clang and runs TARGET (for example
# BmpDecoderFuzz) for SECONDS, seeded from the corpus folders listed in
# fuzz/TARGET.seeds. A crash leaves its input in $FUZZ_BUILD_DIR/artifacts/
# (build-fuzz by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
target="$1"
seconds="${2:-30}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"

# FUZZ_SKIP_BUILD=1 uses the targets as they are (several runs share one tree).
if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
    CXX=clang++ CC=clang cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAMRIX_FUZZ=ON -DTAMRIX_TESTS=OFF >/dev/null
    cmake --build "$build" --target "$target" >/dev/null
fi

corpus="$build/corpus-$target"
mkdir -p "$corpus" "$build/artifacts"
if [ -f "fuzz/$target.seeds" ]; then
    while read -r folder; do
        [ -z "$folder" ] && continue
        [ -d "$folder" ] && find "$folder" -maxdepth 1 -type f -exec cp -n {} "$corpus/" \;
    done < "fuzz/$target.seeds"
fi
echo "Fuzzing $target for $seconds seconds"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" "$corpus" 2>&1 | tail -n 12
