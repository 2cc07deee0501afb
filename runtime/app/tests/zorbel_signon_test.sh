#!/bin/bash
# Sign-on by curl against the stand-in of the central web service: "/Signon"
# makes the account and gives a session; a wrong sign-on leaves the stored
# password alone; a new password is stored once the service accepts it.
set -u
ZORBEL=$1
STANDIN=$2
. "$(dirname "$0")/programharness.sh"
harness_begin signon
start_standin "$STANDIN"
start_program "$ZORBEL"
CURL_MAX=40

# No account yet: sign-on makes it and opens a session.
login Signon "$EMAIL" "$PASSWORD"
FIRST=$TOKEN
[ -f "$ROOT/data/Zorbel/tdata/Accounts/User0001/Detail.xml" ] || fail "no account stored by /Signon"

# The new account signs in, fetches its profile and, with no mail client
# running, waits for the user to start it; the shell is told each state in turn.
wait_until 100 shell_saw MANUAL_CALENDAR_LAUNCH || fail "the calendar state was not reached"
WALK=$(sed -n 's:.*<StateChange><State>\([A-Z_]*\)</State>.*:\1:p' "$ROOT/out.txt" | uniq | tr '\n' ' ')
[ "$WALK" = "UNREGISTERED SERVER_SIGNIN GETTING_PROFILE_FROM_SERVER MANUAL_CALENDAR_LAUNCH " ] || fail "states: $WALK"
service_received Settings.Get || fail "no profile asked of the service"
STATE=$(curl -s -m 5 "$S/RuntimeState/Ping")
echo "$STATE" | grep -q '<State>MANUAL_CALENDAR_LAUNCH</State>' || fail "runtime state: $STATE"

# A password the service refuses changes nothing.
[ "$(code -X POST -d "$(login_body "$EMAIL" 'Wr0ngPass')" "$BASE/Signon")" = 401 ] || fail "wrong sign-on not refused"
grep -q "the stored password stays" "$ROOT/out.txt" || fail "refused sign-on not logged"
grep -q "Wr0ngPass" "$ROOT/out.txt" && fail "a password was logged"
[ "$(session_of Login "$EMAIL" "$PASSWORD")" = "$FIRST" ] || fail "the stored password no longer opens the session"

# Another address is refused without asking the service.
[ "$(code -X POST -d "$(login_body bob@example.com "$PASSWORD")" "$BASE/Signon")" = 401 ] || fail "other address not refused"

# The password changed at the service: sign-on stores it once accepted.
service_account 'pw 2'
login Signon "$EMAIL" 'pw 2'
[ "$(code -X POST -d "$(login_body "$EMAIL" "$PASSWORD")" "$BASE/Login")" = 401 ] || fail "old password still stored"
[ "$(code -X POST -d "$(login_body "$EMAIL" 'pw 2')" "$BASE/Login")" = 200 ] || fail "new password not stored"

# Both password checks went to the service over HTTPS.
[ "$(grep -c '"Signin"' "$ROOT/service/received.jsonl")" -ge 2 ] || fail "the service was not asked"
grep '"Signin"' "$ROOT/service/received.jsonl" | grep -vq '"scheme": "https"' && fail "a password went over plain HTTP"

exit_program
echo PASS
