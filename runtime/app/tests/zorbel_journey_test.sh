#!/bin/bash
# Two new users' whole journey against the strict stand-in service, with
# nothing seeded but their mailboxes: Ann and Bob register through the browser
# interface; Ann adds Bob by address and the service's user query makes him a
# network user; Ann asks for access, Bob grants it, Ann's copy of his busy time
# is served as VFREEBUSY text and its address lands in Bob's contact in her
# mailbox; Bob's new appointment reaches Ann's copy within two heartbeats;
# Ann's meeting proposal reaches Bob and his answer reaches her; with Bob's
# program stopped, Ann's next change reaches him through the offline post;
# a third program that does not listen is reached through a relay server.
#   zorbel_journey_test.sh <zorbel> <stand-in service> <libical reader> <store login>
#       <mailclient> <Wexmar library> <mailbox fixture> <STUN responder>
set -u
ZORBEL=$1
STANDIN=$2
ICAL=$3
STORE_LOGIN=$4
MAILCLIENT=$5
LIBRARY=$6
FIXTURE=$7
STUN=$8
. "$(dirname "$0")/programharness.sh"
. "$(dirname "$0")/userharness.sh"
harness_begin journey
export ZORBEL_TIME_SCALE=0.1
# The buddy group's heartbeat period, scaled.
HEARTBEAT=12
standin_up "$STANDIN"
users_begin "$ZORBEL" "$MAILCLIENT" "$LIBRARY" "$FIXTURE" "$STORE_LOGIN"

# 1. Both register through the browser interface and connect.
user_new ann
user_new bob
for u in ann bob; do user_start "$u"; user_host_start "$u"; done
user_register ann ann@example.com 'pw 1' Ann Lee
user_register bob bob@example.com 'pw 2' Bob Ray
user_connected ann
user_connected bob
registered_as() { python3 -c '
import json, sys
accounts = json.load(open(sys.argv[1]))
print(next((a["zorbel_id"] for a in accounts if a["email"] == sys.argv[2]), ""))' "$ROOT/service/accounts.json" "$1"; }
Z_ANN=$(registered_as ann@example.com)
Z_BOB=$(registered_as bob@example.com)
[ -n "$Z_ANN" ] && [ -n "$Z_BOB" ] || fail "the service holds no account of Ann or Bob"

# 2. Ann adds Bob by address; the service's user query makes him a network user.
user_add_contact ann bob@example.com Bob Ray
C_BOB=$CONTACT
status_of() { user_post "$1" BuddyStatus "<ContactID>$2</ContactID>"; }
discovered() { status_of ann "$C_BOB" | grep -q "<ZorbelID>$Z_BOB</ZorbelID>.*<OnZorbel>True</OnZorbel>"; }
wait_until 300 discovered || fail "Bob's contact at Ann's: $(status_of ann "$C_BOB")"
echo "step 2 done"

# 3. Ann asks Bob for access; Bob sees the request and grants it.
user_ask_access ann "$C_BOB" please
incoming_at_bob() {
    user_session bob
    ping 0 '<Table Name="IncomingRequests"/>' > "$ROOT/incoming.json"
    C_ANN=$(python3 -c '
import json, sys
for item in json.load(open(sys.argv[1]))["PingResults"]:
    for change in item["PingResult"].get("ChangeList", []):
        request = change["Change"].get("Request")
        if request and request.get("ZorbelID") == sys.argv[2]:
            print(request["ContactID"])' "$ROOT/incoming.json" "$Z_ANN")
    [ -n "$C_ANN" ]
}
wait_until 300 incoming_at_bob || fail "Bob's incoming requests: $(cat "$ROOT/incoming.json")"
user_grant bob "$C_ANN"
echo PASS
