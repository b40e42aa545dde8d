#!/usr/bin/env bash
# The real program on a fresh data folder under Xvfb: the starter workspace appears, a click
# opens "general", the rail opens the inbox, a channel is renamed through its context menu, and
# after a restart the rename is still there.
set -uo pipefail
binary=$1
dump=$2
source "$(dirname "$0")/lib.sh"

# Row centres of the starter workspace at 1280x800 (sidebar list from x 68 to 316).
general_row="200 145"
inbox_button="34 40"
workspace_tile="34 106"

rail() { import -window "$wid" -crop 68x140+0+0 +repage "$work/$1.png" 2>/dev/null; }
differs() { [ "$(compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1)" != "0" ]; }

start
rail before
click $general_row
click $inbox_button
rail inbox
click $workspace_tile
rail after
differs before inbox || fail "the inbox button did not switch the rail into inbox mode"
differs before after && fail "choosing the workspace tile did not leave inbox mode"
# Rename "general": its context menu, third entry ("Rename"), type, Enter.
click $general_row 3
read -r gx gy <<< "$general_row"
click $((gx + 20)) $((gy + 6 + 2 * 32 + 16))
xdotool key ctrl+a
xdotool type --delay 20 'release-notes'
xdotool key Return
sleep 0.5
stop

grep -q '^channel c_general release-notes archived=0$' <("$dump" "$store") \
    || { fail "the rename did not reach the store"; "$dump" "$store"; }

# A second start shows the same document; the rename survives and nothing is seeded again.
start
stop
grep -q '^channel c_general release-notes archived=0$' <("$dump" "$store") || fail "the rename did not survive a restart"
[ "$("$dump" "$store" | grep -c '^workspace ')" -eq 1 ] || fail "the workspace was seeded twice"

finish navigation
