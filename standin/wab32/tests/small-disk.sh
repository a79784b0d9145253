#!/usr/bin/env bash
# Runs the stand-in's full-disk test on a small file system of its own: a
# tmpfs of 32 KiB, mounted here where that is allowed (root, and a kernel or
# container that lets it), else the test is skipped with a message.
#   small-disk.sh TEST_EXE FILTER
set -euo pipefail
exe=$1 filter=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$(dirname "$exe")" && pwd)
disk=$root/small-disk
mkdir -p "$disk"
mountpoint -q "$disk" && umount "$disk"
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=32k tmpfs "$disk" 2>/dev/null; then
    echo "skipped: cannot mount a small tmpfs here (needs root and permission to mount)"
    exit 77
fi
trap 'umount "$disk" 2>/dev/null || umount -l "$disk" 2>/dev/null || true' EXIT
WABSTUB_SMALL_DISK="Z:${disk//\//\\}" "$here/../../../cmake/wine-run.sh" "$exe" --gtest_filter="$filter"
