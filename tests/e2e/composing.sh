#!/usr/bin/env bash
# The real program on the demo workspace under Xvfb: react through the emoji picker, reply in a
# thread, send a message with a mention, edit it with ArrowUp, send and delete another through
# the message menu; after a restart everything is still there.
set -uo pipefail
binary=$1
dump=$2
if [ -z "${CHAT_E2E_INSIDE_XVFB:-}" ]; then
    CHAT_E2E_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data RUVO_CHAT_DATA=$work/chat RUVO_UI_EVENT_LOG=$work/events.log
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
store=$XDG_DATA_HOME/ruvo/dev.ruvo.Chat
"$dump" --seed-demo "$store" || { echo "FAIL: cannot seed the store"; exit 1; }

# Where things are in the demo's design-crit channel at 1280x800, scrolled to the latest message.
crit_row="192 178"
tomas_add_reaction="460 336"
picker_thumbs_up="474 245" # first cell of the picker opened from that chip
thread_card="560 173"
main_composer="500 750"
last_message_text="500 690"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start() {
    "$binary" >> "$work/out.log" 2>&1 &
    pid=$!
    wid=$(timeout 30 xdotool search --sync --onlyvisible --name 'dev.ruvo.Chat' | head -1)
    if [ -z "$wid" ]; then
        echo "FAIL: no window appeared"; cat "$work/out.log"; kill $pid 2>/dev/null; exit 1
    fi
    xdotool windowfocus --sync "$wid"
    sleep 0.5
}
stop() { kill -TERM $pid; wait $pid || fail "exit status $?"; }
click() { xdotool mousemove --window "$wid" $1 $2 click ${3:-1}; sleep 0.3; }
typed() { xdotool type --delay 20 "$1"; sleep 0.2; }
key() { xdotool key "$@"; sleep 0.3; }

start
click $crit_row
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

if [ $failures -ne 0 ]; then
    echo "--- events"; tail -40 "$work/events.log"; echo "--- output"; cat "$work/out.log"
else
    echo "composing: all checks passed"
fi
exit $failures
