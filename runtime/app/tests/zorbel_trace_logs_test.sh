#!/bin/bash
# No session id and no password in any log, at any level: with every logger of
# the program and of the mail client's add-in at TRACE, a new user registers
# through the browser interface and signs in, the add-in logs in and uploads
# the calendar, pages are loaded with their session in the address and log a
# line of their own, a contact is added and the page polls. Neither the
# sessions (40 digits each, the add-in's too) nor the password as typed
# appear in the program's output, the mail client's or the add-in's own log
# file; no log line carries a byte that could start a forged line.
#   zorbel_trace_logs_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library>
#       <mailbox fixture>
set -u
ZORBEL=$1
STANDIN=$2
MAILCLIENT=$3
LIBRARY=$4
FIXTURE=$5
. "$(dirname "$0")/programharness.sh"
. "$(dirname "$0")/userharness.sh"
harness_begin tracelogs
export ZORBEL_TIME_SCALE=0.1
export ZORBEL_LOG_LEVEL=TRACE
standin_up "$STANDIN"
users_begin "$ZORBEL" "$MAILCLIENT" "$LIBRARY" "$FIXTURE"
user_new ann

# The add-in's own logging, as a user would configure it: everything at
# TRACE into a file of its own and to the mail client's output.
mkdir -p -m 700 "$ROOT/ann/appdata/Zorbel"
cat > "$ROOT/ann/appdata/Zorbel/addin.logging.properties" <<EOF
log4j.rootLogger=TRACE, file, console
log4j.appender.file=org.apache.log4j.FileAppender
log4j.appender.file.File=$ROOT/ann/addin.log
log4j.appender.file.layout=org.apache.log4j.PatternLayout
log4j.appender.file.layout.ConversionPattern=%d %-5p [%t] %c - %m%n
log4j.appender.console=org.apache.log4j.ConsoleAppender
log4j.appender.console.Target=System.err
log4j.appender.console.layout=org.apache.log4j.PatternLayout
log4j.appender.console.layout.ConversionPattern=%d %-5p [%t] %c - %m%n
EOF

SECRET='Tr4ce-pw secret'
user_start ann
user_host_start ann
user_register ann ann@example.com "$SECRET" Ann Lee
user_connected ann
SESSIONS=$TOKEN
# The add-in logged in with the stored login and sent the calendar.
uploaded() { [ "$(user_sql ann "SELECT count(*) FROM FreeBusyTbl WHERE ContactID='LOCAL'")" -gt 0 ] 2>/dev/null; }
wait_until 600 uploaded || fail "the add-in sent no calendar"
[ -s "$ROOT/ann/addin.log" ] || fail "the add-in wrote no log of its own"
grep -q "TRACE" "$ROOT/ann/addin.log" || fail "the add-in's log holds no TRACE line"

# The pages: the main page with its session in the address, a line of its own
# log naming it, a contact added, a poll.
user_session ann
SESSIONS="$SESSIONS $TOKEN"
code "$BASE/TFile1/index.htm?session=$TOKEN" > /dev/null
curl -s -m "$CURL_MAX" -X POST --data-binary "<TMsg><TReq><AddToLog><LogLevel>INFO</LogLevel><Source>index</Source><Log>opened index.htm?session=$TOKEN
forged line</Log></AddToLog></TReq></TMsg>" "$BASE/AddToLog" > /dev/null
user_add_contact ann bob@example.com Bob Ray
ping 0 '<Table Name="Contacts"/>' > /dev/null
# A change in the mail client reaches the program through the add-in's session.
BEFORE=$(user_sql ann "SELECT count(*) FROM FreeBusyTbl WHERE ContactID='LOCAL'")
NOW=$(sed -n 's/.*<Mailbox nowUtc="\([0-9]*\)".*/\1/p' "$ROOT/ann/mailbox.xml")
user_host_do ann "add-appointment $((NOW + 86400)) $((NOW + 90000)) Talk"
talked() { [ "$(user_sql ann "SELECT count(*) FROM FreeBusyTbl WHERE ContactID='LOCAL'")" -gt "$BEFORE" ] 2>/dev/null; }
wait_until 300 talked || fail "the new appointment did not arrive"
user_stop ann
user_host_stop ann

LOGS=("$ROOT"/ann/out*.txt "$ROOT/ann/host.txt" "$ROOT/ann/addin.log")
for log in "${LOGS[@]}"; do
    [ -s "$log" ] || fail "no log $log"
    grep -q "TRACE" "$log" || fail "no TRACE line in $log"
    for session in $SESSIONS; do
        grep -n -F "$session" "$log" | head -3 | sed 's/^/  /'
        grep -q -F "$session" "$log" && fail "a session id in $log"
    done
    # Any session, the add-in's included: 40 digits on their own (not part
    # of a longer hexadecimal id such as an appointment's global id).
    SESSION_LIKE='(^|[^0-9A-Fa-f])[0-9]{40}([^0-9A-Fa-f]|$)'
    grep -n -E "$SESSION_LIKE" "$log" | head -3 | sed 's/^/  /'
    grep -q -E "$SESSION_LIKE" "$log" && fail "a session id in $log"
    grep -n -F "$SECRET" "$log" | head -3 | sed 's/^/  /'
    grep -q -F "$SECRET" "$log" && fail "the password in $log"
    grep -q -F "$(xml_text "$SECRET")" "$log" && fail "the password, as XML text, in $log"
    # Every line a log line of its own: no forged one.
    grep -q "^forged line" "$log" && fail "a page's line broke into two in $log"
done
grep -q "opened index.htm?session=\*\*\*\\\\nforged line" "$ROOT/ann/out.txt" || fail "the page's line not logged escaped"
echo PASS
