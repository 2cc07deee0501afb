#!/bin/bash
# Sign-on by curl against the stand-in of the central web service, with an
# account Ann registered there through a program of her own: "/Signon" makes
# the account and gives a session; a wrong sign-on leaves the stored
# password alone; a password changed on the service's web site is stored
# once the service accepts it. Each sign-on that the program takes stores
# the add-in's login, sealed.
set -u
ZORBEL=$1
STANDIN=$2
. "$(dirname "$0")/programharness.sh"
harness_begin signon
standin_up "$STANDIN"
service_user "$ZORBEL" "$EMAIL" "$PASSWORD" Ann Lee
start_program "$ZORBEL"
CURL_MAX=40

# No account yet: sign-on makes it and opens a session.
[ "$(stored_login)" = " " ] || fail "a login stored before the sign-on: $(stored_login)"
login Signon "$EMAIL" "$PASSWORD"
FIRST=$TOKEN
[ -f "$ROOT/data/Zorbel/tdata/Accounts/User0001/Detail.xml" ] || fail "no account stored by /Signon"
read -r STORED_EMAIL STORED_PWD <<< "$(stored_login)"
[ "$STORED_EMAIL" = "$EMAIL" ] || fail "the add-in's login holds '$STORED_EMAIL'"
case "$STORED_PWD" in zdp1:?*) ;; *) fail "the add-in's password is not sealed: '$STORED_PWD'" ;; esac
grep -q "pw%201\|pw 1" "$ZORBEL_CONFIG_ROOT/zorbel/user.reg" && fail "the password is stored in clear"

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
[ "$(stored_login)" = "$EMAIL $STORED_PWD" ] || fail "the add-in's login changed: $(stored_login)"

# Another address is refused without asking the service.
[ "$(code -X POST -d "$(login_body bob@example.com "$PASSWORD")" "$BASE/Signon")" = 401 ] || fail "other address not refused"

# Ann changes her password on the service's web site, which asks for the
# current one; the program's sign-on stores the new one once the service
# accepts it, and the add-in's login with it.
[ "$(service_password_change "$EMAIL" 'Wr0ngPass' 'pw 2')" = 403 ] || fail "the site took a wrong current password"
[ "$(code -X POST -d "$(login_body "$EMAIL" 'pw 2')" "$BASE/Signon")" = 401 ] || fail "a refused change took effect"
[ "$(service_password_change "$EMAIL" "$PASSWORD" 'pw 2')" = 200 ] || fail "changing the password on the service's site"
login Signon "$EMAIL" 'pw 2'
[ "$(code -X POST -d "$(login_body "$EMAIL" "$PASSWORD")" "$BASE/Login")" = 401 ] || fail "old password still stored"
[ "$(code -X POST -d "$(login_body "$EMAIL" 'pw 2')" "$BASE/Login")" = 200 ] || fail "new password not stored"
read -r CHANGED_EMAIL CHANGED_PWD <<< "$(stored_login)"
[ "$CHANGED_EMAIL" = "$EMAIL" ] && [ "$CHANGED_PWD" != "$STORED_PWD" ] || fail "the add-in's login kept the old password"
case "$CHANGED_PWD" in zdp1:?*) ;; *) fail "the new password is not sealed: '$CHANGED_PWD'" ;; esac
grep -q "pw%202\|pw 2" "$ZORBEL_CONFIG_ROOT/zorbel/user.reg" && fail "the new password is stored in clear"

# Both password checks went to the service over HTTPS.
[ "$(grep -c '"Signin"' "$ROOT/service/received.jsonl")" -ge 2 ] || fail "the service was not asked"
grep '"Signin"' "$ROOT/service/received.jsonl" | grep -vq '"scheme": "https"' && fail "a password went over plain HTTP"

exit_program
echo PASS
