#!/usr/bin/env bash
# Usage: tests/packaging/WindowsZipTest.sh tamrix-VERSION-win64.zip
# Checks the Windows zip made by cpack: one folder named after the package
# holding exactly tamrix.exe, README.txt and LICENSE.txt; both texts with
# Windows line endings and otherwise the repository's texts; a 64-bit console
# program that needs no DLL beyond those of Windows itself and, where Wine is
# installed, runs from the unpacked folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
zip="$(realpath "$1")"
version="$(sed -n 's/^project(Tamrix VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
name="tamrix-$version-win64"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

[ "$(basename "$zip")" = "$name.zip" ] || fail "file name $(basename "$zip") for version $version"

# Entries: the three files in the folder (directory entries aside).
cmake -E tar tf "$zip" | grep -v '/$' | sort >"$work/entries"
printf '%s\n' "$name/LICENSE.txt" "$name/README.txt" "$name/tamrix.exe" >"$work/expected"
diff -u "$work/expected" "$work/entries" >&2 || fail "zip entries differ from the list above"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
folder="$work/unpacked/$name"

# Texts: every line ends in CR LF, and without the CRs they are the sources.
for pair in README.txt:README.md LICENSE.txt:LICENSE; do
    text="$folder/${pair%%:*}"
    [ -f "$text" ] || continue
    lines="$(grep -c '' "$text")"
    crlf="$(grep -c $'\r$' "$text" || true)"
    [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "${pair%%:*}: $crlf of $lines lines end in CR LF"
    tr -d '\r' <"$text" | cmp -s - "$root/${pair#*:}" || fail "${pair%%:*} is not ${pair#*:} with Windows line endings"
done

program="$folder/tamrix.exe"
if [ -f "$program" ]; then
    file "$program" | grep -q 'PE32+ executable (console) x86-64' || fail "tamrix.exe: $(file -b "$program")"
    # Imports from DLLs that are not part of Windows would have to travel in the zip.
    if command -v x86_64-w64-mingw32-objdump >/dev/null; then
        x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\tDLL Name: //p' >"$work/dlls"
        foreign="$(grep -viE '^(kernel32|msvcrt|ucrtbase|user32|advapi32|shell32|ws2_32|ntdll|bcrypt)\.dll$|^api-ms-win-' \
            "$work/dlls" || true)"
        [ -z "$foreign" ] || fail "tamrix.exe needs DLLs the zip does not hold: $foreign"
    fi
    if command -v wine >/dev/null; then
        status=0
        (cd "$folder" && WINEDEBUG=-all wine tamrix.exe </dev/null >/dev/null 2>"$work/usage") || status=$?
        [ "$status" -eq 1 ] && grep -q 'Usage: ' "$work/usage" ||
            fail "tamrix.exe under Wine without arguments: status $status, no usage text"
    fi
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "Windows zip $(basename "$zip"): entries, line endings and program checked"
