#!/usr/bin/env bash
# Builds the program of one commit (Release, no tests) and prints its path,
# build-gate/<hash>/tamrix. The build runs in a temporary git worktree that
# is removed afterwards; only the program is kept, so a commit is built once
# and later calls just print the path. Used by the output gate and the
# benchmark comparison. BUILD_JOBS sets the parallel compile jobs (default:
# the core count).
#
#   scripts/build-commit.sh COMMIT
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ $# -ne 1 ]; then
    echo "usage: scripts/build-commit.sh COMMIT" >&2
    exit 2
fi
if ! hash="$(git rev-parse --verify --quiet "$1^{commit}")"; then
    echo "commit $1 is not in this clone (a shallow clone needs: git fetch --unshallow)" >&2
    exit 2
fi
folder="$root/build-gate/$hash"
if [ ! -x "$folder/tamrix" ]; then
    generator=()
    if command -v ninja >/dev/null; then generator=(-G Ninja); fi
    source="$(mktemp -d /tmp/tamrix-gate-src.XXXXXX)"
    # The worktree goes whatever happens; a build that was cut short leaves a
    # cache that names a worktree gone since, so the build starts afresh.
    trap 'git worktree remove --force "$source" 2>/dev/null || true; rm -rf "$source"' EXIT
    rm -rf "$folder/build"
    git worktree add --detach --quiet "$source" "$hash"
    cmake -S "$source" -B "$folder/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DTAMRIX_TESTS=OFF -DTAMRIX_BENCH=OFF >/dev/null
    cmake --build "$folder/build" --target tamrix -j "${BUILD_JOBS:-$(nproc)}" >/dev/null
    cp "$folder/build/tamrix" "$folder/tamrix"
    rm -rf "$folder/build"
fi
echo "$folder/tamrix"
