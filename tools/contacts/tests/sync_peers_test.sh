#!/usr/bin/env bash
# contacts sync FOLDER with the programs that share such folders on Linux:
# vdirsyncer keeps our folder in step with another one (as it would with a
# CardDAV server), and khard reads and writes that other one. contacts.exe runs
# under Wine and sees the same folder as Z:\...  Arguments: the build tree, the sources.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$build/sync-peers-test
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: line $LINENO failed" >&2' ERR
winpath() { printf 'Z:%s' "${1//\//\\}"; }

export DOZA_BUILD_DIR=$build DOZA_PREFIX_NAME=sync-peers
prefix=$build/wine/sync-peers
stop_prefix() {
    [ -d "$prefix" ] || return 0
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix timeout 120 wineserver -w 2>/dev/null || true
}
trap stop_prefix EXIT
stop_prefix
rm -rf "$work" "$prefix"
mkdir -p "$work/cards" "$work/theirs" "$work/status"
run() { "$src/cmake/wine-run.sh" "$@" </dev/null; }
contacts() { run "$build/tools/contacts/contacts.exe" "$@" | tr -d '\r'; }
sync_ours() { contacts sync "$(winpath "$work/cards")"; }

cp "$src/demo/sample-book.json" "$work/book.json"
run regsvr32 /s "$(winpath "$build/src/DOZA_ZOZuz/server/DOZA_ZOZuz.dll")"
run reg add 'HKLM\Software\Microsoft\WAB\DLLPath' /ve /d "$(winpath "$build/standin/WAB32.DLL")" /f >/dev/null
run reg add 'HKCU\Software\Microsoft\WAB\WAB4\Wab File Name' /ve /d "$(winpath "$work/book.json")" /f >/dev/null

# The configuration the README gives, with a second folder where a server would be.
cat >"$work/vdirsyncer.conf" <<CONF
[general]
status_path = "$work/status/"

[pair contacts]
a = "windows_book"
b = "other"
collections = null
conflict_resolution = null

[storage windows_book]
type = "filesystem"
path = "$work/cards/"
fileext = ".vcf"

[storage other]
type = "filesystem"
path = "$work/theirs/"
fileext = ".vcf"
CONF
cat >"$work/khard.conf" <<CONF
[addressbooks]
[[other]]
path = $work/theirs/
[general]
editor = /bin/false
merge_editor = /bin/false
[vcard]
preferred_version = 3.0
CONF
vdirsyncer() { command vdirsyncer -c "$work/vdirsyncer.conf" "$@" </dev/null >>"$work/vdirsyncer.log" 2>&1 ||
    fail "vdirsyncer $*: $(tail -n 5 "$work/vdirsyncer.log")"; }
khard() { command khard -c "$work/khard.conf" "$@"; }
khard_count() { khard list 2>/dev/null | grep -cE '^[0-9]+ '; }

# The book becomes cards; vdirsyncer copies them; khard reads every one.
out=$(sync_ours) || fail "first sync: $out"
[ "$out" = "book: 0 added, 0 changed, 0 deleted; folder: 32 written, 0 removed" ] || fail "first sync said: $out"
vdirsyncer discover
vdirsyncer sync
[ "$(ls "$work/theirs" | wc -l)" -eq 32 ] || fail "vdirsyncer copied $(ls "$work/theirs" | wc -l) cards"
[ "$(khard_count)" -eq 32 ] || fail "khard lists $(khard_count) contacts"

# khard adds a contact with a nickname the book has no place for; it reaches the book.
khard new -a other >/dev/null <<YAML
First name : Kofi
Last name  : Mensah-Annan
Nickname   : Ko
Email :
    work : kofi@example.org
Phone :
    cell : +233 20 123 4567
YAML
vdirsyncer sync
out=$(sync_ours) || fail "sync after khard new: $out"
grep -q '^book: 1 added, 0 changed, 0 deleted; folder: 0 written, 0 removed' <<<"$out" || fail "sync said: $out"
row=$(contacts list | grep 'Kofi Mensah-Annan') || fail "the new contact is not in the book"
grep -q '+233 20 123 4567' <<<"$row" || fail "its phone did not arrive: $row"

# The book changes it; the card keeps its nickname, and khard reads the result.
n=$(awk '{print $1}' <<<"$row")
contacts set "$n" --JobTitle Diplomat >/dev/null
out=$(sync_ours) || fail "sync after set: $out"
[ "$out" = "book: 0 added, 0 changed, 0 deleted; folder: 1 written, 0 removed" ] || fail "sync said: $out"
vdirsyncer sync
card=$(grep -l 'Mensah-Annan' "$work/theirs"/*.vcf)
grep -q '^TITLE:Diplomat' "$card" && grep -q '^NICKNAME:Ko' "$card" || fail "the card came back as: $(cat "$card")"
# grep -q stops reading at the first match: khard's later writes would fail with EPIPE.
grep -q 'Kofi' <<<"$(khard list 2>/dev/null)" || fail "khard cannot read the rewritten card"
[ "$(khard_count)" -eq 33 ] || fail "khard lists $(khard_count) contacts"

# Nothing changed anywhere: nothing is done, not even by vdirsyncer.
out=$(sync_ours) || fail "no-change sync: $out"
[ "$out" = "nothing to do" ] || fail "no-change sync said: $out"

# khard removes it; the book follows.
khard remove --force Kofi >/dev/null
vdirsyncer sync
out=$(sync_ours) || fail "sync after khard remove: $out"
[ "$out" = "book: 0 added, 0 changed, 1 deleted; folder: 0 written, 0 removed" ] || fail "sync said: $out"
! contacts list | grep -q Kofi || fail "the contact is still in the book"
echo "sync peers test passed"
