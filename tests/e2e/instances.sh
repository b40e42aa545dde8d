# Shared by the end-to-end tests that run several instances of the program side by side: each
# instance ($1: a short name) has a home, data folders, an event log and an output log of its
# own under $work. Source it after lib.sh, with `binary` and `dump` set.

# Runs a command as instance $1 would see its environment.
as() {
    local who=$1
    shift
    env HOME="$work/$who" XDG_DATA_HOME="$work/$who/data" RUVO_CHAT_DATA="$work/$who/chat" \
        RUVO_UI_EVENT_LOG="$work/$who/events.log" "$@"
}
store_of() { echo "$work/$1/data/ruvo/dev.ruvo.Chat"; }

# Starts instance $1's window at x offset $2; sets pid_$1 and wid_$1.
start_at() {
    local who=$1 x=$2 p w
    # env execs the program, so $! is its own pid (through `as`, it would be a subshell's).
    env HOME="$work/$who" XDG_DATA_HOME="$work/$who/data" RUVO_CHAT_DATA="$work/$who/chat" \
        RUVO_UI_EVENT_LOG="$work/$who/events.log" "$binary" >> "$work/$who.log" 2>&1 &
    p=$!
    w=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$p" --name 'dev.ruvo.Chat' | head -1)
    if [ -z "$w" ]; then
        echo "FAIL: no window for $who"; cat "$work/$who.log"; kill $p 2>/dev/null; exit 1
    fi
    xdotool windowmove --sync "$w" "$x" 0
    printf -v "pid_$who" %s "$p"
    printf -v "wid_$who" %s "$w"
    sleep 0.5
}

# Clicks in instance $1's window at $2 $3 (button $4).
click_in() {
    local w
    w=$(eval echo "\$wid_$1")
    # The pointer enters the window before the press: SDL drops a press that arrives with the
    # pointer still counted in the other window.
    xdotool windowfocus --sync "$w" mousemove --window "$w" "$2" "$3"
    sleep 0.2
    xdotool click "${4:-1}"
    sleep 0.3
}

stop_instance() {
    local p
    p=$(eval echo "\$pid_$1")
    kill -TERM "$p"
    wait "$p" || fail "$1 exited with status $?"
}

# Waits up to $3 seconds (15 when not given) for a line matching $2 in instance $1's store.
await_in_store() {
    for _ in $(seq $((${3:-15} * 10))); do
        "$dump" "$(store_of "$1")" | grep -q "$2" && return 0
        sleep 0.1
    done
    return 1
}
