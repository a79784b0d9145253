#!/usr/bin/env bash
# The release zip as a Windows user meets it: made by CPack, unpacked into a
# fresh Wine prefix, install.cmd, the demo book listed through the client and
# through a VBScript, uninstall.cmd. Arguments: the build tree, the sources.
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

(cd "$build" && cpack -B "$work/out" >/dev/null)
(cd "$work" && cmake -E tar xf out/DOZA_ZOZuz-1.0.0-win64.zip)
app=$work/DOZA_ZOZuz-1.0.0-win64
for f in DOZA_ZOZuz.dll DOZA_ZOZuzScript.dll contacts.exe install.cmd uninstall.cmd list.vbs \
         README.txt README.md README-scripting.md README-contacts.md; do
    [ -f "$app/$f" ] || fail "$f is not in the zip"
done
# Self-contained: only system DLLs are imported, no MinGW runtime.
for f in "$app"/*.dll "$app"/*.exe; do
    ! x86_64-w64-mingw32-objdump -p "$f" | grep -iE 'DLL Name: (lib|mingw)' || fail "$f needs a MinGW DLL"
done

# The demo book on the stand-in, which is test infrastructure and not shipped.
cp "$src/demo/sample-book.json" "$work/book.json"
run reg add 'HKLM\Software\Microsoft\WAB\DLLPath' /ve /d "$(winpath "$build/standin/WAB32.DLL")" /f >/dev/null
run reg add 'HKCU\Software\Microsoft\WAB\WAB4\Wab File Name' /ve /d "$(winpath "$work/book.json")" /f >/dev/null

out=$(run cmd /c "$(winpath "$app/install.cmd")" | tr -d '\r') || fail "install.cmd failed: $out"
echo "$out"
for dll in DOZA_ZOZuz.dll DOZA_ZOZuzScript.dll; do
    grep -qF "Registered $(winpath "$app/$dll")" <<<"$out" || fail "install.cmd did not say it registered $dll"
done

list=$(run "$app/contacts.exe" list | tr -d '\r') || fail "contacts list failed: $list"
grep -q 'Ann Lee' <<<"$list" && grep -q 'Kwame Mensah' <<<"$list" || fail "contacts list: $list"

names=$(run cscript //nologo "$(winpath "$app/list.vbs")" | tr -d '\r')
[ "$(head -n1 <<<"$names")" = "Ann Lee" ] && [ "$(tail -n1 <<<"$names")" = "Kwame Mensah" ] &&
    [ "$(wc -l <<<"$names")" -eq 32 ] || fail "list.vbs listed: $names"

out=$(run cmd /c "$(winpath "$app/uninstall.cmd")" | tr -d '\r') || fail "uninstall.cmd failed: $out"
echo "$out"
for dll in DOZA_ZOZuz.dll DOZA_ZOZuzScript.dll; do
    grep -qF "Unregistered $(winpath "$app/$dll")" <<<"$out" || fail "uninstall.cmd did not say it unregistered $dll"
done
for key in 'HKCR\DOZA_ZOZuz.AddressBook' 'HKCR\CLSID\{E6DAD842-E64E-4550-962D-E4EBE6BFFBB5}' \
           'HKCR\CLSID\{5B3624EF-B213-43E7-A8E5-A94CD3BBDC01}'; do
    ! run reg query "$key" >/dev/null 2>&1 || fail "$key is still registered"
done
[ -z "$(run cscript //nologo "$(winpath "$app/list.vbs")" | tr -d '\r')" ] || fail "list.vbs still lists after uninstall"
cmp -s "$src/demo/sample-book.json" "$work/book.json" || fail "installing and listing changed the book"
echo "package test passed"
