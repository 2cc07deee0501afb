#!/bin/bash
# scripts/standin as the README has a newcomer run it: the runtime.conf lines
# it prints are all a program needs (no setting in its environment) to
# register at the stand-in service over HTTPS and to start the mail client
# with the add-in on the sample mailbox; Ctrl-C stops the stand-in, and a
# second run prints the same lines.
#   zorbel_standin_script_test.sh <script> <build folder> <zorbel>
set -u
SCRIPT=$1
BUILD=$2
ZORBEL=$3
. "$(dirname "$0")/programharness.sh"
harness_begin standin-script
SCRIPT_PID=
MAIL_PID=
harness_end() {
    stop_child "$MAIL_PID"
    stop_child "$PID"
    [ -z "$SCRIPT_PID" ] || kill -INT -- "-$SCRIPT_PID" 2>/dev/null
    stop_child "$SCRIPT_PID"
    [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}
DATA=$ROOT/data

# start_script: the script in a process group of its own, as a terminal runs it.
start_script() {
    python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash"] + sys.argv[1:])' "$SCRIPT" --data "$DATA" "$BUILD" > "$ROOT/script.txt" 2>&1 &
    SCRIPT_PID=$!
    wait_until 1200 grep -q '^Ctrl-C stops the stand-in' "$ROOT/script.txt" || fail "the script did not get ready: $(cat "$ROOT/script.txt")"
}
script_ended() { ! kill -0 "$SCRIPT_PID" 2>/dev/null; }
stop_script() {
    kill -INT -- "-$SCRIPT_PID"
    wait_until 100 script_ended || fail "the script did not stop on Ctrl-C"
    wait "$SCRIPT_PID"
    SCRIPT_PID=
}
lines() { grep -E '^[A-Za-z]+=' "$ROOT/script.txt"; }

start_script
[ "$(lines | cut -d= -f1 | paste -sd' ')" = "serviceUrl serviceSecureUrl caFile peerCertificateKey mailClient mailClientArguments" ] \
    || fail "the lines: $(lines)"
grep -q "^Put these lines into $DATA/Zorbel/runtime.conf:" "$ROOT/script.txt" || fail "where the lines go: $(cat "$ROOT/script.txt")"
mkdir -p "$DATA/Zorbel"
lines > "$DATA/Zorbel/runtime.conf"
PORT=$(sed -n 's|^serviceUrl=https://127.0.0.1:\([0-9]*\)/service$|\1|p' "$DATA/Zorbel/runtime.conf")
[ -n "$PORT" ] || fail "no service address: $(lines)"

# The program, with nothing of the service in its environment.
unset ZORBEL_SERVICE_URL ZORBEL_SERVICE_SECURE_URL ZORBEL_CA_FILE ZORBEL_PEER_CERTIFICATE_KEY ZORBEL_MAIL_CLIENT ZORBEL_MAIL_CLIENT_ARGUMENTS
use_forced_connection
start_program "$ZORBEL"
grep -q "Zorbel.RT.SETTINGS" "$ROOT/out.txt" && fail "the settings were refused: $(grep Zorbel.RT.SETTINGS "$ROOT/out.txt")"
body="<TMsg><TReq><Registration><Account><Pwd>pw 1</Pwd><Email><Pri>$EMAIL</Pri><Alts/></Email>"
body+="<FirstName>Ann</FirstName><LastName>Lee</LastName></Account>"
body+="<Profile><FirstName>Ann</FirstName><LastName>Lee</LastName></Profile></Registration></TReq></TMsg>"
[ "$(code -X POST -d "$body" "$BASE/Register")" = 200 ] || fail "/Register"
registered() { grep -q "\"$EMAIL\"" "$DATA/standin/accounts.json" 2>/dev/null; }
wait_until 300 registered || fail "the registration did not reach the stand-in: $(tail -5 "$DATA/standin/service.txt")"
calendar_asked() { shell_saw MANUAL_CALENDAR_LAUNCH || shell_saw INITIALIZING_CALENDAR; }
wait_until 300 calendar_asked || fail "the account did not get to its calendar"
grep -q "could not be read" "$ROOT/out.txt" && fail "a file of the lines could not be read"

# The mail client of the lines, started by the program, loads the add-in.
login Login "$EMAIL" "pw 1"
shell_saw INITIALIZING_CALENDAR || post CalendarAppCommand '<Command>Start</Command>' | grep -q 'Status="SUCCESS"' \
    || fail "CalendarAppCommand"
wait_until 300 grep -q "running $DATA/mailbox.xml" "$ROOT/out.txt" || fail "the mail client did not start"
wait_until 300 grep -q "sending request /Handshake" "$ROOT/out.txt" || fail "the add-in did not greet the program"
MAIL_PID=$(pgrep -P "$PID" -f mailclient | head -1)
exit_program
stop_child "$MAIL_PID"
MAIL_PID=

stop_script
grep -q "the stand-in stops" "$ROOT/script.txt" || fail "no word of the stop: $(tail -3 "$ROOT/script.txt")"
down() { ! curl -sk -m 2 -o /dev/null "https://127.0.0.1:$PORT/service"; }
wait_until 50 down || fail "the stand-in still answers after Ctrl-C"

# A second run serves the same address with the same account.
FIRST=$(lines)
start_script
[ "$(lines)" = "$FIRST" ] || fail "the lines changed: $(lines)"
registered || fail "the account was lost"
stop_script
echo PASS
