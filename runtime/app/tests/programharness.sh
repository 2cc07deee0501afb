# Shared set-up of the program's curl tests; sourced, not run.
#   harness_begin <name>      private folder $ROOT, cleanup on exit, fail()
#   start_standin <script>    the stand-in service over HTTPS, the program pointed at it
#   standin_up <script> [pwd] the same, with Ann's account only when a password is given
#   seed_account <seed> [id]  Ann's account stored; with an id as signed in before
#   start_program <zorbel>    the program on free ports; $BASE is its browser interface
#   connected_program <zorbel> <seed> <stand-in>   all three, the account connected
#   login <verb> <e-mail> <pwd>   TOKEN and S, the session's address
#   post, ping, changes_of, mark_of, code, exit_program, shell_saw, wait_until
#   start_host <name> [VAR=value...]  the mail client $MAILCLIENT on $MAILBOX; stop_host, host_said
#   mailbox_fb_url <mailbox> <entry id>   a contact's free/busy address in a mailbox file
# Everything started here is stopped on exit; KEEP=1 keeps $ROOT for a look.

PID=
SPID=
HOST=
CURL_MAX=10
EMAIL=ann@example.com
PASSWORD='pw 1'

harness_begin() {
    ROOT=$(mktemp -d "/tmp/zorbel-$1-XXXXXX") || exit 1
    export ZORBEL_CONFIG_ROOT=$ROOT/config
    # The single-instance lock lives there: programs of other tests run beside.
    export XDG_RUNTIME_DIR=$ROOT/run
    # The tests read the program's DEBUG lines.
    export ZORBEL_LOG_LEVEL=DEBUG
    trap harness_end EXIT
}

# Ends a child, by force when it does not go within 5 s.
stop_child() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

harness_end() {
    stop_child "$HOST"
    stop_child "$PID"
    stop_child "$SPID"
    [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}

fail() { echo "FAIL: $*"; tail -30 "$ROOT/out.txt" 2>/dev/null; exit 1; }

# wait_until <tenths of a second> <command...>: true once the command is.
wait_until() {
    local rounds=$1
    shift
    for _ in $(seq "$rounds"); do "$@" && return 0; sleep 0.1; done
    "$@"
}

# The connected state needs a network; the loopback alone does not count as
# one, so the program is told the machine is connected.
use_forced_connection() {
    export ZORBEL_CONNECTION_STATE=1
}

# The service's one account, Ann, with the password given.
service_account() {
    printf '[{"zorbel_id": "z1", "email": "%s", "pwd": "%s", "first": "Ann", "last": "Lee"}]' "$EMAIL" "$1" \
        > "$ROOT/service/accounts.json.tmp" && mv "$ROOT/service/accounts.json.tmp" "$ROOT/service/accounts.json"
}

# The stand-in over HTTPS with a test CA of its own, holding Ann's account; it
# records what it received in $ROOT/service/received.jsonl.
start_standin() { standin_up "$1" "$PASSWORD"; }

# standin_up <stand-in script> [password]: the stand-in over HTTPS with a
# throwaway CA, server key and peer-certificate DSA key in $ROOT/pki, and the
# program's settings pointed at it (service addresses, CA file). With a password
# it holds Ann's account with it; without, no account: users register.
standin_up() {
    python3 "$1" --make-pki "$ROOT/pki" >/dev/null 2>&1 || fail "making the test PKI"
    mkdir -p "$ROOT/service"
    cp "$ROOT/pki/server.pem" "$ROOT/pki/server.key" "$ROOT/pki/dsa.pem" "$ROOT/service/"
    [ -z "${2:-}" ] || service_account "$2"
    python3 "$1" --dir "$ROOT/service" --tls > "$ROOT/service.txt" 2>&1 &
    SPID=$!
    wait_until 100 grep -q '^PORT ' "$ROOT/service.txt"
    local port
    port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$ROOT/service.txt")
    [ -n "$port" ] || fail "the stand-in service did not start"
    export ZORBEL_SERVICE_URL=https://127.0.0.1:$port/service
    export ZORBEL_SERVICE_SECURE_URL=$ZORBEL_SERVICE_URL
    export ZORBEL_CA_FILE=$ROOT/pki/ca.pem
}

service_received() { grep -q "\"$1\"" "$ROOT/service/received.jsonl" 2>/dev/null; }

seed_account() {
    "$1" "$ROOT/data" "$EMAIL" "$PASSWORD" ${2:+"$2"} || fail "seeding the account"
}

# An offset whose program ports (browser, free/busy server, add-in links, the browser's add-in
# ports) are free. Offsets are slots 600 apart, more than the ports of one program span, and a
# slot is held by a lock of this test's shell until it ends: two tests, or two programs of one
# test, never share a port even when one binds its ports long after the check.
PORT_SLOTS=${TMPDIR:-/tmp}/zorbel-test-port-slots
pick_port_offset() {
    local slot fd held=
    mkdir -p "$PORT_SLOTS"
    for _ in $(seq 200); do
        slot=$(( RANDOM % 38 ))
        exec {fd}>"$PORT_SLOTS/$slot.lock"
        if flock -n "$fd"; then
            ZORBEL_PORT_OFFSET=$(( 100 + slot * 600 ))
            python3 - "$ZORBEL_PORT_OFFSET" 2>/dev/null <<'EOF' && { held=yes; break; }
import socket, sys
offset = int(sys.argv[1])
for base in (9050, 9150, 9250, 9350, 9452, 9550):
    with socket.socket() as s:
        s.bind(('127.0.0.1', base + offset))
EOF
        fi
        exec {fd}>&-
    done
    [ -n "$held" ] || fail "no free port slot"
    export ZORBEL_PORT_OFFSET
    BASE=http://127.0.0.1:$(( 9050 + ZORBEL_PORT_OFFSET ))
}

start_program() {
    pick_port_offset
    (cd "$ROOT" && exec "$1" --headless --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 &
    PID=$!
    wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "no browser interface address printed"
}

# connected_program <zorbel> <seed> <stand-in>: the stand-in service, Ann's
# account stored as signed in before, and the program with that account
# connected and logged in.
connected_program() {
    use_forced_connection
    start_standin "$3"
    seed_account "$2" z1
    start_program "$1"
    wait_until 300 shell_saw CONNECTED || fail "not connected"
    login Login "$EMAIL" "$PASSWORD"
}

# Asks the desktop shell's stand-in in the program whether it was told the state.
shell_saw() {
    grep -q "<TReq Type=\"StateChangeNotif\" Method=\"POST\"><StateChange><State>$1</State>" "$ROOT/out.txt"
}

login_body() { printf '<TMsg><TReq><Login><Pwd>%s</Pwd><Email>%s</Email></Login></TReq></TMsg>' "$2" "$1"; }
token_of() { sed -n 's:.*<ZorbelToken>\([0-9]*\)</ZorbelToken>.*:\1:p'; }

# session_of <Login|Signon> <e-mail> <pwd>: the session id the verb answers.
session_of() { curl -s -m "$CURL_MAX" -X POST -d "$(login_body "$2" "$3")" "$BASE/$1" | token_of; }

# login <Login|Signon> <e-mail> <pwd>: TOKEN is the session id, S its address.
login() {
    TOKEN=$(session_of "$@")
    [ ${#TOKEN} = 40 ] || fail "no 40-digit session id from /$1: '$TOKEN'"
    S=$BASE/Session/$TOKEN
}

code() { curl -s -o /dev/null -w '%{http_code}' -m "$CURL_MAX" "$@"; }

# post <path below the session> <request body>
post() { curl -s -m "$CURL_MAX" -X POST -d "<TMsg><TReq>$2</TReq></TMsg>" "$S/$1"; }

# ping <mark> <Table elements>: the JSON ping's answer.
ping() { post JSONPing "<Ping><Timestamp>$1</Timestamp><Tables>$2</Tables></Ping>"; }

# changes_of <table> <record tag> <id field> < answer: "+id" for each changed
# record and "-id" for each deleted one in that table's list, sorted, one line.
changes_of() {
    python3 -c '
import json, sys
table, tag, field = sys.argv[1:]
changes = []
for item in json.load(sys.stdin)["PingResults"]:
    if item["PingResult"]["Table"] == table:
        for change in item["PingResult"]["ChangeList"]:
            change = change["Change"]
            changes.append("-" + change["Delete"]["ID"] if "Delete" in change else "+" + change[tag][field])
print(" ".join(sorted(changes)))' "$@"
}

mark_of() { python3 -c 'import json, sys; print(json.load(sys.stdin)["Timestamp"])'; }

program_ended() { ! kill -0 "$PID" 2>/dev/null; }

exit_program() {
    [ "$(code -X POST "$BASE/Exit")" = 200 ] || fail "Exit"
    wait_until 50 program_ended || fail "still running after /Exit"
    wait "$PID" 2>/dev/null
    PID=
}

# start_host <name> [VAR=value...]: the mail client on the mailbox, in the
# environment given, driven through a fifo; its output in $ROOT/<name>.txt.
start_host() {
    mkfifo "$ROOT/$1.in"
    env "${@:2}" "$MAILCLIENT" run "$MAILBOX" < "$ROOT/$1.in" > "$ROOT/$1.txt" 2>&1 &
    HOST=$!
    exec 4> "$ROOT/$1.in"
}
host_ended() { ! kill -0 "$HOST" 2>/dev/null; }
stop_host() {
    echo quit >&4
    exec 4>&-
    wait_until 300 host_ended || fail "the mail client did not quit: $(tail -5 "$ROOT/$1.txt")"
    wait "$HOST"
    local status=$?
    HOST=
    [ "$status" = 0 ] || fail "the mail client ended with $status: $(tail -20 "$ROOT/$1.txt")"
}
host_said() { grep -q "$2" "$ROOT/$1.txt"; }

# mailbox_fb_url <mailbox> <entry id>: the free/busy address of that contact in the mailbox file.
mailbox_fb_url() {
    python3 - "$1" "$2" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
# The address's named property: the address set, number 0x80D8.
ids = [int(n.get("id")) for n in root.findall("Name")
       if n.get("key").lower() == "0420060000000000c000000000000046#%d" % 0x80D8]
tags = {(i << 16) | 0x001F for i in ids}
for item in root.findall("Item"):
    if item.get("entryId").lower() == sys.argv[2].lower():
        print("".join(p.get("text", "") for p in item.findall("Prop") if int(p.get("tag"), 16) in tags))
PY
}
