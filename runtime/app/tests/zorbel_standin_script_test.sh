#!/bin/bash
# scripts/standin as the README has newcomers run it. The first run serves
# the stand-in and sets up a data folder from which the "make run" line it
# prints starts a program that registers at the stand-in over HTTPS and
# starts the mail client with the add-in (nothing in its environment); a
# run beside it sets up a second data folder against the same stand-in and
# ends: another sample person, another port offset, none whose ports another
# program holds; a folder set up again keeps its offset and the lines of
# its own; a set-up beside a stand-in that does not answer says so and
# changes nothing; SIGTERM and Ctrl-C stop the stand-in and say so, and the
# next run serves the same address with the same account; run while the
# folder's program runs, connected before the stop, it says so and that the
# program reconnects by itself, asking for no start and no sign-in, and the
# program does; back on another port, its old one taken meanwhile, it tells
# the running program (whose settings changed under it) to start again.
# Each run lists the
# accounts the stand-in holds and asks the folder's person to register only
# when none is theirs. On a loopback of its own when it can have one, where
# the offsets handed out are known.
#   zorbel_standin_script_test.sh <source folder> <build folder>
set -u
SOURCE=$1
BUILD=$2
. "$(dirname "$0")/programharness.sh"
on_own_loopback "$0" "$@"
harness_begin standin-script
# As a shell leaves them: the script and "make run" choose these per data folder.
unset ZORBEL_CONFIG_ROOT XDG_RUNTIME_DIR
SCRIPT_PID=
MAKE_PID=
MAIL_PID=
HOLDER=
HOLDER_PID=
harness_end() {
    stop_tree "$MAKE_PID"
    stop_child "$MAIL_PID"
    [ -z "$SCRIPT_PID" ] || kill -TERM "$SCRIPT_PID" 2>/dev/null
    stop_child "$SCRIPT_PID"
    stop_child "$HOLDER"
    stop_child "$HOLDER_PID"
    [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}
# stop_tree <pid>: the process and all it started (make, the program, the mail client).
stop_tree() {
    [ -n "$1" ] || return 0
    local child
    for child in $(pgrep -P "$1" 2>/dev/null); do stop_tree "$child"; done
    stop_child "$1"
}
fail() { echo "FAIL: $*"; tail -20 "$ROOT/script.txt"; program_tail "$ROOT/out.txt"; exit 1; }
ANN=$ROOT/ann
BOB=$ROOT/bob
STANDIN=(--standin "$ROOT/standin")

# serve <data folder>: the script serving, in a process group of its own as
# a terminal runs it (so that Ctrl-C reaches it), until it is ready.
serve() {
    python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash"] + sys.argv[1:])' "$SOURCE/scripts/standin" "${STANDIN[@]}" --data "$1" "$BUILD" > "$ROOT/script.txt" 2>&1 &
    SCRIPT_PID=$!
    wait_until 1200 grep -q '^Ctrl-C here, or kill [0-9]* from anywhere, stops the stand-in' "$ROOT/script.txt" \
        || fail "the script did not get ready: $(cat "$ROOT/script.txt")"
}
script_ended() { ! kill -0 "$SCRIPT_PID" 2>/dev/null; }
# stop_script <signal> <word>: the serving script stopped by the signal, saying so.
stop_script() {
    if [ "$1" = INT ]; then kill -INT -- "-$SCRIPT_PID"; else kill -"$1" "$SCRIPT_PID"; fi
    wait_until 100 script_ended || fail "the script did not stop on SIG$1"
    wait "$SCRIPT_PID"
    SCRIPT_PID=
    grep -q "^$2" "$ROOT/script.txt" || fail "no word of the stop on SIG$1: $(tail -3 "$ROOT/script.txt")"
    wait_until 50 service_down || fail "the stand-in still answers after SIG$1"
}
service_down() { ! curl -sk -m 2 -o /dev/null "https://127.0.0.1:$PORT/service"; }
# set_up <data folder>: the script beside the serving one; it ends by itself.
set_up() {
    timeout 120 bash "$SOURCE/scripts/standin" "${STANDIN[@]}" --data "$1" "$BUILD" < /dev/null > "$ROOT/setup.txt" 2>&1 \
        || fail "setting up $1 beside the stand-in: $(cat "$ROOT/setup.txt")"
    grep -q '^(the stand-in was running already: Ctrl-C in its terminal, or kill [0-9]*, stops it)$' "$ROOT/setup.txt" \
        || fail "no word of the running stand-in: $(cat "$ROOT/setup.txt")"
}
setting() { sed -n "s|^$2=||p" "$1/Zorbel/runtime.conf"; }
names() { grep -E '^[A-Za-z0-9]+=' "$1/Zorbel/runtime.conf" | cut -d= -f1 | paste -sd' '; }
SETTINGS="serviceUrl serviceSecureUrl caFile peerCertificateKey mailClient mailClientArguments portOffset p2pListenHost p2pListenPort p2pAllowLocalPeers"
# The "make run" line printed for the folder.
run_line() {
    local line="make run"
    [ "$BUILD" = "$SOURCE/build" ] || line+=" BUILD=$BUILD"
    echo "$line DATA=$1"
}

# 1. The stand-in and Ann's folder: its Zorbel folder and runtime.conf made by the script.
serve "$ANN"
[ "$(names "$ANN")" = "$SETTINGS" ] || fail "Ann's settings: $(cat "$ANN/Zorbel/runtime.conf")"
URL=$(setting "$ANN" serviceUrl)
PORT=$(echo "$URL" | sed -n 's|^https://127.0.0.1:\([0-9]*\)/service$|\1|p')
[ -n "$PORT" ] || fail "no service address: $URL"
grep -qx "$(run_line "$ANN")" "$ROOT/script.txt" || fail "no line to start Ann's program: $(cat "$ROOT/script.txt")"
grep -q "set up for Ann Lee" "$ROOT/script.txt" || fail "the first sample person: $(cat "$ROOT/script.txt")"
asks_to_register() { # <output> <person>: no account listed, the person asked to register
    grep -qx "The stand-in holds no account yet\." "$1" && grep -q "^Register in the window as $2 " "$1"
}
asks_to_register "$ROOT/script.txt" "Ann Lee" || fail "a fresh stand-in: $(cat "$ROOT/script.txt")"
grep -q 'currentUser11="Ann Lee"' "$ANN/mailbox.xml" || fail "Ann's mailbox is not hers"
[ "$(stat -c %a "$ANN/Zorbel")" = 700 ] && [ "$(stat -c %a "$ANN/Zorbel/runtime.conf")" = 600 ] || fail "the settings are not private"

# 2. Ann's program started by that line, with nothing of the service in its
# environment: it registers and, on "Start", starts the mail client, whose
# add-in greets it.
unset ZORBEL_SERVICE_URL ZORBEL_SERVICE_SECURE_URL ZORBEL_CA_FILE ZORBEL_PEER_CERTIFICATE_KEY ZORBEL_MAIL_CLIENT \
    ZORBEL_MAIL_CLIENT_ARGUMENTS ZORBEL_PORT_OFFSET
use_forced_connection
# run_ann [setting=value...]: Ann's program started by that line, headless.
run_ann() {
    read -r -a LINE <<< "$(run_line "$ANN")"
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL "$@" "${LINE[0]}" -s -C "$SOURCE" -o build "${LINE[@]:1}" ARGS=--headless \
        < /dev/null > "$ROOT/out.txt" 2>&1 &
    MAKE_PID=$!
    BASE=http://127.0.0.1:$(( 9050 + $(setting "$ANN" portOffset) ))
    wait_until 300 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "Ann's program did not come up at $BASE"
}
run_ann
grep -q "Zorbel.RT.SETTINGS" "$ROOT/out.txt" && fail "the settings were refused: $(grep Zorbel.RT.SETTINGS "$ROOT/out.txt")"
[ "$(code -X POST -d "$(registration_body "$EMAIL" "$PASSWORD" Ann Lee)" "$BASE/Register")" = 200 ] || fail "/Register"
registered() { grep -q "\"$EMAIL\"" "$ROOT/standin/accounts.json" 2>/dev/null; }
wait_until 300 registered || fail "the registration did not reach the stand-in: $(tail -5 "$ROOT/standin/service.txt")"
login Login "$EMAIL" "$PASSWORD"
# A folder set up beside it before the confirmation: Ann's account listed as
# waiting for it, the folder's person (the next one) asked to register.
set_up "$ROOT/third"
grep -qx "  Ann Lee <$EMAIL>, not confirmed yet" "$ROOT/setup.txt" &&
    grep -q "^Register in the window as Bob Ray " "$ROOT/setup.txt" || fail "beside Ann's registration: $(cat "$ROOT/setup.txt")"
rm -rf "$ROOT/third"
# The stand-in holds the account back until the mailed link is opened, as
# the script's confirmation command does; the page's button then asks again.
bash "$SOURCE/scripts/standin" "${STANDIN[@]}" --confirm "$EMAIL" "$BUILD" < /dev/null > "$ROOT/confirm.txt" 2>&1 ||
    fail "the confirmation: $(cat "$ROOT/confirm.txt")"
grep -q "The address $EMAIL is confirmed" "$ROOT/confirm.txt" || fail "not confirmed: $(cat "$ROOT/confirm.txt")"
bash "$SOURCE/scripts/standin" "${STANDIN[@]}" --confirm nobody@example.com "$BUILD" < /dev/null > "$ROOT/confirm.txt" 2>&1 &&
    fail "a confirmation of an address that never registered: $(cat "$ROOT/confirm.txt")"
grep -q "no confirmation mail to nobody@example.com" "$ROOT/confirm.txt" || fail "no word of the missing mail: $(cat "$ROOT/confirm.txt")"
# --open shows only the stand-in's own pages: another address is refused, a
# page it does not have is said to be gone.
opened() { # <address> <status> <words>: what scripts/standin --open said of it
    bash "$SOURCE/scripts/standin" "${STANDIN[@]}" --open "$1" "$BUILD" < /dev/null > "$ROOT/open.txt" 2>&1
    [ "$?" = "$2" ] && grep -q -- "$3" "$ROOT/open.txt"
}
opened "https://example.com/space/x" 2 "is not a page of the stand-in" || fail "another site opened: $(cat "$ROOT/open.txt")"
opened "https://127.0.0.1:$PORT/space/none" 1 "There is no such page here" || fail "a missing page: $(cat "$ROOT/open.txt")"
post CheckValidation '' | grep -q 'Status="SUCCESS"' || fail "CheckValidation"
calendar_started shell_saw
wait_until 300 grep -q "running $ANN/mailbox.xml" "$ROOT/out.txt" || fail "the mail client did not start"
wait_until 300 grep -q "sending request /Handshake" "$ROOT/out.txt" || fail "the add-in did not greet the program"
MAIL_PID=$(pgrep -f "mailclient run $ANN/mailbox.xml" | head -1)
[ "$(code -X POST "$BASE/Exit")" = 200 ] || fail "Exit"
make_ended() { ! kill -0 "$MAKE_PID" 2>/dev/null; }
wait_until 300 make_ended || fail "make run still runs after the exit"
MAKE_PID=
stop_child "$MAIL_PID"
MAIL_PID=

# 3. Bob's folder beside it, the ports of the next offset held by another
# program (on a loopback of the test's own, where that offset is known):
# another person, an offset none of the others has, the same service.
OFFSET_ANN=$(setting "$ANN" portOffset)
if [ -n "${ZORBEL_OWN_LOOPBACK:-}" ]; then
    [ "$OFFSET_ANN" = 0 ] || fail "the first folder's offset on a free loopback: $OFFSET_ANN"
    python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 9650)); s.listen(1); time.sleep(600)' &
    HOLDER=$!
    wait_until 50 python3 -c 'import socket; socket.create_connection(("127.0.0.1", 9650), 1)' 2>/dev/null \
        || fail "no program holds port 9650"
fi
set_up "$BOB"
OFFSET_BOB=$(setting "$BOB" portOffset)
[ "$(setting "$BOB" serviceUrl)" = "$URL" ] || fail "Bob is not at Ann's stand-in: $(setting "$BOB" serviceUrl)"
grep -qx "$(run_line "$BOB")" "$ROOT/setup.txt" || fail "no line to start Bob's program: $(cat "$ROOT/setup.txt")"
grep -q "set up for Bob Ray" "$ROOT/setup.txt" && grep -q 'currentUser11="Bob Ray"' "$BOB/mailbox.xml" \
    || fail "Bob's mailbox is not his: $(cat "$ROOT/setup.txt")"
[ "$(setting "$BOB" mailClientArguments)" = "run $BOB/mailbox.xml" ] || fail "Bob's mail client: $(setting "$BOB" mailClientArguments)"
grep -qx "The stand-in holds one account:" "$ROOT/setup.txt" && grep -qx "  Ann Lee <$EMAIL>, confirmed" "$ROOT/setup.txt" &&
    grep -q "^Register in the window as Bob Ray " "$ROOT/setup.txt" || fail "Bob asked: $(cat "$ROOT/setup.txt")"
# A program's ports span 550: offsets lie 600 apart.
GAP=$(( OFFSET_BOB - OFFSET_ANN ))
[ $(( GAP % 600 )) = 0 ] && [ "${GAP#-}" -ge 600 ] || fail "offsets $OFFSET_ANN and $OFFSET_BOB"
if [ -n "$HOLDER" ]; then
    [ "$OFFSET_BOB" = 1200 ] || fail "Bob's offset $OFFSET_BOB, past the held one"
fi

# 4. Ann's folder set up again, with a line of her own added: her offset,
# her line, and one line of each setting.
echo "pageLogLineLimit=2048" >> "$ANN/Zorbel/runtime.conf"
set_up "$ANN"
[ "$(setting "$ANN" portOffset)" = "$OFFSET_ANN" ] || fail "Ann's offset changed: $(setting "$ANN" portOffset)"
[ "$(names "$ANN")" = "pageLogLineLimit $SETTINGS" ] || fail "Ann's settings again: $(cat "$ANN/Zorbel/runtime.conf")"
grep -q "is kept as it is" "$ROOT/setup.txt" || fail "no word of the mailbox kept: $(cat "$ROOT/setup.txt")"
# Her account is the stand-in's: she signs in, nobody asks her to register.
signs_in() { # <output>: Ann asked to sign in with her account, not to register
    grep -qx "Ann Lee has an account there, $EMAIL: no new registration\." "$1" && grep -q "^Sign in in the window" "$1" &&
        ! grep -q "Register in the window" "$1"
}
signs_in "$ROOT/setup.txt" || fail "Ann asked again: $(cat "$ROOT/setup.txt")"

# 5. A stand-in held still: a set-up says so and changes nothing, no
# second stand-in taking another port.
SERVICE=$(cut -d' ' -f1 "$ROOT/standin/pid")
cp "$BOB/Zorbel/runtime.conf" "$ROOT/bob-before.conf"
kill -STOP "$SERVICE"
timeout 120 bash "$SOURCE/scripts/standin" "${STANDIN[@]}" --data "$BOB" "$BUILD" < /dev/null > "$ROOT/setup.txt" 2>&1
STATUS=$?
kill -CONT "$SERVICE"
[ "$STATUS" = 1 ] && grep -q "does not answer at port $PORT: stop it (kill $SCRIPT_PID)" "$ROOT/setup.txt" \
    || fail "a set-up beside a silent stand-in ended with $STATUS: $(cat "$ROOT/setup.txt")"
cmp -s "$BOB/Zorbel/runtime.conf" "$ROOT/bob-before.conf" || fail "Bob's settings changed: $(cat "$BOB/Zorbel/runtime.conf")"

# 6. Ann's program started again, with its account: it signs in by itself
# and, its mail client started, connects.
states() { grep -c '<TReq Type="StateChangeNotif" Method="POST"><StateChange><State>' "$ROOT/out.txt"; }
last_state() {
    grep -o '<TReq Type="StateChangeNotif" Method="POST"><StateChange><State>[A-Z_]*' "$ROOT/out.txt" | tail -1 |
        sed 's/.*<State>//'
}
# offline_after <count>, connected_after <count>: so after more than count state changes.
offline_after() { [ "$(states)" -gt "$1" ] && [ "$(last_state)" != CONNECTED ] && [ "$(last_state)" != INCOMING ]; }
connected_after() { [ "$(states)" -gt "$1" ] && [ "$(last_state)" = CONNECTED ]; }
run_ann ZORBEL_TIME_SCALE=0.1
connected_or_asked() { shell_saw CONNECTED || shell_saw MANUAL_CALENDAR_LAUNCH; }
wait_until 600 connected_or_asked || fail "Ann's program did not sign in again by itself"
if ! shell_saw CONNECTED; then
    login Login "$EMAIL" "$PASSWORD"
    post CalendarAppCommand '<Command>Start</Command>' | grep -q 'Status="SUCCESS"' || fail "CalendarAppCommand again"
fi
wait_until 600 shell_saw CONNECTED || fail "Ann's program did not connect again"
MAIL_PID=$(pgrep -f "mailclient run $ANN/mailbox.xml" | head -1)

# 7. SIGTERM stops the stand-in: her program goes offline. The next run
# serves the same address with the same account and offsets, says that her
# program runs and reconnects by itself (neither a start nor a sign-in
# asked for), and it does.
stop_script TERM "the stand-in stops (SIGTERM)"
SEEN=$(states)
wait_until 600 offline_after "$SEEN" || fail "Ann's program did not go offline"
SEEN=$(states)
serve "$ANN"
[ "$(setting "$ANN" serviceUrl)" = "$URL" ] && [ "$(setting "$BOB" serviceUrl)" = "$URL" ] || fail "the address changed"
[ "$(setting "$BOB" portOffset)" = "$OFFSET_BOB" ] || fail "Bob's offset changed"
registered || fail "the account was lost"
LOCK_FILE=$ANN/run/zorbel/{E72FD7DD-ABE8-4f7f-92FB-A8E8DC4486B6}.lock
runs_on() { # <output>: the program said to run and reconnect; neither a start nor a sign-in asked for
    grep -qxF "Zorbel runs on this data folder already (it holds $LOCK_FILE), with these" "$1" &&
        grep -qx "settings: it reconnects to the stand-in by itself. Do not start it again." "$1" &&
        grep -qx "Ann Lee has an account there, $EMAIL: no new registration. Signed in with it, the" "$1" &&
        ! grep -q "Sign in in the window\|Start the program\|^make run\|Register in the window" "$1"
}
runs_on "$ROOT/script.txt" || fail "the words beside Ann's running program: $(cat "$ROOT/script.txt")"
wait_until 600 connected_after "$SEEN" || fail "Ann's program did not reconnect by itself: $(last_state)"
# The stand-in comes back with its port taken meanwhile: it moves, so the
# settings Ann's program read at its start are not this run's, and she is
# told to start it again.
stop_script TERM "the stand-in stops (SIGTERM)"
python3 -c 'import signal, socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
print("held", flush=True)
signal.pause()' "$PORT" > "$ROOT/holder.txt" 2>&1 &
HOLDER_PID=$!
wait_until 100 grep -qs '^held$' "$ROOT/holder.txt" || fail "port $PORT could not be held: $(cat "$ROOT/holder.txt")"
serve "$ANN"
stop_child "$HOLDER_PID"
HOLDER_PID=
OLD_PORT=$PORT
PORT=$(cat "$ROOT/standin/port")
grep -qx "port $OLD_PORT is taken: the stand-in moved to $PORT" "$ROOT/script.txt" && [ "$PORT" != "$OLD_PORT" ] ||
    fail "the stand-in did not move: $(cat "$ROOT/script.txt")"
[ "$(setting "$ANN" serviceUrl)" = "https://127.0.0.1:$PORT/service" ] || fail "Ann's settings name the old port"
grep -qxF "Zorbel runs on this data folder (it holds $LOCK_FILE), with the settings it" "$ROOT/script.txt" &&
    grep -qx "$(run_line "$ANN")" "$ROOT/script.txt" && ! grep -q "Do not start it again" "$ROOT/script.txt" ||
    fail "the words beside Ann's program with its settings changed: $(cat "$ROOT/script.txt")"
[ "$(code -X POST "$BASE/Exit")" = 200 ] || fail "Exit again"
wait_until 300 make_ended || fail "make run still runs after the second exit"
MAKE_PID=
stop_child "$MAIL_PID"
MAIL_PID=
# With no program left the folder's words are those of a start again.
set_up "$ANN"
signs_in "$ROOT/setup.txt" && grep -qx "$(run_line "$ANN")" "$ROOT/setup.txt" ||
    fail "Ann's words once her program ended: $(cat "$ROOT/setup.txt")"
stop_script INT "the stand-in stops"
echo PASS
