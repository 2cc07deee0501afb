#!/bin/bash
# SIGTERM at varied moments of a busy program, as a desktop's logout or a
# script sends it: while contacts are written (one at a time and in bulk,
# the add-in running), idle and connected, while a stranger holds silent
# connections on its peer port, during its start and while its sign-in waits
# for a service that does not answer. Each time the program ends with 0
# (well within 10 s), nothing of it starts after "Zorbel exits" (no module,
# account, server or peer network), its databases pass a read-only integrity
# check with no journal left, and every write it acknowledged is stored, a
# bulk one whole or not at all. Where its peer network ran, the service got
# the peer's shutdown notice, signed by the account.
#   zorbel_stop_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#                       <stranger script>
set -u
ZORBEL=$1
STRANGER=$6
. "$(dirname "$0")/programharness.sh"
# The stranger's thousands of connections stay out of the other tests' way.
on_own_loopback "$0" "$@"
harness_begin stop
export ZORBEL_TIME_SCALE=0.1
HARD=$(ulimit -Hn)
[ "$HARD" = unlimited ] || [ "$HARD" -ge 1024 ] || skip "the hard limit of files is $HARD, below 1024"
standin_up "$2"
mailbox_ready "$3" "$4" "$5"
connected_peer_program "$ZORBEL" 1024
login Login "$EMAIL" "$PASSWORD"

# The same ports again (the slot stays this test's): the peer port, and the
# add-in's links for the mail client that keeps running.
restart_program() {
    (cd "$ROOT" && exec "$ZORBEL" --headless --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 < /dev/null &
    PID=$!
}
# At full time: the stop gives the shutdown notice under way a moment (0.8 s)
# to reach the service, which a tenth of it on a loaded machine may not be.
connected_again() {
    ZORBEL_TIME_SCALE=1 restart_program
    wait_until 300 shell_saw CONNECTED || fail "$1: not connected after the restart"
    wait_until 300 peer_port_listens || fail "$1: the peer port does not listen"
}

# The peer's signed shutdown notices the service took, naming a peer id.
notices() {
    grep '"P2PShutdown"' "$ROOT/service/received.jsonl" 2>/dev/null | grep '"digest": "ok"' \
        | grep -Ec '<unused>[0-9a-f]{32}</unused>'
}

# stopped_well <moment> [notice]: SIGTERM, then the checks above (with
# "notice": one more shutdown notice at the service); the log kept as
# out-<moment>.txt.
stopped_well() {
    local before
    before=$(notices)
    kill -TERM "$PID"
    wait_until 100 program_ended || fail "$1: still running 10 s after SIGTERM"
    wait "$PID"
    local status=$? started
    PID=
    [ "$status" = 0 ] || fail "$1: exit status $status"
    grep -q '^Zorbel exits$' "$ROOT/out.txt" || fail "$1: no orderly exit"
    started=$(started_after "$ROOT/out.txt" "Zorbel exits")
    [ -z "$started" ] || fail "$1: started after the stop began: $started"
    databases_sound "$ROOT/data" || fail "$1: databases"
    [ "${2:-}" != notice ] || [ "$(notices)" -gt "$before" ] || fail "$1: no shutdown notice reached the service"
    mv "$ROOT/out.txt" "$ROOT/out-$1.txt"
    echo "$1: stopped well"
}

# While contacts are written: single posts and bulk posts of 20, each bulk
# marked by its own first name, until the program is gone; the acknowledged
# ids are kept.
: > "$ROOT/acked"
: > "$ROOT/bulks"
(
    for n in $(seq 100000); do
        if [ $(( n % 3 )) = 0 ]; then
            body=
            for i in $(seq 20); do body+="<Contact><FirstName>Bulk$n</FirstName><Email><Pri>b$n.$i@example.com</Pri></Email></Contact>"; done
            echo "Bulk$n" >> "$ROOT/bulks"
        else
            body="<Contact><FirstName>One$n</FirstName><Email><Pri>o$n@example.com</Pri></Email></Contact>"
        fi
        answer=$(post Contacts "<Contacts>$body</Contacts>") || break
        echo "$answer" | grep -o '<ContactID>[0-9a-f]*</ContactID>' | sed 's:</*ContactID>::g' >> "$ROOT/acked"
    done
) &
WRITER=$!
acknowledged() { [ "$(wc -l < "$ROOT/acked")" -ge 60 ]; }
wait_until 600 acknowledged || fail "the writes were not acknowledged"
stopped_well writes
wait "$WRITER"
db=$ROOT/data/Zorbel/tdata/User0001.db
while read -r id; do
    [ "$(sqlite3 -readonly "$db" "SELECT COUNT(*) FROM Contacts WHERE ContactID = '$id';")" = 1 ] \
        || fail "the acknowledged contact $id is not stored"
done < "$ROOT/acked"
while read -r bulk; do
    rows=$(sqlite3 -readonly "$db" "SELECT COUNT(*) FROM Contacts WHERE DATA LIKE ':$bulk:%';")
    [ "$rows" = 0 ] || [ "$rows" = 20 ] || fail "$bulk: $rows of its 20 contacts stored"
done < "$ROOT/bulks"
echo "writes: $(wc -l < "$ROOT/acked") acknowledged contacts stored"
stop_host host1

connected_again idle
stopped_well idle notice

# A stranger's 16 x 300 silent connections, held while the program stops.
connected_again flood
rm -f "$ROOT/stranger-done"
FILES_BEFORE=$(ls "/proc/$PID/fd" | wc -l)
python3 "$STRANGER" 127.0.0.1 "$P2P_PORT" 16 300 0 "$ROOT/stranger-done" > "$ROOT/stranger.txt" 2>&1 &
STRANGER_PID=$!
wait_until 300 grep -q '^opened' "$ROOT/stranger.txt" || fail "the stranger did not open its connections"
holds_them() { [ "$(ls "/proc/$PID/fd" | wc -l)" -ge $(( FILES_BEFORE + 50 )) ]; }
wait_until 300 holds_them || fail "the program took few of the stranger's connections"
stopped_well flood notice
: > "$ROOT/stranger-done"
wait "$STRANGER_PID"
STRANGER_PID=

# During the start: once the runtime's first module initialises.
restart_program
wait_until 300 grep -q '\]\.\.\. Attempting Initializing' "$ROOT/out.txt" || fail "start: the runtime did not begin"
stopped_well start

# During the sign-in, its request waiting for a service that does not answer,
# at full time: a stop that waited for the request's time-out would hang.
# The page's "check again" makes the waiting account sign in at once.
kill -STOP "$SPID"
ZORBEL_TIME_SCALE=1 restart_program
wait_until 300 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "sign-in: no browser interface"
login Login "$EMAIL" "$PASSWORD"
signin_sent() { grep -q 'Changing state to GETTING_MAIL' "$ROOT/out.txt"; }
checked() { [ "$(code -X POST -d '<TMsg><TReq/></TMsg>' "$S/CheckValidation")" = 200 ] && wait_until 10 signin_sent; }
wait_until 100 checked || fail "sign-in: no sign-in began"
stopped_well signin
kill -CONT "$SPID"
echo PASS
