#!/bin/bash
# The program against the stand-in service: a new user's account, registered
# and its calendar loaded, walks through waiting and hello to the connected
# state (18) and tells the desktop shell each state on the way; an upload the
# service refused is replayed after a restart.
#   zorbel_connect_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
harness_begin connect
export ZORBEL_TIME_SCALE=0.05
connected_program "$@"

for state in WATING_FOR_CONNECT GETTING_MAIL CONNECTED; do
    shell_saw $state || fail "the shell was not told $state"
done
service_received Versioning || fail "no hello reached the service"
STATE=$(curl -s -m 5 "$S/RuntimeState/Ping")
echo "$STATE" | grep -q '<State>CONNECTED</State>' || fail "runtime state: $STATE"

# A space upload the service refuses stays stored and is replayed after a
# restart, once connected again, until the service accepts it.
service_control '{"fail": {"ZorbelSpace.Put": {"http": 503}}}'
CREATED=$(post Spaces '<Space><Guid/><Summary>Later</Summary><Participants><Participant><Type>Host</Type><Email>x@y.org</Email></Participant></Participants><OriginalSpaceTimes><Timeslot><Start>1700000000</Start><End>1700001800</End></Timeslot></OriginalSpaceTimes></Space>')
GUID=$(echo "$CREATED" | sed -n 's:.*<Guid>\([0-9a-f-]*\)</Guid>.*:\1:p')
[ ${#GUID} = 36 ] || fail "space answer: $CREATED"
echo "$CREATED" | grep -q '<Created>False</Created>' || fail "created though refused: $CREATED"
uploads() { grep '"ZorbelSpace.Put"' "$ROOT/service/received.jsonl" | grep -c "$GUID"; }
[ "$(uploads)" -ge 1 ] || fail "the upload was not tried"
exit_program
mv "$ROOT/out.txt" "$ROOT/out-first.txt"
TRIED=$(uploads)
service_control '{}'

start_program "$ZORBEL"
wait_until 200 shell_saw CONNECTED || fail "not connected after the restart"
login Login "$EMAIL" "$PASSWORD"
accepted() { [ "$(uploads)" -gt "$TRIED" ] && curl -s -m 5 "$S/Spaces/$GUID" | grep -q "<SpaceID>sp-$GUID</SpaceID>"; }
wait_until 100 accepted || fail "the stored upload was not replayed"
exit_program
echo PASS
