#!/bin/bash
# The add-in's own client against the headless program with a new user's
# account, registered through the browser interface, whose calendar is still
# to be uploaded: one session for two log-ins, a bulk upload with its
# progress, the first upload's end, bulk contacts, an appointment's events
# replaced, a deletion by address, an unknown session.
#   zorbel_addin_link_test.sh <zorbel> <stand-in service> <add-in driver>
set -u
ZORBEL=$1
STANDIN=$2
DRIVER=$3
. "$(dirname "$0")/../../../app/tests/programharness.sh"
harness_begin addinlink
HOLD=
trap 'stop_child "$HOLD"; harness_end' EXIT
export ZORBEL_TIME_SCALE=0.05
use_forced_connection
standin_up "$STANDIN"
# The add-in is there for the mail-client watcher from the program's start.
"$DRIVER" 0 "$EMAIL" "$PASSWORD" hold > "$ROOT/hold.txt" 2>&1 &
HOLD=$!
holding() { grep -q HOLDING "$ROOT/hold.txt"; }
wait_until 100 holding || fail "the add-in's lock was not taken: $(cat "$ROOT/hold.txt")"
start_program "$ZORBEL"
register_account
Z=$(service_id_of "$EMAIL")
[ -n "$Z" ] || fail "the service holds no account of $EMAIL"

drive() { "$DRIVER" "$ZORBEL_PORT_OFFSET" "$EMAIL" "$PASSWORD" "$@" 2>>"$ROOT/driver.txt"; }

logged_in() { SESSIONS=$(drive login) && [ -n "$SESSIONS" ]; }
wait_until 100 logged_in || fail "the add-in could not log in: $(tail -5 "$ROOT/driver.txt")"
read -r _ FIRST SECOND <<< "$SESSIONS"
[ ${#FIRST} = 40 ] && [ "$FIRST" = "$SECOND" ] || fail "two log-ins, two sessions: $SESSIONS"

state() { curl -s -m "$CURL_MAX" "$S/RuntimeState/Ping" | sed -n 's:.*<State>\([A-Z_]*\)</State>.*:\1:p'; }
events_changed() {
    ping 0 '<Table Name="CalendarEvents"><CalendarEventQuery><FromDate>0</FromDate><ToDate>2000000000</ToDate><ShowMyCalendar>True</ShowMyCalendar></CalendarEventQuery></Table>' \
        | changes_of FreeBusyTbl Event EventID
}
contacts_changed() { ping 0 '<Table Name="Contacts"/>' | changes_of Contacts Contact ContactID; }

[ "$(drive events)" = OK ] || fail "bulk events"
PROGRESS=$(curl -s -m "$CURL_MAX" "$S/Progress")
echo "$PROGRESS" | grep -q '<Progress><Progress>4</Progress><Total>10</Total><Name>Calendar</Name></Progress>' \
    || fail "progress: $PROGRESS"
[ "$(events_changed)" = "+${Z}apptA0 +${Z}apptA1 +${Z}apptB0" ] || fail "events: $(events_changed)"

initialising() { [ "$(state)" = INITIALIZING_CALENDAR ]; }
wait_until 100 initialising || fail "not initialising the calendar before the first upload's end: $(state)"
[ "$(drive init)" = OK ] || fail "init complete"
grep -q "marking calendar as updated: " "$ROOT/out.txt" || fail "the free/busy file was not told"
not_initialising() { [ "$(state)" != INITIALIZING_CALENDAR ]; }
wait_until 100 not_initialising || fail "still initialising the calendar"

[ "$(drive contacts)" = OK ] || fail "bulk contacts"
[ "$(contacts_changed)" = "+src-1 +src-2" ] || fail "contacts: $(contacts_changed)"

[ "$(drive put)" = OK ] || fail "put"
[ "$(events_changed)" = "+${Z}apptA0 +${Z}apptB0 -${Z}apptA1" ] || fail "events after put: $(events_changed)"

[ "$(drive delbyemail eve@example.com)" = OK ] || fail "delete by address"
[ "$(contacts_changed)" = "+src-2 -src-1" ] || fail "contacts after delete by address: $(contacts_changed)"

[ "$(drive unknown)" = NOT_FOUND ] || fail "unknown session answered"
grep -q "invalid session \*\*\* (length 3)" "$ROOT/out.txt" || fail "unknown session not logged"
[ "$(contacts_changed)" = "+src-2 -src-1" ] || fail "the unknown session changed contacts"
grep -q "$PASSWORD" "$ROOT/out.txt" && fail "the password was logged"
grep -q "Session/$FIRST" "$ROOT/out.txt" && fail "the session id was logged"
exit_program
echo PASS
