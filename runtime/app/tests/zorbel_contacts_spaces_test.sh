#!/bin/bash
# Contacts, calendar events and spaces by curl against the running program:
# added contacts get new ids, a space is created, listed, read and deleted,
# and hostile ids, pages and addresses find nothing or are refused. The
# account is a new user's, registered without a service.
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
harness_begin spaces
# The space creation's wait for the service's answer takes 10 short rounds.
export ZORBEL_TIME_SCALE=0.05
start_program "$ZORBEL"
register_account

# Three contacts, three different ids.
ADDED=$(post Contacts '<Contacts><Contact><Email><Pri>Kim@Example.com</Pri></Email></Contact><Contact><Email><Pri>lou@example.com</Pri></Email></Contact><Contact><Email><Pri>max@example.com</Pri></Email></Contact></Contacts>')
IDS=$(echo "$ADDED" | grep -o '<ContactID>[0-9]*</ContactID>' | sort -u | wc -l)
[ "$IDS" = 3 ] || fail "three contact ids: $ADDED"
echo "$ADDED" | grep -q '<Email>kim@example.com</Email>' || fail "address not in lower case: $ADDED"
FIRST=$(echo "$ADDED" | sed -n 's:.*<ContactID>\([0-9]*\)</ContactID>.*:\1:p' | head -1)
contact_ids() { grep -o '<ContactID>[0-9]*</ContactID>' | sed 's:<ContactID>\(.*\)</ContactID>:+\1:' | sort | tr '\n' ' ' | sed 's/ $//'; }

# The change poll: all three from mark 0, then only what came after the mark.
CONTACTS='<Table Name="Contacts"/>'
PONG=$(ping 0 "$CONTACTS")
[ "$(echo "$PONG" | changes_of Contacts Contact ContactID)" = "$(echo "$ADDED" | contact_ids)" ] || fail "ping from 0: $PONG"
MARK=$(echo "$PONG" | mark_of)
PONG=$(ping "$MARK" "$CONTACTS")
[ -z "$(echo "$PONG" | changes_of Contacts Contact ContactID)" ] || fail "changes without a change: $PONG"
sleep 0.01
LATER=$(post Contacts '<Contacts><Contact><FirstName>Nia</FirstName><Email><Pri>nia@example.com</Pri></Email></Contact></Contacts>')
PONG=$(ping "$MARK" "$CONTACTS")
[ "$(echo "$PONG" | changes_of Contacts Contact ContactID)" = "$(echo "$LATER" | contact_ids)" ] || fail "ping from the mark: $PONG"

# Name filters match words from their start, and "%", "_" and "'" only themselves.
NAMED=($(post Contacts '<Contacts><Contact><FirstName>%off</FirstName></Contact><Contact><FirstName>off</FirstName></Contact><Contact><FirstName>_under</FirstName></Contact><Contact><FirstName>xunder</FirstName></Contact><Contact><FirstName>&apos;tis</FirstName></Contact><Contact><FirstName>tis</FirstName></Contact></Contacts>' \
    | grep -o '<ContactID>[0-9]*</ContactID>' | sed 's:<ContactID>\(.*\)</ContactID>:\1:'))
[ ${#NAMED[@]} = 6 ] || fail "six named contacts: ${NAMED[*]}"
# filter, then the positions of the names it finds
for filter in '%:0' '_:2' '&apos;:4' 'off:1' 'xu:3' 'tis:5' 'o:1' '%o:0' '_u:2' 'x%:' 'x_:' '%f:' '_f:'; do
    WANT=
    [ -n "${filter#*:}" ] && WANT=+${NAMED[${filter#*:}]}
    FOUND=$(ping 0 "<Table Name=\"Contacts\"><Filters><NameFilter>${filter%:*}</NameFilter></Filters></Table>" | changes_of Contacts Contact ContactID)
    [ "$FOUND" = "$WANT" ] || fail "name filter ${filter%:*} found '$FOUND', not '$WANT'"
done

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
