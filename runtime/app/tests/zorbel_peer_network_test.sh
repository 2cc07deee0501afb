#!/bin/bash
# The program's peer network against the stand-in: an account whose
# registration is due renews it with the program's peer id, gets a
# certificate of that peer and reaches the connected state (18) with the peer
# library listening where the settings say; "/ValidateConnected" answers 200. With the network forced off
# it leaves 18 and the library hands its shutdown over as it stops. A certificate
# of another peer keeps the network off. A new registration goes to the
# service with the peer id instead of stopping for want of one (state 2).
set -u
ZORBEL=$1
SEED=$2
. "$(dirname "$0")/programharness.sh"
harness_begin peernet
export ZORBEL_TIME_SCALE=0.05
export ZORBEL_TEST_ROUTES=1
use_forced_connection
start_standin "$3"
"$SEED" "$ROOT/data" "$EMAIL" "$PASSWORD" z1 renew || fail "seeding the account"

# The listening port is a free one: the setting plus the port offset.
pick_port_offset
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
P2P_PORT=$(free_port)
export ZORBEL_P2P_LISTEN_HOST=127.0.0.1
export ZORBEL_P2P_LISTEN_PORT=$(( P2P_PORT - ZORBEL_PORT_OFFSET ))
export ZORBEL_PEER_CERTIFICATE_KEY=$ROOT/pki/dsa.pub

run_program() {
    (cd "$ROOT" && exec "$ZORBEL" --headless --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 &
    PID=$!
    wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "no browser interface address printed"
}
validate() { code -X POST "$BASE/ValidateConnected"; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$P2P_PORT") 2>/dev/null; }

run_program
wait_until 300 shell_saw CONNECTED || fail "not connected"
grep '"Register.Renew"' "$ROOT/service/received.jsonl" | grep -Eq 'PeerID>[0-9a-f]{32}<' \
    || fail "the renewal did not name the peer id"
wait_until 300 listening || fail "the peer library does not listen on 127.0.0.1:$P2P_PORT"
wait_until 100 test "$(validate)" = 200 || fail "/ValidateConnected: $(validate)"
# The own advertisement reaches the service with the listening address.
stored_own_ad() {
    python3 - "$ROOT/service/received.jsonl" "$P2P_PORT" <<'EOF'
import json, sys
import xml.etree.ElementTree as ET
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry.get('types') != ['P2PStoreAds']:
        continue
    try:
        nics = list(ET.fromstring(entry['body']).iter('NIC'))
    except ET.ParseError:
        continue
    for nic in nics:
        host = nic.findtext('Host') or ''
        if host.split('\\')[-1] == '127.0.0.1' and nic.findtext('Port') == sys.argv[2]:
            sys.exit(0)
sys.exit(1)
EOF
}
wait_until 300 stored_own_ad || fail "no P2PStoreAds with a NIC on 127.0.0.1:$P2P_PORT at the service"

# The network forced off: the state is left and the library says goodbye.
[ "$(code -X POST -d '<TMsg><TReq><Up>False</Up></TReq></TMsg>' "$BASE/SimNwConn")" = 200 ] || fail "/SimNwConn"
# The library hands its goodbye to the web client as it stops; the client was
# restarted before, so the goodbye reaches the service, signed by the account.
handed_over_goodbye() {
    # The fourth field of a log line is its thread.
    awk '/Starting StopAllServices/ && !t { t = $4; next }
         t && $4 == t && /P2PHttpTransportBridge .*Sending HTTP request/ { ok = 1 }
         t && $4 == t && /Finished StopAllServices/ { done = 1; exit }
         END { exit !(ok && done) }' "$ROOT/out.txt"
}
wait_until 300 handed_over_goodbye || fail "the peer library did not stop or did not hand its P2PShutdown over"
goodbye_at_service() {
    grep '"P2PShutdown"' "$ROOT/service/received.jsonl" 2>/dev/null | grep '"digest": "ok"' \
        | grep -Eq '<unused>[0-9a-f]{32}</unused>'
}
wait_until 300 goodbye_at_service || fail "no signed P2PShutdown naming the peer in \"unused\" reached the service"
[ "$(validate)" != 200 ] || fail "still connected after the network went"
exit_program

# A certificate for another peer: connected to the service, not to peers.
printf '{"certificate_peer_id": "%s"}' "$(printf 'e%.0s' $(seq 32))" > "$ROOT/service/control.json"
"$SEED" "$ROOT/data2" "$EMAIL" "$PASSWORD" z1 renew || fail "seeding the second account"
mv "$ROOT/out.txt" "$ROOT/out-first.txt"
(cd "$ROOT" && exec "$ZORBEL" --headless --data "$ROOT/data2") > "$ROOT/out.txt" 2>&1 &
PID=$!
wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "second program did not start"
wait_until 300 shell_saw CONNECTED || fail "second program not connected"
wait_until 100 grep -q "Unable to set peer certificate, possibly the clock on the host machine is wrong" "$ROOT/out.txt" \
    || fail "no certificate error"
[ "$(validate)" != 200 ] || fail "connected with another peer's certificate"
exit_program

# A new registration: the program has a peer id to register with.
mv "$ROOT/out.txt" "$ROOT/out-second.txt"
(cd "$ROOT" && exec "$ZORBEL" --headless --data "$ROOT/data3") > "$ROOT/out.txt" 2>&1 &
PID=$!
wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "third program did not start"
REGISTRATION='<TMsg><TReq><Registration><Account><Pwd>pw 3</Pwd><Email><Pri>new@example.com</Pri></Email><FirstName>New</FirstName><LastName>User</LastName></Account><Profile/></Registration></TReq></TMsg>'
curl -s -m "$CURL_MAX" -X POST -d "$REGISTRATION" "$BASE/Register" > /dev/null
registered() { grep '"Register"' "$ROOT/service/received.jsonl" 2>/dev/null | grep -Eq 'PeerID>[0-9a-f]{32}<'; }
wait_until 300 registered || fail "no registration with the peer id reached the service"
grep -q "Changing state to FIREWALL_ERROR" "$ROOT/out.txt" && fail "the registration stopped in state 2"
exit_program
echo PASS
