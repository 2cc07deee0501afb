#!/bin/bash
# "make demo" with a display of 1600 x 900: Ann's and Bob's windows come up
# both whole on the screen, Bob's to the right of Ann's (two windows of
# 850 pixels do not fit side by side: Bob's lies over Ann's right edge);
# Ctrl-C stops everything.
#   zorbel_demo_windows_test.sh <demo script> <build folder> <harness folder> <screenshot folder>
set -u
DEMO=$1
BUILD=$2
. "$3/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin demo-windows "$4"
DPID=
trap '[ -z "$DPID" ] || { kill -INT -- "-$DPID" 2>/dev/null; stop_child "$DPID"; }; desktop_end' EXIT
said() { grep -q -- "$1" "$ROOT/demo.txt"; }

start_desktop 1600x900
# The demo in a process group of its own, as a terminal runs it.
python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp("bash", ["bash"] + sys.argv[1:])' "$DEMO" "$BUILD" > "$ROOT/demo.txt" 2>&1 &
DPID=$!
wait_until 2400 said "^Press Ctrl-C" || fail "the demo did not get to its end: $(tail -20 "$ROOT/demo.txt")"
said "both windows" || fail "the demo showed no windows: $(tail -5 "$ROOT/demo.txt")"

# x y width height of each window, as "left right top bottom".
edges() {
    local w
    w=$(xdotool search --onlyvisible --name "^Zorbel - $1\$" 2>/dev/null | head -1)
    [ -n "$w" ] || return 1
    geometry "$w" | awk '{print $1, $1 + $3, $2, $2 + $4}'
}
within() {
    read -r AL AR AT AB <<< "$(edges ann@example.com)" && read -r BL BR BT BB <<< "$(edges bob@example.com)" || return 1
    [ "$AL" -ge 0 ] && [ "$BL" -ge 0 ] && [ "$AR" -le 1600 ] && [ "$BR" -le 1600 ] &&
        [ "$AT" -ge 0 ] && [ "$BT" -ge 0 ] && [ "$AB" -le 900 ] && [ "$BB" -le 900 ] && [ "$AL" -lt "$BL" ]
}
wait_until 100 within || fail "the windows: Ann $(edges ann@example.com), Bob $(edges bob@example.com)"
drawn() { painted "$(xdotool search --onlyvisible --name "^Zorbel - $1\$" | head -1)"; }
wait_until 300 drawn ann@example.com && wait_until 300 drawn bob@example.com || fail "a window shows no page"
screenshot zorbel-demo-windows

kill -INT -- "-$DPID"
ended() { ! kill -0 "$DPID" 2>/dev/null; }
wait_until 300 ended || fail "the demo did not stop on Ctrl-C"
wait "$DPID"
DPID=
gone() { [ -z "$(edges ann@example.com)" ] && [ -z "$(edges bob@example.com)" ]; }
wait_until 100 gone || fail "a window stayed after Ctrl-C"
echo PASS
