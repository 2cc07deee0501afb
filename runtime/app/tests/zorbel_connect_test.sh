#!/bin/bash
# The program against the stand-in service: a stored account with a valid
# registration walks through waiting and hello to the connected state (18)
# and tells the desktop shell each state on the way.
set -u
ZORBEL=$1
SEED=$2
STANDIN=$3
ROOT=$(mktemp -d /tmp/zorbel-connect-XXXXXX)
PID=
SPID=
# Both children end before their folder goes; KEEP=1 keeps it for a look.
trap 'kill $PID $SPID 2>/dev/null; wait 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$ROOT"' EXIT
fail() { echo "FAIL: $*"; tail -30 "$ROOT/out.txt"; exit 1; }

# The machine needs a network interface besides the loopback to feel connected.
[ -n "$(hostname -I 2>/dev/null | tr -d ' ')" ] || { echo "SKIP: no network interface"; exit 77; }

mkdir -p "$ROOT/pki" "$ROOT/svc"
python3 "$STANDIN" --make-pki "$ROOT/pki" >/dev/null 2>&1 || fail "test CA"
cp "$ROOT/pki/server.pem" "$ROOT/pki/server.key" "$ROOT/pki/dsa.pem" "$ROOT/svc/"
echo '[{"zorbel_id": "z1", "email": "ann@example.com", "pwd": "pw 1", "first": "Ann", "last": "Lee"}]' \
    > "$ROOT/svc/accounts.json"
python3 "$STANDIN" --dir "$ROOT/svc" --tls > "$ROOT/svc.txt" 2>&1 &
SPID=$!
for i in $(seq 100); do grep -q '^PORT ' "$ROOT/svc.txt" && break; sleep 0.1; done
SPORT=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$ROOT/svc.txt")
[ -n "$SPORT" ] || fail "the stand-in service did not start"

export ZORBEL_CONFIG_ROOT=$ROOT/config
export ZORBEL_PORT_OFFSET=$(( (RANDOM % 2000) + 2200 ))
export ZORBEL_SERVICE_SECURE_URL=https://127.0.0.1:$SPORT/service
export ZORBEL_SERVICE_URL=http://127.0.0.1:$SPORT/plain
export ZORBEL_CA_FILE=$ROOT/pki/ca.pem
export ZORBEL_TIME_SCALE=0.05
"$SEED" "$ROOT/data" ann@example.com 'pw 1' z1 || fail "seeding the account"

(cd "$ROOT" && exec "$ZORBEL" --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 &
PID=$!
shell_saw() { grep -q "<TReq Type=\"StateChangeNotif\" Method=\"POST\"><StateChange><State>$1</State>" "$ROOT/out.txt"; }
for i in $(seq 200); do shell_saw CONNECTED && break; sleep 0.1; done
for state in WATING_FOR_CONNECT GETTING_MAIL CONNECTED; do
    shell_saw $state || fail "the shell was not told $state"
done
grep -q '"Versioning"' "$ROOT/svc/received.jsonl" || fail "no hello reached the service"
echo PASS
