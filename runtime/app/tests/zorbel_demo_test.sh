#!/bin/bash
# "make demo" without windows, as a newcomer runs it: it ends with each side
# holding the other's busy times; Ctrl-C stops all it started and removes its
# folder; a second run works as the first.
#   zorbel_demo_test.sh <demo script> <build folder>
set -u
DEMO=$1
BUILD=$2
OUT=$(mktemp -d /tmp/zorbel-demotest-XXXXXX) || exit 1
DPID=
finish() {
    [ -n "$DPID" ] && kill -TERM "$DPID" 2>/dev/null && wait "$DPID" 2>/dev/null
    rm -rf "$OUT"
}
trap finish EXIT
fail() { echo "FAIL: $*"; cat "$OUT/run.txt"; exit 1; }
wait_until() {
    local rounds=$1
    shift
    for _ in $(seq "$rounds"); do "$@" && return 0; sleep 0.1; done
    "$@"
}
said() { grep -q -- "$1" "$OUT/run.txt"; }
# The busy periods listed under "<who>'s copy of ...".
periods_of() { sed -n "/^    $1's copy of/,/^    [^ ]/p" "$OUT/run.txt" | grep -c '^        busy '; }
held() {
    said "^DONE: each side holds the other's busy times" || fail "no end line"
    [ "$(periods_of Ann)" -gt 0 ] || fail "Ann holds none of Bob's busy times"
    [ "$(periods_of Bob)" -gt 0 ] || fail "Bob holds none of Ann's busy times"
    # Bob's calendar holds two appointments more than Ann's.
    [ "$(periods_of Ann)" -gt "$(periods_of Bob)" ] || fail "Ann's copy is not Bob's calendar"
}

# The first run stays until Ctrl-C: SIGINT to its process group, as a terminal
# sends it. A job started with "&" ignores SIGINT; the demo gets it back.
python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash"] + sys.argv[1:])' "$DEMO" --headless "$BUILD" > "$OUT/run.txt" 2>&1 &
DPID=$!
wait_until 1800 said "^Press Ctrl-C" || fail "the demo did not get to its end within three minutes"
held
FOLDER=$(sed -n 's:.*throwaway CA in \(/tmp/zorbel-demo-[^/]*\)/pki$:\1:p' "$OUT/run.txt")
[ -d "$FOLDER" ] || fail "no temporary folder named"
kill -INT -- "-$DPID"
ended() { ! kill -0 "$DPID" 2>/dev/null; }
wait_until 300 ended || fail "the demo did not stop on Ctrl-C"
wait "$DPID"
DPID=
[ ! -e "$FOLDER" ] || fail "$FOLDER is still there"
left() { pgrep -f -- "$FOLDER" > /dev/null; }
gone() { ! left; }
wait_until 50 gone || fail "processes of the demo are still running: $(pgrep -af -- "$FOLDER")"

# The second run, to its end.
timeout 240 bash "$DEMO" --headless --once "$BUILD" > "$OUT/run.txt" 2>&1 || fail "the second run failed"
held
echo PASS
