# Shared by the end-to-end tests: run inside Xvfb with a fresh home and data folders, start the
# program and find its window, click, type, stop. Source it after setting `binary`.

if [ -z "${CHAT_E2E_INSIDE_XVFB:-}" ]; then
    CHAT_E2E_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_DATA_HOME=$work/data RUVO_CHAT_DATA=$work/chat RUVO_UI_EVENT_LOG=$work/events.log
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The display's GL driver is loaded and unloaded behind our back and leaves allocations that a
# leak checker cannot attribute; leaks are checked by the unit tests instead.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
store=$XDG_DATA_HOME/ruvo/dev.ruvo.Chat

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

# Prints what went wrong, or that all passed, and exits with the number of failures.
finish() {
    if [ $failures -ne 0 ]; then
        echo "--- events"; tail -40 "$work/events.log"; echo "--- output"; cat "$work/out.log"
    else
        echo "$1: all checks passed"
    fi
    exit $failures
}
