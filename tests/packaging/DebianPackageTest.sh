#!/usr/bin/env bash
# Usage: tests/packaging/DebianPackageTest.sh PACKAGE.deb
# Checks a Debian package made by cpack: its control fields, the exact list of
# files with owners and permissions, Debian's layout of the documents (manual
# page and changelog compressed with gzip -9n, a copyright file), checksums
# that match the packed files, and a program that runs and writes the same
# bytes as the one in the build tree. lintian, when installed, must report no
# error and no warning.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
deb="$(realpath "$1")"
version="$(sed -n 's/^project(Tamrix VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

[ "$(basename "$deb")" = "tamrix_${version}_amd64.deb" ] || fail "file name $(basename "$deb") for version $version"

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
for pair in "Package=tamrix" "Version=$version" "Architecture=amd64" "Section=graphics" "Priority=optional"; do
    name="${pair%%=*}"
    [ "$(field "$name")" = "${pair#*=}" ] || fail "$name is '$(field "$name")', expected '${pair#*=}'"
done
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
# The program is static, so the package depends on nothing: no runtime, and
# no sanitizer runtime slipped in.
depends="$(field Depends 2>/dev/null || true)"
[ -z "$depends" ] || fail "Depends is '$depends'; the static program needs no package"
description="$(field Description)"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "Description has no extended text"

# Files, owners and permissions, exactly.
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | sort -k3 >"$work/contents"
cat >"$work/expected" <<LIST
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/tamrix
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/tamrix/
-rw-r--r-- root/root ./usr/share/doc/tamrix/README.md
-rw-r--r-- root/root ./usr/share/doc/tamrix/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/tamrix/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/tamrix
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/tamrix.1.gz
LIST
sort -k3 -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/contents" >&2 || fail "package contents differ from the list above"

dpkg-deb --extract "$deb" "$work/root"
dpkg-deb --control "$deb" "$work/control"
(cd "$work/root" && md5sum --quiet -c "$work/control/md5sums") >&2 || fail "md5sums do not match the packed files"

# gzip -9n: no file name, no time stamp, maximal compression; recompressing
# the content that way gives the same bytes.
for gz in usr/share/man/man1/tamrix.1.gz usr/share/doc/tamrix/changelog.gz; do
    file="$work/root/$gz"
    [ -f "$file" ] || continue
    header="$(head -c 10 "$file" | od -An -tu1 | tr -s ' ')"
    [ "$header" = " 31 139 8 0 0 0 0 0 2 3" ] || fail "$gz header is$header, not that of gzip -9n"
    gzip -dc "$file" | gzip -9n | cmp -s - "$file" || fail "$gz is not compressed as gzip -9n would"
done
export LC_ALL=C.UTF-8
if ! MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/tamrix.1.gz" 2>"$work/man.err" >/dev/null ||
    [ -s "$work/man.err" ]; then
    fail "the packed manual page does not render cleanly: $(cat "$work/man.err")"
fi
{ gzip -dc "$work/root/usr/share/doc/tamrix/changelog.gz" | head -n 1 | grep -q "^tamrix ($version) "; } 2>/dev/null ||
    fail "changelog.gz does not start with version $version"
copyright="$work/root/usr/share/doc/tamrix/copyright"
if [ -f "$copyright" ]; then
    head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
        fail "copyright is not in Debian's machine-readable format"
    grep -q '^License: Expat$' "$copyright" || fail "copyright names no licence"
    grep -q '^ THE SOFTWARE IS PROVIDED "AS IS"' "$copyright" || fail "copyright lacks the licence text"
else
    fail "no usr/share/doc/tamrix/copyright"
fi

# The packed program: stripped, runs, and writes what the build tree's program writes.
program="$work/root/usr/bin/tamrix"
file "$program" | grep -q ', stripped' || fail "usr/bin/tamrix is not stripped"
file "$program" | grep -q 'static-pie linked' || fail "usr/bin/tamrix is not a static position-independent program"
status=0
"$program" </dev/null >/dev/null 2>"$work/usage" || status=$?
[ "$status" -eq 1 ] && grep -q '^Usage: ' "$work/usage" || fail "usr/bin/tamrix without arguments: status $status, no usage text"
build_program="$(dirname "$deb")/../tamrix"
if [ -x "$build_program" ]; then
    mkdir "$work/run"
    cp "$root/samples/sunset.bmp" "$work/run/packed.bmp"
    cp "$root/samples/sunset.bmp" "$work/run/built.bmp"
    (cd "$work/run" && "$program" packed.bmp </dev/null >/dev/null && "$build_program" built.bmp </dev/null >/dev/null) ||
        fail "converting the sample failed"
    cmp -s "$work/run/packed.png" "$work/run/built.png" || fail "the packed program writes other bytes than $build_program"
fi

if command -v lintian >/dev/null; then
    # Every tag is shown; errors and warnings fail. (Its note about running as
    # root is left out: this check runs as whoever runs the tests.)
    status=0
    lintian --display-info --pedantic --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || status=$?
    grep -v 'running with root privileges' "$work/lintian" >&2 || true
    [ "$status" -eq 0 ] || fail "lintian reports errors or warnings (above)"
else
    echo "lintian not installed: skipped (bash scripts/install-deps.sh package installs it)"
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "Debian package $(basename "$deb"): control fields, contents, documents and program checked"
