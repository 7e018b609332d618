#!/usr/bin/env bash
# Usage: scripts/package.sh [deb] [zip]
# Builds the release packages into dist/: the Debian package
# tamrix_<version>_amd64.deb from a release build (build-package/), checked
# with lintian, and the Windows zip tamrix-<version>-win64.zip from the Windows
# build (build-windows/, made by scripts/build-windows.sh). Without arguments
# it builds both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh package
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb zip)
mkdir -p dist

build_deb() {
    cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMRIX_TESTS=OFF >/dev/null
    cmake --build build-package --target tamrix
    rm -f build-package/packages/*.deb
    (cd build-package && cpack -G DEB)
    cp build-package/packages/tamrix_*_amd64.deb dist/
    # Every tag is shown; errors and warnings stop the script.
    local report status=0
    report="$(lintian --display-info --pedantic --fail-on error,warning dist/tamrix_*_amd64.deb 2>&1)" || status=$?
    grep -v 'running with root privileges' <<<"$report" || true
    [ "$status" -eq 0 ] || { echo "lintian: errors or warnings (above)" >&2; exit 1; }
    echo "lintian: no errors or warnings"
}

build_zip() {
    if [ ! -f scripts/build-windows.sh ]; then
        echo "No Windows zip: this checkout has no scripts/build-windows.sh to build tamrix.exe" >&2
        return 1
    fi
    bash scripts/build-windows.sh
    rm -f build-windows/packages/*.zip
    (cd build-windows && cpack -G ZIP)
    cp build-windows/packages/tamrix-*-win64.zip dist/
}

status=0
for kind in "${kinds[@]}"; do
    case "$kind" in
    deb) build_deb ;;
    # Asked for by name, a zip that cannot be built is a failure; as part of
    # the default set it is reported and skipped.
    zip) build_zip || [ $# -eq 0 ] || status=1 ;;
    *) echo "Usage: scripts/package.sh [deb] [zip]" >&2; exit 2 ;;
    esac
done
ls -l dist/
exit "$status"
