#!/bin/bash
# A fresh install in its own window, with the mail client set up (the
# setting mailClient names the mail client's stand-in with the add-in and a
# mailbox) but not running. Signed on in the window with an account Ann
# registered at the service through a program of her own, the first load of
# the calendar starts by itself with "/init", and without it once the user
# presses the index page's start button. A new user registered from nothing
# through the pages' routes gets the same with "/init". Each time the program
# starts the mail client, whose add-in loads the calendar with the login the
# program stored, and the account ends connected. The program's input is at
# its end, as a desktop launcher leaves it; the mail client it starts stays up
# all the same. Outside the test mode, the pages clicked and typed into tell
# the log nothing of their controls, the focus or the pointer.
#   zorbel_calendar_start_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library>
#       <mailbox fixture> <harness folder> <screenshot folder>
set -u
ZORBEL=$1
STANDIN=$2
MAILCLIENT=$3
LIBRARY=$4
FIXTURE=$5
. "$6/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin calendar-start "$7"

# sign_on: the e-mail address and the password typed into the sign-in page.
sign_on() {
    wait_until 300 window_up || fail "no Zorbel window mapped"
    wait_until 300 signin_drawn "$W" || fail "the sign-in page was not drawn"
    type_sign_on "$W"
}

# The middle of the area in the start button's colour in the window, as
# "x y"; nothing while the window shows none of it.
start_button_at() {
    import -window "$W" png:- 2>/dev/null |
        convert - -fill black +opaque '#2E7D32' -format '%@' info: 2>/dev/null |
        sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' |
        awk '$1 > 10 && $2 > 5 { print $3 + int($1 / 2), $4 + int($2 / 2) }'
}
button_shown() { BUTTON=$(start_button_at); [ -n "$BUTTON" ]; }

# run_case <name> [switch]: a program of its own on a fresh data folder and
# settings store, the mail client set up and not running.
run_case() {
    RUN=$1
    mkdir -p "$ROOT/$RUN"
    export ZORBEL_APPDATA_ROOT=$ROOT/$RUN/appdata
    export ZORBEL_CONFIG_ROOT=$ROOT/$RUN/config
    MAILBOX=$ROOT/$RUN/mailbox.xml
    mailbox_ready "$MAILCLIENT" "$LIBRARY" "$FIXTURE"
    mail_client_setting "$MAILCLIENT" "$MAILBOX" "$ROOT/$RUN"
    rm -rf "$ROOT/data"
    start_shell "$ZORBEL" ${2:+"$2"}
}

# The account connected with its calendar loaded by the add-in the program
# started; the mailbox's contacts listed by the index page (or, where the
# window was not signed in, read through the browser interface); then the
# program and the mail client end.
connected_with_calendar() {
    wait_until 900 logged "runtime state 18" || fail "$RUN: not connected: $(grep -o 'runtime state [0-9]*' "$ROOT/out.txt" | tail -3 | tr '\n' ' ') $(tail -5 "$ROOT/$RUN/host.txt" 2>/dev/null)"
    logged "runtime state 12" || fail "$RUN: the calendar was not initialised"
    launched_pid > /dev/null || fail "$RUN: the mail client was not started by the program"
    grep -q "Initializing DB" "$ROOT/$RUN/host.txt" || fail "$RUN: no first load: $(tail -10 "$ROOT/$RUN/host.txt")"
    [ "$(grep -c "launching outlook" "$ROOT/out.txt")" = 1 ] || fail "$RUN: the mail client was not started once"
    local contacts
    contacts=$(grep -c '^valid ' "$MAILBOX.txt")
    if [ "${1:-}" = routes ]; then
        listed() { [ "$(ping 0 '<Table Name="Contacts"/>' | changes_of Contacts Contact ContactID | wc -w)" = "$contacts" ]; }
        wait_until 300 listed || fail "$RUN: the browser interface does not list the $contacts contacts"
        # The mailbox's current appointments, the series expanded, in the user's calendar.
        [ "$(summaries)" = "Daily series,Daily series,Daily series,Future single" ] \
            || fail "$RUN: the calendar holds $(summaries)"
    else
        wait_until 300 logged "lists: Contacts $contacts," || fail "$RUN: the page does not list the $contacts contacts"
        # Outside the test mode the pages, typed and clicked into, tell
        # nothing of their controls, the focus or the pointer, at any level.
        grep -q "Zorbel\.Ajax\.[a-z]* - \(places\|viewport\|pointer\|focus\|left\|chose\|pressed\|clicked\|page\): " "$ROOT/out.txt" &&
            fail "$RUN: the pages told of their controls: $(grep -o 'Zorbel\.Ajax\..* - \(places\|pointer\|focus\|pressed\|clicked\): .\{0,60\}' "$ROOT/out.txt" | head -3)"
    fi
    screenshot "zorbel-calendar-start-$RUN"
    [ "$(cat "$ROOT/$RUN/host.input")" = /dev/null ] || fail "$RUN: the mail client reads $(cat "$ROOT/$RUN/host.input")"
    grep -q "end of the driver commands" "$ROOT/$RUN/host.txt" || fail "$RUN: the mail client's input is not at its end"
    grep -q "OnBeginShutdown" "$ROOT/$RUN/host.txt" && fail "$RUN: the mail client shut down by itself"
    # Ended, the mail client is collected by the program, which runs on.
    stop_launched_host || fail "$RUN: the mail client was left in state '$LAUNCHED_STATE' after SIGTERM"
    kill -0 "$PID" 2>/dev/null || fail "$RUN: the program ended with the mail client"
    wait_until 50 logged "the mail client ended with exit code 0" || fail "$RUN: the mail client's end was not logged"
    grep -q "mailclient - quit" "$ROOT/$RUN/host.txt" || fail "$RUN: the mail client did not end cleanly: $(tail -5 "$ROOT/$RUN/host.txt")"
    stop_child "$PID"
    PID=
    mv "$ROOT/out.txt" "$ROOT/$RUN/out.txt"
}

use_forced_connection
start_desktop
standin_up "$STANDIN"
service_user "$ZORBEL" "$EMAIL" "$PASSWORD" Ann Lee

# With "/init": nothing but the sign-on.
run_case init /init
sign_on
wait_until 600 logged "runtime state 8" || fail "init: the calendar was not launched"
logged "runtime state 9" && fail "init: waited for the user"
connected_with_calendar

# Without it: the program waits for the user, who presses the page's button.
run_case manual
sign_on
wait_until 600 logged "runtime state 9" || fail "manual: not waiting for the user"
logged "launching outlook" && fail "manual: the mail client was started before the user asked"
wait_until 300 button_shown || fail "manual: the start button is not shown"
screenshot zorbel-calendar-start-button
read -r X Y WIDTH HEIGHT <<< "$(geometry "$W")"
read -r BX BY <<< "$BUTTON"
xdotool mousemove --sync $(( X + BX )) $(( Y + BY )) click 1
wait_until 600 logged "runtime state 8" || fail "manual: the button did not start the calendar"
connected_with_calendar

# A new user from nothing: registered through the routes as the pages post
# it; the login the add-in loads the calendar with is the program's.
EMAIL=dee@example.com
PASSWORD='pw 5'
run_case registered /init
[ "$(stored_login)" = " " ] || fail "registered: a login stored before the registration"
register_account Dee Dunn
wait_until 600 logged "runtime state 8" || fail "registered: the calendar was not launched"
connected_with_calendar routes
read -r STORED_EMAIL STORED_PWD <<< "$(stored_login)"
[ "$STORED_EMAIL" = "$EMAIL" ] || fail "registered: the stored login holds '$STORED_EMAIL'"
case "$STORED_PWD" in zdp1:?*) ;; *) fail "registered: the stored password is not sealed: '$STORED_PWD'" ;; esac
grep -q "pw%205" "$ZORBEL_CONFIG_ROOT/zorbel/user.reg" && fail "registered: the password is stored in clear"
echo PASS
