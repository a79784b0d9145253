#!/usr/bin/env bash
# Builds everything and runs every test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${BUILD_DIR:-build}
trap 'cmake/wine-run.sh --stop "$build"' EXIT
# The Wine template is made here, with no time limit, not while ctest lists
# the first program's cases.
cmake/wine-run.sh --prepare "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
