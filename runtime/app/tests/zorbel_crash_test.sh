#!/bin/bash
# A fatal signal ends the program through its crash writer: ERRORLOG.TXT in
# the private crash folder of the data folder, exit code 70.
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
harness_begin crash
start_program "$ZORBEL"

kill -SEGV "$PID"
wait_until 100 program_ended || fail "still running after SIGSEGV"
wait "$PID"
RC=$?
PID=
[ "$RC" = 70 ] || fail "exit code $RC, not the crash writer's 70"
REPORT=$ROOT/data/Zorbel/Crash/ERRORLOG.TXT
[ -f "$REPORT" ] || fail "no $REPORT"
grep -q "failure: SIGSEGV" "$REPORT" || fail "report: $(cat "$REPORT")"
[ "$(stat -c %a "$REPORT")" = 600 ] || fail "report mode"
[ "$(stat -c %a "$ROOT/data/Zorbel/Crash")" = 700 ] || fail "crash folder mode"
grep -q "fatal exception" "$ROOT/out.txt" || fail "no fatal exception line in the log"
echo PASS
