#!/bin/bash
# A meeting request of the pages brings the mail client up: with the setting
# naming a program it is started once; without the setting nothing starts,
# the failure is logged and the wait for the add-in ends by its time-out.
# The account is a new user's, registered without a service.
#   zorbel_mail_client_launch_test.sh <zorbel> <harness folder>
set -u
. "$2/programharness.sh"
harness_begin mail-launch
export ZORBEL_TIME_SCALE=0.05
printf '#!/bin/sh\necho "$@" >> "%s/starts"\n' "$ROOT" > "$ROOT/mailclient.sh"
chmod 700 "$ROOT/mailclient.sh"
meeting='<Meeting><Summary>Plan</Summary><EventID>g1</EventID></Meeting>'

export ZORBEL_MAIL_CLIENT=$ROOT/mailclient.sh
export ZORBEL_MAIL_CLIENT_ARGUMENTS="run box"
start_program "$1"
register_account
post InitMeeting "$meeting" | grep -q 'Status="SUCCESS"' || fail "InitMeeting"
wait_until 50 test -s "$ROOT/starts" || fail "the mail client was not started"
[ "$(cat "$ROOT/starts")" = "run box" ] || fail "started $(cat "$ROOT/starts")"
grep -q "launching outlook..." "$ROOT/out.txt" || fail "the launch is not logged"
exit_program

unset ZORBEL_MAIL_CLIENT ZORBEL_MAIL_CLIENT_ARGUMENTS
start_program "$1"
login Login "$EMAIL" "$PASSWORD"
before=$(date +%s%N)
post InitMeeting "$meeting" | grep -q 'Status="SUCCESS"' || fail "InitMeeting without a mail client"
waited=$(( ($(date +%s%N) - before) / 1000000 ))
# 30 s at this scale: the answer waited for the time-out (and not for more).
[ "$waited" -ge 1400 ] || fail "the wait ended after $waited ms"
grep -q "error launching Outlok" "$ROOT/out.txt" || fail "the failure is not logged"
[ "$(wc -l < "$ROOT/starts")" = 1 ] || fail "started again"
exit_program
echo PASS
