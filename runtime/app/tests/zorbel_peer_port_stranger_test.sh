#!/bin/bash
# A stranger on the peer port of a connected program that runs with a
# desktop's limit of 1,024 files (started with a soft limit of 256, which the
# program raises): 16 processes holding 300 silent connections each for 30 s
# (scaled). Meanwhile the owner's browser requests (change polls, the runtime
# state, sign-ins with the stored key) at most 1 % fail, the log grows by at
# most 1 MB at the program's usual level, and the program's files stay few;
# afterwards the port still answers a newcomer.
# With "many", strangers from 49 addresses instead (below); with "speaking",
# strangers who give their welcome, trickle it, or churn from 127.0.0.1.
#   zorbel_peer_port_stranger_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#                                     <stranger script> [one|many|speaking]
set -u
ZORBEL=$1
STRANGER=$6
PART=${7:-one}
. "$(dirname "$0")/programharness.sh"
# The strangers' hundred thousand connections stay out of the other tests' way.
on_own_loopback "$0" "$@"
harness_begin peerstranger
export ZORBEL_TIME_SCALE=0.1
# The usual level: what a user's program writes.
export ZORBEL_LOG_LEVEL=INFO
HARD=$(ulimit -Hn)
[ "$HARD" = unlimited ] || [ "$HARD" -ge 1024 ] || skip "the hard limit of files is $HARD, below 1024"
# The genuine peer's odds are those of a program at full speed against a
# flood at full speed; the thread checker slows only the program, tenfold.
[ "$PART" != one ] && ldd "$ZORBEL" | grep -q libtsan && skip "the thread checker slows the program tenfold, not the strangers"
standin_up "$2"
mailbox_ready "$3" "$4" "$5"
connected_peer_program "$ZORBEL" 256
grep -Eq '^Max open files +1024 +1024 ' "/proc/$PID/limits" || fail "the soft limit not raised: $(grep 'open files' "/proc/$PID/limits")"

# The owner's requests (change polls, the runtime state, sign-ins with the
# stored key), count of them: each answered 200 with its own answer, at
# most 1 % failing; the program's files counted now and then.
#   owner_requests <count> <report>
owner_requests() {
    python3 - "$BASE" "$TOKEN" "$EMAIL" "$PASSWORD" "$PID" "$2" "$1" <<'EOF'
import http.client, os, sys
base, token, email, password, pid, report, count = sys.argv[1:]
host, port = base[len("http://"):].split(":")
ping = "<TMsg><TReq><Ping><Timestamp>0</Timestamp><Tables><Table Name=\"Contacts\"/></Tables></Ping></TReq></TMsg>"
login = "<TMsg><TReq><Login><Pwd>%s</Pwd><Email>%s</Email></Login></TReq></TMsg>" % (password, email)
requests = [("POST", "/Session/%s/JSONPing" % token, ping, "PingResults"),
            ("GET", "/Session/%s/RuntimeState/Ping" % token, None, "<State>"),
            ("POST", "/Login", login, "<ZorbelToken>")]
failed, files, problems = 0, 0, []
for n in range(int(count)):
    method, path, body, expected = requests[0] if n % 10 < 7 else requests[1] if n % 10 < 9 else requests[2]
    try:
        connection = http.client.HTTPConnection(host, int(port), timeout=10)
        connection.request(method, path, body)
        answer = connection.getresponse()
        text = answer.read().decode("utf-8", "replace")
        connection.close()
        if answer.status != 200 or expected not in text:
            failed += 1
            problems.append("%s: %d %s" % (path.split("/")[-1], answer.status, text[:80]))
    except OSError as error:
        failed += 1
        problems.append("%s: %s" % (path.split("/")[-1], error))
    if n % 20 == 0:
        files = max(files, len(os.listdir("/proc/%s/fd" % pid)))
with open(report, "w") as out:
    out.write("failed=%d most_files=%d %s\n" % (failed, files, "; ".join(problems[:5])))
sys.exit(0 if failed * 100 <= int(count) else 1)
EOF
}

if [ "$PART" = one ]; then
login Login "$EMAIL" "$PASSWORD"
LOG_BEFORE=$(stat -c %s "$ROOT/out.txt")
rm -f "$ROOT/owner-done"
python3 "$STRANGER" 127.0.0.1 "$P2P_PORT" 16 300 "$(python3 -c "print(30 * $ZORBEL_TIME_SCALE)")" "$ROOT/owner-done" \
    > "$ROOT/stranger.txt" 2>&1 &
STRANGER_PID=$!
wait_until 300 grep -qs '^opened' "$ROOT/stranger.txt" || fail "the stranger did not open its connections"

# The owner's requests while the stranger holds on.
owner_requests 300 "$ROOT/owner.txt" || fail "the owner's requests: $(cat "$ROOT/owner.txt")"
: > "$ROOT/owner-done"
wait "$STRANGER_PID"
STRANGER_PID=
grep -q '^held=' "$ROOT/stranger.txt" || fail "the stranger did not finish: $(cat "$ROOT/stranger.txt")"
LOG_AFTER=$(stat -c %s "$ROOT/out.txt")
echo "stranger: $(tail -1 "$ROOT/stranger.txt"); owner: $(cat "$ROOT/owner.txt"); log: $(( LOG_AFTER - LOG_BEFORE )) bytes"

MOST_FILES=$(sed -n 's/^failed=[0-9]* most_files=\([0-9]*\).*/\1/p' "$ROOT/owner.txt")
[ "$MOST_FILES" -lt 256 ] || fail "the program held $MOST_FILES files"
[ $(( LOG_AFTER - LOG_BEFORE )) -le 1048576 ] || fail "the log grew by $(( LOG_AFTER - LOG_BEFORE )) bytes"
grep -q "Connections past the bounds before their welcome handshake" "$ROOT/out.txt" || fail "the stranger's connections past the bounds were not told"
grep -q "Accepting socket error" "$ROOT/out.txt" && fail "the program ran out of files"

# A newcomer's connection is still answered with the port's welcome.
welcomed() {
    python3 - "$P2P_PORT" <<'EOF'
import socket, sys
with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5) as s:
    s.settimeout(5)
    welcome = b""
    while b"\x05" not in welcome and len(welcome) < 4096:
        more = s.recv(4096)
        if not more:
            break
        welcome += more
    sys.exit(0 if b"<WM>" in welcome else 1)
EOF
}
wait_until 100 welcomed || fail "the peer port no longer answers"
fi

if [ "$PART" = many ]; then

# Strangers from 49 addresses, 50 silent connections each, open again
# every one the program closes: a genuine peer on 127.0.0.1 that opens its
# handshake at once is still welcomed at least nine times in ten, and the log
# again grows by at most 1 MB.
LOG_BEFORE=$(stat -c %s "$ROOT/out.txt")
rm -f "$ROOT/genuine-done"
python3 "$STRANGER" --reopen 127.0.0.1 "$P2P_PORT" 49 50 1 "$ROOT/genuine-done" > "$ROOT/many.txt" 2>&1 &
STRANGER_PID=$!
wait_until 300 grep -q '^opened' "$ROOT/many.txt" || fail "the strangers of many addresses did not open their connections"
# Tries a twentieth of a second apart, each kept open for less than the
# while a welcomed connection keeps its place.
python3 "$(dirname "$STRANGER")/welcomed_peer.py" 127.0.0.1 "$P2P_PORT" 40 0.05 > "$ROOT/genuine.txt" 2>&1
: > "$ROOT/genuine-done"
wait "$STRANGER_PID"
STRANGER_PID=
LOG_AFTER=$(stat -c %s "$ROOT/out.txt")
echo "many addresses: $(tail -1 "$ROOT/many.txt"); genuine peer: $(paste -sd" " "$ROOT/genuine.txt"); log: $(( LOG_AFTER - LOG_BEFORE )) bytes"
WELCOMED=$(sed -n 's/^tries=[0-9]* welcomed=\([0-9]*\)$/\1/p' "$ROOT/genuine.txt")
[ -n "$WELCOMED" ] && [ "$WELCOMED" -ge 36 ] || fail "the genuine peer was welcomed ${WELCOMED:-no} times in 40"
REOPENED=$(sed -n 's/.* reopened=\([0-9]*\)$/\1/p' "$ROOT/many.txt")
[ "${REOPENED:-0}" -ge 1000 ] || fail "the strangers' connections were not closed and opened again: $(cat "$ROOT/many.txt")"
[ $(( LOG_AFTER - LOG_BEFORE )) -le 1048576 ] || fail "the log grew by $(( LOG_AFTER - LOG_BEFORE )) bytes"
fi
if [ "$PART" = speaking ]; then
# Strangers who speak, each beside a genuine peer on 127.0.0.1 that opens its
# handshake at once, 40 tries: from 49 addresses 15 connections each that
# send a welcome and then nothing; the same with 20 more from each trickling
# one; 8 processes connecting and closing from 127.0.0.1 itself. Each time
# the genuine peer is welcomed at least 36 times in 40 and at most 1 % of
# the owner's requests fail.
login Login "$EMAIL" "$PASSWORD"
#   flood <name> <stranger options> <processes connections seconds> [<options> <numbers>...]
flood() {
    local name=$1
    shift
    rm -f "$ROOT/$name-done"
    local pids=()
    while [ $# -gt 0 ]; do
        python3 "$STRANGER" --reopen $1 127.0.0.1 "$P2P_PORT" $2 "$ROOT/$name-done" > "$ROOT/$name-${#pids[@]}.txt" 2>&1 &
        pids+=($!)
        STRANGER_PID=$!
        wait_until 300 grep -q '^opened' "$ROOT/$name-$(( ${#pids[@]} - 1 )).txt" || fail "$name: the strangers did not open"
        shift 2
    done
    owner_requests 100 "$ROOT/$name-owner.txt" > /dev/null 2>&1 &
    local owner=$!
    python3 "$(dirname "$STRANGER")/welcomed_peer.py" 127.0.0.1 "$P2P_PORT" 40 0.05 > "$ROOT/$name-genuine.txt" 2>&1
    wait "$owner" || fail "$name: the owner's requests: $(cat "$ROOT/$name-owner.txt")"
    : > "$ROOT/$name-done"
    wait ${pids[*]}
    STRANGER_PID=
    echo "$name: $(grep -h held= "$ROOT/$name"-[0-9].txt | tr '\n' ' ')genuine peer: $(paste -sd" " "$ROOT/$name-genuine.txt"); owner: $(cat "$ROOT/$name-owner.txt")"
    local welcomed
    welcomed=$(sed -n 's/^tries=[0-9]* welcomed=\([0-9]*\)$/\1/p' "$ROOT/$name-genuine.txt")
    [ -n "$welcomed" ] && [ "$welcomed" -ge 36 ] || fail "$name: the genuine peer was welcomed ${welcomed:-no} times in 40"
}
# The speakers open again 20 a second from each address, about a thousand in
# all: slow enough that the program reads each welcome before it is displaced.
flood welcomes "--say welcome --pace 20" "49 15 1"
flood slowloris "--say welcome --pace 20" "49 15 1" "--say trickle --pace 20" "49 20 1"
flood churn "--say close --from 127.0.0.1" "8 16 1"
fi
exit_program
echo PASS
