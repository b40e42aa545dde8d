#!/usr/bin/env bash
# Two real instances on loopback, one of whose stores holds a change larger than a change may be
# to replicate (40 MB), with a message made beside it and one made on top of it. The message
# beside it reaches the other instance; the large change and the message on top of it stay; the
# session stays up, neither side reconnects in a loop, and neither spends its CPU on it.
set -uo pipefail
binary=$1
dump=$2
if [ -z "${CHAT_E2E_INSIDE_XVFB:-}" ]; then
    CHAT_E2E_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 2600x900x24" "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/instances.sh"

# CPU time (user + system) of process $1 so far, in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
sessions_ended() { grep -c "session with .* ended\|broke the protocol\|refused this instance" "$work/$1.log"; }

mkdir -p "$work/a" "$work/b"
as a "$dump" --seed-demo "$(store_of a)" || { echo "FAIL: cannot seed A's store"; exit 1; }
start_at a 0
invitation=$(as a "$binary" --invite)
joined=$(as b "$binary" --join "$invitation" 2>&1) || fail "the join failed: $joined"
stop_instance a

as a "$dump" --add-oversized "$(store_of a)" || { echo "FAIL: cannot add the large change"; exit 1; }
"$dump" "$(store_of a)" | grep -q 'text=after the large change$' || fail "A's store lacks the messages"
start_at a 0
start_at b 1300
await_in_store b 'm_beside_large .*text=beside the large change$' 60 \
    || fail "the message made beside the large change did not reach B"
sleep 2

ticks=$(getconf CLK_TCK)
window=10
a0=$(cpu_ticks "$pid_a") b0=$(cpu_ticks "$pid_b")
ended_a=$(sessions_ended a) ended_b=$(sessions_ended b)
sleep $window
a1=$(cpu_ticks "$pid_a") b1=$(cpu_ticks "$pid_b")
# An idle window costs a few percent of a core; the loop this guards against took all of one.
limit=$((window * ticks * 30 / 100))
[ $((a1 - a0)) -lt "$limit" ] || fail "A used $((a1 - a0)) ticks of CPU in ${window} s (limit $limit)"
[ $((b1 - b0)) -lt "$limit" ] || fail "B used $((b1 - b0)) ticks of CPU in ${window} s (limit $limit)"
[ "$(sessions_ended a)" -eq "$ended_a" ] || fail "A's session with B ended during the window"
[ "$(sessions_ended b)" -eq "$ended_b" ] || fail "B's session with A ended during the window"
grep -q "broke the protocol" "$work/a.log" "$work/b.log" && fail "a side refused the other"
grep -q "stay on this machine" "$work/a.log" || fail "A does not say that changes stay with it"
"$dump" "$(store_of b)" | grep -q 'text=after the large change$' \
    && fail "B received a message that depends on the large change"
echo "CPU in ${window} s: A $((a1 - a0)) ticks, B $((b1 - b0)) ticks (of $((window * ticks)))"

stop_instance b
stop_instance a
if [ $failures -ne 0 ]; then
    for who in a b; do
        echo "--- $who: output"; cat "$work/$who.log"
    done
fi
finish replication_limits
