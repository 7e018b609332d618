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
rm -f build-package/packages/*.deb
(cd build-package && cpack -G DEB >/dev/null)
bash tests/packaging/DebianPackageTest.sh build-package/packages/tamrix_*_amd64.deb

if [ -f build-windows/tamrix.exe ] && [ -f build-windows/CPackConfig.cmake ]; then
    rm -f build-windows/packages/*.zip
    (cd build-windows && cpack -G ZIP >/dev/null)
    bash tests/packaging/WindowsZipTest.sh build-windows/packages/tamrix-*-win64.zip
else
    echo "Windows zip: no Windows build in build-windows/, not checked"
fi
