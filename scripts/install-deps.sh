#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine may lack.
# Only missing packages are installed, so a second run is quick and offline.
# Usage: scripts/install-deps.sh [windows|package]
#   windows: the MinGW-w64 cross compiler, Wine and the GoogleTest sources
#            for the Windows build and its tests (scripts/build-windows.sh).
#   package: also what only scripts/package.sh needs.
set -euo pipefail

# libmpfr-dev and libgmp-dev serve only the tests, as the logarithm's oracle.
# groff-base and man-db render the manual page; dpkg-dev and file build the
# Debian package (dpkg-shlibdeps computes its dependencies).
packages=(cmake g++ ninja-build libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev clang libclang-rt-14-dev
    libmpfr-dev libgmp-dev groff-base man-db dpkg-dev file)
if [ "${1:-}" = windows ]; then
    packages=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest wine wine64)
elif [ "${1:-}" = package ]; then
    # lintian checks the Debian package against the distribution's policy.
    packages+=(lintian)
fi
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Other installs may hold the package lock for a while: wait for it.
apt=($sudo apt-get -o DPkg::Lock::Timeout=600)
"${apt[@]}" update -qq </dev/null
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" </dev/null
