#!/bin/bash
# The splash. An account whose calendar is initialised but no stored login,
# started with "/systray": the splash comes up, centred on the work area,
# and stays while the window is hidden; the desktop shows through its pure
# green pixels. The window's first showing (from a second start) closes it.
# The account is a new user's, registered and loaded by the program without
# windows under a settings store of its own: the window's store holds no login.
#   zorbel_splash_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#       <desktop probe> <harness folder> <screenshot folder>
set -u
ZORBEL=$1
PROBE=$6
. "$7/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin splash "$8"
DESKTOP_CONFIG=$ZORBEL_CONFIG_ROOT
export ZORBEL_CONFIG_ROOT=$ROOT/loading-config
standin_up "$2"
new_user_connected "$ZORBEL" "$3" "$4" "$5"
exit_program
stop_host host1
mv "$ROOT/out.txt" "$ROOT/registration.txt"
export ZORBEL_CONFIG_ROOT=$DESKTOP_CONFIG
start_desktop
# A grey desktop, unlike anything of the picture.
"$PROBE" grey || fail "no grey desktop"
import -window root "$ROOT/before.png" || fail "no screenshot"
[ "$(pixel "$ROOT/before.png" 512 384)" = "#808080" ] || fail "the desktop is not grey"

start_shell "$ZORBEL" /SYSTRAY
logged "OnCreate Mode = 1" || fail "not the expanded mode: $(grep OnCreate "$ROOT/out.txt")"
# The search may miss a window now and then: the id found is kept.
splash_up() { S=$(window_of ZorbelSplash); [ -n "$S" ]; }
wait_until 100 splash_up || fail "no splash"
no_window || fail "the main window is up"
read -r SX SY SW SH <<< "$(geometry "$S")"
[ "$SW $SH" = "300 180" ] || fail "splash of ${SW}x$SH"
# Centred on the work area (all of the screen here, give or take the frame).
[ $(( SX + SW / 2 - 512 )) -le 8 ] && [ $(( 512 - SX - SW / 2 )) -le 8 ] || fail "splash at x $SX"
[ $(( SY + SH / 2 - 384 )) -le 16 ] && [ $(( 384 - SY - SH / 2 )) -le 16 ] || fail "splash at y $SY"
# Drawn: the picture's blue in the middle of its top edge.
drawn() { import -window root "$ROOT/now.png" && [ "$(pixel "$ROOT/now.png" $(( SX + SW / 2 )) $(( SY + 4 )))" = "#1D4F8C" ]; }
wait_until 100 drawn || fail "the splash was not drawn: $(pixel "$ROOT/now.png" $(( SX + SW / 2 )) $(( SY + 4 )))"
# The screen as the splash was seen drawn is the shot: the splash goes once
# the sign-in's outcome shows the window, which a loaded machine may bring
# before a later shot settles.
cp "$ROOT/now.png" "$SHOTS/zorbel-splash.png" && echo "screenshot: $SHOTS/zorbel-splash.png"
# Its rounded corners are pure green in the picture: the desktop shows there.
for corner in "$(( SX + 1 )) $(( SY + 1 ))" "$(( SX + SW - 2 )) $(( SY + SH - 2 ))"; do
    set -- $corner
    shown=$(pixel "$ROOT/now.png" "$1" "$2")
    [ "$shown" != "#00FF00" ] || fail "green drawn at $1,$2"
    [ "$shown" = "#808080" ] || fail "not the desktop at $1,$2: $shown"
done

# A second start opens the window; its first showing closes the splash.
"$ZORBEL" --data "$ROOT/data" > "$ROOT/second.txt" 2>&1 || fail "second start"
wait_until 100 has_window || fail "the window did not open"
splash_gone() { [ -z "$(xdotool search --onlyvisible --class '^ZorbelSplash$' 2>/dev/null)" ] && ! xwininfo -id "$S" 2>/dev/null | grep -q IsViewable; }
wait_until 100 splash_gone || fail "the splash stayed at the first showing"
logged "splash: closed" || fail "closing not logged"
echo PASS
