#!/usr/bin/env bash
# Builds every test under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs them all; runs the tests that use threads under ThreadSanitizer too;
# builds the Windows program and runs its unit tests under Wine; checks the
# packages; gives each fuzz target a short run; and last checks that the
# Windows program writes the same bytes as the Linux one for the whole corpus
# under every option set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"
# Each phase says how long it took, so that a slow run shows where its time went.
phase_name=""
phase_start=$SECONDS
phase() {
    if [ -n "$phase_name" ]; then echo "phase: $phase_name took $(( SECONDS - phase_start )) s"; fi
    phase_name="$1"
    phase_start=$SECONDS
}
phase "sanitizer build and tests"

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMRIX_SANITIZE=ON -DTAMRIX_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-test && ctest --output-on-failure -j "$jobs")

# The tests that run threads (every such suite's name ends in Threads), again
# under ThreadSanitizer, which needs clang; only their programs are built.
# Warnings are the GCC build's business above: clang's differ in detail.
phase "ThreadSanitizer build and tests"
CXX=clang++ CC=clang cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRIX_TSAN=ON >/dev/null
cmake --build build-tsan --target png_writer_tests deflate_tests -j "$jobs"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --output-on-failure -j "$jobs" -R Threads --no-tests=error)

# The Windows build first, so that the package checks cover its zip too, run
# in the Wine prefix of its tests.
phase "Windows build and tests"
bash scripts/build-windows.sh --tests
export WINEPREFIX="$root/build-windows/wine" WINEDLLOVERRIDES="mscoree,mshtml="

# The packages as scripts/package.sh makes them, contents and metadata.
phase "packages"
bash tests/packaging/PackageTests.sh

# A short run of every fuzz target, two at a time (one per core); the readers'
# targets get 30 seconds each, the others half of that.
phase "fuzz targets"
build_fuzz() { CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMRIX_FUZZ=ON -DTAMRIX_TESTS=OFF >/dev/null && cmake --build build-fuzz >/dev/null; }
build_fuzz
pids=()
for target in fuzz/*Fuzz.cpp; do
    name="$(basename "$target" .cpp)"
    seconds="${FUZZ_SECONDS:-30}"
    case "$name" in BmpDecoderFuzz|PngDecoderFuzz) ;; *) seconds=$(( seconds / 2 )) ;; esac
    FUZZ_SKIP_BUILD=1 bash scripts/fuzz.sh "$name" "$seconds" > "build-fuzz/$name.log" 2>&1 &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || { cat "build-fuzz/"*.log; exit 1; }
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || { cat build-fuzz/*.log; exit 1; }; done
tail -n 3 build-fuzz/*.log

phase "cross-platform check"
bash scripts/cross-platform-check.sh
phase ""
echo "All tests passed."
