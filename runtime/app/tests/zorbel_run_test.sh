#!/bin/bash
# The program end to end by curl: start-up with a stored account, the session
# check, the Host and Origin checks, the account answer, change polling, the
# file modes, exit.
set -u
ZORBEL=$1
SEED=$2
ROOT=$(mktemp -d /tmp/zorbel-run-XXXXXX)
trap 'kill $PID 2>/dev/null; rm -rf "$ROOT"' EXIT
fail() { echo "FAIL: $*"; tail -30 "$ROOT/out.txt"; exit 1; }

export ZORBEL_CONFIG_ROOT=$ROOT/config
export ZORBEL_PORT_OFFSET=$(( (RANDOM % 2000) + 100 ))
PORT=$(( 9050 + ZORBEL_PORT_OFFSET ))
BASE=http://127.0.0.1:$PORT
"$SEED" "$ROOT/data" ann@example.com 'pw 1' || fail "seeding the account"

cd "$ROOT" && "$ZORBEL" --data "$ROOT/data" > "$ROOT/out.txt" 2>&1 &
PID=$!
for i in $(seq 100); do grep -q "browser interface: $BASE" "$ROOT/out.txt" && break; sleep 0.1; done
grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "no browser interface address printed"

code() { curl -s -o /dev/null -w '%{http_code}' -m 5 "$@"; }
[ "$(code "$BASE/GetSession")" = 200 ] || fail "GetSession"
[ "$(code -H 'Host: evil.example' "$BASE/GetSession")" = 403 ] || fail "foreign Host not refused"
[ "$(code -H 'Origin: http://evil.example' "$BASE/GetSession")" = 403 ] || fail "foreign Origin not refused"
[ "$(code -X POST -d '<TMsg><TReq/></TMsg>' "$BASE/Session/123/JSONPing")" = 404 ] || fail "unknown session not refused"
grep -q "invalid session 123" "$ROOT/out.txt" || fail "invalid session not logged"

# The stored account's context was made at start: its database exists.
[ -f "$ROOT/data/Zorbel/tdata/User0001.db" ] || fail "no context for the stored account"

LOGIN='<TMsg><TReq><Login><Pwd>pw 1</Pwd><Email>ANN@example.com</Email></Login></TReq></TMsg>'
TOKEN=$(curl -s -m 5 -X POST -d "$LOGIN" "$BASE/Login" | sed -n 's:.*<ZorbelToken>\([0-9]*\)</ZorbelToken>.*:\1:p')
[ ${#TOKEN} = 40 ] || fail "no 40-digit session id: '$TOKEN'"
ACCOUNT=$(curl -s -m 5 "$BASE/Session/$TOKEN/Account")
echo "$ACCOUNT" | grep -q "ann@example.com" || fail "account answer: $ACCOUNT"
echo "$ACCOUNT" | grep -q "<Pwd/>" || fail "the account answer carries a password: $ACCOUNT"
# Change polling over HTTP: the answer is JSON with the next mark; an unknown table is refused.
PING='<TMsg><TReq><Ping><Timestamp>0</Timestamp><Tables><Table Name="Contacts"/></Tables></Ping></TReq></TMsg>'
PONG=$(curl -s -m 5 -X POST -d "$PING" "$BASE/Session/$TOKEN/JSONPing")
echo "$PONG" | grep -q '^{"PingResults":\[{"PingResult":{"Table":"Contacts","Total":"0","ChangeList":\[\]}}\],"State":"[A-Z_]*","Wexmar":"Off","Timestamp":"[0-9]*"}$' || fail "JSON ping: $PONG"
[ "$(code -X POST -d '<TMsg><TReq><Ping><Tables><Table Name="Users"/></Tables></Ping></TReq></TMsg>' "$BASE/Session/$TOKEN/JSONPing")" = 400 ] || fail "unknown table not refused"
[ "$(code -X POST -d '<TMsg><TReq><Login><Pwd>wrong</Pwd><Email>ann@example.com</Email></Login></TReq></TMsg>' "$BASE/Login")" = 401 ] || fail "wrong password"

mode() { stat -c %a "$1"; }
[ "$(mode "$ZORBEL_CONFIG_ROOT/zorbel/data.key")" = 600 ] || fail "key file mode"
for f in "$ROOT/data/Zorbel/tdata/AccountList.xml" "$ROOT/data/Zorbel/tdata/Accounts/User0001/Detail.xml"; do
    [ "$(mode "$f")" = 600 ] || fail "mode of $f"
done

[ "$(code -X POST "$BASE/Exit")" = 200 ] || fail "Exit"
for i in $(seq 50); do kill -0 $PID 2>/dev/null || break; sleep 0.1; done
kill -0 $PID 2>/dev/null && fail "still running after /Exit"
grep -q "\[tp2p\]... Attempting Initializing" "$ROOT/out.txt" || fail "module log"
echo PASS
