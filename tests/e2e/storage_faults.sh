#!/usr/bin/env bash
# The real program on stored data that goes wrong under it, on a small file system of its own:
# a disk that fills up and is freed, a close while nothing can be saved, a store that cannot be
# opened, a read-only store, a damaged page, a file cut short. For each: what the window says
# (its log of notices, and screenshots in $CHAT_E2E_SHOTS when set) and what is kept.
set -uo pipefail
binary=$1
dump=$2
close_window=$3
# Mounting a small file system needs a mount namespace, which a user namespace gives anyone.
if [ -z "${CHAT_E2E_INSIDE_NS:-}" ]; then
    unshare --user --map-root-user --mount true 2>/dev/null || { echo "SKIP: no user namespaces here"; exit 77; }
    CHAT_E2E_INSIDE_NS=1 exec unshare --user --map-root-user --mount "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
mkdir -p "$XDG_DATA_HOME"
mount -t tmpfs -o size=4m tmpfs "$XDG_DATA_HOME" || { echo "FAIL: cannot mount a small file system"; exit 1; }

shot() { [ -n "${CHAT_E2E_SHOTS:-}" ] && import -window root "$CHAT_E2E_SHOTS/$1.png"; true; }
send() { typed "$1"; key Return; }
fill_disk() { dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k 2>/dev/null; sync; }
free_disk() { rm -f "$XDG_DATA_HOME/filler"; }
says() { grep -qF -- "$1" "$work/out.log"; }
# Waits up to $2 seconds for the log to say $1.
wait_for() { for _ in $(seq $((${2:-5} * 10))); do says "$1" && return 0; sleep 0.1; done; return 1; }
messages() { "$dump" "$store" | grep -c "^message .* text=$1" ; }
fresh() { rm -rf "${XDG_DATA_HOME:?}"/* "$work/out.log"; }

# 1. The disk fills up: the window says so and keeps the messages; once there is room they are saved.
start
send "first"
fill_disk
for i in 1 2 3 4 5; do send "while full $i"; done
wait_for "notice: Not saved: the disk is full" || fail "no notice of the full disk"
shot disk-full
free_disk
wait_for "notice cleared" 5 || fail "the notice stayed after space was freed"
stop
[ "$(messages 'while full')" = 5 ] || fail "messages sent while the disk was full were not saved"
[ "$(messages first)" = 1 ] || fail "the first message is missing"

# 2. Closed while nothing can be saved, not even the recovery file: the window stays and says
# why, and closes by itself once the changes are saved.
fresh
start
send "before"
fill_disk
send "held 1"
send "held 2"
wait_for "notice: Not saved: the disk is full" || fail "no notice of the full disk"
"$close_window" "$wid"
wait_for "Closing now would lose your latest changes" || fail "the close did not wait for the changes"
kill -0 $pid 2>/dev/null || fail "the window closed with unsaved changes"
shot close-held
free_disk
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "the window did not close once the changes were saved"
wait $pid
[ "$(messages 'held')" = 2 ] || fail "the changes of a held close were not saved"

# 3. A store that cannot be opened (a folder where its file should be): the window says so and
# offers to try again; nothing is created behind the user's back.
fresh
mkdir -p "$store/document.sqlite"
start
wait_for "cannot open" || fail "the window did not say why the store cannot be opened"
shot cannot-open
[ -z "$(ls "$store/document.sqlite")" ] || fail "something was written in place of the store"
rmdir "$store/document.sqlite"
key Return # try again
send "after trying again"
stop
[ "$(messages 'after trying again')" = 1 ] || fail "the store opened on the second try did not keep the message"

# 4. A read-only store: its content shows, the window says it cannot be saved, and what was
# typed reaches the store at the next start, through the recovery file.
fresh
start
send "readable"
stop
chmod 0400 "$store/document.sqlite"
# As an ordinary user, for whom a file's permissions hold.
real_binary=$binary
binary=$work/as-ordinary-user
printf '#!/bin/sh\nexec unshare --user %s "$@"\n' "$real_binary" > "$binary"
chmod +x "$binary"
start
send "typed while read-only"
wait_for "notice: Not saved: your chat data is read-only" || fail "no notice of the read-only store"
shot read-only
stop
binary=$real_binary
chmod 0600 "$store/document.sqlite"
[ -f "$store/document.recovery" ] || fail "no recovery file beside the read-only store"
start
wait_for "notice: Changes from your last session are saved now" || fail "the recovered changes were not reported"
stop
[ "$(messages 'typed while read-only')" = 1 ] || fail "what was typed on the read-only store is lost"
[ -f "$store/document.recovery" ] && fail "the recovery file stayed after its changes were saved"

# 5. A damaged page in the settings table: the store is rebuilt, nothing is lost, the window
# says what happened.
fresh
start
for i in 1 2 3; do send "kept $i"; done
stop
page=$(sqlite3 "$store/document.sqlite" "SELECT pageno FROM dbstat WHERE name = 'meta' LIMIT 1")
printf '%016d' 0 | tr 0 '\245' | dd of="$store/document.sqlite" bs=1 seek=$(( (page - 1) * 4096 )) conv=notrunc 2>/dev/null
start
wait_for "notice: Your chat data was damaged and has been repaired" || fail "the repair was not reported"
shot repaired
stop
[ "$(messages 'kept')" = 3 ] || fail "messages were lost to a damaged settings page"
ls "$store" | grep -q 'document.sqlite.damaged-' || fail "the damaged file was not kept"

# 6. The file cut short: what is sent after the start survives the next restart.
fresh
start
for i in 1 2 3; do send "old $i"; done
stop
truncate -s -100 "$store/document.sqlite"
start
send "new after the cut"
stop
start
stop
[ "$(messages 'new after the cut')" = 1 ] || fail "the message sent after the cut was lost"

# 7. A damaged row: the window says it was set aside, then how many later changes it hides, and
# where they may come from; the rest of the channel shows.
fresh
start
for i in $(seq 1 8); do send "row $i of eight"; done
stop
python3 - "$store/document.sqlite" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.find(b"row 5 of eight")
assert at >= 0, "the row's text is not in the file"
data[at:at + 14] = b"Z" * 14
open(path, "wb").write(data)
PY
start
wait_for "notice: A saved change could not be read" || fail "the damaged row was not reported"
click 1254 24 # dismiss it
wait_for "changes are hidden: they follow ones that could not be read" || fail "the hidden changes were not reported"
says "No member has what is missing" || fail "the hidden changes' notice did not say nobody has what is missing"
shot hidden-changes
stop
out=$("$dump" "$store")
grep -q 'text=row 4 of eight$' <<< "$out" || fail "the rows before the damaged one are missing"
grep -q 'ZZZZ' <<< "$out" && fail "the damaged text reached the document"

finish storage_faults
