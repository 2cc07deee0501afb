#!/bin/bash
# "make run" as the README starts it (the build already made): the window
# opens, the address printed is the page it shows, and the program's normal
# exit is the make's success; a start that fails (an unknown option) is its
# failure.
#   zorbel_make_run_test.sh <source folder> <build folder> <harness folder> <screenshot folder>
set -u
SOURCE=$1
BUILD=$2
. "$3/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin make-run "$4"
MAKE_PID=
# make's child, the program, ends with make or by its own id.
stop_make() {
    [ -n "$MAKE_PID" ] || return 0
    local child
    child=$(pgrep -P "$MAKE_PID" 2>/dev/null)
    stop_child "$MAKE_PID"
    for pid in $child; do stop_child "$pid"; done
    MAKE_PID=
}
trap 'stop_make; desktop_end' EXIT
make_ended() { ! kill -0 "$MAKE_PID" 2>/dev/null; }

# make_run [ARGS]: "make run" on the test's data folder, without building.
make_run() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$SOURCE" -o build run BUILD="$BUILD" DATA="$ROOT/data" ARGS="${1:-}" < /dev/null > "$ROOT/out.txt" 2>&1 &
    MAKE_PID=$!
}

start_desktop
pick_port_offset
make_run
wait_until 300 grep -q "^Zorbel browser interface: $BASE/" "$ROOT/out.txt" || fail "the program did not come up"
PAGE=$(sed -n 's/^Zorbel browser interface: //p' "$ROOT/out.txt")
[ "$(code "$PAGE")" = 200 ] || fail "the address printed, $PAGE, answers $(code "$PAGE")"
wait_until 300 window_up || fail "no Zorbel window mapped"
wait_until 300 painted "$W" || fail "the window shows nothing"
logged "Loading file /TFile1/index.htm" || fail "the window did not open the page printed"
screenshot zorbel-make-run
[ "$(code -X POST "$BASE/Exit")" = 200 ] || fail "Exit"
wait_until 300 make_ended || fail "make run still runs after the exit"
wait "$MAKE_PID"
STATUS=$?
MAKE_PID=
[ "$STATUS" = 0 ] || fail "make run ended with $STATUS after a normal exit"
grep -q "Error" "$ROOT/out.txt" && fail "make run told an error: $(grep Error "$ROOT/out.txt")"

make_run --bogus
wait_until 300 make_ended || fail "make run with an unknown option still runs"
wait "$MAKE_PID"
STATUS=$?
MAKE_PID=
[ "$STATUS" != 0 ] || fail "make run with an unknown option succeeded"
grep -q "unknown option --bogus" "$ROOT/out.txt" || fail "no word of the option: $(cat "$ROOT/out.txt")"
grep -q "Error 2" "$ROOT/out.txt" || fail "make did not tell the failure: $(cat "$ROOT/out.txt")"
echo PASS
