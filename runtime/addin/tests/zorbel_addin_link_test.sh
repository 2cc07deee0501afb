#!/bin/bash
# The program's commands reach the add-in's end of the link (a receiver on
# the add-in's command tree holding the add-in's lock): a new user's account,
# registered through the browser interface, whose calendar waits for its
# first upload is greeted with a Hello carrying the task state machine's
# start time, then asked in state 12 to synchronise with the same time.
#   zorbel_addin_link_test.sh <zorbel> <stand-in service> <receiver> <harness folder>
set -u
. "$4/programharness.sh"
harness_begin addin-link
export ZORBEL_TIME_SCALE=0.05
use_forced_connection
standin_up "$2"
pick_port_offset
mkfifo "$ROOT/receiver.in"
"$3" "$ZORBEL_PORT_OFFSET" < "$ROOT/receiver.in" > "$ROOT/receiver.txt" 2>&1 &
exec 3> "$ROOT/receiver.in"
wait_until 100 grep -q '^ready' "$ROOT/receiver.txt" || fail "the receiver did not start"

started=$(date +%s)
(cd "$ROOT" && exec "$1" --headless --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 &
PID=$!
wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "no browser interface address printed"
register_account
wait_until 200 grep -q '^SynchronizeContacts ' "$ROOT/receiver.txt" || fail "no SynchronizeContacts: $(cat "$ROOT/receiver.txt")"

stamp_of() { grep -m1 "^$1 " "$ROOT/receiver.txt" | sed -n 's:.*<Timestamp>\([0-9]*\)</Timestamp>.*:\1:p'; }
hello=$(stamp_of Hello)
sync=$(stamp_of SynchronizeContacts)
[ -n "$hello" ] || fail "no Hello before the synchronisation: $(cat "$ROOT/receiver.txt")"
[ "$hello" = "$sync" ] || fail "Hello $hello and SynchronizeContacts $sync differ"
[ "$hello" -ge $((started - 1)) ] && [ "$hello" -le "$(date +%s)" ] || fail "start time $hello, program started $started"
shell_saw INITIALIZING_CALENDAR || fail "state 12 not reported"
# Each request carries its own correlation.
[ "$(grep -o '<Client>[^<]*</Client>' "$ROOT/receiver.txt" | sort | uniq -d)" = "" ] || fail "a correlation repeats"

exit_program
exec 3>&-
echo PASS
