#!/usr/bin/env bash
# The real program on the demo workspace under Xvfb: react through the emoji picker, reply in a
# thread, send a message with a mention, edit it with ArrowUp, send and delete another through
# the message menu; after a restart everything is still there.
set -uo pipefail
binary=$1
dump=$2
source "$(dirname "$0")/lib.sh"
"$dump" --seed-demo "$store" || { echo "FAIL: cannot seed the store"; exit 1; }

# Where things are in the demo's design-crit channel at 1280x800, scrolled three wheel steps up
# from the latest message.
crit_row="192 178"
message_list="700 400"
tomas_add_reaction="460 332"
picker_thumbs_up="474 245" # first cell of the picker opened from that chip
thread_card="560 169"
main_composer="500 750"
last_message_text="500 690"

start
click $crit_row
xdotool mousemove --window "$wid" $message_list click --repeat 3 --delay 100 4
sleep 0.3
click $tomas_add_reaction
click $picker_thumbs_up
click $thread_card
typed 'thread reply'
key Return
click $main_composer
typed 'hello @hana lowe'
key Return
key Up
key End
typed ' again'
key Return
typed 'temporary'
key Return
click $last_message_text 3
read -r mx my <<< "$last_message_text"
click $((mx + 60)) $((my + 6 + 2 * 32 + 16)) # "Delete message"
stop

check() {
    local when=$1 out
    out=$("$dump" "$store")
    grep -q '^message c_crit m_tomas .* reactions=👍:3 ' <<< "$out" || fail "$when: the picked reaction is missing"
    grep -q '^message c_crit m_.* parent=m_concept .* text=thread reply$' <<< "$out" || fail "$when: the thread reply is missing"
    grep -q '^message c_crit m_.* parent=- edited=1 mentions=u_hana .* text=hello @hana lowe again$' <<< "$out" \
        || fail "$when: the edited message with its mention is missing"
    grep -q 'text=temporary$' <<< "$out" && fail "$when: the deleted message is still there"
    [ $failures -eq 0 ] || grep '^message c_crit' <<< "$out"
}
check "after the session"
start
stop
check "after a restart"

finish composing
