#!/usr/bin/env bash
# Figures, not a test: contacts sync FOLDER on a book of 10,000 contacts (or $1),
# beside contacts list and contacts export of the same book as yardsticks. Every
# figure is the wall time of one contacts.exe process under Wine (a running
# wineserver, so no Wine start-up in it), the median of several runs.
#
#   bash bench/sync_bench.sh [CONTACTS] [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
build=$(cd "${2:-$src/build}" && pwd)
work=$build/sync-bench
source "$src/bench/bench-book.sh"
export DOZA_BUILD_DIR=$build DOZA_PREFIX_NAME=sync-bench
prefix=$build/wine/sync-bench
stop_prefix() { if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi; }
trap stop_prefix EXIT
# A fresh prefix: no sync state of an earlier run.
stop_prefix
rm -rf "$prefix"
rm -rf "$work"
mkdir -p "$work"
cards=$(winpath "$work/cards")

# A book of $count contacts, written by import.
write_bench_cards "$count" >"$work/book.vcf"
register_empty_book
contacts import "$(winpath "$work/book.vcf")" >/dev/null

export_=$(runs 5 contacts export "$(winpath "$work/out.vcf")")
first=$(runs 1 contacts sync "$cards")
# list and the no-change sync in turn, so that a change of the machine's load meets both.
lists=() nochanges=()
for _ in 1 2 3 4 5 6 7; do
    ms=()
    time_ms contacts list
    time_ms contacts sync "$cards"
    lists+=("${ms[0]}") nochanges+=("${ms[1]}")
done
list=$(median "${lists[@]}") nochange=$(median "${nochanges[@]}")

# Ten changes on each side: ten cards edited, ten contacts changed by an import that matches them.
changes() {
    local round=$1
    python3 - "$work/cards" "$round" <<'PY'
import os, sys
folder, rnd = sys.argv[1], sys.argv[2]
names = sorted(n for n in os.listdir(folder) if n.endswith(".vcf"))
for n in names[:10]:
    p = os.path.join(folder, n)
    s = open(p, "rb").read().replace(b"TITLE:", b"TITLE:R" + rnd.encode() + b" ", 1)
    open(p, "wb").write(s)
PY
    contacts export - | python3 -c '
import re, sys
cards = sys.stdin.buffer.read().split(b"END:VCARD\r\n")
out = b""
for c in cards[100:110]:
    out += re.sub(rb"TEL;TYPE=CELL,VOICE:[^\r]*", b"TEL;TYPE=CELL,VOICE:+" + sys.argv[2].encode() + b"0 7700 900", c) + b"END:VCARD\r\n"
open(sys.argv[1], "wb").write(out)' "$work/changes.vcf" "$round"
    contacts import "$(winpath "$work/changes.vcf")" >/dev/null
}
ms=()
for round in 1 2 3; do
    changes "$round"
    time_ms contacts sync "$cards"
done
ten=$(median "${ms[@]}")

printf '%s contacts; contacts.exe wall time under Wine, ms (list and no change: medians of 7 runs taken in turn; export of 5; first sync once; 10+10 changes median of 3)\n' "$count"
printf '  %-34s %8s\n' "list" "$list" "export (vCard to a file)" "$export_" "sync, first (every contact a card)" "$first" \
    "sync, no change" "$nochange" "sync, 10 changes on each side" "$ten"
echo "  the last sync of changes said: $(tr -d '\r' <"$work/last.out" | head -n 1)"
awk -v a="$nochange" -v b="$list" 'BEGIN {printf "  no-change sync / list: %.2f x\n", a / b}'
