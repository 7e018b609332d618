#!/usr/bin/env bash
# Usage: scripts/cross-platform-check.sh
# The Windows program (build-windows/tamrix.exe, run under Wine) and the Linux
# release program (build/tamrix) compress the whole corpus under the default
# options and -F, -M, -P, -R, -S, and in the exact mode -L: the photographs, the screenshots, the valid
# PngSuite files and the BMP Suite's good files. Every output pair must be the
# same to the byte (cmp), and a file one build refuses the other must refuse
# with the same exit status and message. Any difference fails the check.
# Both programs are built first; runs go in parallel, one per core.
# A pair whose exit statuses differ runs once more, alone: Wine itself now and
# then fails to start a program under load (exit status 1, before the
# program runs). When the rerun agrees, the first run is shown as UNSTABLE
# with what it printed and the check goes on; a difference that repeats fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
options=("" -F -M -P -R -S -L)

# One run: PLATFORM OPTION INPUT; the results go to $work/PLATFORM/OPTION/.
if [ "${1:-}" = --run ]; then
    platform="$2" option="$3" input="$4"
    out="$work/$platform/${option:-default}"
    # Substitutions rather than pipes: thousands of runs, each its own shell.
    name="${input#"$corpus"/}"
    name="${name//\//_}"
    name="${name%.*}.png"
    cd "$out"
    status=0
    if [ "$platform" = linux ]; then
        "$root/build/tamrix" $option "$input" "$name" </dev/null >/dev/null 2>"$name.err" || status=$?
    else
        # The Windows program sees the corpus through Wine's drive Z:, with backslashes.
        windowsInput="Z:${input//\//\\}"
        # Wine itself, without scripts/wine-run.sh: the prefix is set up and
        # its environment exported below, before the first run.
        wine "$root/build-windows/tamrix.exe" $option \
            "$windowsInput" "$name" </dev/null >/dev/null 2>"$name.err" || status=$?
    fi
    echo "$status" >"$name.status"
    exit 0
fi

# What one run printed on standard error, Windows line ends removed, indented.
show_errors() {
    if [ -s "$1.err" ]; then tr -d '\r' <"$1.err" | sed 's/^/    /'; else echo "    (nothing on standard error)"; fi
}

cd "$root"
export corpus
corpus="$(realpath "$root/../shared/corpus")"
jobs="$(nproc)"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMRIX_TESTS=OFF >/dev/null
cmake --build build --target tamrix -j "$jobs" >/dev/null
bash scripts/build-windows.sh >/dev/null

# The Windows program, like the Linux one, must take no logarithm from the C
# library (whose last bits differ between libraries): its static link holds
# all its code, so its symbol table shows any.
symbols="$(x86_64-w64-mingw32-nm build-windows/tamrix.exe | awk '{print $NF}')"
if ! grep -qx main <<<"$symbols"; then
    echo "No symbol table read from build-windows/tamrix.exe"
    exit 1
fi
if grep -E '^_*log(2|10|1p)?(f|l)?(_finite)?$' <<<"$symbols"; then
    echo "build-windows/tamrix.exe takes a logarithm from the C library"
    exit 1
fi

export work="$root/build-windows/cross-check"
rm -rf "$work"
for platform in linux windows; do
    for option in "${options[@]}"; do mkdir -p "$work/$platform/${option:-default}"; done
done

# Largest inputs first, so that the two workers finish together.
mapfile -t inputs < <(
    { ls "$corpus"/photos/*.png "$corpus"/photos/*.bmp "$corpus"/screens/*.png "$corpus"/bmpsuite/good/*.bmp
      ls "$corpus"/pngsuite/*.png | grep -v '/x[^/]*\.png$'; } | xargs ls -S)

# Set the Wine prefix up before the parallel runs. Back-to-back runs share one
# Wine server, which waits a few seconds for the next before it ends.
"$root/scripts/wine-run.sh" "$root/build-windows/wine"
# One Wine server for the whole check, so that no run starts while the server
# of the last one is shutting down.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX="$(realpath "$root/build-windows/wine")"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

start=$SECONDS
for input in "${inputs[@]}"; do
    for option in "${options[@]}"; do
        for platform in windows linux; do printf '%s\0%s\0%s\0' "$platform" "$option" "$input"; done
    done
done | xargs -0 -n 3 -P "$jobs" bash "$0" --run
seconds=$(( SECONDS - start ))

compared=0 refusals=0 differences=0 unstable=0
for input in "${inputs[@]}"; do
    name="$(echo "${input#"$corpus"/}" | tr / _)"
    name="${name%.*}.png"
    for option in "${options[@]}"; do
        linux="$work/linux/${option:-default}/$name"
        windows="$work/windows/${option:-default}/$name"
        label="${input#"$corpus"/} ${option:-(default)}"
        linuxStatus="$(cat "$linux.status")" windowsStatus="$(cat "$windows.status")"
        if [ "$linuxStatus" != "$windowsStatus" ]; then
            mkdir -p "$work/first"
            for platform in linux windows; do
                cp "$work/$platform/${option:-default}/$name.err" "$work/first/$platform.err"
                rm -f "$work/$platform/${option:-default}/$name"
                bash "$0" --run "$platform" "$option" "$input"
            done
            linuxRerun="$(cat "$linux.status")" windowsRerun="$(cat "$windows.status")"
            if [ "$linuxRerun" != "$windowsRerun" ]; then
                echo "DIFFERENT exit status: $label (Linux $linuxStatus, Windows $windowsStatus; rerun: Linux $linuxRerun, Windows $windowsRerun)"
                echo "  Linux printed:"; show_errors "$linux"
                echo "  Windows printed:"; show_errors "$windows"
                differences=$(( differences + 1 ))
                continue
            fi
            echo "UNSTABLE: $label (Linux $linuxStatus, Windows $windowsStatus; a rerun of both gave $linuxRerun)"
            echo "  Linux printed:"; show_errors "$work/first/linux"
            echo "  Windows printed:"; show_errors "$work/first/windows"
            unstable=$(( unstable + 1 ))
            linuxStatus="$linuxRerun" windowsStatus="$windowsRerun"
        fi
        if [ "$linuxStatus" = 0 ]; then
            if cmp -s "$linux" "$windows"; then
                compared=$(( compared + 1 ))
            else
                echo "DIFFERENT output: $label"
                differences=$(( differences + 1 ))
            fi
        elif [ -e "$linux" ] || [ -e "$windows" ] || ! cmp -s "$linux.err" <(tr -d '\r' <"$windows.err"); then
            echo "DIFFERENT refusal: $label"
            echo "  Linux printed:"; show_errors "$linux"
            echo "  Windows printed:"; show_errors "$windows"
            differences=$(( differences + 1 ))
        else
            refusals=$(( refusals + 1 ))
        fi
    done
done
echo "Cross-platform check: ${#inputs[@]} files x ${#options[@]} option sets: $compared output pairs identical," \
     "$refusals refusals identical, $differences differences, $unstable unstable runs (${seconds} s)"
[ "$differences" -eq 0 ]
