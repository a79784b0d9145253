#!/usr/bin/env bash
# Builds everything and runs every test under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build=${BUILD_DIR:-build}
trap 'cmake/wine-run.sh --stop "$build"' EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
