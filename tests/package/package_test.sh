#!/usr/bin/env bash
# The release zip as a Windows user meets it: made by CPack, unpacked into a
# fresh Wine prefix, install.cmd, the demo book listed through the client and
# through a VBScript, each for both architectures, uninstall.cmd. Arguments: the build tree, the sources.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/package-test
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: line $LINENO failed" >&2' ERR
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A fresh prefix: end its wineserver from an earlier run before removing it.
# regsvr32 and cscript start Wine's desktop process, which inherits this
# script's standard error; ctest waits until every holder of that pipe is gone,
# so the prefix's server, and every process of it, is ended on the way out too.
export DOZA_BUILD_DIR=$build DOZA_PREFIX_NAME=package
prefix=$build/wine/package
stop_prefix() {
    [ -d "$prefix" ] || return 0
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix timeout 120 wineserver -w 2>/dev/null || true
}
trap stop_prefix EXIT
stop_prefix
rm -rf "$work" "$prefix"
mkdir -p "$work"
run() { "$src/cmake/wine-run.sh" "$@" </dev/null; }

# CPack installs both build trees (the 32-bit one must be built) into one zip.
(cd "$build" && cpack -B "$work/out" >"$work/cpack.log" 2>&1) || fail "cpack failed: $(cat "$work/cpack.log")"
(cd "$work" && cmake -E tar xf out/DOZA_ZOZuz-1.0.0-windows.zip)
app=$work/DOZA_ZOZuz-1.0.0-windows
for f in install.cmd uninstall.cmd list.vbs README.txt README.md README-scripting.md README-contacts.md \
         {x64,x86}/{DOZA_ZOZuz.dll,DOZA_ZOZuzScript.dll,contacts.exe}; do
    [ -f "$app/$f" ] || fail "$f is not in the zip"
done
# Each folder holds its own architecture, self-contained: only system DLLs are
# imported, no MinGW runtime.
for arch in x64:x86_64:x86-64 x86:i686:i386; do
    IFS=: read -r dir tools format <<<"$arch"
    for f in "$app/$dir"/*; do
        dump=$("$tools-w64-mingw32-objdump" -p "$f")
        grep -q "file format pei-$format" <<<"$dump" || fail "$f is not a $dir image"
        ! grep -iE 'DLL Name: (lib|mingw)' <<<"$dump" || fail "$f needs a MinGW DLL"
    done
done

# The demo book on the stand-in, which is test infrastructure and not shipped:
# each architecture's stand-in in its own registry view, one book for both.
cp "$src/demo/sample-book.json" "$work/book.json"
run reg add 'HKLM\Software\Microsoft\WAB\DLLPath' /ve /d "$(winpath "$build/standin/WAB32.DLL")" /f /reg:64 >/dev/null
run reg add 'HKLM\Software\Microsoft\WAB\DLLPath' /ve /d "$(winpath "$build/x86/standin/WAB32.DLL")" /f /reg:32 >/dev/null
run reg add 'HKCU\Software\Microsoft\WAB\WAB4\Wab File Name' /ve /d "$(winpath "$work/book.json")" /f >/dev/null

dlls=({x64,x86}/{DOZA_ZOZuz.dll,DOZA_ZOZuzScript.dll})
out=$(run cmd /c "$(winpath "$app/install.cmd")" 2>&1 | tr -d '\r') || fail "install.cmd failed: $out"
echo "$out"
for dll in "${dlls[@]}"; do
    grep -qF "Registered $(winpath "$app/$dll")" <<<"$out" || fail "install.cmd did not say it registered $dll"
done

for exe in x64/contacts.exe x86/contacts.exe; do
    list=$(run "$app/$exe" list | tr -d '\r') || fail "$exe list failed: $list"
    grep -q 'Ann Lee' <<<"$list" && grep -q 'Kwame Mensah' <<<"$list" || fail "$exe list: $list"
done

# Both script hosts: the 64-bit one loads the x64 pair, the 32-bit one the x86 pair.
hosts=(cscript 'C:\windows\syswow64\cscript.exe')
for host in "${hosts[@]}"; do
    names=$(run "$host" //nologo "$(winpath "$app/list.vbs")" | tr -d '\r')
    [ "$(head -n1 <<<"$names")" = "Ann Lee" ] && [ "$(tail -n1 <<<"$names")" = "Kwame Mensah" ] &&
        [ "$(wc -l <<<"$names")" -eq 32 ] || fail "list.vbs with $host listed: $names"
done

out=$(run cmd /c "$(winpath "$app/uninstall.cmd")" 2>&1 | tr -d '\r') || fail "uninstall.cmd failed: $out"
echo "$out"
for dll in "${dlls[@]}"; do
    grep -qF "Unregistered $(winpath "$app/$dll")" <<<"$out" || fail "uninstall.cmd did not say it unregistered $dll"
done
for view in 64 32; do
    for key in 'HKCR\DOZA_ZOZuz.AddressBook' 'HKCR\CLSID\{E6DAD842-E64E-4550-962D-E4EBE6BFFBB5}' \
               'HKCR\CLSID\{5B3624EF-B213-43E7-A8E5-A94CD3BBDC01}' \
               'HKCR\TypeLib\{8FB12AEF-DF83-437F-9F47-271B1171B267}'; do
        ! run reg query "$key" /reg:$view >/dev/null 2>&1 || fail "$key is still registered ($view-bit view)"
    done
done
for host in "${hosts[@]}"; do
    [ -z "$(run "$host" //nologo "$(winpath "$app/list.vbs")" | tr -d '\r')" ] ||
        fail "list.vbs with $host still lists after uninstall"
done
cmp -s "$src/demo/sample-book.json" "$work/book.json" || fail "installing and listing changed the book"
echo "package test passed"
