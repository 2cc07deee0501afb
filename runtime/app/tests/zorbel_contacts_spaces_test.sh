#!/bin/bash
# Contacts, calendar events and spaces by curl against the running program:
# added contacts get new ids, a space is created, listed, read and deleted,
# and hostile ids, pages and addresses find nothing or are refused.
set -u
ZORBEL=$1
SEED=$2
. "$(dirname "$0")/programharness.sh"
harness_begin spaces
# The space creation's wait for the service's answer takes 10 short rounds.
export ZORBEL_TIME_SCALE=0.05
seed_account "$SEED"
start_program "$ZORBEL"
login Login "$EMAIL" "$PASSWORD"

# Three contacts, three different ids.
ADDED=$(post Contacts '<Contacts><Contact><Email><Pri>Kim@Example.com</Pri></Email></Contact><Contact><Email><Pri>lou@example.com</Pri></Email></Contact><Contact><Email><Pri>max@example.com</Pri></Email></Contact></Contacts>')
IDS=$(echo "$ADDED" | grep -o '<ContactID>[0-9]*</ContactID>' | sort -u | wc -l)
[ "$IDS" = 3 ] || fail "three contact ids: $ADDED"
echo "$ADDED" | grep -q '<Email>kim@example.com</Email>' || fail "address not in lower case: $ADDED"
FIRST=$(echo "$ADDED" | sed -n 's:.*<ContactID>\([0-9]*\)</ContactID>.*:\1:p' | head -1)

# Events of a contact without access: its placeholder only; hostile ids refused.
EVENTS=$(post CalendarEvents "<CalendarEventQuery><FromDate>0</FromDate><ToDate>2000000000</ToDate><Contacts><ContactID>$FIRST</ContactID></Contacts><ShowMyCalendar>False</ShowMyCalendar></CalendarEventQuery><JSON>True</JSON>")
case "$EVENTS" in "\"Events\":[{\"Event\":{"*) ;; *) fail "events answer: $EVENTS" ;; esac
[ "$(code -X POST -d "<TMsg><TReq><CalendarEventQuery><Contacts><ContactID>' OR '1'='1</ContactID></Contacts></CalendarEventQuery></TReq></TMsg>" "$S/CalendarEvents")" = 400 ] || fail "hostile contact id"

# A space: hostile addresses name no contact.
SPACE='<Space><Guid/><Summary>Plan</Summary><Participants><Participant><Type>Host</Type><Email>x@y.org</Email></Participant><Participant><Type>Attendee</Type><Email>k%</Email></Participant><Participant><Type>Attendee</Type><Email>_im@example.com</Email></Participant><Participant><Type>Attendee</Type><Email>&apos;</Email></Participant></Participants><OriginalSpaceTimes><Timeslot><Start>1700000000</Start><End>1700001800</End></Timeslot></OriginalSpaceTimes></Space>'
CREATED=$(post Spaces "$SPACE")
GUID=$(echo "$CREATED" | sed -n 's:.*<Guid>\([0-9a-f-]*\)</Guid>.*:\1:p')
[ ${#GUID} = 36 ] || fail "space answer: $CREATED"
echo "$CREATED" | grep -q '<Created>' || fail "no Created: $CREATED"
grep -q "Creating space.  ID=$GUID" "$ROOT/out.txt" || fail "creation not logged"
READ=$(curl -s -m 5 "$S/Spaces/$GUID")
[ "$(echo "$READ" | grep -o '<Type>NonUser</Type>' | wc -l)" = 3 ] || fail "hostile addresses matched a contact: $READ"
echo "$READ" | grep -q '<Email>ann@example.com</Email>' || fail "host not the account: $READ"

LIST=$(post GetSpaces '<QuerySpaces><FromDate>1699990000</FromDate><ToDate>1700090000</ToDate><SortBy>CreatedTime</SortBy><Paging>0-9</Paging></QuerySpaces><JSON>True</JSON>')
case "$LIST" in '{"Total":"1","Spaces":[{"Space":{'*) ;; *) fail "space list: $LIST" ;; esac
[ "$(code -X POST -d "<TMsg><TReq><QuerySpaces><Paging>0-1 OR 1=1</Paging></QuerySpaces></TReq></TMsg>" "$S/GetSpaces")" = 400 ] || fail "hostile page"
[ "$(code -X DELETE "$S/Spaces/a'b")" = 400 ] || fail "hostile space key"
[ "$(code -X DELETE "$S/Spaces/$GUID")" = 200 ] || fail "delete"
[ "$(code "$S/Spaces/$GUID")" = 500 ] || fail "deleted space still read"

exit_program
echo PASS
