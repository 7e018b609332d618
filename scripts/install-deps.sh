#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine may lack.
# Only missing packages are installed, so a second run is quick and offline.
# Usage: scripts/install-deps.sh [package]
# With "package" it also installs what only scripts/package.sh needs.
set -euo pipefail

# libmpfr-dev and libgmp-dev serve only the tests, as the logarithm's oracle.
# groff-base and man-db render the manual page; dpkg-dev and file build the
# Debian package (dpkg-shlibdeps computes its dependencies).
packages=(cmake g++ ninja-build libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev clang libclang-rt-14-dev
    libmpfr-dev libgmp-dev groff-base man-db dpkg-dev file)
if [ "${1:-}" = package ]; then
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
# Other installers may hold the package lock: wait for it rather than fail.
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq </dev/null
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" </dev/null
