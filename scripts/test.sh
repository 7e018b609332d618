#!/usr/bin/env bash
# Builds every test under AddressSanitizer and UndefinedBehaviorSanitizer, runs
# them all, then gives each fuzz target a short run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMRIX_SANITIZE=ON -DTAMRIX_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-test && ctest --output-on-failure -j "$jobs")

if [ -x scripts/fuzz.sh ] && [ -n "$(ls fuzz/*Fuzz.cpp 2>/dev/null)" ]; then
    for target in fuzz/*Fuzz.cpp; do
        name="$(basename "$target" .cpp)"
        bash scripts/fuzz.sh "$name" "${FUZZ_SECONDS:-30}"
    done
fi
echo "All tests passed."
