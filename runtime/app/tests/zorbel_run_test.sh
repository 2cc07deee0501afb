#!/bin/bash
# The program end to end by curl: start-up with a stored account (a new
# user's, registered without a service), the session check, no toolkit mapped
# without windows, the Host and Origin checks, the account answer, change
# polling, the file modes, exit, the default log level.
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
# The data files are private whatever the umask lets through.
umask 022
harness_begin run
start_program "$ZORBEL"
register_account
exit_program
mv "$ROOT/out.txt" "$ROOT/registration-out.txt"
start_program "$ZORBEL"

[ "$(code "$BASE/GetSession")" = 200 ] || fail "GetSession"
# Without windows the process maps none of the toolkit's libraries.
grep -q "libgtk-3\|libwebkit2gtk" "/proc/$PID/maps" && fail "the run without windows maps the toolkit"
# One copy per user: a second start hands over and ends with 0.
SECOND=$(cd "$ROOT" && timeout 30 "$ZORBEL" --headless --data "$ROOT/data" 2>&1) || fail "second start: $SECOND"
echo "$SECOND" | grep -q "running already" || fail "second start: $SECOND"
wait_until 50 grep -q "a later start asks to open the window" "$ROOT/out.txt" || fail "hand-over not logged"
[ "$(code -H 'Host: evil.example' "$BASE/GetSession")" = 403 ] || fail "foreign Host not refused"
[ "$(code -H 'Origin: http://evil.example' "$BASE/GetSession")" = 403 ] || fail "foreign Origin not refused"
[ "$(code -X POST -d '<TMsg><TReq/></TMsg>' "$BASE/Session/123/JSONPing")" = 404 ] || fail "unknown session not refused"
grep -q "invalid session \*\*\* (length 3)" "$ROOT/out.txt" || fail "invalid session not logged"
grep -q "Session/123" "$ROOT/out.txt" && fail "a session id logged"

# The stored account's context was made at start: its database exists.
[ -f "$ROOT/data/Zorbel/tdata/User0001.db" ] || fail "no context for the stored account"

login Login ANN@example.com "$PASSWORD"
ACCOUNT=$(curl -s -m 5 "$S/Account")
echo "$ACCOUNT" | grep -q "ann@example.com" || fail "account answer: $ACCOUNT"
echo "$ACCOUNT" | grep -q "<Pwd/>" || fail "the account answer carries a password: $ACCOUNT"
# Change polling over HTTP: the answer is JSON with the next mark; an unknown table is refused.
PONG=$(post JSONPing '<Ping><Timestamp>0</Timestamp><Tables><Table Name="Contacts"/></Tables></Ping>')
echo "$PONG" | grep -q '^{"PingResults":\[{"PingResult":{"Table":"Contacts","Total":"0","ChangeList":\[\]}}\],"State":"[A-Z_]*","Wexmar":"Off","Timestamp":"[0-9]*"}$' || fail "JSON ping: $PONG"
[ "$(code -X POST -d '<TMsg><TReq><Ping><Tables><Table Name="Users"/></Tables></Ping></TReq></TMsg>' "$S/JSONPing")" = 400 ] || fail "unknown table not refused"
[ "$(code -X POST -d "$(login_body "$EMAIL" wrong)" "$BASE/Login")" = 401 ] || fail "wrong password"

mode() { stat -c %a "$1"; }
[ "$(mode "$ZORBEL_CONFIG_ROOT/zorbel/data.key")" = 600 ] || fail "key file mode"
for f in "$ROOT/data/Zorbel/tdata/AccountList.xml" "$ROOT/data/Zorbel/tdata/Accounts/User0001/Detail.xml" \
         "$ROOT/data/Zorbel/tdata/User0001.db"; do
    [ "$(mode "$f")" = 600 ] || fail "mode of $f"
done

exit_program
grep -q "\[tp2p\]... Attempting Initializing" "$ROOT/out.txt" || fail "module log"
grep -q "Command /Session/\*\*\*/Account (GET) Start" "$ROOT/out.txt" || fail "command lines"
grep -q "$TOKEN" "$ROOT/out.txt" && fail "the session id logged"

# Without a logging configuration or level the program logs from INFO up.
mv "$ROOT/out.txt" "$ROOT/debug-out.txt"
unset ZORBEL_LOG_LEVEL
start_program "$ZORBEL"
exit_program
grep -q " INFO " "$ROOT/out.txt" || fail "no INFO lines"
grep -q " DEBUG " "$ROOT/out.txt" && fail "DEBUG lines without a level asked for"
echo PASS
