#!/usr/bin/env bash
# Usage: scripts/build-windows.sh [--tests]
# Cross-compiles the Windows program with MinGW-w64 (Release, statically
# linked) and leaves it at build-windows/tamrix.exe. With --tests it also
# builds the unit tests that need no libpng and runs them under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh windows
jobs="$(nproc)"

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" -DTAMRIX_TESTS=ON >/dev/null
if [ "${1:-}" != --tests ]; then
    cmake --build build-windows --target tamrix -j "$jobs"
    echo "Built build-windows/tamrix.exe"
    exit 0
fi
cmake --build build-windows -j "$jobs"
(cd build-windows && ctest --output-on-failure -j "$jobs")
