#!/bin/bash
# For the benchmark of the program after floods on its peer port: a new
# user's program, connected against the stand-in service as the program's
# tests make it, with a desktop's limit of 1,024 files; then three rounds of
# a stranger's 49 processes, each from an address of its own, holding 50
# silent connections each for 40 s and opening again each one the program
# closes. Its resident memory in kB goes to standard output, one
# "<phase> <round> <seconds> <kB>" line a second: "idle" for 10 s before,
# "flood" while a round lasts, "after" for 60 s once its connections are gone.
#   peer_port_flood.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture> <stranger script>
set -u
ZORBEL=$1
STRANGER=$6
. "$(dirname "$0")/../../runtime/app/tests/programharness.sh"
harness_begin benchpeerflood
# At full time: the silent connections are held as long as a user's program holds them.
export ZORBEL_TIME_SCALE=1
export ZORBEL_LOG_LEVEL=INFO
fail() { echo "FAIL: $*" >&2; program_tail "$ROOT/out.txt" >&2; exit 1; }
standin_up "$2" >&2
mailbox_ready "$3" "$4" "$5" >&2
connected_peer_program "$ZORBEL" 1024 >&2

rss() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$PID/status"; }
for second in $(seq 10); do sleep 1; echo "idle 0 $second $(rss)"; done
for round in 1 2 3; do
    python3 "$STRANGER" --reopen 127.0.0.1 "$P2P_PORT" 49 50 40 > "$ROOT/stranger.txt" 2>&1 &
    STRANGER_PID=$!
    second=0
    while kill -0 "$STRANGER_PID" 2>/dev/null; do sleep 1; second=$((second + 1)); echo "flood $round $second $(rss)"; done
    wait "$STRANGER_PID"
    STRANGER_PID=
    echo "stranger round $round: $(tail -1 "$ROOT/stranger.txt")" >&2
    for second in $(seq 60); do sleep 1; echo "after $round $second $(rss)"; done
done
exit_program >&2
