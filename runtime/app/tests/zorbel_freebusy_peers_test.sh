#!/bin/bash
# Two programs share free/busy time over the peer network, the stand-in
# service between them: Ann's program (A) asks Bob's (B) for his free/busy
# time through the browser interface; B stores the request and answers it;
# A then holds Bob's busy event without its summary, serves it as VFREEBUSY
# text on its free/busy server and queues the contact's free/busy address for
# the mail client, whose add-in writes it into Bob's contact in Ann's mailbox.
# Bob withdrawing access empties the text and the queued address. With A stopped, B's
# answer ends as an offline message at the service after its four sends, and
# A restarted reaches the same end state.
#   zorbel_freebusy_peers_test.sh <zorbel> <seed> <stand-in service> <libical reader>
#       <store login> <mailclient> <Wexmar library> <mailbox fixture>
set -u
ZORBEL=$1
SEED=$2
STANDIN=$3
ICAL=$4
STORE_LOGIN=$5
MAILCLIENT=$6
LIBRARY=$7
FIXTURE=$8
. "$(dirname "$0")/programharness.sh"
harness_begin fbpeers
# The answer's four sends of 60 s each take 24 s.
export ZORBEL_TIME_SCALE=0.1
use_forced_connection
start_standin "$STANDIN"
cat > "$ROOT/service/accounts.json" <<'EOF'
[{"zorbel_id": "z1", "email": "ann@example.com", "pwd": "pw 1", "first": "Ann", "last": "Lee"},
 {"zorbel_id": "z2", "email": "bob@example.com", "pwd": "pw 2", "first": "Bob", "last": "Ray"}]
EOF
export ZORBEL_PEER_CERTIFICATE_KEY=$ROOT/pki/dsa.pub
export ZORBEL_P2P_LISTEN_HOST=127.0.0.1
# Both listen on the loopback, which peers otherwise never take from an ad.
export ZORBEL_P2P_ALLOW_LOCAL_PEERS=1

PID_A=
PID_B=
harness_end() {
    stop_child "$HOST"
    stop_child "$PID_A"
    stop_child "$PID_B"
    stop_child "$SPID"
    [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}
fail() {
    echo "FAIL: $*"
    for peer in a b; do echo "--- $peer"; tail -40 "$ROOT/$peer/out.txt" 2>/dev/null; done
    [ -f "$ROOT/host.txt" ] && { echo "--- mail client"; tail -20 "$ROOT/host.txt"; }
    exit 1
}

# Bob's events: E1 busy (summary "X") and E2 tentative, tomorrow.
DAY=$(( $(date +%s) / 86400 * 86400 + 86400 ))
E1_START=$(( DAY + 36000 ))
E1_END=$(( E1_START + 3600 ))
E2_START=$(( E1_END + 3600 ))
E2_END=$(( E2_START + 1800 ))
mkdir -p "$ROOT/a" "$ROOT/b"
# Ann's mailbox holds Bob as a contact; Ann's program knows him by that
# contact's entry id, as the add-in's upload would have stored him.
MAILBOX=$ROOT/a/mailbox.xml
SRC_B=$("$FIXTURE" "$MAILBOX" contact=Bob,Ray,bob@example.com | sed -n 's/^contact //p')
[ -n "$SRC_B" ] || fail "no mailbox entry of Bob"
# Registrations due for renewal: each program gets a certificate of its own
# peer. Each program keeps its own settings store, which also holds the key of
# the stored password: each account is seeded with the store of its program.
C_B=$(ZORBEL_CONFIG_ROOT=$ROOT/a/config "$SEED" "$ROOT/a/data" ann@example.com 'pw 1' z1 renew contact=bob@example.com,$SRC_B 2>/dev/null) \
    || fail "seeding Ann"
C_A=$(ZORBEL_CONFIG_ROOT=$ROOT/b/config "$SEED" "$ROOT/b/data" bob@example.com 'pw 2' z2 renew contact=ann@example.com,src-ann \
    "event=E1,$E1_START,$E1_END,B,X" "event=E2,$E2_START,$E2_END,T,Y" 2>/dev/null) || fail "seeding Bob"
[ -n "$C_B" ] && [ -n "$C_A" ] || fail "no contact ids from the seeding: '$C_B' '$C_A'"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Each offset holds a slot of its own: the two programs' ports never meet.
pick_port_offset
OFFSET_A=$ZORBEL_PORT_OFFSET
pick_port_offset
OFFSET_B=$ZORBEL_PORT_OFFSET
P2P_A=$(free_port)
P2P_B=$(free_port)

# start_peer <a|b>: the peer's program on its own folders, offset and listening port.
start_peer() {
    local offset port
    if [ "$1" = a ]; then offset=$OFFSET_A port=$P2P_A; else offset=$OFFSET_B port=$P2P_B; fi
    [ -f "$ROOT/$1/out.txt" ] && mv "$ROOT/$1/out.txt" "$ROOT/$1/out-$(date +%s%N).txt"
    (
        export ZORBEL_PORT_OFFSET=$offset
        export ZORBEL_P2P_LISTEN_PORT=$(( port - offset ))
        export ZORBEL_CONFIG_ROOT=$ROOT/$1/config
        export XDG_RUNTIME_DIR=$ROOT/$1/run
        cd "$ROOT/$1" && exec "$ZORBEL" --headless --data "$ROOT/$1/data"
    ) > "$ROOT/$1/out.txt" 2>&1 &
    if [ "$1" = a ]; then PID_A=$!; else PID_B=$!; fi
    BASE=http://127.0.0.1:$(( 9050 + offset ))
    wait_until 100 grep -q "browser interface: $BASE" "$ROOT/$1/out.txt" || fail "$1: no browser interface"
    wait_until 300 grep -q "<TReq Type=\"StateChangeNotif\" Method=\"POST\"><StateChange><State>CONNECTED</State>" \
        "$ROOT/$1/out.txt" || fail "$1: not connected"
    wait_until 300 listening "$port" || fail "$1: the peer library does not listen on $port"
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# session <a|b>: S is the peer's session address, BASE its browser interface.
session() {
    if [ "$1" = a ]; then BASE=http://127.0.0.1:$(( 9050 + OFFSET_A )); login Login ann@example.com 'pw 1'
    else BASE=http://127.0.0.1:$(( 9050 + OFFSET_B )); login Login bob@example.com 'pw 2'; fi
}

# Both programs' own advertisements at the service: each can find the other.
advertised() { grep '"P2PStoreAds"' "$ROOT/service/received.jsonl" 2>/dev/null | grep -q "<UserId>$1</UserId>"; }

sql() { sqlite3 -readonly -cmd '.timeout 5000' "$ROOT/$1/data/Zorbel/tdata/User0001.db" "$2" 2>/dev/null; }
is() { [ "$(sql "$1" "$2")" = "$3" ]; }

REQUEST="<Request><ContactID>$C_B</ContactID><RequestBody><AccessLevel>FreeBusy</AccessLevel><Message>please</Message><Timestamp/></RequestBody></Request>"
FB_URL=http://127.0.0.1:$(( 9150 + OFFSET_A ))/Zorbel/FreeBusy/$C_B/FB.txt

# A asks B; B holds the request and its History entry (type 3).
ask() {
    session a
    post OutgoingRequests "$REQUEST" > /dev/null
    is a "SELECT count(*) FROM OutgoingRequests WHERE ContactID='$C_B' AND coalesce(deleted,0)=0" 1 \
        || fail "A stored no outgoing request"
    wait_until 300 is b "SELECT count(*) FROM IncomingRequests WHERE ContactID='$C_A' AND coalesce(deleted,0)=0" 1 \
        || fail "B has no incoming request of Ann"
}
# History type 3, stored by its name.
RECEIVED_HISTORY="SELECT count(*) FROM History WHERE Type='AccessRequestReceived' AND coalesce(deleted,0)=0"

# B grants free/busy access.
answer() {
    session b
    post "IncomingRequests/$C_A/Request/AccessResponse" \
        '<AccessResponse><AccessLevel>FreeBusy</AccessLevel><Message>ok</Message><Timestamp/></AccessResponse>' > /dev/null
}

# The free/busy address A queued for the mail client's contact of Bob.
queued_url() { sql a "SELECT Data FROM PendingActions WHERE ActionType=12 AND ItemId='$SRC_B'"; }
queued() { [ "$(sql a "SELECT count(*) FROM PendingActions WHERE ActionType=12 AND ItemId='$SRC_B'")" = 1 ] \
    && [ "$(queued_url)" = "$1" ]; }
# The free/busy address of Bob's contact in Ann's mailbox file.
mailbox_url() { mailbox_fb_url "$MAILBOX" "$SRC_B"; }
in_mailbox() { [ "$(mailbox_url)" = "$1" ]; }

# A's end state with access: the request answered, Bob's busy event in A's
# table under its id and Bob's ContactID, with no summary, his address queued.
granted_at_a() {
    wait_until 300 is a "SELECT count(*) FROM OutgoingRequests WHERE coalesce(deleted,0)=0" 0 \
        || fail "A's outgoing request is still there"
    wait_until 300 is a "SELECT RemoteAccess FROM Contacts WHERE ContactID='$C_B'" 1 || fail "A's RemoteAccess is not 1"
    wait_until 300 is a "SELECT EventID||'|'||DtStart||'|'||DtEnd||'|'||coalesce(Summary,'') FROM FreeBusyTbl
                         WHERE ContactID='$C_B' AND coalesce(deleted,0)=0" "E1$C_B|$E1_START|$E1_END|" \
        || fail "A's copy of Bob's events: $(sql a "SELECT * FROM FreeBusyTbl WHERE ContactID='$C_B'")"
    sql a "SELECT Summary FROM FreeBusyTbl" | grep -q X && fail "a summary reached A"
    wait_until 300 queued "$FB_URL" || fail "A queued '$(queued_url)', not $FB_URL"
    # The address as the mail client reads it: one busy period, E1's.
    curl -s -m "$CURL_MAX" -o "$ROOT/fb.txt" "$FB_URL" || fail "no answer at $FB_URL"
    grep -q X "$ROOT/fb.txt" && fail "the free/busy text holds the summary"
    PERIODS=$("$ICAL" "$ROOT/fb.txt") || fail "libical cannot read the free/busy text: $(cat "$ROOT/fb.txt")"
    [ "$PERIODS" = "$(printf 'FREEBUSY %s %s\nCOMPONENTS 1' "$E1_START" "$E1_END")" ] \
        || fail "periods read: $PERIODS; text: $(cat "$ROOT/fb.txt")"
}

start_peer b
start_peer a
wait_until 300 advertised z1 || fail "A's advertisement did not reach the service"
wait_until 300 advertised z2 || fail "B's advertisement did not reach the service"

# Live: asked, stored, answered.
ask
wait_until 100 is b "$RECEIVED_HISTORY" 1 || fail "B's History holds $(sql b "$RECEIVED_HISTORY") entries of a received request"
answer
granted_at_a

# The mail client with the add-in starts for Ann (her program's ports,
# settings and login): the queued address lands in Bob's contact and leaves the queue.
ANN_HOST=(ZORBEL_PORT_OFFSET="$OFFSET_A" ZORBEL_CONFIG_ROOT="$ROOT/a/config" XDG_RUNTIME_DIR="$ROOT/a/run"
          ZORBEL_APPDATA_ROOT="$ROOT/a/appdata")
env "${ANN_HOST[@]}" "$MAILCLIENT" register "$LIBRARY" > "$ROOT/register.txt" 2>&1 \
    || fail "registering: $(cat "$ROOT/register.txt")"
env "${ANN_HOST[@]}" "$STORE_LOGIN" ann@example.com 'pw 1' || fail "storing Ann's login"
start_host host "${ANN_HOST[@]}"
wait_until 300 in_mailbox "$FB_URL" || fail "Bob's contact in the mailbox holds '$(mailbox_url)', not $FB_URL"
wait_until 100 is a "SELECT count(*) FROM PendingActions WHERE ActionType=12" 0 || fail "the address is still queued"
stop_host host

# Bob withdraws access: the text has no busy period left, the address is emptied.
session b
[ "$(code -X POST -d '<TMsg><TReq><LocalAccess>None</LocalAccess></TReq></TMsg>' \
    "$S/ZorbelStatus/$C_A/StatusEntry/LocalAccess")" = 200 ] || fail "B could not withdraw access"
wait_until 300 is a "SELECT RemoteAccess FROM Contacts WHERE ContactID='$C_B'" 0 || fail "A's RemoteAccess is not 0"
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
session a
PID=$PID_A
exit_program
PID_A=
answer
offline_answer() {
    python3 - "$ROOT/service/received.jsonl" <<'EOF'
import json, sys
import xml.etree.ElementTree as ET
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if 'ManageMessage.Put' not in entry.get('types', []):
        continue
    for message in ET.fromstring(entry['body']).iter('Message'):
        if message.get('SubType') == 'SendResponse' and message.get('EC') == 'ZLIB.BASE64' \
                and message.findtext('Recipient/ZorbelID') == 'z1':
            sys.exit(0)
sys.exit(1)
EOF
}
# Four sends of 6 s each, and time for a loaded machine.
wait_until 900 offline_answer || fail "no ManageMessage.Put of the answer (SendResponse, ZLIB.BASE64) at the service"
# A's deletions of fetched offline messages at the service.
taken() { grep '"ManageMessage.Delete"' "$ROOT/service/received.jsonl" | grep -c 'Username=\\"z1\\"'; }
TAKEN=$(taken)
taken_since() { [ "$(taken)" -gt "$TAKEN" ]; }
start_peer a
wait_until 300 taken_since || fail "A did not fetch the offline answer"
granted_at_a
echo PASS
