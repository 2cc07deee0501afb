#!/bin/bash
# Nothing left behind on the peer port of a connected program that runs with
# a desktop's limit of 1,024 files: five floods of strangers from 12
# addresses, each of four kinds side by side (silent, a welcome "WM" and then
# nothing, a welcome trickled a byte at a time, connections closed at once),
# each re-opened as it ends, then quiet. Afterwards the program holds at
# most 5 more files than when idle before them, no socket in CLOSE-WAIT (its
# stranger gone, the program never closing it), no line of its log calls
# anything a bug, and its memory is back under 30 MB.
#   zorbel_peer_port_left_behind_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library>
#                                        <mailbox fixture> <stranger script>
set -u
ZORBEL=$1
STRANGER=$6
. "$(dirname "$0")/programharness.sh"
# The strangers' hundred thousand connections stay out of the other tests' way.
on_own_loopback "$0" "$@"
harness_begin peerleft
export ZORBEL_TIME_SCALE=0.1
export ZORBEL_LOG_LEVEL=INFO
HARD=$(ulimit -Hn)
[ "$HARD" = unlimited ] || [ "$HARD" -ge 1024 ] || skip "the hard limit of files is $HARD, below 1024"
standin_up "$2"
mailbox_ready "$3" "$4" "$5"
connected_peer_program "$ZORBEL" 256

# The program's files, its TCP sockets in CLOSE-WAIT and its resident memory
# in kB: "<files> <close-wait> <rss>".
held() {
    python3 - "$PID" <<'EOF'
import os, sys
pid = sys.argv[1]
inodes = set()
fds = os.listdir("/proc/%s/fd" % pid)
for fd in fds:
    try:
        target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
    except OSError:
        continue
    if target.startswith("socket:["):
        inodes.add(target[8:-1])
waiting = 0
for table in ("tcp", "tcp6"):
    with open("/proc/%s/net/%s" % (pid, table)) as lines:
        for line in list(lines)[1:]:
            fields = line.split()
            waiting += fields[3] == "08" and fields[9] in inodes
rss = next(line.split()[1] for line in open("/proc/%s/status" % pid) if line.startswith("VmRSS"))
print(len(fds), waiting, rss)
EOF
}
files_of() { held | cut -d' ' -f1; }
# Idle: the same count twice, a second apart.
idle_settled() { local a b; a=$(files_of); sleep 1; b=$(files_of); [ "$a" = "$b" ] && IDLE=$b; }
IDLE=
wait_until 30 idle_settled || fail "the program's files did not settle: $(held)"
LOG_BEFORE=$(stat -c %s "$ROOT/out.txt")

SECONDS_EACH=$(python3 -c "print(40 * $ZORBEL_TIME_SCALE)")
for round in 1 2 3 4 5; do
    PIDS=()
    for kind in silent welcome trickle close; do
        say=()
        [ "$kind" = silent ] || say=(--say "$kind")
        python3 "$STRANGER" --reopen "${say[@]}" 127.0.0.1 "$P2P_PORT" 12 20 "$SECONDS_EACH" \
            > "$ROOT/stranger-$kind-$round.txt" 2>&1 &
        PIDS+=($!)
    done
    STRANGER_PID=${PIDS[0]}
    for each in "${PIDS[@]}"; do wait "$each"; done
    STRANGER_PID=
    for kind in silent welcome trickle close; do
        grep -q '^held=' "$ROOT/stranger-$kind-$round.txt" || fail "the $kind stranger of round $round did not finish"
    done
    echo "round $round: $(held) (files, in CLOSE-WAIT, kB)"
done
grep -q "Connections past the bounds before their welcome handshake" "$ROOT/out.txt" \
    || fail "the strangers never came past the bounds"

# Quiet: the handshake's time-out and the pending connections' re-check,
# ten times over, are time enough for what the strangers left.
came_back() {
    read -r FILES WAITING RSS <<< "$(held)"
    [ "$FILES" -le $(( IDLE + 5 )) ] && [ "$WAITING" -eq 0 ]
}
wait_until 300 came_back
read -r FILES WAITING RSS <<< "$(held)"
BUGS=$(tail -c +"$LOG_BEFORE" "$ROOT/out.txt" | grep -c 'indicates a bug')
echo "idle $IDLE files; after the floods $FILES files, $WAITING in CLOSE-WAIT, $RSS kB; $BUGS lines of a bug"
[ "$FILES" -le $(( IDLE + 5 )) ] || fail "$FILES files held after the floods, $IDLE when idle"
[ "$WAITING" -eq 0 ] || fail "$WAITING sockets left in CLOSE-WAIT"
[ "$BUGS" -eq 0 ] || fail "the log calls something a bug: $(grep -m3 'indicates a bug' "$ROOT/out.txt")"
if ldd "$ZORBEL" | grep -q 'libasan\|libtsan'; then
    echo "memory not checked: a sanitizer's program holds its own shadow memory"
else
    [ "$RSS" -lt 30720 ] || fail "the program holds $RSS kB after the floods"
fi
exit_program
echo PASS
