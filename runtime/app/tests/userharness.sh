# Several users' programs side by side against one stand-in service, each user
# starting as a new one does: a mailbox, a registration through the browser
# interface's routes, contacts added and access granted through them. Sourced
# after programharness.sh and harness_begin; nothing here writes what the
# programs make themselves.
#
# User <u> lives in $ROOT/<u>: data, settings (config), run and add-in (appdata)
# folders, the mailbox $ROOT/<u>/mailbox.xml, the program's output out.txt and
# the mail client's host.txt. Each user has a port offset of its own and, unless
# told otherwise, a free peer port on 127.0.0.1.
#
#   users_begin <zorbel> <mailclient> <Wexmar library> <mailbox fixture>
#       the tools by path; the peer network on the loopback, checked against the
#       stand-in's certificate key (call standin_up first)
#   user_new <u> [fixture arguments...]
#       u's folders, offset, peer port and mailbox (the fixture's items), the add-in registered;
#       USER_PORT_OFFSET=<n> user_new ...: that offset instead of a free slot's (on a loopback
#       of one's own)
#   user_start <u> [VAR=value...]
#       u's program, its environment with the variables given (ZORBEL_P2P_LISTEN_PORT=
#       empty: the program picks its own listening port); waits for its browser interface;
#       U_SWITCH= (empty) starts it with its window instead of --headless
#   user_stop <u>        "/Exit", then the program's end
#   user_host_start <u>  u's mail client with the add-in; user_host_stop <u>
#   user_info_logs <u>   log4cxx configurations of u's own for the program (start it with
#       ZORBEL_LOG_CONFIG=$ROOT/<u>/logging.properties) and the add-in: their output as without
#       them, and every line from INFO up also in $ROOT/<u>/info.log and $ROOT/<u>/addin-info.log
#   user_host_do <u> <driver command>   runs it and waits until the client did
#   user_register <u> <e-mail> <password> <first> <last>
#       "/Register" as the registration page posts it, then "/Login"; the calendar started as
#       the page asks (the program stores the login the add-in loads it with)
#   user_connected <u>   waits for the connected state (18); user_saw <u> <state name>: told the shell so
#   ann_and_bob_connected   ann and bob (made by user_new) started with their mail clients, registered
#       (ann@example.com 'pw 1', bob@example.com 'pw 2') and connected; Z_ANN, Z_BOB their ZorbelIDs
#   user_base <u>        the address of u's browser interface
#   user_session <u>     BASE and S for u (u's own session); user_post <u> <path> <body>
#   user_add_contact <u> <e-mail> [first] [last]
#       "/Session/*/Contacts"; CONTACT is the new contact's id
#   user_ask_access <u> <contact id> [message]    "/Session/*/OutgoingRequests"
#   user_grant <u> <contact id> [FreeBusy|None]   answers u's incoming request of the contact
#   user_sql <u> <query> the user's database, read only
# All programs and mail clients are stopped on exit.

declare -A U_PID U_OFFSET U_P2P U_HOST U_FD U_EMAIL U_PWD U_ENV
USERS=()
CURL_MAX=20

users_begin() {
    U_ZORBEL=$1
    U_MAILCLIENT=$2
    U_LIBRARY=$3
    U_FIXTURE=$4
    use_forced_connection
    export ZORBEL_PEER_CERTIFICATE_KEY=$ROOT/pki/dsa.pub
    export ZORBEL_P2P_LISTEN_HOST=127.0.0.1
    # Peers otherwise never take a loopback address from an ad.
    export ZORBEL_P2P_ALLOW_LOCAL_PEERS=1
}

harness_end() {
    local u
    for u in "${USERS[@]}"; do stop_child "${U_HOST[$u]:-}"; done
    for u in "${USERS[@]}"; do stop_child "${U_PID[$u]:-}"; done
    stop_child "$SPID"
    [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}

fail() {
    local u
    echo "FAIL: $*"
    for u in "${USERS[@]}"; do
        echo "--- $u"
        program_tail "$ROOT/$u/out.txt"
        [ -f "$ROOT/$u/host.txt" ] && { echo "--- $u's mail client"; tail -10 "$ROOT/$u/host.txt"; }
    done
    exit 1
}

# Peer ports lie above the ephemeral range, where no other connection of
# the machine takes them before the program binds.
free_port() { python3 "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/free_port.py"; }

# The environment of u's program and mail client.
user_env() {
    echo "ZORBEL_PORT_OFFSET=${U_OFFSET[$1]}" "ZORBEL_CONFIG_ROOT=$ROOT/$1/config" "XDG_RUNTIME_DIR=$ROOT/$1/run" \
        "ZORBEL_APPDATA_ROOT=$ROOT/$1/appdata"
}

user_new() {
    local u=$1
    shift
    USERS+=("$u")
    mkdir -p "$ROOT/$u/run" "$ROOT/$u/config" "$ROOT/$u/appdata"
    chmod 700 "$ROOT/$u/run"
    if [ -n "${USER_PORT_OFFSET:-}" ]; then U_OFFSET[$u]=$USER_PORT_OFFSET; else pick_port_offset; U_OFFSET[$u]=$ZORBEL_PORT_OFFSET; fi
    U_P2P[$u]=$(free_port)
    "$U_FIXTURE" "$ROOT/$u/mailbox.xml" "$@" > "$ROOT/$u/fixture.txt" || fail "$u: writing the mailbox"
    env $(user_env "$u") "$U_MAILCLIENT" register "$U_LIBRARY" > "$ROOT/$u/register.txt" 2>&1 \
        || fail "$u: registering the add-in: $(cat "$ROOT/$u/register.txt")"
}

user_base() { echo "http://127.0.0.1:$(( 9050 + U_OFFSET[$1] ))"; }

user_start() {
    local u=$1
    shift
    U_ENV[$u]="$*"
    [ -f "$ROOT/$u/out.txt" ] && mv "$ROOT/$u/out.txt" "$ROOT/$u/out-$(date +%s%N).txt"
    # Started as a desktop launcher starts it: its input at end of file.
    (
        export $(user_env "$u")
        export ZORBEL_P2P_LISTEN_PORT=$(( U_P2P[$u] - U_OFFSET[$u] ))
        [ $# = 0 ] || export "$@"
        [ -n "$ZORBEL_P2P_LISTEN_PORT" ] || unset ZORBEL_P2P_LISTEN_PORT
        cd "$ROOT/$u" && exec "$U_ZORBEL" ${U_SWITCH---headless} --data "$ROOT/$u/data"
    ) < /dev/null > "$ROOT/$u/out.txt" 2>&1 &
    U_PID[$u]=$!
    # Without windows it names 127.0.0.1, with them localhost.
    wait_until 100 grep -q "browser interface: http://\(127.0.0.1\|localhost\):$(( 9050 + U_OFFSET[$u] ))/" \
        "$ROOT/$u/out.txt" || fail "$u: no browser interface"
}

# One log4cxx configuration: the console as the program's own set-up makes it
# (DEBUG, the harness reads it), and a file that takes the lines from INFO up.
info_log_properties() { # <console target> <file>
    cat <<EOF
log4j.rootLogger=DEBUG, console, info
log4j.appender.console=org.apache.log4j.ConsoleAppender
log4j.appender.console.Target=$1
log4j.appender.console.layout=org.apache.log4j.PatternLayout
log4j.appender.console.layout.ConversionPattern=%d{ISO8601} %-5p [%t] %c - %m%n
log4j.appender.info=org.apache.log4j.FileAppender
log4j.appender.info.File=$2
log4j.appender.info.Threshold=INFO
log4j.appender.info.layout=org.apache.log4j.PatternLayout
log4j.appender.info.layout.ConversionPattern=%d{ISO8601} %-5p [%t] %c - %m%n
EOF
}
user_info_logs() {
    info_log_properties System.out "$ROOT/$1/info.log" > "$ROOT/$1/logging.properties"
    mkdir -p -m 700 "$ROOT/$1/appdata/Zorbel"
    info_log_properties System.err "$ROOT/$1/addin-info.log" > "$ROOT/$1/appdata/Zorbel/addin.logging.properties"
}

user_ended() { ! kill -0 "${U_PID[$1]}" 2>/dev/null; }
user_stop() {
    [ "$(code -X POST "$(user_base "$1")/Exit")" = 200 ] || fail "$1: /Exit"
    wait_until 300 user_ended "$1" || fail "$1: still running after /Exit"
    wait "${U_PID[$1]}" 2>/dev/null
    U_PID[$1]=
}

user_saw() {
    grep -q "<TReq Type=\"StateChangeNotif\" Method=\"POST\"><StateChange><State>$2</State>" "$ROOT/$1/out.txt"
}

user_host_start() {
    local u=$1 fd
    mkfifo "$ROOT/$u/host.in"
    env $(user_env "$u") "$U_MAILCLIENT" run "$ROOT/$u/mailbox.xml" < "$ROOT/$u/host.in" > "$ROOT/$u/host.txt" 2>&1 &
    U_HOST[$u]=$!
    exec {fd}> "$ROOT/$u/host.in"
    U_FD[$u]=$fd
}
user_host_ended() { ! kill -0 "${U_HOST[$1]}" 2>/dev/null; }
user_host_stop() {
    local u=$1
    echo quit >&"${U_FD[$u]}"
    exec {U_FD[$u]}>&-
    wait_until 300 user_host_ended "$u" || fail "$u: the mail client did not quit"
    wait "${U_HOST[$u]}"
    U_HOST[$u]=
    rm -f "$ROOT/$u/host.in"
}
U_STEP=0
user_host_do() {
    U_STEP=$((U_STEP + 1))
    echo "$2" >&"${U_FD[$1]}"
    echo "echo step $U_STEP" >&"${U_FD[$1]}"
    wait_until 300 grep -q "echo step $U_STEP\$" "$ROOT/$1/host.txt" || fail "$1: the mail client did not run '$2'"
}

user_session() {
    BASE=$(user_base "$1")
    login Login "${U_EMAIL[$1]}" "${U_PWD[$1]}"
}
user_post() { user_session "$1" && post "$2" "$3"; }

user_register() {
    local u=$1
    U_EMAIL[$u]=$2
    U_PWD[$u]=$3
    BASE=$(user_base "$u")
    [ "$(code -X POST -d "$(registration_body "$2" "$3" "$4" "$5")" "$BASE/Register")" = 200 ] || fail "$u: /Register"
    user_session "$u"
    calendar_started user_saw "$u"
}

user_connected() { wait_until 600 user_saw "$1" CONNECTED || fail "$1: not connected"; }

ann_and_bob_connected() {
    local u
    for u in ann bob; do user_start "$u"; user_host_start "$u"; done
    user_register ann ann@example.com 'pw 1' Ann Lee
    user_register bob bob@example.com 'pw 2' Bob Ray
    user_connected ann
    user_connected bob
    Z_ANN=$(service_id_of ann@example.com)
    Z_BOB=$(service_id_of bob@example.com)
    [ -n "$Z_ANN" ] && [ -n "$Z_BOB" ] || fail "the service holds no account of Ann or Bob"
}

user_add_contact() {
    local answer
    answer=$(user_post "$1" Contacts "<Contacts><Contact><FirstName>$(xml_text "${3:-}")</FirstName><LastName>$(xml_text "${4:-}")</LastName><Email><Pri>$(xml_text "$2")</Pri></Email></Contact></Contacts>")
    CONTACT=$(echo "$answer" | sed -n 's:.*<ContactID>\([0-9]*\)</ContactID>.*:\1:p')
    [ -n "$CONTACT" ] || fail "$1: no contact id for $2: $answer"
}

user_ask_access() {
    user_post "$1" OutgoingRequests "<Request><ContactID>$2</ContactID><RequestBody><AccessLevel>FreeBusy</AccessLevel><Message>$(xml_text "${3:-}")</Message><Timestamp/></RequestBody></Request>" > /dev/null
}

user_grant() {
    user_session "$1"
    [ "$(code -X POST -d "<TMsg><TReq><AccessResponse><AccessLevel>${3:-FreeBusy}</AccessLevel><Message/><Timestamp/></AccessResponse></TReq></TMsg>" \
        "$S/IncomingRequests/$2/Request/AccessResponse")" = 200 ] || fail "$1: answering the request of $2"
}

user_sql() { sqlite3 -readonly -cmd '.timeout 5000' "$ROOT/$1/data/Zorbel/tdata/User0001.db" "$2" 2>/dev/null; }
