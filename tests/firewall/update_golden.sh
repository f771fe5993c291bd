#!/bin/bash
# Regenerates the golden rule files under tests/firewall/golden/ from the
# current build, deliberately: review the diff before committing it.
#   tests/firewall/update_golden.sh [BUILD_DIR]
# Each test that compares a golden file runs in its own sandbox with
# QZ_UPDATE_GOLDEN=1; the files it writes are copied into the tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
src=${here%/tests/firewall}
build=$(cd "${1:-$src/build}" && pwd -P)
tests=$build/tests/firewall_tests
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for t in $(grep -ho 'TEST_F(Firewall[A-Za-z]*, [A-Za-z]*' "$here"/*_test.cpp | sed 's/TEST_F(//; s/, /./'); do
    grep -q "golden(\"\|expect_golden(" <(sed -n "/${t#*.}) {/,/^}/p" "$here"/*_test.cpp) || continue
    QZ_UPDATE_GOLDEN=1 "$src/tools/sandbox" --build "$build" --keep "$out/$t" -- \
        "$tests" --gtest_filter="$t" >/dev/null
    cp "$out/$t"/golden/*.ipt "$here/golden/"
    echo "updated from $t"
done
git -C "$src" status --short -- "$here/golden"
