# Sourced by the sync benchmarks, after they set src, build and work: the Wine
# runs, a book of contacts to sync, and timing by median.

winpath() { printf 'Z:%s' "${1//\//\\}"; }
run() { "$src/cmake/wine-run.sh" "$@" </dev/null; }
contacts() { run "$build/tools/contacts/contacts.exe" "$@"; }

# $1 contacts with about 400 bytes of text each, as vCards on standard output.
write_bench_cards() {
    python3 - "$1" <<'PY'
import sys
for i in range(int(sys.argv[1])):
    print(f"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee{i:05d};Ann;B.;Dr.;\r\nFN:Ann B. Lee{i:05d}\r\n"
          f"ORG:Clinic {i % 97}\r\nTITLE:Surgeon\r\nEMAIL:ann{i}@example.org\r\nEMAIL:a.lee{i}@clinic.example\r\n"
          f"TEL;TYPE=CELL:+44 7700 9{i:05d}\r\nTEL;TYPE=WORK:+44 113 496 {i % 10000:04d}\r\n"
          f"ADR;TYPE=HOME:;;{i} Long Road;Leeds;West Yorkshire;LS{i % 30} 4AB;United Kingdom\r\n"
          f"ADR;TYPE=WORK:;;1 Clinic Street;Leeds;;LS1 1AA;United Kingdom\r\nURL:https://example.org/{i}\r\n"
          f"END:VCARD\r", end="\n")
PY
}

# The server registered in the prefix, on an empty stand-in book $work/book.json.
register_empty_book() {
    echo '{"format": "wab32-standin-1", "nextId": 2, "containers": [{"id": 1, "name": "Contacts", "pab": true, "entries": []}]}' >"$work/book.json"
    run regsvr32 /s "$(winpath "$build/src/DOZA_ZOZuz/server/DOZA_ZOZuz.dll")"
    run reg add 'HKLM\Software\Microsoft\WAB\DLLPath' /ve /d "$(winpath "$build/standin/WAB32.DLL")" /f >/dev/null
    run reg add 'HKCU\Software\Microsoft\WAB\WAB4\Wab File Name' /ve /d "$(winpath "$work/book.json")" /f >/dev/null
}

# Milliseconds of one run of the command, added to the array ms; a failure ends the benchmark.
time_ms() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >"$work/last.out" || { echo "failed: $*" >&2; cat "$work/last.out" >&2; exit 1; }
    t1=$(date +%s%N)
    ms+=($(((t1 - t0) / 1000000)))
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
runs() { local n=$1; shift; ms=(); for _ in $(seq "$n"); do time_ms "$@"; done; median "${ms[@]}"; }
