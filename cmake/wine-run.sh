#!/usr/bin/env bash
# Runs one Windows program under Wine in a private prefix of the build tree:
# a 32-bit image with Wine's 32-bit loader, another image with the 64-bit one,
# and a program named without a path (regsvr32, reg, cscript, cmd) with the
# loader of the build tree's architecture, so that in the 32-bit tree it is
# the SysWOW64 one and sees the 32-bit registry view. The prefix is a WoW64
# one (64-bit wineboot with 32-bit Wine installed), so both kinds run in it.
#
# Every test program gets a prefix of its own (a copy of one template prefix), so
# that programs which write the registry can run in parallel without meeting.
# The prefix's wineserver is kept alive (-p) so later starts are fast;
# `wine-run.sh --stop BUILD_DIR` ends them all; `wine-run.sh --prepare
# BUILD_DIR` makes the template ahead of time.
set -euo pipefail

WINE64=${WINE64:-/usr/lib/wine/wine64}
WINE32=${WINE32:-/usr/lib/wine/wine}
export WINEDEBUG=${WINEDEBUG:--all}

find_build_dir() {
    local d
    d=$(cd "$(dirname "$1")" && pwd)
    while [ "$d" != / ]; do
        [ -f "$d/CMakeCache.txt" ] && { echo "$d"; return; }
        d=$(dirname "$d")
    done
    echo "wine-run.sh: no build tree above $1" >&2
    exit 2
}

# Ends the servers of all prefixes at once, then waits until each has gone,
# so that whatever runs next never meets a server that is still shutting down.
# The wait is bounded: a server that will not go must not hang the caller.
if [ "${1:-}" = --stop ]; then
    b=$(cd "$2" && pwd)
    prefixes=()
    for p in "$b"/wine/*/ "$b"/wine/.template/; do
        [ -d "$p" ] && prefixes+=("${p%/}")
    done
    for p in "${prefixes[@]}"; do
        WINEPREFIX=$p wineserver -k 2>/dev/null &
    done
    wait || true
    for p in "${prefixes[@]}"; do
        WINEPREFIX=$p timeout 120 wineserver -w 2>/dev/null || true
    done
    exit 0
fi

# Makes the template prefix of a build tree's Wine folder ($1) once, and, when
# a name ($2) is given, that program's copy of it. The lock is held as long as
# making the template takes: no time limit here, since the callers' own limits
# (ctest's) are the ones to tell a hang.
prepare() {
    local root=$1 name=${2:-}
    mkdir -p "$root"
    (
        flock 9
        if [ ! -f "$root/.template/.ready" ]; then
            # Made aside and renamed when complete, so that a run killed half-way
            # (a timeout, ^C) never leaves a template that looks ready.
            rm -rf "$root/.template" "$root/.template.tmp"
            # No Mono/Gecko install prompts: the tests need neither.
            if ! WINEPREFIX=$root/.template.tmp WINEDLLOVERRIDES="mscoree,mshtml=" \
                "$WINE64" wineboot --init </dev/null >"$root/.template.log" 2>&1; then
                echo "wine-run.sh: wineboot failed; see $root/.template.log" >&2
                WINEPREFIX=$root/.template.tmp wineserver -k 2>/dev/null || true
                exit 1
            fi
            # wineboot returns before its server has written the registry and gone.
            WINEPREFIX=$root/.template.tmp wineserver -w 2>/dev/null || true
            touch "$root/.template.tmp/.ready"
            mv "$root/.template.tmp" "$root/.template"
        fi
        if [ -n "$name" ] && [ ! -d "$root/$name" ]; then
            # Hard links keep a copy cheap (a prefix is hundreds of MB); the
            # registry files are the ones Wine rewrites, so they are real copies.
            rm -rf "$root/$name.tmp"  # left by a run killed while copying
            cp -al "$root/.template" "$root/$name.tmp"
            for reg in "$root/$name.tmp"/*.reg; do
                cp --remove-destination "$root/.template/$(basename "$reg")" "$reg"
            done
            mv "$root/$name.tmp" "$root/$name"
        fi
    ) 9>"$root/.lock"
}

# `--prepare BUILD_DIR` makes the template ahead of ctest, whose listing of the
# first program's cases would otherwise make it under the listing's time limit.
# Prefixes made before 32-bit Wine was installed have no syswow64 and cannot
# run 32-bit programs: they are made again (nothing else runs in the tree then).
if [ "${1:-}" = --prepare ]; then
    root=$(cd "$2" && pwd)/wine
    if [ -x "$WINE32" ] && [ -f "$root/.template/.ready" ] &&
        [ ! -d "$root/.template/drive_c/windows/syswow64" ]; then
        echo "wine-run.sh: the prefixes in $root are 64-bit only; making them again"
        "$0" --stop "$2"
        rm -rf "$root"
    fi
    prepare "$root"
    exit 0
fi

exe=$1; shift
build=${DOZA_BUILD_DIR:-$(find_build_dir "$exe")}
name=${DOZA_PREFIX_NAME:-$(basename "$exe" .exe)}
root=$build/wine
prepare "$root" "$name"

export WINEPREFIX=$root/$name
# A new server starts Wine's own services with the first program; start them
# here, detached from our output, since ctest waits until every holder of the
# program's output pipe is gone. DOZA_WINESERVER_LINGER (seconds) makes the
# server end by itself that long after the prefix's last program, instead of
# staying until --stop.
if wineserver -p${DOZA_WINESERVER_LINGER:-} </dev/null >/dev/null 2>&1; then
    "$WINE64" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
# The machine field of the PE header (at the offset stored at 0x3c, plus 4):
# 0x014c is a 32-bit x86 image.
is_pe32() {
    [ -f "$1" ] || return 1
    local pe
    pe=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ') || return 1
    [ "$(od -An -t x2 -j $((pe + 4)) -N 2 "$1" 2>/dev/null | tr -d ' ')" = 014c ]
}
loader=$WINE64
if is_pe32 "$exe"; then
    loader=$WINE32
elif [ ! -e "$exe" ] && grep -qx 'DOZA_ARCHITECTURE:INTERNAL=x86' "$build/CMakeCache.txt"; then
    loader=$WINE32
fi
# A test program always prints before it ends; under heavy load Wine now and
# then ends one while it is still starting, without a word. Such a run is
# started once more, so that a platform hiccup does not pass for a failure.
case " $* " in
*" --gtest_filter="*)
    out=$(mktemp) err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    for attempt in 1 2; do
        status=0
        "$loader" "$exe" "$@" >"$out" 2>"$err" </dev/null || status=$?
        [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$attempt" = 1 ] || break
        echo "wine-run.sh: $exe ended with status $status before printing anything; once more" >&2
    done
    cat "$out"
    cat "$err" >&2
    exit "$status"
    ;;
esac
exec "$loader" "$exe" "$@"
