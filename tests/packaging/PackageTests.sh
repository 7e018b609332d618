#!/usr/bin/env bash
# Makes the packages the way scripts/package.sh does and checks them: the
# Debian package from a release build always, the Windows zip when the Windows
# build (build-windows/) is there. lintian is run only where it is installed
# (scripts/package.sh installs it; the tests do not need it).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"

cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMRIX_TESTS=OFF >/dev/null
cmake --build build-package --target tamrix >/dev/null

# cmake --install: the program, the manual page and the two documents, nothing else.
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install build-package --prefix "$prefix" >/dev/null
installed="$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
expected="./bin/tamrix ./share/doc/tamrix/LICENSE ./share/doc/tamrix/README.md ./share/man/man1/tamrix.1 "
if [ "$installed" != "$expected" ]; then
    echo "FAIL: cmake --install put $installed, expected $expected" >&2
    exit 1
fi
echo "cmake --install: $expected"

rm -f build-package/packages/*.deb
(cd build-package && cpack -G DEB >packages.log 2>&1) || { cat build-package/packages.log; exit 1; }
bash tests/packaging/DebianPackageTest.sh build-package/packages/tamrix_*_amd64.deb

if [ -f build-windows/tamrix.exe ] && [ -f build-windows/CPackConfig.cmake ]; then
    rm -f build-windows/packages/*.zip
    (cd build-windows && cpack -G ZIP >packages.log 2>&1) || { cat build-windows/packages.log; exit 1; }
    bash tests/packaging/WindowsZipTest.sh build-windows/packages/tamrix-*-win64.zip
else
    echo "Windows zip: no Windows build in build-windows/, not checked"
fi
