#!/bin/bash
# For the benchmark of the program's stop: a new user's program connected
# against the stand-in service as the program's tests make it, with a
# desktop's limit of 1,024 files, at full time. Restarted connected, it is
# sent SIGTERM idle, and again while a stranger's 49 processes (127.0.0.2 ..
# 127.0.0.50) hold 50 silent connections each on its peer port after 20 s of
# them. Each stop's time from the signal to the program's end goes to
# standard output as "<idle|flood> <seconds> <files the program held>" (a
# failed round as "<kind> failed").
#   stop_times.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture> <stranger script>
#                 [rounds]
set -u
ZORBEL=$1
STRANGER=$6
ROUNDS=${7:-3}
. "$(dirname "$0")/../../runtime/app/tests/programharness.sh"
harness_begin benchstop
export ZORBEL_TIME_SCALE=1
export ZORBEL_LOG_LEVEL=INFO
fail() { echo "FAIL: $*" >&2; program_tail "$ROOT/out.txt" >&2; exit 1; }
standin_up "$2" >&2
mailbox_ready "$3" "$4" "$5" >&2
connected_peer_program "$ZORBEL" 1024 >&2
stop_host host1 >&2

now() { date +%s%N; }
# The program again on the same ports, connected at once: the page's "check
# again" spares the wait for the next look at the network.
connected_again() {
    (cd "$ROOT" && ulimit -Sn 1024 && exec "$ZORBEL" --headless --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 < /dev/null &
    PID=$!
    wait_until 300 grep -q "browser interface: $BASE" "$ROOT/out.txt" || return 1
    login Login "$EMAIL" "$PASSWORD"
    code -X POST -d '<TMsg><TReq/></TMsg>' "$S/CheckValidation" > /dev/null
    wait_until 600 shell_saw CONNECTED && wait_until 300 peer_port_listens
}
# stop_time <kind>: SIGTERM, and the time until the program has ended.
stop_time() {
    local start status files
    files=$(ls "/proc/$PID/fd" | wc -l)
    start=$(now)
    kill -TERM "$PID"
    wait "$PID"
    status=$?
    PID=
    if [ "$status" = 0 ]; then
        echo "$1 $(python3 -c "print(($(now) - $start) / 1e9)") $files"
    else
        echo "$1 failed"
    fi
}

# The stop after a first one: the first run made the account.
kill -TERM "$PID"
wait "$PID"
PID=
for _ in $(seq "$ROUNDS"); do
    if connected_again; then stop_time idle; else echo "idle failed"; fi
done
for _ in $(seq "$ROUNDS"); do
    if ! connected_again; then
        echo "flood failed"
        continue
    fi
    rm -f "$ROOT/done"
    python3 "$STRANGER" 127.0.0.1 "$P2P_PORT" 49 50 20 "$ROOT/done" > "$ROOT/stranger.txt" 2>&1 &
    STRANGER_PID=$!
    if wait_until 300 grep -q '^opened' "$ROOT/stranger.txt"; then
        # 20 s of them, still held: the stranger waits for the done file.
        sleep 20
        stop_time flood
    else
        echo "flood failed"
        stop_child "$PID"
        PID=
    fi
    : > "$ROOT/done"
    wait "$STRANGER_PID"
    STRANGER_PID=
done
