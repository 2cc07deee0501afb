# The program with its window under a display of its own; sourced after the
# program tests' harness (runtime/app/tests/programharness.sh), not run.
#   desktop_begin <name> <screenshot folder>  private folders, a cleanup on exit
#   start_desktop [WxH]    Xvfb (1024x768 unless given) on a free display, a D-Bus session, openbox;
#                          the test is skipped (77) only when no display server starts
#   start_shell <zorbel> [switch]   the program with its window, its input at its end as a desktop
#                          launcher leaves it; its output in $ROOT/out.txt
#   zorbel_window          the id of the visible main window, if any
#   painted <window>       the window shows more than its background
#   signin_drawn <window>  the sign-in page's e-mail field is on the screen
#   type_sign_on <window>  $EMAIL and $PASSWORD typed into the sign-in page, then Enter
#   screenshot <name>      the whole screen into the screenshot folder
#   start_tray <probe>     trayer as the XEmbed tray, waited for with the probe
#   pixel <png> <x> <y>    the colour there as #RRGGBB
#   frame_edges <window>   "left top right bottom" of the window manager's frame around it
#   dialog <title>         the id of a visible dialog of that title, if any
#   window_of <class> [min width]   the id of a visible window of that class
XPID=
WMPID=
TRAYPID=
DBUSPID=

desktop_begin() {
    harness_begin "$1"
    SHOTS=$2
    mkdir -p "$SHOTS"
    export XDG_CONFIG_HOME=$ROOT/xdg/config XDG_DATA_HOME=$ROOT/xdg/data XDG_CACHE_HOME=$ROOT/xdg/cache
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    # No accessibility bus of its own per program.
    export NO_AT_BRIDGE=1
    export ZORBEL_TIME_SCALE=0.1
    trap desktop_end EXIT
}

desktop_end() {
    stop_child "$PID"
    PID=
    stop_child "$TRAYPID"
    stop_child "$WMPID"
    [ -n "$DBUSPID" ] && kill "$DBUSPID" 2>/dev/null
    stop_child "$XPID"
    harness_end
}

window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
display_answers() { xprop -root >/dev/null 2>&1; }
start_window_manager() {
    openbox --sm-disable >> "$ROOT/openbox.txt" 2>&1 &
    WMPID=$!
}
# On a loaded machine openbox has been seen to fail to open a display that
# was up; one that ended is started again.
window_manager_up() {
    window_manager_runs && return 0
    kill -0 "$WMPID" 2>/dev/null || start_window_manager
    return 1
}

start_desktop() {
    command -v Xvfb >/dev/null || skip "Xvfb is not installed, no display server starts"
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$ROOT/display" >"$ROOT/xvfb.txt" 2>&1 &
    XPID=$!
    wait_until 100 test -s "$ROOT/display" || skip "no display server starts: $(tail -3 "$ROOT/xvfb.txt")"
    export DISPLAY=:$(head -1 "$ROOT/display")
    dbus-daemon --session --fork --print-address=1 --print-pid=1 > "$ROOT/dbus.txt" || fail "no D-Bus session"
    export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$ROOT/dbus.txt")
    DBUSPID=$(sed -n 2p "$ROOT/dbus.txt")
    wait_until 300 display_answers || fail "the display server does not answer: $(tail -3 "$ROOT/xvfb.txt")"
    start_window_manager
    wait_until 300 window_manager_up || fail "openbox did not start: $(tail -5 "$ROOT/openbox.txt")"
}

start_shell() {
    pick_port_offset
    (cd "$ROOT" && exec "$1" --data "$ROOT/data" ${2:+"$2"}) < /dev/null > "$ROOT/out.txt" 2>&1 &
    PID=$!
    wait_until 300 grep -q "Zorbel browser interface: http://127.0.0.1:$(( 9050 + ZORBEL_PORT_OFFSET ))/" "$ROOT/out.txt" \
        || fail "the program did not come up"
}

# The main window: the tray icon's and the menu's windows share its class.
zorbel_window() {
    local w
    for w in $(xdotool search --onlyvisible --class '^Zorbel$' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null | cut -c1-6)" = Zorbel ] || continue
        [ "$(geometry "$w" | cut -d' ' -f3)" -ge 200 ] 2>/dev/null && { echo "$w"; return; }
    done
}
has_window() { [ -n "$(zorbel_window)" ]; }
# window_up: true once the main window is found, its id then in W (one search,
# so the id is the one that was seen; a second search can miss it).
window_up() { W=$(zorbel_window); [ -n "$W" ]; }
no_window() { [ -z "$(zorbel_window)" ]; }

# geometry <window>: "x y width height" of its client area on the screen.
geometry() {
    # Without an id xwininfo would wait for a click.
    [ -n "$1" ] || return 1
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                             /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print x, y, w, h}'
}

# frame_edges <window>: the outer edges of the frame the window manager drew
# around the window (its _NET_FRAME_EXTENTS: left, right, top, bottom).
frame_edges() {
    local x y width height extents
    read -r x y width height <<< "$(geometry "$1")" || return 1
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$extents" ] || return 1
    IFS=, read -r l r t b <<< "$extents"
    echo "$(( x - l )) $(( y - t )) $(( x + width + r )) $(( y + height + b ))"
}

dialog() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }

# painted <window>: the window shows more than a blank background (text drawn).
painted() {
    local colours
    colours=$(import -window "$1" png:- 2>/dev/null | convert - -format '%k' info: 2>/dev/null)
    [ "${colours:-0}" -gt 30 ]
}

# signin_drawn <window>: the sign-in page's e-mail field (white, below the
# heading) is on the screen.
signin_drawn() {
    local width
    width=$(geometry "$1" | cut -d' ' -f3)
    import -window "$1" -crop "1x1+$(( width / 2 ))+73" txt:- 2>/dev/null | grep -qi '#FFFFFF'
}

# Signing on in the window, as a person would: into the e-mail field (below
# the heading), then the password, then Enter.
type_sign_on() {
    local x y width height
    xdotool windowactivate --sync "$1"
    read -r x y width height <<< "$(geometry "$1")"
    xdotool mousemove --sync $(( x + width / 2 )) $(( y + 73 )) click 1
    xdotool type --delay 20 "$EMAIL"
    xdotool key Tab
    xdotool type --delay 20 "$PASSWORD"
    xdotool key Return
}

# The screen is the same in two captures in a row: what the pages changed
# has been painted (a loaded machine paints well after the page's log line).
SHOT_SUM=
screen_settled() {
    local sum
    sum=$(import -window root rgb:- 2>/dev/null | md5sum)
    [ "$sum" = "$SHOT_SUM" ] && return 0
    SHOT_SUM=$sum
    return 1
}
screenshot() {
    # A caret that blinks may keep it from settling: the shot is taken then.
    SHOT_SUM=
    wait_until 30 screen_settled
    import -window root "$SHOTS/$1.png" || fail "no screenshot"
    echo "screenshot: $SHOTS/$1.png"
}

# Waits for the program's log to hold the text.
logged() { grep -q -- "$1" "$ROOT/out.txt"; }

start_tray() {
    command -v trayer >/dev/null || fail "trayer is not installed"
    trayer --edge bottom --align right --widthtype request --height 24 > "$ROOT/trayer.txt" 2>&1 &
    TRAYPID=$!
    wait_until 100 "$1" tray || fail "trayer did not take the tray"
}

pixel() { convert "$1" -crop "1x1+$2+$3" txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-F]\{6\}' | head -1; }

window_of() {
    local w
    for w in $(xdotool search --onlyvisible --class "^$1\$" 2>/dev/null); do
        [ "$(geometry "$w" | cut -d' ' -f3)" -ge "${2:-1}" ] 2>/dev/null && { echo "$w"; return; }
    done
}
