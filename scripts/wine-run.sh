#!/usr/bin/env bash
# Usage: scripts/wine-run.sh PREFIX [PROGRAM.exe [ARGUMENTS...]]
# Runs a Windows console program under Wine without a display, in the Wine
# prefix PREFIX (a folder inside the build tree), which is set up on first use.
# Without a program it only sets the prefix up.
# The tests and the cross-platform output check run the Windows build this way.
set -euo pipefail
prefix="$(realpath -m "$1")"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No .NET or browser engine: a console program needs neither, and their
# installers would ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Parallel first runs set the prefix up once.
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            wineboot --init >/dev/null 2>&1
            wineserver -w
        fi
    ) 9>"$prefix.lock"
fi
[ $# -eq 0 ] && exit 0
exec wine "$@"
