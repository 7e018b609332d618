#!/usr/bin/env bash
# Builds the release program at build/tamrix and optimises the shipped sample
# image. The sample is copied first, so the repository itself never changes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMRIX_TESTS=OFF >/dev/null
cmake --build build --target tamrix
mkdir -p build/demo
cp samples/sunset.bmp build/demo/sunset.bmp
echo "$ build/tamrix -I build/demo/sunset.bmp"
build/tamrix -I build/demo/sunset.bmp </dev/null
ls -l samples/sunset.bmp build/demo/sunset.png 2>/dev/null || true
