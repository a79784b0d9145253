#!/usr/bin/env bash
# Figures, not a test: contacts sync URL against Debian's radicale on
# 127.0.0.1 with 10,000 contacts (or $1): the first sync and a sync with no
# change, beside contacts sync FOLDER of the same book. With FROM=book (the
# default) the contacts start in the book and the first sync writes every card
# to the server; with FROM=server they start as cards in radicale's storage
# folder and the first sync reads them into an empty book. Every figure is the
# wall time of one contacts.exe process under Wine (a running wineserver, so no
# Wine start-up in it); no-change figures are the median of several runs.
#
#   bash bench/server_sync_bench.sh [CONTACTS] [BUILD_DIR] [FROM]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
build=$(cd "${2:-$src/build}" && pwd)
from=${3:-book}
work=$build/server-sync-bench
source "$src/bench/bench-book.sh"
export DOZA_BUILD_DIR=$build DOZA_PREFIX_NAME=server-sync-bench
prefix=$build/wine/server-sync-bench
server_pid=
finish() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    [ -d "$prefix" ] && { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
}
trap finish EXIT
# A fresh prefix: no sync state or login of an earlier run.
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
rm -rf "$prefix" "$work"
mkdir -p "$work"

# Radicale on a free port of 127.0.0.1, with one user and one address book.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password=bench-password
htpasswd -bcm "$work/users" ann "$password" 2>/dev/null
cat >"$work/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/users
htpasswd_encryption = md5
[storage]
filesystem_folder = $work/storage
[logging]
level = warning
CONF
radicale --config "$work/radicale.conf" >"$work/radicale.log" 2>&1 &
server_pid=$!
for _ in $(seq 200); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
url=http://127.0.0.1:$port/ann/contacts/
curl -s -f -o /dev/null -u "ann:$password" -X MKCOL -H 'Content-Type: application/xml' --data-binary \
    '<?xml version="1.0"?><D:mkcol xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav"><D:set><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype></D:prop></D:set></D:mkcol>' \
    "$url"

# The same book as the folder sync's benchmark.
write_bench_cards "$count" >"$work/book.vcf"
register_empty_book
if [ "$from" = server ]; then
    # One file per card, as radicale keeps them; it reads them on the first request.
    python3 - "$work/book.vcf" "$work/storage/collection-root/ann/contacts" <<'PY'
import os, sys
cards = open(sys.argv[1], "rb").read().split(b"END:VCARD\r\n")
for i, card in enumerate(c for c in cards if c.strip()):
    card = card.replace(b"VERSION:3.0\r\n", b"VERSION:3.0\r\nUID:card-%05d\r\n" % i, 1)
    open(os.path.join(sys.argv[2], "card-%05d.vcf" % i), "wb").write(card + b"END:VCARD\r\n")
PY
else
    contacts import "$(winpath "$work/book.vcf")" >/dev/null
fi
printf '%s\n' "$password" | "$src/cmake/wine-run.sh" "$build/tools/contacts/contacts.exe" \
    login "$url" --user ann --password-stdin >/dev/null

first=$(runs 1 contacts sync "$url")
first_said=$(tr -d '\r' <"$work/last.out" | tail -n 1)
list=$(runs 5 contacts list)  # of the whole book, now on both sides
nochange=$(runs 5 contacts sync "$url")
nochange_said=$(tr -d '\r' <"$work/last.out" | tail -n 1)
folder_first=$(runs 1 contacts sync "$(winpath "$work/cards")")
folder_nochange=$(runs 5 contacts sync "$(winpath "$work/cards")")
cards=$(find "$work/storage/collection-root/ann/contacts" -maxdepth 1 -name '*.vcf' | wc -l)

printf '%s contacts, starting in the %s; contacts.exe wall time under Wine, ms (first syncs once, the rest median of 5)\n' "$count" "$from"
printf '  %-44s %8s\n' "list" "$list" \
    "sync URL, first" "$first" "sync URL, no change" "$nochange" \
    "sync FOLDER, first (every contact a card)" "$folder_first" "sync FOLDER, no change" "$folder_nochange"
echo "  the first sync URL said: $first_said; the no-change one: $nochange_said"
echo "  cards on the server afterwards: $cards"
awk -v a="$nochange" -v b="$list" -v c="$folder_nochange" \
    'BEGIN {printf "  no-change sync URL / list: %.2f x; / no-change sync FOLDER: %.2f x\n", a / b, a / c}'
