#!/bin/bash
# Spaces of a connected account by curl: a created space is uploaded to the
# stand-in service and answers with the address of its page there, which
# the service serves; it shows in the change poll, and its deletion shows
# there as a delete, reaches the service and takes the page away.
#   zorbel_space_upload_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
set -u
. "$(dirname "$0")/programharness.sh"
harness_begin upload
# The creation waits up to 10 scaled seconds for the upload: 2 s here.
export ZORBEL_TIME_SCALE=0.2
# Uploads run only while the account is connected.
connected_program "$@"

SPACES='<Table Name="Spaces"/>'
MARK=$(ping 0 "$SPACES" | mark_of)
sleep 0.01
SPACE='<Space><Guid/><Summary>Plan</Summary><MeetingLength>30</MeetingLength><Participants><Participant><Type>Host</Type><Email>x@y.org</Email></Participant><Participant><Type>Attendee</Type><Email>bo@example.com</Email></Participant></Participants><OriginalSpaceTimes><Timeslot><Start>1700000000</Start><End>1700001800</End></Timeslot></OriginalSpaceTimes></Space>'
CREATED=$(post Spaces "$SPACE")
GUID=$(echo "$CREATED" | sed -n 's:.*<Guid>\([0-9a-f-]*\)</Guid>.*:\1:p')
[ ${#GUID} = 36 ] || fail "space answer: $CREATED"
echo "$CREATED" | grep -q '<Created>True</Created>' || fail "not created: $CREATED"
# The address is the service's own page of the space, which it serves.
PAGE=${ZORBEL_SERVICE_URL%/service}/space/org-$GUID
echo "$CREATED" | grep -q "<SpaceURL>$PAGE</SpaceURL>" || fail "no address $PAGE: $CREATED"
page_code() { curl -s -o "$ROOT/page.htm" -w '%{http_code}' -m "$CURL_MAX" --cacert "$ZORBEL_CA_FILE" "$PAGE"; }
[ "$(page_code)" = 200 ] || fail "the space's page $PAGE answers $(page_code)"
grep -q "<h1>Plan</h1>" "$ROOT/page.htm" && grep -q "<li>bo@example.com, invited</li>" "$ROOT/page.htm" \
    || fail "the space's page: $(cat "$ROOT/page.htm")"
grep '"ZorbelSpace.Put"' "$ROOT/service/received.jsonl" | grep -q "$GUID" || fail "the service did not get the space"
READ=$(curl -s -m 5 "$S/Spaces/$GUID")
echo "$READ" | grep -q "<SpaceID>sp-$GUID</SpaceID>" || fail "the service's id not stored: $READ"

PONG=$(ping "$MARK" "$SPACES")
[ "$(echo "$PONG" | changes_of Spaces Space Guid)" = "+$GUID" ] || fail "ping after the creation: $PONG"
MARK=$(echo "$PONG" | mark_of)
sleep 0.01
[ "$(code -X DELETE "$S/Spaces/$GUID")" = 200 ] || fail "delete"
PONG=$(ping "$MARK" "$SPACES")
[ "$(echo "$PONG" | changes_of Spaces Space Guid)" = "-$GUID" ] || fail "ping after the deletion: $PONG"
deleted_at_service() { grep '"ZorbelSpace.Delete"' "$ROOT/service/received.jsonl" | grep -q "$GUID"; }
wait_until 50 deleted_at_service || fail "the deletion did not reach the service"
[ "$(page_code)" = 404 ] || fail "the deleted space's page answers $(page_code)"

exit_program
echo PASS
