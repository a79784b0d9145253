#!/usr/bin/env bash
# Builds everything and runs every test under Wine: the 64-bit tree's tests
# (with those of both architectures together and of the release zip), then
# the 32-bit tree's. Both runs happen even when the first fails; the script
# fails when either did.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${BUILD_DIR:-build}
trees=("$build" "$build/x86")
trap 'for t in "${trees[@]}"; do cmake/wine-run.sh --stop "$t"; done' EXIT
# The Wine templates are made here, with no time limit, not while ctest lists
# the first program's cases.
for t in "${trees[@]}"; do cmake/wine-run.sh --prepare "$t"; done
status=0
for t in "${trees[@]}"; do
    echo "=== Tests of $t"
    ctest --test-dir "$t" --output-on-failure -j "$(nproc)" || status=1
done
exit $status
