#!/bin/bash
# Two programs share free/busy time over the peer network, the stand-in
# service between them. Ann and Bob are new users: each registers through
# the browser interface and the add-in loads the calendar and contacts of a
# mailbox (Ann's holds Bob as a contact, Bob's holds Ann, and his calendar a
# busy appointment "Secret talk" and a tentative one "Maybe lunch" tomorrow). Ann's program (A)
# asks Bob's (B) for his free/busy time through the browser interface; B
# stores the request and answers it; A then holds Bob's busy events without
# their summaries, serves them as VFREEBUSY text on its free/busy server and
# queues the contact's free/busy address for the mail client, whose add-in
# writes it into Bob's contact in Ann's mailbox. Bob withdrawing access
# empties the text and the queued address. With A stopped, B's answer ends as
# an offline message at the service after its four sends, and A restarted
# reaches the same end state.
#   zorbel_freebusy_peers_test.sh <zorbel> <stand-in service> <libical reader>
#       <mailclient> <Wexmar library> <mailbox fixture>
set -u
ZORBEL=$1
STANDIN=$2
ICAL=$3
MAILCLIENT=$4
LIBRARY=$5
FIXTURE=$6
. "$(dirname "$0")/programharness.sh"
. "$(dirname "$0")/userharness.sh"
harness_begin fbpeers
# The answer's four sends of 60 s each take 24 s.
export ZORBEL_TIME_SCALE=0.1
standin_up "$STANDIN"
users_begin "$ZORBEL" "$MAILCLIENT" "$LIBRARY" "$FIXTURE"

# Bob's appointments E1 busy and E2 tentative, tomorrow.
DAY=$(( $(date +%s) / 86400 * 86400 + 86400 ))
E1_START=$(( DAY + 36000 ))
E1_END=$(( E1_START + 3600 ))
E2_START=$(( E1_END + 3600 ))
E2_END=$(( E2_START + 1800 ))
user_new ann contact=Bob,Ray,bob@example.com
user_new bob contact=Ann,Lee,ann@example.com "appointment=$E1_START,$E1_END,2,Secret talk" \
    "appointment=$E2_START,$E2_END,1,Maybe lunch"
SRC_B=$(sed -n 's/^contact //p' "$ROOT/ann/fixture.txt")
[ -n "$SRC_B" ] || fail "no mailbox entry of Bob"
ann_and_bob_connected

sql() { user_sql "$@"; }
is() { [ "$(sql "$1" "$2")" = "$3" ]; }
# Bob's contact at Ann's is the one her add-in loaded from her mailbox; the
# service's user query makes him a network user.
c_b() { C_B=$(sql ann "SELECT ContactID FROM Contacts WHERE lower(SrcID)=lower('$SRC_B') AND coalesce(deleted,0)=0"); [ -n "$C_B" ]; }
wait_until 300 c_b || fail "Ann's add-in did not load Bob's contact"
discovered() { is ann "SELECT ZID FROM Contacts WHERE ContactID='$C_B'" "$Z_BOB"; }
wait_until 300 discovered || fail "Bob did not become a network user at Ann's"
# The mail client with the add-in stays down for Ann until her address is queued.
user_host_stop ann

# Both programs' own advertisements at the service: each can find the other.
advertised() { grep '"P2PStoreAds"' "$ROOT/service/received.jsonl" 2>/dev/null | grep -q "<UserId>$1</UserId>"; }
wait_until 300 advertised "$Z_ANN" || fail "A's advertisement did not reach the service"
wait_until 300 advertised "$Z_BOB" || fail "B's advertisement did not reach the service"

REQUEST="<Request><ContactID>$C_B</ContactID><RequestBody><AccessLevel>FreeBusy</AccessLevel><Message>please</Message><Timestamp/></RequestBody></Request>"
FB_URL=http://127.0.0.1:$(( 9150 + U_OFFSET[ann] ))/Zorbel/FreeBusy/$C_B/FB.txt

# A asks B; B holds the request (C_A: Ann's contact at Bob's) and its History entry (type 3).
ask() {
    user_post ann OutgoingRequests "$REQUEST" > /dev/null
    is ann "SELECT count(*) FROM OutgoingRequests WHERE ContactID='$C_B' AND coalesce(deleted,0)=0" 1 \
        || fail "A stored no outgoing request"
    incoming_at_b() {
        C_A=$(sql bob "SELECT ContactID FROM IncomingRequests WHERE ZorbelID='$Z_ANN' AND coalesce(deleted,0)=0")
        [ -n "$C_A" ] && [ "$(echo "$C_A" | wc -l)" = 1 ]
    }
    wait_until 300 incoming_at_b || fail "B has no incoming request of Ann: $(sql bob "SELECT * FROM IncomingRequests")"
}
# History type 3, stored by its name.
RECEIVED_HISTORY="SELECT count(*) FROM History WHERE Type='AccessRequestReceived' AND coalesce(deleted,0)=0"

# B grants free/busy access.
answer() {
    user_post bob "IncomingRequests/$C_A/Request/AccessResponse" \
        '<AccessResponse><AccessLevel>FreeBusy</AccessLevel><Message>ok</Message><Timestamp/></AccessResponse>' > /dev/null
}

# The free/busy address A queued for the mail client's contact of Bob.
queued_url() { sql ann "SELECT Data FROM PendingActions WHERE ActionType=12 AND lower(ItemId)=lower('$SRC_B')"; }
queued() { [ "$(sql ann "SELECT count(*) FROM PendingActions WHERE ActionType=12 AND lower(ItemId)=lower('$SRC_B')")" = 1 ] \
    && [ "$(queued_url)" = "$1" ]; }
# The free/busy address of Bob's contact in Ann's mailbox file.
mailbox_url() { mailbox_fb_url "$ROOT/ann/mailbox.xml" "$SRC_B"; }
in_mailbox() { [ "$(mailbox_url)" = "$1" ]; }

# Bob's busy events as his program holds them: "<id> <start> <end>".
BOB_BUSY="SELECT EventID||' '||DtStart||' '||DtEnd FROM FreeBusyTbl WHERE ContactID='LOCAL' AND BusyStatus='B'
          AND coalesce(deleted,0)=0 ORDER BY 1"
sql bob "$BOB_BUSY" | grep -q " $E1_START $E1_END\$" || fail "B does not hold the busy appointment: $(sql bob "$BOB_BUSY")"
sql bob "$BOB_BUSY" | grep -q " $E2_START " && fail "B holds the tentative appointment as busy"
# A's copy of them: each under Bob's id with his ContactID after it, no summary.
a_copy() {
    sql ann "SELECT EventID||' '||DtStart||' '||DtEnd FROM FreeBusyTbl WHERE ContactID='$C_B'
             AND coalesce(deleted,0)=0 ORDER BY 1"
}
copied() { [ "$(a_copy)" = "$(sql bob "$BOB_BUSY" | sed "s/^\([^ ]*\) /\1$C_B /")" ]; }
# The periods of the copy, as libical reads them.
copy_periods() { a_copy | awk '{ print "FREEBUSY", $2, $3 }' | sort -u; }

# A's end state with access: the request answered, Bob's busy events in A's
# table under their ids and Bob's ContactID, without summaries, his address queued.
granted_at_a() {
    wait_until 300 is ann "SELECT count(*) FROM OutgoingRequests WHERE coalesce(deleted,0)=0" 0 \
        || fail "A's outgoing request is still there"
    wait_until 300 is ann "SELECT RemoteAccess FROM Contacts WHERE ContactID='$C_B'" 1 || fail "A's RemoteAccess is not 1"
    wait_until 300 copied || fail "A's copy of Bob's events: $(a_copy); B's: $(sql bob "$BOB_BUSY")"
    sql ann "SELECT Summary FROM FreeBusyTbl WHERE ContactID='$C_B'" | grep -q 'Secret\|Maybe' && fail "a summary reached A"
    wait_until 300 queued "$FB_URL" || fail "A queued '$(queued_url)', not $FB_URL"
    # The address as the mail client reads it: Bob's busy periods, E1's among them.
    curl -s -m "$CURL_MAX" -o "$ROOT/fb.txt" "$FB_URL" || fail "no answer at $FB_URL"
    grep -q 'Secret\|Maybe' "$ROOT/fb.txt" && fail "the free/busy text holds a summary"
    PERIODS=$("$ICAL" "$ROOT/fb.txt") || fail "libical cannot read the free/busy text: $(cat "$ROOT/fb.txt")"
    [ "$(echo "$PERIODS" | grep '^FREEBUSY' | sort -u)" = "$(copy_periods)" ] \
        || fail "periods read: $PERIODS; copy: $(copy_periods); text: $(cat "$ROOT/fb.txt")"
    echo "$PERIODS" | grep -qx "FREEBUSY $E1_START $E1_END" || fail "E1 is not among the periods: $PERIODS"
}

# Live: asked, stored, answered.
ask
wait_until 100 is bob "$RECEIVED_HISTORY" 1 || fail "B's History holds $(sql bob "$RECEIVED_HISTORY") entries of a received request"
answer
granted_at_a

# The mail client with the add-in starts again for Ann: the queued address
# lands in Bob's contact and leaves the queue.
user_host_start ann
wait_until 300 in_mailbox "$FB_URL" || fail "Bob's contact in the mailbox holds '$(mailbox_url)', not $FB_URL"
wait_until 100 is ann "SELECT count(*) FROM PendingActions WHERE ActionType=12" 0 || fail "the address is still queued"
user_host_stop ann

# Bob withdraws access: the text has no busy period left, the address is emptied.
user_session bob
[ "$(code -X POST -d '<TMsg><TReq><LocalAccess>None</LocalAccess></TReq></TMsg>' \
    "$S/ZorbelStatus/$C_A/StatusEntry/LocalAccess")" = 200 ] || fail "B could not withdraw access"
wait_until 300 is ann "SELECT RemoteAccess FROM Contacts WHERE ContactID='$C_B'" 0 || fail "A's RemoteAccess is not 0"
wait_until 300 queued "" || fail "A queued '$(queued_url)', not an empty address"
curl -s -m "$CURL_MAX" -o "$ROOT/fb.txt" "$FB_URL" || fail "no answer at $FB_URL"
grep -q '^FREEBUSY' "$ROOT/fb.txt" && fail "busy periods without access: $(cat "$ROOT/fb.txt")"
[ "$(sed -n 's/^DTSTART://p' "$ROOT/fb.txt")" = "$(sed -n 's/^DTEND://p' "$ROOT/fb.txt")" ] \
    || fail "the header-only text spans time: $(cat "$ROOT/fb.txt")"
PERIODS=$("$ICAL" "$ROOT/fb.txt") || fail "libical cannot read the header-only text"
[ "$PERIODS" = "COMPONENTS 1" ] || fail "periods read without access: $PERIODS"

# Offline: A asks again and stops before B answers; the answer goes to the
# service after its four sends, and A fetches it when it is back.
ask
user_stop ann
answer
offline_answer() {
    python3 - "$ROOT/service/received.jsonl" "$Z_ANN" <<'EOF'
import json, sys
import xml.etree.ElementTree as ET
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if 'ManageMessage.Put' not in entry.get('types', []):
        continue
    for message in ET.fromstring(entry['body']).iter('Message'):
        if message.get('SubType') == 'SendResponse' and message.get('EC') == 'ZLIB.BASE64' \
                and message.findtext('Recipient/ZorbelID') == sys.argv[2]:
            sys.exit(0)
sys.exit(1)
EOF
}
# Four sends of 6 s each, and time for a loaded machine.
wait_until 900 offline_answer || fail "no ManageMessage.Put of the answer (SendResponse, ZLIB.BASE64) at the service"
# A's deletions of fetched offline messages at the service.
taken() { grep '"ManageMessage.Delete"' "$ROOT/service/received.jsonl" | grep -c "Username=\\\\\"$Z_ANN\\\\\""; }
TAKEN=$(taken)
taken_since() { [ "$(taken)" -gt "$TAKEN" ]; }
user_start ann
user_connected ann
wait_until 300 taken_since || fail "A did not fetch the offline answer"
granted_at_a
echo PASS
