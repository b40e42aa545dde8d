#!/usr/bin/env bash
# The real program on a fresh data folder under Xvfb, with an attachment folder holding a small
# magenta PNG and a text file: the "+" control opens the picker, a click on the picture's row
# shares it into "general". The message with its attachment is stored, the bytes are in the
# content store, and the picture is drawn on the card, before and after a restart.
set -uo pipefail
binary=$1
dump=$2
source "$(dirname "$0")/lib.sh"

export RUVO_CHAT_ATTACH_DIR=$work/files
mkdir -p "$RUVO_CHAT_ATTACH_DIR/notes"
convert -size 160x120 xc:'#ff00ff' "$RUVO_CHAT_ATTACH_DIR/magenta.png"
echo "agenda" > "$RUVO_CHAT_ATTACH_DIR/notes/agenda.txt"
blob=$(sha256sum "$RUVO_CHAT_ATTACH_DIR/magenta.png" | cut -d' ' -f1)

# At 1280x800 with the starter workspace: the "+" control at the left of the main composer;
# the picker above the composer lists agenda.txt, then magenta.png, one 52-pixel row each.
attach_button="358 750"
picture_row="500 660"

magenta_pixels() {
    import -window "$wid" "$work/$1.png" 2>/dev/null
    convert "$work/$1.png" -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
        -format '%[fx:round(mean*w*h)]' info:
}
# Screenshots (which deliver no input) until the picture shows, for up to 15 seconds: storing
# the bytes waits for the disk. Prints the last count.
picture_pixels() {
    local seen=0
    for _ in $(seq 30); do
        seen=$(magenta_pixels "$1")
        [ "$seen" -gt 2000 ] && break
        sleep 0.5
    done
    echo "$seen"
}

start
click $attach_button
sleep 1 # the listing arrives, and the "+" control's tooltip has come up and no longer animates
click $picture_row
# No input from here on: the finished import, the stored bytes and the decoded picture wake
# the window by themselves.
seen=$(picture_pixels shared)
[ "$seen" -gt 2000 ] || fail "the shared picture is not drawn ($seen magenta pixels)"
key Escape
stop

check() {
    local when=$1 out
    out=$("$dump" "$store")
    grep -q "^message c_general m_[0-9a-f]\{32\} author=u_.* attachment=image:magenta.png:$blob:160x120 text=$" <<< "$out" \
        || { fail "$when: the message with the picture is not stored"; grep '^message' <<< "$out"; }
}
check "after the session"
stored=$XDG_DATA_HOME/ruvo/blobs/${blob:0:2}/$blob
cmp -s "$stored" "$RUVO_CHAT_ATTACH_DIR/magenta.png" || fail "the content store does not hold the picture's bytes"

start
seen=$(picture_pixels restarted)
[ "$seen" -gt 2000 ] || fail "the picture is not drawn after a restart ($seen magenta pixels)"
stop
check "after a restart"

finish attaching
