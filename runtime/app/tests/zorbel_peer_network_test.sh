#!/bin/bash
# The program's peer network against the stand-in: a new user's account,
# registered through the program and its calendar loaded from a mailbox,
# whose registration falls due renews it with the program's peer id, gets a
# certificate of that peer and reaches the connected state (18) with the peer
# library listening where the settings say; "/ValidateConnected" answers 200. With the network forced off
# it leaves 18 and the library hands its shutdown over as it stops. A certificate
# of another peer keeps the network off. A new registration goes to the
# service with the peer id instead of stopping for want of one (state 2).
#   zorbel_peer_network_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
harness_begin peernet
export ZORBEL_TIME_SCALE=0.05
export ZORBEL_TEST_ROUTES=1
standin_up "$2"
mailbox_ready "$3" "$4" "$5"
# The registration the service gives lasts an hour: the program renews it.
service_control '{"registration_lifetime": 3600}'

# The listening port is a free one: the setting plus the port offset.
pick_port_offset
free_port() { python3 "$(dirname "${BASH_SOURCE[0]}")/../../../tests/support/free_port.py"; }
P2P_PORT=$(free_port)
export ZORBEL_P2P_LISTEN_HOST=127.0.0.1
export ZORBEL_P2P_LISTEN_PORT=$(( P2P_PORT - ZORBEL_PORT_OFFSET ))
export ZORBEL_PEER_CERTIFICATE_KEY=$ROOT/pki/dsa.pub

run_program() {
    (cd "$ROOT" && exec "$ZORBEL" --headless --data "$ROOT/$1") > "$ROOT/out.txt" 2>&1 &
    PID=$!
    wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "no browser interface address printed"
}
validate() { code -X POST "$BASE/ValidateConnected"; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$P2P_PORT") 2>/dev/null; }
renewed() { grep '"Register.Renew"' "$ROOT/service/received.jsonl" 2>/dev/null | grep -Eq 'PeerID>[0-9a-f]{32}<'; }

run_program data
mail_client_up
register_account
wait_until 300 service_received Register || fail "the registration did not reach the service"
# Renewals last as long as ever.
service_control '{}'
calendar_connected
wait_until 300 renewed || fail "the renewal did not name the peer id"
# Connected again after the renewal, with the network of the new certificate.
connected_again() { [ "$(grep -c '<StateChange><State>CONNECTED</State>' "$ROOT/out.txt")" -ge 2 ]; }
wait_until 300 connected_again || fail "not connected after the renewal"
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

# The network forced off: the state is left and the library says goodbye
# (the renewal's stop said one before).
goodbyes() {
    grep '"P2PShutdown"' "$ROOT/service/received.jsonl" 2>/dev/null | grep '"digest": "ok"' \
        | grep -Ec '<unused>[0-9a-f]{32}</unused>'
}
GOODBYES=$(goodbyes)
LINES=$(wc -l < "$ROOT/out.txt")
[ "$(code -X POST -d '<TMsg><TReq><Up>False</Up></TReq></TMsg>' "$BASE/SimNwConn")" = 200 ] || fail "/SimNwConn"
# The library hands its goodbye to the web client as it stops; the client was
# restarted before, so the goodbye reaches the service, signed by the account.
handed_over_goodbye() {
    # The fourth field of a log line is its thread.
    tail -n +$((LINES + 1)) "$ROOT/out.txt" |
        awk '/Starting StopAllServices/ && !t { t = $4; next }
             t && $4 == t && /P2PHttpTransportBridge .*Sending HTTP request/ { ok = 1 }
             t && $4 == t && /Finished StopAllServices/ { done = 1; exit }
             END { exit !(ok && done) }'
}
wait_until 300 handed_over_goodbye || fail "the peer library did not stop or did not hand its P2PShutdown over"
goodbye_at_service() { [ "$(goodbyes)" -gt "$GOODBYES" ]; }
wait_until 300 goodbye_at_service || fail "no signed P2PShutdown naming the peer in \"unused\" reached the service"
[ "$(validate)" != 200 ] || fail "still connected after the network went"
exit_program

stop_host host1

# A certificate for another peer: connected to the service, not to peers.
# Cay registers on a program of her own, her calendar from a mailbox of her own.
service_control "$(printf '{"certificate_peer_id": "%s"}' "$(printf 'e%.0s' $(seq 32))")"
mv "$ROOT/out.txt" "$ROOT/out-first.txt"
EMAIL=cay@example.com
PASSWORD='pw 4'
MAILBOX=$ROOT/mailbox-cay.xml
mailbox_ready "$3" "$4" "$5"
run_program data2
calendar_loaded host2
wait_until 100 grep -q "Unable to set peer certificate, possibly the clock on the host machine is wrong" "$ROOT/out.txt" \
    || fail "no certificate error"
[ "$(validate)" != 200 ] || fail "connected with another peer's certificate"
exit_program
stop_host host2

# A new registration: the program has a peer id to register with.
mv "$ROOT/out.txt" "$ROOT/out-second.txt"
run_program data3
REGISTRATION='<TMsg><TReq><Registration><Account><Pwd>pw 3</Pwd><Email><Pri>new@example.com</Pri></Email><FirstName>New</FirstName><LastName>User</LastName></Account><Profile/></Registration></TReq></TMsg>'
curl -s -m "$CURL_MAX" -X POST -d "$REGISTRATION" "$BASE/Register" > /dev/null
registered() { grep '"Register"' "$ROOT/service/received.jsonl" 2>/dev/null | grep -Eq 'PeerID>[0-9a-f]{32}<'; }
wait_until 300 registered || fail "no registration with the peer id reached the service"
grep -q "Changing state to FIREWALL_ERROR" "$ROOT/out.txt" && fail "the registration stopped in state 2"
exit_program
echo PASS
