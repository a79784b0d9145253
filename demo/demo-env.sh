# The demo's environment, shared by scripts/demo.sh and scripts/contacts:
# a private Wine prefix "demo" in the build tree, the server registered in it,
# the address book pointed at the stand-in and at a working copy of the sample book.
# Source it; it defines demo_prepare, demo_run, demo_contacts and demo_cscript.

demo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
demo_build=${BUILD_DIR:-build}
case $demo_build in /*) ;; *) demo_build=$demo_root/$demo_build ;; esac
demo_book=$demo_build/demo/address-book.json

# Z:\... is how Wine shows a Unix path.
demo_winpath() { printf 'Z:%s' "${1//\//\\}"; }

# Runs a Windows program (a path or a name Wine knows) in the demo prefix, the
# stand-in's call log off: nobody reads it here, and it would grow with every call.
# The prefix's server ends by itself a few seconds after its last program:
# nothing here ends it, since other commands may be running in the prefix.
demo_run() {
    WAB32_STANDIN_CALL_LOG=off DOZA_BUILD_DIR=$demo_build DOZA_PREFIX_NAME=demo \
        DOZA_WINESERVER_LINGER=5 "$demo_root/cmake/wine-run.sh" "$@"
}

demo_prepare() {
    local dll=$demo_build/src/DOZA_ZOZuz/server/DOZA_ZOZuz.dll
    local standin=$demo_build/standin/WAB32.DLL
    local exe=$demo_build/tools/contacts/contacts.exe
    for f in "$dll" "$standin" "$exe"; do
        [ -f "$f" ] || { echo "demo: $f is missing; run scripts/demo.sh (it builds)" >&2; return 1; }
    done
    # Changes made with the client stay in the working copy until it is removed.
    if [ ! -f "$demo_book" ]; then
        mkdir -p "$(dirname "$demo_book")"
        cp "$demo_root/demo/sample-book.json" "$demo_book"
    fi
    demo_run regsvr32 /s "$(demo_winpath "$dll")"
    demo_run regsvr32 /s "$(demo_winpath "$demo_build/src/DOZA_ZOZuzScript/DOZA_ZOZuzScript.dll")"
    demo_run reg add 'HKLM\Software\Microsoft\WAB\DLLPath' /ve /d "$(demo_winpath "$standin")" /f >/dev/null
    demo_run reg add 'HKCU\Software\Microsoft\WAB\WAB4\Wab File Name' /ve /d "$(demo_winpath "$demo_book")" /f >/dev/null
}

# Runs the client with the given arguments.
demo_contacts() {
    demo_run "$demo_build/tools/contacts/contacts.exe" "$@"
}

# Runs a VBScript or JScript file (a Unix path) with cscript.
demo_cscript() {
    local script=$1; shift
    demo_run cscript //nologo "$(demo_winpath "$(cd "$(dirname "$script")" && pwd)/$(basename "$script")")" "$@"
}
