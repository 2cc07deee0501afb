#!/bin/bash
# The tray icon. Without an XEmbed tray the indicator is chosen and the
# program runs on; no host shows it, so closing the window asks whether to
# quit, and "Yes" ends the program. With trayer as the tray the icon is
# embedded; a double click opens the hidden window; a right click shows the
# tray menu, whose "Exit" ends the program with code 1.
set -u
ZORBEL=$1
PROBE=$2
. "$3/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin tray "$4"
start_desktop

start_shell "$ZORBEL"
wait_until 100 logged "tray: indicator chosen" || fail "no indicator without a tray"
logged "tray: indicator installed" || fail "the indicator was not installed"
wait_until 100 window_up || fail "no window with the indicator"
kill -0 "$PID" || fail "the program ended with the indicator"
logged "tray: indicator shown by a host" && fail "an indicator shown without a host"
# No host shows the indicator: closing asks, and "Yes" quits with code 1.
xdotool windowactivate --sync "$W" key --clearmodifiers alt+F4
asked() { D=$(dialog "Close Zorbel"); [ -n "$D" ]; }
wait_until 100 asked || fail "closing without a host of the indicator asked nothing"
xdotool windowactivate --sync "$D" key --clearmodifiers alt+y
wait_until 100 program_ended || fail "still running after quitting on close"
wait "$PID"
[ $? = 1 ] || fail "quitting on close: exit code not 1"
PID=

start_tray "$PROBE"
start_shell "$ZORBEL"
wait_until 100 logged "tray: status icon chosen" || fail "not the status icon with a tray"
wait_until 100 logged "tray: embedded" || fail "the icon was not embedded"
wait_until 100 window_up || fail "no window at the first start"
# The icon: the program's small window inside the tray.
icon() {
    local w
    for w in $(xdotool search --onlyvisible --class '^Zorbel$' 2>/dev/null); do
        [ "$(geometry "$w" | cut -d' ' -f3)" -lt 64 ] 2>/dev/null && { echo "$w"; return; }
    done
}
icon_shown() { I=$(icon); [ -n "$I" ]; }
wait_until 100 icon_shown || fail "no icon on the screen"
read -r IX IY IW IH <<< "$(geometry "$I")"
CX=$(( IX + IW / 2 )); CY=$(( IY + IH / 2 ))

# Closed, the window comes back with a double click on the icon.
# A key typed while a loaded window manager is still busy may be lost: typed
# again, a few times at most.
close_window() {
    xdotool windowactivate --sync "$W" key --clearmodifiers alt+F4
    wait_until 100 no_window
}
wait_until 2 close_window || fail "the window did not close"
double_click() { xdotool mousemove --sync "$CX" "$CY" click --repeat 2 --delay 60 1; wait_until 30 has_window; }
double_click || double_click || double_click || fail "a double click did not open the window"

# A right click shows the menu.
menu() {
    local w
    for w in $(xdotool search --onlyvisible --class '^Zorbel$' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = zorbel ] && echo "$w" && return
    done
}
xdotool mousemove --sync "$CX" "$CY" click 3
menu_shown() { M=$(menu); [ -n "$M" ]; }
wait_until 100 menu_shown || fail "no menu after a right click"
wait_until 50 painted "$M" || fail "the menu was not drawn"
screenshot zorbel-tray-menu
read -r MX MY MW MH <<< "$(geometry "$M")"
[ "$MH" -ge 60 ] || fail "a menu of ${MW}x$MH"

# "Exit", the last item, ends the program with code 1.
xdotool mousemove --sync $(( MX + MW / 2 )) $(( MY + MH - 12 )) click 1
wait_until 100 program_ended || fail "still running after Exit"
wait "$PID"
[ $? = 1 ] || fail "exit code not 1"
PID=
logged "tray: status icon installed" || fail "no status icon"
echo PASS
