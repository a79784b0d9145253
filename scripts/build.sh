#!/usr/bin/env bash
# Configures and builds everything twice: for 64-bit Windows into build/ (or
# $BUILD_DIR) and for 32-bit Windows into build/x86/ (or $BUILD_DIR/x86). The
# 64-bit tree's release zip and its tests of both architectures side by side
# take the 32-bit files from there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
configure() {  # build tree, toolchain file
    [ -f "$1/build.ninja" ] || cmake -S . -B "$1" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="cmake/$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}
configure "$build" mingw-w64-x86_64.cmake
configure "$build/x86" mingw-w64-i686.cmake
cmake --build "$build/x86"
cmake --build "$build"
