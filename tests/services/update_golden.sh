#!/bin/bash
# Regenerates the golden files under tests/services/golden/ from the current
# build, deliberately: review the diff before committing it.
#   tests/services/update_golden.sh [BUILD_DIR]
# Each golden case runs in its own sandbox with QZ_UPDATE_GOLDEN=1; the file
# it writes to the kept directory is copied into the tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
src=${here%/tests/services}
build=$(cd "${1:-$src/build}" && pwd -P)
tests=$build/tests/services_tests
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for t in $("$tests" --gtest_list_tests --gtest_filter='*Golden*' |
    awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'); do
    QZ_UPDATE_GOLDEN=1 "$src/tools/sandbox" --build "$build" --keep "$out/x" -- \
        "$tests" --gtest_filter="$t" >/dev/null
    cp "$out/x"/golden/* "$here/golden/"
    rm -rf "$out/x"
    echo "updated from $t"
done
git -C "$src" status --short -- "$here/golden"
