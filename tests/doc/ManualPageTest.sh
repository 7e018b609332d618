#!/usr/bin/env bash
# Usage: tests/doc/ManualPageTest.sh MANUAL_PAGE PROGRAM
# The manual page renders without a single warning from groff or man, fits a
# terminal of 80 columns, has the sections readers look for (in the usual
# order), can be indexed by mandb, and documents exactly the options that the
# program's own usage text lists.
set -euo pipefail
page="$1"
program="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# groff at its strictest: -ww enables every warning.
if ! groff -man -ww -z "$page" 2>"$work/groff.err" || [ -s "$work/groff.err" ]; then
    fail "groff -man -ww -z reports:"; cat "$work/groff.err" >&2
fi

# What man shows on an 80-column terminal.
export LC_ALL=C.UTF-8
if ! MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/man.err" || [ -s "$work/man.err" ]; then
    fail "man --warnings -l reports:"; cat "$work/man.err" >&2
fi
col -bx <"$work/page.txt" >"$work/plain.txt"
widest="$(wc -L <"$work/plain.txt")"
[ "$widest" -le 80 ] || fail "a rendered line is $widest columns wide:
$(while IFS= read -r line; do [ ${#line} -le 80 ] || echo "$line"; done <"$work/plain.txt")"

# mandb and apropos read the NAME section.
lexgrog "$page" >/dev/null || fail "lexgrog cannot parse the NAME section"

sections="$(grep -E '^[A-Z][A-Z ]+$' "$work/plain.txt" | tr '\n' '|')"
expected="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|FILES|EXIT STATUS|EXAMPLES|SEE ALSO|"
[ "$sections" = "$expected" ] || fail "sections are $sections, expected $expected"

# The options the program lists (" -I - ..." lines of its --help text) against
# those the page explains and shows.
"$program" --help </dev/null >"$work/usage.txt" 2>/dev/null || true
program_options="$(sed -n 's/^ -\([A-Z]\) - .*/\1/p' "$work/usage.txt" | sort | tr -d '\n')"
[ -n "$program_options" ] || fail "no options found in the program's usage text"
page_options="$(sed -n '/^OPTIONS$/,/^FILES$/s/^       -\([A-Z]\)  .*/\1/p' "$work/plain.txt" | sort | tr -d '\n')"
[ "$page_options" = "$program_options" ] ||
    fail "OPTIONS explains -[$page_options], the program has -[$program_options]"
synopsis="$(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' "$work/plain.txt")"
for letter in $(echo "$program_options" | grep -o .); do
    grep -qF -- "[-$letter]" <<<"$synopsis" || fail "SYNOPSIS lacks [-$letter]"
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "manual page: renders cleanly, $widest columns, options -[$page_options]"
