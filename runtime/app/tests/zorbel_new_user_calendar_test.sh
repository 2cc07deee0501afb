#!/bin/bash
# A new user from nothing with the program without windows: the setting
# mailClient names the mail client's stand-in with the add-in and a mailbox.
# Registered through the browser interface's routes as the pages post them,
# the page's start of the calendar makes the program start the mail client,
# whose add-in loads the calendar and contacts with the login the program
# stored (sealed), and the account ends connected with the mailbox's events
# in its calendar as the routes read it.
#   zorbel_new_user_calendar_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library>
#       <mailbox fixture>
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
harness_begin new-user-calendar
export ZORBEL_TIME_SCALE=0.1
standin_up "$2"
mailbox_ready "$3" "$4" "$5"
mkdir -p "$ROOT/launched"
mail_client_setting "$3" "$MAILBOX" "$ROOT/launched"
# Started with a soft limit of files below the hard one, which the program
# raises for itself; the mail client it starts gets the one it started with.
HARD=$(ulimit -Hn)
START_FILES=
if [ "$HARD" = unlimited ] || [ "$HARD" -gt 512 ]; then START_FILES=512; ulimit -Sn "$START_FILES"; fi
start_program "$ZORBEL"
[ -z "$START_FILES" ] || ulimit -Sn "$HARD"

[ "$(stored_login)" = " " ] || fail "a login stored before the registration: $(stored_login)"
register_account
read -r STORED_EMAIL STORED_PWD <<< "$(stored_login)"
[ "$STORED_EMAIL" = "$EMAIL" ] || fail "the registration stored no login for the add-in: '$STORED_EMAIL'"
case "$STORED_PWD" in zdp1:?*) ;; *) fail "the stored password is not sealed: '$STORED_PWD'" ;; esac
grep -q "pw%201" "$ZORBEL_CONFIG_ROOT/zorbel/user.reg" && fail "the password is stored in clear"

calendar_started shell_saw
wait_until 600 shell_saw CONNECTED || fail "not connected: $(tail -20 "$ROOT/launched/host.txt" 2>/dev/null)"
shell_saw INITIALIZING_CALENDAR || fail "the calendar was not initialised"
launched_pid > /dev/null || fail "the mail client was not started by the program"
if [ -n "$START_FILES" ]; then
    grep -Eq "^Max open files +$HARD +$HARD " "/proc/$PID/limits" || fail "the program kept its limit: $(grep 'open files' "/proc/$PID/limits")"
    [ "$(cat "$ROOT/launched/host.files")" = "$START_FILES" ] \
        || fail "the mail client may open $(cat "$ROOT/launched/host.files") files, not the $START_FILES the program started with"
else
    echo "the hard limit of files is $HARD: the mail client's limit is not looked at"
fi
[ "$(grep -c "launching outlook" "$ROOT/out.txt")" = 1 ] || fail "the mail client was not started once"
grep -q "Initializing DB" "$ROOT/launched/host.txt" || fail "no first load: $(tail -10 "$ROOT/launched/host.txt")"
grep -q "no email in registry" "$ROOT/launched/host.txt" && fail "the add-in found no login"
grep -q "could not find command path for URL /Session//" "$ROOT/out.txt" && fail "the add-in asked without a session"
# The mailbox's contacts and current appointments, the series expanded.
CONTACTS=$(grep -c '^valid ' "$MAILBOX.txt")
[ "$(ping 0 '<Table Name="Contacts"/>' | changes_of Contacts Contact ContactID | wc -w)" = "$CONTACTS" ] \
    || fail "contacts: $(ping 0 '<Table Name="Contacts"/>')"
[ "$(summaries)" = "Daily series,Daily series,Daily series,Future single" ] || fail "the calendar holds $(summaries)"
# Ended, the mail client is collected by the program, which runs on.
stop_launched_host || fail "the mail client was left in state '$LAUNCHED_STATE' after SIGTERM"
kill -0 "$PID" 2>/dev/null || fail "the program ended with the mail client"
wait_until 50 grep -q "the mail client ended with exit code 0" "$ROOT/out.txt" || fail "the mail client's end was not logged"
exit_program
echo PASS
