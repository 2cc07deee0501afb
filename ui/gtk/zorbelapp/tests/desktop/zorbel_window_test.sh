#!/bin/bash
# The program with its window: a runtime or settings folder another user
# could swap is refused at once (exit code 2, no window); the first start
# maps a "Zorbel" window of the sign-in mode's size whose frame lies in the
# work area's bottom-right corner, showing the sign-in page. Closed where no
# tray shows its icon, it asks whether to quit; kept running, it hides, and a
# second start ends at once and shows it again. "/systray" with a stored
# login whose calendar is initialised (a new user's, registered and loaded
# by the program without windows) maps none.
#   zorbel_window_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#       <harness folder> <screenshot folder>
set -u
ZORBEL=$1
. "$6/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin window "$7"
start_desktop

# Folders another user could swap, as the program without windows refuses
# them: a link planted in a shared runtime folder, a settings folder in one
# others may write. The program ends at once with 2 and names the folder;
# no window, nothing written through the link.
# refused_start <VAR=value> <text>
refused_start() {
    (cd "$ROOT" && env "$1" timeout 30 "$ZORBEL" --data "$ROOT/data") < /dev/null > "$ROOT/refused.txt" 2>&1
    local status=$?
    [ "$status" = 2 ] || fail "$1: exit $status: $(cat "$ROOT/refused.txt")"
    grep -qF "Zorbel cannot use its $2" "$ROOT/refused.txt" || fail "no clear refusal: $(cat "$ROOT/refused.txt")"
    no_window || fail "a window mapped with $1"
}
mkdir -m 755 "$ROOT/victim"
mkdir -m 700 "$ROOT/sharedrun" && chmod 1777 "$ROOT/sharedrun"
ln -s "$ROOT/victim" "$ROOT/sharedrun/zorbel"
# As another user would plant it, when there is one to give it to.
[ "$(id -u)" = 0 ] && chown -h 65534:65534 "$ROOT/sharedrun/zorbel"
refused_start XDG_RUNTIME_DIR="$ROOT/sharedrun" "runtime folder: $ROOT/sharedrun/zorbel is a link"
[ "$(stat -c %a "$ROOT/victim")" = 755 ] && [ -z "$(ls -A "$ROOT/victim")" ] \
    || fail "the link's end changed: $(stat -c %a "$ROOT/victim") $(ls -A "$ROOT/victim")"
mkdir -m 700 "$ROOT/sharedcfg" && chmod 777 "$ROOT/sharedcfg"
refused_start ZORBEL_CONFIG_ROOT="$ROOT/sharedcfg/cfg" \
    "settings folder: $ROOT/sharedcfg/cfg/zorbel lies in $ROOT/sharedcfg, which can be written by other users"
[ -e "$ROOT/sharedcfg/cfg" ] && fail "a settings folder made where others may write"

# A window and its page's web process start late on a machine that starts
# the other desktop tests' beside them: those waits have room.
start_shell "$ZORBEL"
wait_until 300 window_up || fail "no Zorbel window mapped"
read -r X Y WIDTH HEIGHT <<< "$(geometry "$W")"
[ "$WIDTH $HEIGHT" = "310 540" ] || fail "window size ${WIDTH}x$HEIGHT"
# The whole frame, title bar and lower handle too, in the corner: the window
# is pulled in once the window manager has framed it.
in_corner() { [ "$(frame_edges "$W" | cut -d' ' -f3-4)" = "1024 768" ]; }
wait_until 100 in_corner || fail "the frame's edges at $(frame_edges "$W"), not in the corner of 1024x768"
read -r FL FT _ <<< "$(frame_edges "$W")"
[ "$FL" -ge 0 ] && [ "$FT" -ge 0 ] || fail "the frame beyond the left or top edge: $(frame_edges "$W")"
read -r X Y WIDTH HEIGHT <<< "$(geometry "$W")"
wait_until 300 logged "Loading file /TFile1/signin.htm" || fail "the sign-in page was not loaded"
wait_until 50 logged "splash: closed" || fail "the splash did not close"
wait_until 300 signin_drawn "$W" || fail "the sign-in page was not drawn"
screenshot zorbel-first-start-signin

# No tray runs: closing asks, and "No" keeps the program running, hidden.
# A key typed while a loaded window manager is busy may be lost: typed
# again, a few times at most, only while the program shows no sign of it.
asked() { D=$(dialog "Close Zorbel"); [ -n "$D" ]; }
close_asks() {
    xdotool windowactivate --sync "$W" key --clearmodifiers alt+F4
    wait_until 100 asked || logged "closing without a tray icon: asking"
}
wait_until 2 close_asks || fail "closing without a tray asked nothing"
wait_until 100 asked || fail "the question was not shown"
wait_until 100 logged "closing without a tray icon: asking" || fail "the question not logged"
screenshot zorbel-close-without-tray
answer_no() {
    xdotool windowactivate --sync "$D" key --clearmodifiers alt+n
    wait_until 100 no_window || logged "running on without a window; a second start opens it"
}
wait_until 2 answer_no || fail "the window did not close"
wait_until 100 no_window || fail "the window stayed after the answer"
gone() { [ -z "$(dialog "Close Zorbel")" ]; }
wait_until 100 gone || fail "the question stayed"
logged "running on without a window; a second start opens it" || fail "running on not logged"
# Logged once the window is hidden, which the screen may show first.
wait_until 100 logged "ZorbelApp is closed" || fail "closing not logged"
kill -0 "$PID" || fail "the program ended on close"

# A second start hands over and ends with 0; the window is back.
(cd "$ROOT" && timeout 30 "$ZORBEL" --data "$ROOT/data") > "$ROOT/second.txt" 2>&1
[ $? = 0 ] || fail "second start: $(cat "$ROOT/second.txt")"
grep -q "running already" "$ROOT/second.txt" || fail "second start: $(cat "$ROOT/second.txt")"
FIRST=$W
wait_until 100 window_up || fail "the window did not come back"
[ "$W" = "$FIRST" ] || fail "a new window instead of the old one"
# Where it was, the same size; the window manager may set it a few pixels
# off its frame's old place when it maps it again.
read -r X2 Y2 WIDTH2 HEIGHT2 <<< "$(geometry "$W")"
[ "$WIDTH2 $HEIGHT2" = "$WIDTH $HEIGHT" ] || fail "size ${WIDTH2}x$HEIGHT2 when shown again"
[ $(( X2 - X )) -le 8 ] && [ $(( X - X2 )) -le 8 ] && [ $(( Y2 - Y )) -le 8 ] && [ $(( Y - Y2 )) -le 8 ] \
    || fail "moved from $X,$Y to $X2,$Y2"
[ $(( X2 + WIDTH2 )) -le 1024 ] && [ $(( Y2 + HEIGHT2 )) -le 768 ] || fail "out of the work area at $X2,$Y2"
wait_until 100 signin_drawn "$W" || fail "the sign-in page was not drawn again"
screenshot zorbel-second-start-shows-window

# The runtime's exit ends the program with code 1.
[ "$(code -X POST "$BASE/Exit")" = 200 ] || fail "Exit"
wait_until 100 program_ended || fail "still running after /Exit"
wait "$PID"
[ $? = 1 ] || fail "exit code not 1"
PID=

# "/systray" with a stored login whose calendar is initialised: no window.
# The account is a new user's, its calendar and contacts loaded from a
# mailbox; the program stored the login.
mv "$ROOT/out.txt" "$ROOT/first.txt"
standin_up "$2"
new_user_connected "$ZORBEL" "$3" "$4" "$5"
exit_program
stop_host host1
mv "$ROOT/out.txt" "$ROOT/registration.txt"
start_shell "$ZORBEL" /SYSTRAY
logged "OnCreate Mode = 1" || fail "not the expanded mode: $(grep OnCreate "$ROOT/out.txt")"
no_window || fail "a window was mapped with /systray"
logged "splash: open" && fail "a splash with a stored password"
# The stored login signed in: a later open shows the pages with its session.
"$ZORBEL" --data "$ROOT/data" > "$ROOT/third.txt" 2>&1 || fail "third start"
wait_until 300 window_up || fail "the window did not open from the tray state"
wait_until 300 logged "Loading file /TFile1/index.htm" || fail "the index page was not loaded"
# The page polls with the stored login's session and tells what it lists.
CONTACTS=$(grep -c '^valid ' "$MAILBOX.txt")
wait_until 300 logged "lists: Contacts $CONTACTS" || fail "the index page did not list the $CONTACTS contacts"
wait_until 300 painted "$W" || fail "the page was not drawn"
screenshot zorbel-systray-opened
echo PASS
