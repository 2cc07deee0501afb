# Clicking and typing in the pages as a person would, led by the pages' own
# DEBUG lines in the program's log (told in its test mode, which this sets
# for the programs started after it), those of the page loaded last ("page:
# loaded" starts them): where each control lies ("places: <id> x y w h |
# <id> hidden | ...", in the view's pixels), the view's size ("viewport: w
# h"), which control the pointer is over ("pointer: <id>"), where the focus
# is ("focus: <id>"), what a select was set to ("chose: <id> <text>"), which
# control a press met ("pressed: <id>", "pressed: -" for none) and which took
# a click ("clicked: <id>"), and what the page tells the user. Sourced after
# desktopharness.sh, not run.
#   PAGE_LOG      the program's output (default $ROOT/out.txt)
#   PAGE_WINDOW   the window the page is in (default $W)
#   page_lines             every page line as "<source>: <text>", in order
#   page_said <pattern>    some page line matches the grep pattern
#   page_said_new <pattern>   some line since the last click (or typing) does
#   place_of <id>          the control's last "x y w h", "hidden", or nothing
#   control_id <prefix>    the shown control told last whose id begins so; listed <prefix>: one is
#   click_on <id>          the control clicked once the pointer is seen over it, released only on a
#                          press the page saw meet it, and done once the page tells the click (with
#                          PRESS_OPENS_LIST set: once the press met it); scrolled to first
#   type_into <id> <text>  clicked into, seen focused, the text typed over what it held, then left by Tab
#   choose <id> <text>     a select set to the option of that text (its first word typed into it
#                          once its list, opened by the click, is closed again), seen chosen
#   in_sight <id>          the page scrolled by the wheel until the shown thing's middle is in sight
#   in_view <id>           the shown thing lies whole in the view without a scroll, clear of the
#                          state line and the row of views on top
#   busy_block_placed <day> <from> <to>, busy_block_painted <screenshot> <day> <from>
#                          the busy grid's block of that day (YYYY-MM-DD) and times (HH:MM) in its
#                          day's column and hours' rows, and drawn in the busy shade
#   register_in_form <first> <last> <e-mail> <password>   the sign-in page's registration form
#                          opened, filled in by typing and sent

# The pages tell those lines only in the program's test mode.
export ZORBEL_TEST_ROUTES=1

page_log() { echo "${PAGE_LOG:-$ROOT/out.txt}"; }
page_window() { echo "${PAGE_WINDOW:-$W}"; }

page_lines() { sed -n 's/.*Zorbel\.Ajax\.\([A-Za-z]*\)[^-]* - \(.*\)$/\1: \2/p' "$(page_log)"; }
page_said() { page_lines | grep -q -- "$1"; }
# The lines of what the page tells the user: without the ones told for the harness.
page_words() { page_lines | grep -v ': \(places\|viewport\|pointer\|focus\|left\|chose\|pressed\|clicked\|page\):'; }
# The lines of the page shown now: since it was loaded.
page_now() { page_lines | tac | sed '/^[a-z]*: page: loaded$/q' | tac; }
PAGE_MARK=0
page_said_new() { page_lines | tail -n +$(( PAGE_MARK + 1 )) | grep -q -- "$1"; }

# Every told place of the page shown now as "place: <id> <where>", in order.
places_now() { page_now | sed -n 's/^[a-z]*: places: //p' | sed 's/ | /\n/g' | sed 's/^/place: /'; }
place_of() { places_now | sed -n "s/^place: $1 \(.*\)$/\1/p" | tail -1; }
# When and which page was loaded last, as the program logged it.
page_loaded_at() { grep 'Zorbel\.Ajax\.[A-Za-z]* - page: loaded$' "$(page_log)" | tail -1 | sed 's/ DEBUG .*Ajax\./ /'; }
count_of() { page_now | grep -c -x -- "[a-z]*: $1"; }
more_than() { [ "$(count_of "$1")" -gt "$2" ]; }

# The view's area on the screen: "x y width height".
view_area() { geometry "$(page_window)"; }

click_on() {
    local id=$1 place x y w h vx vy vw vh seen
    xdotool windowactivate --sync "$(page_window)" 2>/dev/null
    close_select_list
    for _ in $(seq 20); do
        wait_until 100 shown "$id" ||
            fail "the page does not show $id (last place: $(place_of "$id"); $(page_loaded_at))"
        read -r vx vy vw vh <<< "$(view_area)"
        read -r x y w h <<< "$(place_of "$id")"
        # Hidden again since the look above (a list drawn anew): look again.
        [[ "$x $y $w $h" =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+$ ]] || continue
        wheeled_toward "$id" "$x $y $w $h" && continue
        # Off every control first, so that the pointer's arrival is told; in
        # two steps, so that the page sees a move even when the pointer was
        # left there (a press given up), or a press held meanwhile kept it
        # from telling where the pointer went.
        xdotool mousemove --sync $(( vx + vw - 6 )) $(( vy + 6 ))
        pointer_off "$vx" "$vy" "$vw"
        seen=$(count_of "pointer: $id")
        xdotool mousemove --sync $(( vx + x + w / 2 )) $(( vy + y + h / 2 ))
        wait_until 30 more_than "pointer: $id" "$seen" || continue
        # Moved meanwhile (a scroll still going, a notice above it): the
        # click would land on whatever lies there now.
        [ "$(place_of "$id")" = "$x $y $w $h" ] || continue
        # The places told may be behind the page (a scroll that focus
        # started, told a moment later): only the press itself tells what
        # lies under the pointer now.
        PAGE_MARK=$(page_lines | wc -l)
        xdotool mousedown 1
        wait_until 100 page_said_new "^[a-z]*: pressed: "
        if [ "$(pressed_new)" = "$id" ]; then
            xdotool mouseup 1
            # A select's list, opened by the press, takes the release.
            [ -n "${PRESS_OPENS_LIST:-}" ] && return 0
            # Moved between press and release, the click is lost: again.
            wait_until 100 click_landed "$id" && return 0
        else
            # Released off every control: no click for what the press met.
            pointer_off "$vx" "$vy" "$vw"
            xdotool mouseup 1
            close_select_list
        fi
        SETTLED_PLACE=
        wait_until 30 settled "$id"
    done
    screenshot "failed-click-$id" >/dev/null
    fail "the pointer never met $id (last place: $(place_of "$id"); screenshot failed-click-$id)"
}
# wheeled_toward <id> <its place "x y w h">: true when its middle was out of
# sight, or under the row of views that stays on top, and the wheel over the
# view has moved it since (its new place settled); false when in sight.
wheeled_toward() {
    local id=$1 x y w h vx vy vw vh middle band
    read -r x y w h <<< "$2"
    read -r vx vy vw vh <<< "$(view_area)"
    middle=$(( y + h / 2 ))
    band=$(nav_band)
    [ "$middle" -ge "$vh" ] || [ "$middle" -lt 0 ] ||
        { [ "${id#view-}" = "$id" ] && [ "$middle" -ge "${band% *}" ] && [ "$middle" -lt "${band#* }" ]; } ||
        return 1
    xdotool mousemove --sync $(( vx + vw / 2 )) $(( vy + vh / 2 ))
    if [ "$middle" -ge "$vh" ]; then xdotool click 5 click 5; else xdotool click 4 click 4; fi
    wait_until 30 moved "$id" "$x $y $w $h"
    # The wheel's steps may come one by one: until they stop.
    SETTLED_PLACE=
    wait_until 30 settled "$id"
    return 0
}
# in_sight <id>: the page scrolled until the shown thing's middle is in sight.
in_sight() {
    local place
    for _ in $(seq 20); do
        wait_until 100 shown "$1" || return 1
        place=$(place_of "$1")
        [[ "$place" =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+$ ]] || continue
        wheeled_toward "$1" "$place" || return 0
    done
    return 1
}

# The busy grid ("busyGrid") as the page told its places: a day's header
# "busyDay-<YYYY-MM-DD>", an hour's label "busyHour-<h>" (one row an hour),
# a block "busy-<YYYY-MM-DD>-<HHMM>" of the time it starts at that day.
# busy_block_placed <day> <HH:MM> <HH:MM>: the block lies in the day's column,
# its top at the start, its bottom at the end, as the hours' rows give them.
busy_block_placed() {
    local day=$1 from=$2 to=$3 bx by bw bh dx dy dw dh hx hy hw hh minutes top height
    read -r bx by bw bh <<< "$(place_of "busy-$day-${from/:/}")"
    read -r dx dy dw dh <<< "$(place_of "busyDay-$day")"
    read -r hx hy hw hh <<< "$(place_of "busyHour-$(( 10#${from%:*} ))")"
    [[ "$bx $by $bw $bh $dx $dw $hy $hh" =~ ^(-?[0-9]+\ ){7}-?[0-9]+$ ]] || return 1
    top=$(( hy + 10#${from#*:} * hh / 60 ))
    minutes=$(( (10#${to%:*} * 60 + 10#${to#*:}) - (10#${from%:*} * 60 + 10#${from#*:}) ))
    height=$(( minutes * hh / 60 ))
    [ "$bx" -ge "$dx" ] && [ $(( bx + bw )) -le $(( dx + dw )) ] &&
        [ $(( by - top )) -le 1 ] && [ $(( top - by )) -le 1 ] &&
        [ $(( bh - height )) -le 1 ] && [ $(( height - bh )) -le 1 ]
}
# busy_block_painted <screenshot> <day> <HH:MM>: the screen shows the busy
# shade in the middle of the block.
busy_block_painted() {
    local vx vy vw vh bx by bw bh
    read -r vx vy vw vh <<< "$(view_area)"
    read -r bx by bw bh <<< "$(place_of "busy-$2-${3/:/}")"
    [ -n "$bh" ] && [ "$(pixel "$1" $(( vx + bx + bw / 2 )) $(( vy + by + bh / 2 )))" = "#1C4F8C" ]
}
# busy_block_seen <day> <HH:MM> <screenshot name>: the block scrolled into
# sight and shown in the busy shade on a screenshot of that name (in SHOT).
# The screen paints a scroll well after the page tells its new places (a
# loaded machine, the thread checker): two shots alike may both be of the
# frame before, so the shot is taken again until the shade shows.
block_shaded() {
    in_sight "busy-$1-${2/:/}" || return 1
    SHOT=$(screenshot "$3" | sed 's/^screenshot: //')
    busy_block_painted "$SHOT" "$1" "$2"
}
busy_block_seen() { wait_until 60 block_shaded "$@"; }

# pointer_off <view x> <view y> <view width>: the pointer in the view's top
# right corner, over no control.
pointer_off() { xdotool mousemove --sync $(( $1 + $3 - 3 )) $(( $2 + 3 )); }
shown() { local p; p=$(place_of "$1"); [ -n "$p" ] && [ "$p" != hidden ]; }
# The control the first press since the mark met ("-": none), if told yet.
pressed_new() { page_lines | tail -n +$(( PAGE_MARK + 1 )) | sed -n 's/^[a-z]*: pressed: //p' | head -1; }
# The click reached the control since the mark. A click that loads another
# page (logging off, signing in) may leave before the page's line of it is
# sent, its lines going out one after the other: the new page tells it. One
# that ends the program may take its window along.
click_landed() {
    page_said_new "^[a-z]*: clicked: $1\$" || page_said_new "^[a-z]*: page: loaded\$" ||
        ! xdotool getwindowname "$(page_window)" >/dev/null 2>&1
}
# control_id <prefix>: the shown control told last whose id begins so (an
# item's button, "contact-" and its key); listed <prefix>: there is one.
control_id() { places_now | sed -n "s/^place: \($1[^ ]*\) [0-9].*/\1/p" | tail -1; }
listed() { [ -n "$(control_id "$1")" ]; }
# "top bottom" of what stays on top of the view (the state line and the row
# of views, "top"), else of the row of views' buttons ("0 0" on a page
# without them).
nav_band() {
    local top=100000 bottom=0 v x y w h
    read -r x y w h <<< "$(place_of top)"
    if [[ "$x $y $w $h" =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+$ ]]; then
        echo "$(( y - 4 )) $(( y + h + 4 ))"
        return
    fi
    for v in contacts requests meetings groups history account; do
        read -r x y w h <<< "$(place_of "view-$v")"
        [ -n "$h" ] && [ "$x" != hidden ] || continue
        [ "$y" -lt "$top" ] && top=$y
        [ $(( y + h )) -gt "$bottom" ] && bottom=$(( y + h ))
    done
    [ "$bottom" -gt 0 ] && echo "$(( top - 4 )) $(( bottom + 4 ))" || echo "0 0"
}
# in_view <id>: the shown thing lies whole in the view as it is (no scroll),
# clear of what stays on top of it unless it is part of that, by its box
# and the view's size as the page told them.
viewport_now() { page_now | sed -n 's/^[a-z]*: viewport: //p' | tail -1; }
in_view() {
    local x y w h vw vh band
    read -r x y w h <<< "$(place_of "$1")"
    read -r vw vh <<< "$(viewport_now)"
    [[ "$x $y $w $h $vw $vh" =~ ^(-?[0-9]+\ ){5}-?[0-9]+$ ]] || return 1
    band=$(nav_band)
    [ "$1" = top ] || [ "$1" = stateLine ] || [ "${1#view-}" != "$1" ] || [ "$y" -ge $(( ${band#* } - 4 )) ] || return 1
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $(( x + w )) -le "$vw" ] && [ $(( y + h )) -le "$vh" ]
}
moved() { [ "$(place_of "$1")" != "$2" ]; }
# The control's place is the one the last look found (SETTLED_PLACE).
settled() {
    local now
    now=$(place_of "$1")
    [ -n "$SETTLED_PLACE" ] && [ "$now" = "$SETTLED_PLACE" ] && return 0
    SETTLED_PLACE=$now
    return 1
}

# The control that got the focus last, as the page told it.
focused() { [ "$(page_now | sed -n 's/^[a-z]*: focus: //p' | tail -1)" = "$1" ]; }

type_into() {
    click_on "$1"
    wait_until 100 focused "$1" || fail "$1 did not get the focus"
    # Keys go to the window that has the keyboard, which a window shown
    # since the click (a notice, a list) may have taken; the page's own is
    # left as it is, as making it active again would tell the field it left.
    close_select_list
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$(page_window)" ] ||
        xdotool windowactivate --sync "$(page_window)" 2>/dev/null
    xdotool key --clearmodifiers ctrl+a BackSpace
    [ -z "$2" ] || xdotool type --clearmodifiers --delay 20 "$2"
    # A click may overtake keys still on their way; Tab, a key itself,
    # leaves the field only after them.
    xdotool key Tab
    wait_until 100 page_said_new "^[a-z]*: left: $1\$" ||
        fail "$1 was not left after typing (the keyboard's window: $(xdotool getactivewindow getwindowname 2>&1))"
}

# A select: clicked, which opens its list in a window of its own, the list
# closed again, then the option's text typed up to its first blank (a blank
# would open the list again), which a focused select takes.
choose() {
    PRESS_OPENS_LIST=1 click_on "$1"
    # The press opens the list, however slowly the program shows it: a list
    # that came after the harness stopped looking would hold the pointer
    # and the keys meant for the page.
    wait_until 100 select_list_open
    close_select_list
    wait_until 100 focused "$1" || fail "$1 did not get the focus"
    xdotool type --delay 20 "${2%% *}"
    wait_until 100 chosen "$1" "$2" || fail "$1 was not set to $2: $(page_now | grep "chose: $1" | tail -1)"
}
# The select's option, by its last word (on a change, or when it got the
# focus), begins with the text.
chosen() {
    local shown
    shown=$(page_now | sed -n "s/^[a-z]*: chose: $1 //p" | tail -1)
    [ -n "$shown" ] && [ "${shown#"$2"}" != "$shown" ]
}
# The list of a select: a window of the program's class named in lower case.
select_list_open() {
    local w
    for w in $(xdotool search --onlyvisible --class '^Zorbel$' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = zorbel ] && return 0
    done
    return 1
}
select_list_closed() { ! select_list_open; }
close_select_list() {
    select_list_open || return 0
    xdotool key Escape
    wait_until 50 select_list_closed
}

register_in_form() {
    click_on toregister
    wait_until 300 page_said_new "signin: form: register" || fail "the registration form did not open: $(page_words | tail -3)"
    type_into first "$1"
    type_into last "$2"
    type_into remail "$3"
    type_into rpassword "$4"
    type_into rpassword2 "$4"
    click_on rsubmit
}
