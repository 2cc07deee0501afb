# Shared set-up of the program's curl tests; sourced, not run.
#   harness_begin <name>      private folder $ROOT, cleanup on exit, fail(); skip() when the test
#                             cannot run here (ends with 77, which CMake registers as SKIP_RETURN_CODE)
#   program_tail <log>        a program's last 40 lines without its timer ticks (what fail() shows)
#   standin_up <script> [options...]   the stand-in service over HTTPS without accounts (with the
#                             stand-in's options given), the program pointed at it
#   service_control <json>    the stand-in's control file (faults, offers, lifetimes), replaced whole
#   register_account [first] [last]   Ann ($EMAIL, $PASSWORD) registered as the registration page
#                             posts it ("/Register"), then "/Login": TOKEN and S
#   service_user <zorbel> <e-mail> <pwd> <first> <last>   an account at the stand-in service made as a
#                             new user makes one: registered through a program of its own (throwaway
#                             folders and ports), which then ends
#   service_password_change <e-mail> <current pwd> <new pwd>   the password changed on the stand-in
#                             service's web site, its form posted as a browser posts it; prints the
#                             HTTP code
#   stored_login              "<EMail> <PWD>" of the add-in's login in the settings store, as stored
#   service_id_of <e-mail>    the ZorbelID the stand-in service gave that address's account ("" for none)
#   mailbox_ready <mailclient> <Wexmar library> <mailbox fixture> [fixture arguments...]
#                             the fixture's mailbox in $MAILBOX (default $ROOT/mailbox.xml; what the
#                             fixture printed in $MAILBOX.txt), the add-in registered
#   calendar_loaded [host]    with the program running: mail_client_up, Ann ($EMAIL) registered,
#                             calendar_connected
#   mail_client_up [host]     once the program published its user number: the mail client (host1) on $MAILBOX
#   calendar_connected        the calendar started as the page asks and loaded by the add-in with the
#                             login the program stored, the account connected
#   new_user_connected <zorbel> <mailclient> <Wexmar library> <mailbox fixture> [fixture arguments...]
#                             a new user from nothing against the stand-in (standin_up, no accounts):
#                             mailbox_ready, the program, calendar_loaded
#   start_program <zorbel>    the program on free ports; $BASE is its browser interface
#   connected_program <zorbel> <stand-in> <mailclient> <Wexmar library> <mailbox fixture>
#                             new_user_connected against the stand-in service, logged in
#   connected_peer_program <zorbel> <soft limit of files>   after standin_up and mailbox_ready: the
#                             program with at most 1,024 files, its peer port $P2P_PORT (a free one on
#                             127.0.0.1), calendar_loaded, listening there; a stranger started in the
#                             background keeps its pid in STRANGER_PID, stopped on exit
#   login <verb> <e-mail> <pwd>   TOKEN and S, the session's address
#   post, ping, changes_of, mark_of, code, exit_program, shell_saw, wait_until
#   started_after <log> <text>   the log's lines after its first line holding the text that start a part
#                             (a module, the peer network, a pollset bucket, a server that then retries)
#   databases_sound <data>    every database of the data folder passes a read-only integrity check and
#                             none keeps a journal (a transaction cut off); the first that fails is named
#   start_host <name> [VAR=value...]  the mail client $MAILCLIENT on $MAILBOX; stop_host, host_said
#   mailbox_fb_url <mailbox> <entry id>   a contact's free/busy address in a mailbox file
#   calendar_events, summaries    the user's own calendar events by the change poll: "<summary>|<start>"
#                             lines; their summaries, sorted, joined by ","
#   mail_client_setting <mailclient> <mailbox> <folder>   the setting mailClient names a script that runs
#                             the mail client on the mailbox with the input the program gives it (its
#                             name in <folder>/host.input, its soft limit of files in <folder>/host.files),
#                             its output in <folder>/host.txt;
#                             launched_pid; stop_launched_host ends it by SIGTERM and fails when the
#                             program leaves it uncollected (its state in LAUNCHED_STATE)
#   on_own_loopback <test> <arguments...>   the test run again on a loopback of its own (a network
#                             namespace with its lo up) when it can have one, ZORBEL_OWN_LOOPBACK
#                             then set; else it goes on where it is
# Everything started here is stopped on exit; KEEP=1 keeps $ROOT for a look.

PID=
SPID=
HOST=
STRANGER_PID=

on_own_loopback() {
    if [ -z "${ZORBEL_OWN_LOOPBACK:-}" ] && unshare -rn true 2>/dev/null; then
        ZORBEL_OWN_LOOPBACK=1 exec unshare -rn bash "$@"
    fi
    [ -z "${ZORBEL_OWN_LOOPBACK:-}" ] || ip link set lo up || exit 1
}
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
    stop_launched_host
    stop_child "$STRANGER_PID"
    stop_child "$HOST"
    stop_child "$PID"
    stop_child "$SPID"
    [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}

# program_tail <log>: a program's last lines, without the task machines'
# timer ticks, which would fill them while it waits.
program_tail() { grep -v 'TSKFSM - \(done \)\?handling timeout' "$1" 2>/dev/null | tail -40; }
fail() { echo "FAIL: $*"; program_tail "$ROOT/out.txt"; exit 1; }
# skip <reason>: what cannot run here is reported as skipped, never passed.
skip() { echo "SKIPPED: $*"; exit 77; }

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

# standin_up <stand-in script>: the stand-in over HTTPS with a throwaway CA,
# server key and peer-certificate DSA key in $ROOT/pki, and the program's
# settings pointed at it (service addresses, CA file). It holds no account:
# users register through their programs. It records what it received in
# $ROOT/service/received.jsonl.
standin_up() {
    python3 "$1" --make-pki "$ROOT/pki" >/dev/null 2>&1 || fail "making the test PKI"
    mkdir -p "$ROOT/service"
    cp "$ROOT/pki/server.pem" "$ROOT/pki/server.key" "$ROOT/pki/dsa.pem" "$ROOT/service/"
    python3 "$1" --dir "$ROOT/service" --tls "${@:2}" > "$ROOT/service.txt" 2>&1 &
    SPID=$!
    wait_until 100 grep -q '^PORT ' "$ROOT/service.txt"
    local port
    port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$ROOT/service.txt")
    [ -n "$port" ] || fail "the stand-in service did not start"
    export ZORBEL_SERVICE_URL=https://127.0.0.1:$port/service
    export ZORBEL_SERVICE_SECURE_URL=$ZORBEL_SERVICE_URL
    export ZORBEL_CA_FILE=$ROOT/pki/ca.pem
}

# service_control <json>: the stand-in's control file, replaced whole so that
# no request reads half of it.
service_control() { echo "$1" > "$ROOT/service/control.json.tmp" && mv "$ROOT/service/control.json.tmp" "$ROOT/service/control.json"; }
service_received() { grep -q "\"$1\"" "$ROOT/service/received.jsonl" 2>/dev/null; }

xml_text() { python3 -c 'import sys; from xml.sax.saxutils import escape; print(escape(sys.argv[1]))' "$1"; }

# registration_body <e-mail> <pwd> <first> <last>: "/Register"'s body as the registration page builds it.
registration_body() {
    local body
    body="<TMsg><TReq><Registration><Account><Pwd>$(xml_text "$2")</Pwd><Email><Pri>$(xml_text "$1")</Pri><Alts/></Email>"
    body+="<FirstName>$(xml_text "$3")</FirstName><LastName>$(xml_text "$4")</LastName></Account>"
    echo "$body<Profile><FirstName>$(xml_text "$3")</FirstName><LastName>$(xml_text "$4")</LastName></Profile></Registration></TReq></TMsg>"
}

register_account() {
    [ "$(code -X POST -d "$(registration_body "$EMAIL" "$PASSWORD" "${1:-Ann}" "${2:-Lee}")" "$BASE/Register")" = 200 ] \
        || fail "/Register"
    login Login "$EMAIL" "$PASSWORD"
}

# calendar_started <state test...>: with the mail client not running at first
# the page asks for the calendar's start, as the state test (shell_saw, or
# user_saw <u>) tells; S is the account's session.
calendar_started() {
    SAW=("$@")
    calendar_asked() { "${SAW[@]}" MANUAL_CALENDAR_LAUNCH || "${SAW[@]}" INITIALIZING_CALENDAR; }
    wait_until 300 calendar_asked || fail "the registration did not reach the calendar's start"
    if ! "${SAW[@]}" INITIALIZING_CALENDAR; then
        post CalendarAppCommand '<Command>Start</Command>' | grep -q 'Status="SUCCESS"' || fail "CalendarAppCommand"
    fi
}

service_user() {
    local service=$ROOT/service
    (
        ROOT=$ROOT/service-user-$2
        EMAIL=$2
        PASSWORD=$3
        mkdir -p "$ROOT/run" && chmod 700 "$ROOT/run"
        export ZORBEL_CONFIG_ROOT=$ROOT/config XDG_RUNTIME_DIR=$ROOT/run
        trap 'stop_child "$PID"' EXIT
        start_program "$1"
        register_account "$4" "$5"
        # Registered and confirmed: the program waits for the calendar.
        wait_until 300 shell_saw MANUAL_CALENDAR_LAUNCH || fail "$EMAIL: the registration was not confirmed"
        grep -q "\"email\": \"$EMAIL\"" "$service/accounts.json" || fail "the service holds no account of $EMAIL"
        exit_program
    ) || fail "no account of $2 at the service"
}

service_id_of() {
    python3 -c '
import json, sys
accounts = json.load(open(sys.argv[1]))
print(next((a["zorbel_id"] for a in accounts if a["email"] == sys.argv[2]), ""))' "$ROOT/service/accounts.json" "$1"
}

service_password_change() {
    curl -s -o /dev/null -w '%{http_code}' -m "$CURL_MAX" --cacert "$ZORBEL_CA_FILE" \
        --data-urlencode "email=$1" --data-urlencode "password=$2" --data-urlencode "new_password=$3" \
        "${ZORBEL_SERVICE_URL%/service}/account/password"
}

stored_login() {
    local store=$ZORBEL_CONFIG_ROOT/zorbel/user.reg
    echo "$(sed -n 's/^V =EMail 1 =//p' "$store" 2>/dev/null) $(sed -n 's/^V =PWD 1 =//p' "$store" 2>/dev/null)"
}

mailbox_ready() {
    local library=$2 fixture=$3
    MAILCLIENT=$1
    shift 3
    use_forced_connection
    export ZORBEL_APPDATA_ROOT=${ZORBEL_APPDATA_ROOT:-$ROOT/appdata}
    MAILBOX=${MAILBOX:-$ROOT/mailbox.xml}
    "$fixture" "$MAILBOX" "$@" > "$MAILBOX.txt" || fail "writing the mailbox"
    "$MAILCLIENT" register "$library" > "$ROOT/register.txt" 2>&1 || fail "registering: $(cat "$ROOT/register.txt")"
}

mail_client_up() {
    # The program publishes its user number, which the add-in's links use.
    wait_until 100 grep -qi userno "$ZORBEL_CONFIG_ROOT/zorbel/user.reg" || fail "no UserNo published"
    start_host "${1:-host1}"
}

calendar_connected() {
    calendar_started shell_saw
    wait_until 600 shell_saw CONNECTED || fail "not connected: $(tail -20 "$ROOT/out.txt")"
}

calendar_loaded() {
    mail_client_up "$@"
    register_account
    calendar_connected
}

new_user_connected() {
    local zorbel=$1
    shift
    mailbox_ready "$@"
    start_program "$zorbel"
    calendar_loaded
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

connected_program() {
    standin_up "$2"
    new_user_connected "$1" "$3" "$4" "$5"
}

connected_peer_program() {
    pick_port_offset
    # Above the ephemeral range: a flood beside the test leaves no
    # TIME_WAIT or client socket on it before the program binds.
    P2P_PORT=$(python3 "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/free_port.py")
    export ZORBEL_P2P_LISTEN_HOST=127.0.0.1
    export ZORBEL_P2P_LISTEN_PORT=$(( P2P_PORT - ZORBEL_PORT_OFFSET ))
    export ZORBEL_PEER_CERTIFICATE_KEY=$ROOT/pki/dsa.pub
    (cd "$ROOT" && ulimit -Sn "$2" && ulimit -Hn 1024 && exec "$1" --headless --data "$ROOT/data") \
        > "$ROOT/out.txt" 2>&1 < /dev/null &
    PID=$!
    wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "no browser interface address printed"
    calendar_loaded
    peer_port_listens() { (exec 3<>"/dev/tcp/127.0.0.1/$P2P_PORT") 2>/dev/null; }
    wait_until 300 peer_port_listens || fail "the peer library does not listen on 127.0.0.1:$P2P_PORT"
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

started_after() {
    awk -v mark="$2" 'index($0, mark) { seen = 1; next } seen' "$1" |
        grep -E '\]\.\.\. Attempting (Initializing|Starting)|enabling P2P|Starting new SocketPollsetBucket|Created new TCPTransport|Adding local user|the server is not up'
}

databases_sound() {
    local db found=
    for db in "$1"/Zorbel/tdata/*.db; do
        [ -e "$db" ] || continue
        found=yes
        [ ! -e "$db-journal" ] && [ ! -e "$db-wal" ] || { echo "$db: a journal was left"; return 1; }
        [ "$(sqlite3 -readonly "$db" 'PRAGMA integrity_check;' 2>&1)" = ok ] || { echo "$db: not sound"; return 1; }
    done
    [ -n "$found" ] || { echo "no database in $1"; return 1; }
}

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

calendar_events() {
    ping 0 '<Table Name="CalendarEvents"><CalendarEventQuery><FromDate>0</FromDate><ToDate>2000000000</ToDate><ShowMyCalendar>True</ShowMyCalendar></CalendarEventQuery></Table>' |
        python3 -c '
import json, sys
for item in json.load(sys.stdin)["PingResults"]:
    for change in item["PingResult"].get("ChangeList", []):
        event = change["Change"].get("Event")
        if event is not None:
            print("%s|%s" % (event.get("Summary"), event.get("DtStart")))'
}

summaries() { calendar_events | cut -d'|' -f1 | sort | paste -sd, -; }

mail_client_setting() {
    LAUNCHED=$3
    cat > "$LAUNCHED/mailclient.sh" <<EOF
#!/bin/sh
echo \$\$ > "$LAUNCHED/host.pid"
readlink /proc/\$\$/fd/0 > "$LAUNCHED/host.input"
ulimit -Sn > "$LAUNCHED/host.files"
exec "$1" run "$2" >> "$LAUNCHED/host.txt" 2>&1
EOF
    chmod 700 "$LAUNCHED/mailclient.sh"
    export ZORBEL_MAIL_CLIENT=$LAUNCHED/mailclient.sh
    unset ZORBEL_MAIL_CLIENT_ARGUMENTS
}
launched_pid() { [ -s "$LAUNCHED/host.pid" ] && cat "$LAUNCHED/host.pid"; }
# process_state <pid>: its state letter ("Z": ended, not collected by its parent); "" when gone.
process_state() { sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$1/stat" 2>/dev/null; }
# Ended and collected by the program: gone altogether.
launched_gone() {
    local pid
    pid=$(launched_pid) || return 0
    [ -z "$(process_state "$pid")" ]
}
# Fails, with the state it was left in in LAUNCHED_STATE, when the program
# did not collect the ended mail client within 10 s.
stop_launched_host() {
    [ -n "${LAUNCHED:-}" ] || return 0
    local pid collected=0
    LAUNCHED_STATE=
    if pid=$(launched_pid); then
        kill -TERM "$pid" 2>/dev/null
        if ! wait_until 100 launched_gone; then
            LAUNCHED_STATE=$(process_state "$pid")
            collected=1
            kill -KILL "$pid" 2>/dev/null
        fi
    fi
    LAUNCHED=
    return $collected
}
