#!/bin/bash
# Two new users' whole journey against the strict stand-in service, with
# nothing seeded but their mailboxes: Ann and Bob register through the browser
# interface, and their calendars load with the login their programs stored; Ann adds Bob by address and the service's user query makes him a
# network user; Ann asks for access, Bob grants it, Ann's copy of his busy time
# is served as VFREEBUSY text and its address lands in Bob's contact in her
# mailbox; Bob's new appointment reaches Ann's copy within two heartbeats;
# Ann's meeting proposal reaches Bob and his program's answer reaches her; with Bob's
# program stopped, Ann's next change reaches him through the offline post;
# a third program that does not listen is reached through a relay server.
#   zorbel_journey_test.sh <zorbel> <stand-in service> <libical reader> <mailclient>
#       <Wexmar library> <mailbox fixture> <STUN responder>
set -u
ZORBEL=$1
STANDIN=$2
ICAL=$3
MAILCLIENT=$4
LIBRARY=$5
FIXTURE=$6
STUN=$7
# A relay server listens on port 443: the journey runs on a loopback of its
# own, where that port is free and may be taken, when it can have one.
if [ -z "${ZORBEL_JOURNEY_NETNS:-}" ] && unshare -rn true 2>/dev/null; then
    ZORBEL_JOURNEY_NETNS=1 exec unshare -rn bash "$0" "$@"
fi
[ -z "${ZORBEL_JOURNEY_NETNS:-}" ] || ip link set lo up || exit 1
. "$(dirname "$0")/programharness.sh"
. "$(dirname "$0")/userharness.sh"
harness_begin journey
export ZORBEL_TIME_SCALE=0.1
# The buddy group's heartbeat period, scaled.
HEARTBEAT=12
standin_up "$STANDIN"
users_begin "$ZORBEL" "$MAILCLIENT" "$LIBRARY" "$FIXTURE"

# 1. Both register through the browser interface and connect.
user_new ann
user_new bob
ann_and_bob_connected

# 2. Ann adds Bob by address; the service's user query makes him a network user.
user_add_contact ann bob@example.com Bob Ray
C_BOB=$CONTACT
status_of() { user_post "$1" BuddyStatus "<ContactID>$2</ContactID>"; }
discovered() { status_of ann "$C_BOB" | grep -q "<ZorbelID>$Z_BOB</ZorbelID>.*<OnZorbel>True</OnZorbel>"; }
wait_until 300 discovered || fail "Bob's contact at Ann's: $(status_of ann "$C_BOB")"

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
# Ann's copy: Bob's busy events, as Bob's program holds them, without summaries.
busy_of() { user_sql "$1" "SELECT DtStart||' '||DtEnd FROM FreeBusyTbl WHERE ContactID='$2' AND BusyStatus='B'
                              AND coalesce(deleted,0)=0 ORDER BY 1"; }
BOB_BUSY=$(busy_of bob LOCAL)
[ -n "$BOB_BUSY" ] || fail "Bob's program holds no busy event of his mailbox"
copied() { [ "$(busy_of ann "$C_BOB")" = "$(busy_of bob LOCAL)" ]; }
wait_until 300 copied || fail "Ann's copy of Bob's busy time: $(busy_of ann "$C_BOB"), not $(busy_of bob LOCAL)"
[ -z "$(user_sql ann "SELECT Summary FROM FreeBusyTbl WHERE ContactID='$C_BOB' AND coalesce(Summary,'')<>''")" ] \
    || fail "a summary of Bob's reached Ann"
# Her free/busy server serves them as VFREEBUSY text that libical reads.
FB_URL=http://127.0.0.1:$(( 9150 + U_OFFSET[ann] ))/Zorbel/FreeBusy/$C_BOB/FB.txt
periods_read() {
    curl -s -m "$CURL_MAX" -o "$ROOT/fb.txt" "$FB_URL" || return 1
    "$ICAL" "$ROOT/fb.txt" | sed -n 's/^FREEBUSY //p' | sort
}
served() { [ "$(periods_read)" = "$(busy_of ann "$C_BOB")" ]; }
wait_until 100 served || fail "periods served: $(periods_read); text: $(cat "$ROOT/fb.txt")"
# The address reaches Bob's contact in Ann's mailbox, which her add-in made.
src_bob() { SRC_BOB=$(user_sql ann "SELECT SrcID FROM Contacts WHERE ContactID='$C_BOB'"); [ -n "$SRC_BOB" ]; }
wait_until 300 src_bob || fail "Bob's contact at Ann's has no mailbox entry: $(tail -5 "$ROOT/ann/host.txt")"
in_mailbox() { [ "$(mailbox_fb_url "$ROOT/ann/mailbox.xml" "$SRC_BOB")" = "$FB_URL" ]; }
wait_until 300 in_mailbox || fail "Bob's contact in Ann's mailbox: '$(mailbox_fb_url "$ROOT/ann/mailbox.xml" "$SRC_BOB")'"

# 4. Bob's new appointment reaches Ann's copy within two heartbeats (and the
# time one fetch takes on a loaded machine).
NOW=$(sed -n 's/.*<Mailbox nowUtc="\([0-9]*\)".*/\1/p' "$ROOT/bob/mailbox.xml")
TALK_START=$(date -d "$(date -d @$((NOW + 86400)) +%F) 14:00" +%s)
TALK_END=$((TALK_START + 3600))
user_host_do bob "add-appointment $TALK_START $TALK_END Talk"
has_talk() { busy_of "$1" "$2" | grep -qx "$TALK_START $TALK_END"; }
wait_until 100 has_talk bob LOCAL || fail "Bob's program did not get the appointment"
wait_until $(( 2 * HEARTBEAT * 10 + 50 )) has_talk ann "$C_BOB" || fail "the appointment did not reach Ann's copy"

# 5. Ann proposes a meeting to Bob; his program keeps it as a remote space
# and its answer to her "/AddSpace" clears her space-add action (type 8).
# (The program sends no space answers of its own: those come from the
# service's space pages.)
SPACE_START=$((TALK_END + 86400))
GUID=$(user_post ann Spaces "<Space><Guid/><Summary>Plan</Summary><MeetingLength>30</MeetingLength><Participants><Participant><Type>Host</Type><Email>ann@example.com</Email></Participant><Participant><Type>Attendee</Type><FullName>Bob Ray</FullName><Email>bob@example.com</Email></Participant></Participants><OriginalSpaceTimes><Timeslot><Start>$SPACE_START</Start><End>$((SPACE_START + 1800))</End></Timeslot></OriginalSpaceTimes></Space>" \
    | sed -n 's:.*<Guid>\([0-9a-f-]*\)</Guid>.*:\1:p')
[ ${#GUID} = 36 ] || fail "no space made"
remote_at_bob() { [ "$(user_sql bob "SELECT IsRemote FROM Spaces WHERE Guid='$GUID'")" = True ]; }
wait_until 300 remote_at_bob || fail "Bob's program did not keep the space as a remote one"
space_add_pending() { [ "$(user_sql ann "SELECT count(*) FROM PendingActions WHERE ActionType=8 AND Data LIKE '%$GUID%'")" != 0 ]; }
space_add_answered() { ! space_add_pending; }
wait_until 300 space_add_answered || fail "Bob's answer to the space did not reach Ann"
grep -q "Sending.*SpaceAdd\|SubType=\"SpaceAdd\"" "$ROOT/service/received.jsonl" && fail "the space went to the offline post"

# 6. With Bob's program stopped, Ann grants him her free/busy time; the
# grant goes to the offline post and reaches Bob when he starts again.
user_host_stop bob
user_stop bob
user_session ann
[ "$(code -X POST -d '<TMsg><TReq><LocalAccess>FreeBusy</LocalAccess></TReq></TMsg>' \
    "$S/ZorbelStatus/$C_BOB/StatusEntry/LocalAccess")" = 200 ] || fail "Ann could not grant access"
# posted_offline <sub-type, or any> <recipient's ZorbelID>: the program put such an offline message at the service.
posted_offline() {
    python3 - "$ROOT/service/received.jsonl" "$1" "$2" <<'PY'
import json, sys
import xml.etree.ElementTree as ET
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if 'ManageMessage.Put' not in entry.get('types', []):
        continue
    for message in ET.fromstring(entry['body']).iter('Message'):
        if sys.argv[2] in ('any', message.get('SubType')) and message.findtext('Recipient/ZorbelID') == sys.argv[3]:
            sys.exit(0)
sys.exit(1)
PY
}
# Four sends of 6 s each, and time for a loaded machine.
wait_until 900 posted_offline GrantAccess "$Z_BOB" || fail "no offline post of Ann's grant for Bob at the service"
user_start bob
user_host_start bob
user_connected bob
C_ANN=$(user_sql bob "SELECT ContactID FROM Contacts WHERE ZID='$Z_ANN'")
granted_to_bob() { status_of bob "$C_ANN" | grep -q '<RemoteAccess>FreeBusy</RemoteAccess>'; }
wait_until 300 granted_to_bob || fail "Ann's contact at Bob's: $(status_of bob "$C_ANN")"

# 7. A relay server (Rae's program: listening on 443 and open to the
# internet by the NAT test) and a third program (Cay's) that cannot listen,
# behind a NAT by the test: Cay's program leases Rae's relay, and Ann's
# access request and Cay's answer pass through it.
[ -n "${ZORBEL_JOURNEY_NETNS:-}" ] \
    || skip "steps 1 to 6 passed; step 7 needs a loopback of the test's own for port 443 (unshare -rn)"
stun_up() {
    python3 "$STUN" --scenario "$1" --nat-address 192.0.2.7 > "$ROOT/stun-$1.txt" 2>&1 &
    STUN_PIDS+=($!)
    wait_until 100 grep -q '^PORT ' "$ROOT/stun-$1.txt" || fail "the STUN responder ($1) did not start"
    STUN_PORT=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$ROOT/stun-$1.txt")
}
STUN_PIDS=()
trap 'for p in "${STUN_PIDS[@]}"; do stop_child "$p"; done; harness_end' EXIT
stun_up open
# An offset below 443 whose ports meet none of a slot's (100 + 600 n).
USER_PORT_OFFSET=40 user_new rae
user_start rae "ZORBEL_P2P_LISTEN_PORT=$((443 - 40))" "ZORBEL_STUN_SERVERS=127.0.0.1:$STUN_PORT"
user_host_start rae
user_register rae rae@example.com 'pw 3' Rae Fox
user_connected rae
relaying() { grep -q "Open connection to the internet, becoming relay server" "$ROOT/rae/out.txt"; }
wait_until 600 relaying || fail "Rae's program did not become a relay server"
stun_up port-dependent-filter
user_new cay
# An address the program cannot listen on: nobody reaches it but through a relay.
user_start cay ZORBEL_P2P_LISTEN_HOST=192.0.2.9 "ZORBEL_STUN_SERVERS=127.0.0.1:$STUN_PORT"
user_host_start cay
user_register cay cay@example.com 'pw 4' Cay Dunn
user_connected cay
leased() { grep -q "Received new or updated lease" "$ROOT/cay/out.txt"; }
wait_until 900 leased || fail "Cay's program got no lease"
Z_CAY=$(service_id_of cay@example.com)
user_add_contact ann cay@example.com Cay Dunn
C_CAY=$CONTACT
cay_found() { status_of ann "$C_CAY" | grep -q "<ZorbelID>$Z_CAY</ZorbelID>.*<OnZorbel>True</OnZorbel>"; }
wait_until 300 cay_found || fail "Cay's contact at Ann's: $(status_of ann "$C_CAY")"
user_ask_access ann "$C_CAY" please
incoming_at_cay() {
    C_ANN_CAY=$(user_sql cay "SELECT ContactID FROM IncomingRequests WHERE coalesce(deleted,0)=0")
    [ -n "$C_ANN_CAY" ]
}
wait_until 600 incoming_at_cay || fail "Cay's program got no request of Ann"
user_grant cay "$C_ANN_CAY"
granted_by_cay() { status_of ann "$C_CAY" | grep -q '<RemoteAccess>FreeBusy</RemoteAccess>'; }
wait_until 600 granted_by_cay || fail "Cay's answer did not reach Ann: $(status_of ann "$C_CAY")"
# The lease went to Cay's peer, and messages for it passed Rae's relay.
P_CAY=$(python3 - "$ROOT/service/received.jsonl" "$Z_CAY" <<'PY'
import json, sys
import xml.etree.ElementTree as ET
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry.get('types') == ['P2PStoreAds'] and not entry.get('refused'):
        for ad in ET.fromstring(entry['body']).iter('Ad'):
            if [u.text for u in ad.iter('UserId')] == [sys.argv[2]]:
                print(ad.findtext('PeerId'))
                sys.exit(0)
PY
)
[ -n "$P_CAY" ] || fail "no advertisement of Cay's peer at the service"
grep -q "Issued lease to PID: $P_CAY" "$ROOT/rae/out.txt" || fail "Rae's relay issued no lease to Cay's peer $P_CAY"
grep -q "Received message for another peer UID: $Z_CAY PID: $P_CAY" "$ROOT/rae/out.txt" \
    && grep -q "Sending the message through the relay" "$ROOT/rae/out.txt" || fail "nothing for Cay passed Rae's relay"
posted_offline any "$Z_CAY" && fail "Ann's request went to the offline post, not through the relay"
posted_offline any "$Z_ANN" && fail "Cay's answer went to the offline post, not through the relay"
echo PASS
