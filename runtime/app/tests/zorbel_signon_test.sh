#!/bin/bash
# Sign-on by curl against the stand-in of the central web service: "/Signon"
# makes the account and gives a session; a wrong sign-on leaves the stored
# password alone; a new password is stored once the service accepts it.
set -u
ZORBEL=$1
STANDIN=$2
ROOT=$(mktemp -d /tmp/zorbel-signon-XXXXXX)
PID=
SPID=
cleanup() {
    [ -n "$PID" ] && kill "$PID" 2>/dev/null
    [ -n "$SPID" ] && kill "$SPID" 2>/dev/null
    rm -rf "$ROOT"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tail -30 "$ROOT/out.txt" 2>/dev/null; exit 1; }

# The stand-in over HTTPS with a test CA of its own.
python3 "$STANDIN" --make-pki "$ROOT/pki" || fail "making the test PKI"
mkdir -p "$ROOT/service"
cp "$ROOT/pki/server.pem" "$ROOT/pki/server.key" "$ROOT/pki/dsa.pem" "$ROOT/service/"
serviceAccount() {
    printf '[{"zorbel_id": "z1", "email": "ann@example.com", "pwd": "%s", "first": "Ann", "last": "Lee"}]' "$1" \
        > "$ROOT/service/accounts.json.tmp" && mv "$ROOT/service/accounts.json.tmp" "$ROOT/service/accounts.json"
}
serviceAccount 'pw 1'
python3 "$STANDIN" --dir "$ROOT/service" --tls > "$ROOT/service.txt" 2>&1 &
SPID=$!
for i in $(seq 100); do grep -q '^PORT ' "$ROOT/service.txt" && break; sleep 0.1; done
SPORT=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$ROOT/service.txt")
[ -n "$SPORT" ] || fail "the stand-in service did not start"

export ZORBEL_SERVICE_URL=https://127.0.0.1:$SPORT/service
export ZORBEL_SERVICE_SECURE_URL=https://127.0.0.1:$SPORT/service
export ZORBEL_CA_FILE=$ROOT/pki/ca.pem
export ZORBEL_CONFIG_ROOT=$ROOT/config
export ZORBEL_PORT_OFFSET=$(( (RANDOM % 2000) + 100 ))
BASE=http://127.0.0.1:$(( 9050 + ZORBEL_PORT_OFFSET ))

cd "$ROOT" && "$ZORBEL" --data "$ROOT/data" > "$ROOT/out.txt" 2>&1 &
PID=$!
for i in $(seq 100); do grep -q "browser interface: $BASE" "$ROOT/out.txt" && break; sleep 0.1; done
grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "no browser interface address printed"

login() { printf '<TMsg><TReq><Login><Pwd>%s</Pwd><Email>%s</Email></Login></TReq></TMsg>' "$2" "$1"; }
token() { sed -n 's:.*<ZorbelToken>\([0-9]*\)</ZorbelToken>.*:\1:p'; }
code() { curl -s -o /dev/null -w '%{http_code}' -m 40 "$@"; }

# No account yet: sign-on makes it and opens a session.
TOKEN=$(curl -s -m 10 -X POST -d "$(login ann@example.com 'pw 1')" "$BASE/Signon" | token)
[ ${#TOKEN} = 40 ] || fail "no session id from /Signon: '$TOKEN'"
[ -f "$ROOT/data/Zorbel/tdata/Accounts/User0001/Detail.xml" ] || fail "no account stored by /Signon"

# A password the service refuses changes nothing.
[ "$(code -X POST -d "$(login ann@example.com 'Wr0ngPass')" "$BASE/Signon")" = 401 ] || fail "wrong sign-on not refused"
grep -q "the stored password stays" "$ROOT/out.txt" || fail "refused sign-on not logged"
grep -q "Wr0ngPass" "$ROOT/out.txt" && fail "a password was logged"
[ "$(curl -s -m 5 -X POST -d "$(login ann@example.com 'pw 1')" "$BASE/Login" | token)" = "$TOKEN" ] \
    || fail "the stored password no longer opens the session"

# Another address is refused without asking the service.
[ "$(code -X POST -d "$(login bob@example.com 'pw 1')" "$BASE/Signon")" = 401 ] || fail "other address not refused"

# The password changed at the service: sign-on stores it once accepted.
serviceAccount 'pw 2'
NEW=$(curl -s -m 40 -X POST -d "$(login ann@example.com 'pw 2')" "$BASE/Signon" | token)
[ ${#NEW} = 40 ] || fail "no session id for the password the service accepts: '$NEW'"
[ "$(code -X POST -d "$(login ann@example.com 'pw 1')" "$BASE/Login")" = 401 ] || fail "old password still stored"
[ "$(code -X POST -d "$(login ann@example.com 'pw 2')" "$BASE/Login")" = 200 ] || fail "new password not stored"

# Both password checks went to the service over HTTPS.
[ "$(grep -c '"Signin"' "$ROOT/service/received.jsonl")" -ge 2 ] || fail "the service was not asked"
grep '"Signin"' "$ROOT/service/received.jsonl" | grep -vq '"scheme": "https"' && fail "a password went over plain HTTP"

[ "$(code -X POST "$BASE/Exit")" = 200 ] || fail "Exit"
for i in $(seq 50); do kill -0 $PID 2>/dev/null || break; sleep 0.1; done
kill -0 $PID 2>/dev/null && fail "still running after /Exit"
PID=
echo PASS
