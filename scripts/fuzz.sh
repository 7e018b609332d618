#!/usr/bin/env bash
# Usage: scripts/fuzz.sh TARGET SECONDS
# Builds the libFuzzer targets with clang and runs TARGET (for example
# BmpDecoderFuzz) for SECONDS, seeded from the corpus folders listed in
# fuzz/TARGET.seeds. A crash leaves its input in build-fuzz/artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
target="$1"
seconds="${2:-30}"

CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMRIX_FUZZ=ON -DTAMRIX_TESTS=OFF >/dev/null
cmake --build build-fuzz --target "$target" >/dev/null

corpus="build-fuzz/corpus-$target"
mkdir -p "$corpus" build-fuzz/artifacts
if [ -f "fuzz/$target.seeds" ]; then
    while read -r folder; do
        [ -z "$folder" ] && continue
        [ -d "$folder" ] && find "$folder" -maxdepth 1 -type f -exec cp -n {} "$corpus/" \;
    done < "fuzz/$target.seeds"
fi
echo "Fuzzing $target for $seconds seconds"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"build-fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/ "$corpus" 2>&1 | tail -n 12
