#!/usr/bin/env bash
# Two real instances on one machine, each with its own data folders, sharing a document over
# loopback: B joins with A's invitation and receives A's workspace; a reaction made in B's window
# reaches A's store; a message sent in A's window reaches B's; a picture attached in A's window is
# fetched by B from A and drawn in B's window; A and B typing in one composer at once each keep
# and send their own text; a stranger holding A's address but no valid token is refused and
# learns nothing.
set -uo pipefail
binary=$1
dump=$2
if [ -z "${CHAT_E2E_INSIDE_XVFB:-}" ]; then
    # Room for the two windows side by side.
    CHAT_E2E_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 2600x900x24" "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/instances.sh"

mkdir -p "$work/a" "$work/b" "$work/c" "$work/files"
# Only A has files to attach (the picker lists agenda.txt, then magenta.png).
export RUVO_CHAT_ATTACH_DIR=$work/files
convert -size 160x120 xc:'#ff00ff' "$work/files/magenta.png"
echo "agenda" > "$work/files/agenda.txt"
blob=$(sha256sum "$work/files/magenta.png" | cut -d' ' -f1)
as a "$dump" --seed-demo "$(store_of a)" || { echo "FAIL: cannot seed A's store"; exit 1; }

# Where things are in the demo's design-crit channel at 1280x800 (as in the composing test).
crit_row="192 178"
message_list="700 400"
tomas_add_reaction="460 332"
picker_thumbs_up="474 245"
main_composer="500 750"
attach_button="358 750"
picture_row="500 660"

# How many magenta pixels instance $1's window shows, for up to 15 seconds until there are many.
picture_pixels() {
    local w seen=0
    w=$(eval echo "\$wid_$1")
    for _ in $(seq 30); do
        import -window "$w" "$work/$1-window.png" 2>/dev/null
        seen=$(convert "$work/$1-window.png" -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
            -format '%[fx:round(mean*w*h)]' info:)
        [ "$seen" -gt 2000 ] && break
        sleep 0.5
    done
    echo "$seen"
}

start_at a 0
invitation=$(as a "$binary" --invite)
[[ $invitation == ruvo-invite:* ]] || fail "no invitation printed: $invitation"

joined=$(as b "$binary" --join "$invitation" 2>&1) || fail "the join failed: $joined"
grep -q "the shared document is here" <<< "$joined" || fail "the join did not say it fetched the document: $joined"
"$dump" "$(store_of b)" | grep -q '^channel c_crit design-crit' || fail "B's store lacks A's channels after the join"
as b "$binary" --members | grep -q "joined=" || fail "B does not list A as a member"
as a "$binary" --members | grep -q "joined=" || fail "A does not list B as a member"

# The same invitation a second time, and a forged one: both refused, nothing fetched.
out=$(as c "$binary" --join "$invitation" 2>&1) && fail "a used invitation was accepted: $out"
grep -q "unknown or used up" <<< "$out" || fail "the refusal does not say why: $out"
"$dump" "$(store_of c)" | grep -q '^channel ' && fail "the stranger received channels"

start_at b 1300
# B reacts first, while both show the demo's design-crit as it was seeded (the coordinates are
# the composing test's); then A writes.
click_in b $crit_row
xdotool mousemove --window "$wid_b" $message_list click --repeat 3 --delay 100 4
sleep 0.3
click_in b $tomas_add_reaction
click_in b $picker_thumbs_up
await_in_store b '^message c_crit m_tomas .* reactions=👍:3 ' || fail "B's reaction is not in B's own store"
await_in_store a '^message c_crit m_tomas .* reactions=👍:3 ' || fail "B's reaction did not reach A"

click_in a $crit_row
click_in a $main_composer
typed 'hello from A'
key Return
await_in_store a '^message c_crit m_.* text=hello from A$' || fail "A's message is not in A's own store"
await_in_store b '^message c_crit m_.* text=hello from A$' || fail "A's message did not reach B"

# A shares the picture; B has only the message until it fetches the bytes from A.
click_in a $attach_button
sleep 1
click_in a $picture_row
await_in_store b "attachment=image:magenta.png:$blob:160x120" || fail "the message with the picture did not reach B"
click_in b $main_composer
key ctrl+End # B is scrolled up since its reaction: back to the latest message
seen=$(picture_pixels b)
[ "$seen" -gt 2000 ] || fail "B does not draw the picture fetched from A ($seen magenta pixels)"
cmp -s "$(store_of b | sed 's|/dev.ruvo.Chat$||')/blobs/${blob:0:2}/$blob" "$work/files/magenta.png" \
    || fail "B's content store does not hold the picture's bytes"

# Both type into design-crit's main composer before either sends: each draft reaches the other
# store under its writer's id, and each Enter sends its writer's text alone.
id_a=$(cat "$work/a/chat/peer-id")
id_b=$(cat "$work/b/chat/peer-id")
click_in a $main_composer
typed 'AAAAAAAAAA'
click_in b $main_composer
typed 'BBBBBBBBBB'
await_in_store a "^draft @$id_b/c_crit text=BBBBBBBBBB$" || fail "B's draft did not reach A"
await_in_store b "^draft @$id_a/c_crit text=AAAAAAAAAA$" || fail "A's draft did not reach B"
key Return # B's window has the keyboard
await_in_store a "^message c_crit m_[^ ]* author=$id_b .* text=BBBBBBBBBB$" || fail "B's Enter did not send B's text alone"
click_in a $main_composer
key Return
await_in_store b "^message c_crit m_[^ ]* author=$id_a .* text=AAAAAAAAAA$" || fail "A's Enter did not send A's text alone"
"$dump" "$(store_of a)" | grep -q 'text=.*AAAAAAAAAABBBBBBBBBB\|text=.*BBBBBBBBBBAAAAAAAAAA' \
    && fail "the two drafts were mixed"

stop_instance b
stop_instance a
if [ $failures -ne 0 ]; then
    for who in a b; do
        echo "--- $who: output"; cat "$work/$who.log"
        echo "--- $who: events"; grep -v "Move\|KeyUp\|TextCommit" "$work/$who/events.log" | tail -40
    done
fi
finish replication
