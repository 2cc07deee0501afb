#!/bin/bash
# A fresh install signs on in its own window with the mail client set up but
# not running: the first load of the calendar starts by itself with "/init",
# and without it once the user presses the index page's start button. Either
# way the program starts the mail client, whose add-in loads the calendar,
# and the account ends connected. The program's input is at its end, as a
# desktop launcher leaves it; the mail client it starts stays up all the same.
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
HOST_PID=
trap 'stop_host_started; desktop_end' EXIT

# The mail client as the program starts it, with the input the program gives
# it (the program's own is at its end, as a desktop launcher leaves it): it
# runs until a signal ends it.
stop_host_started() {
    [ -n "$HOST_PID" ] || return 0
    kill -TERM "$HOST_PID" 2>/dev/null
    wait_until 100 host_gone "$HOST_PID" || kill -KILL "$HOST_PID" 2>/dev/null
    HOST_PID=
}
# Ended: gone, or a child the program has not collected yet.
host_gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
host_pid_known() { [ -s "$ROOT/$RUN/host.pid" ] && HOST_PID=$(cat "$ROOT/$RUN/host.pid"); }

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

# run_case <name> [switch]: a program of its own on a fresh data folder, the
# mail client not running, signed on in the window.
run_case() {
    RUN=$1
    mkdir -p "$ROOT/$RUN"
    export ZORBEL_APPDATA_ROOT=$ROOT/$RUN/appdata
    export ZORBEL_CONFIG_ROOT=$ROOT/$RUN/config
    MAILBOX=$ROOT/$RUN/mailbox.xml
    "$MAILCLIENT" register "$LIBRARY" > "$ROOT/$RUN/register.txt" 2>&1 || fail "registering: $(cat "$ROOT/$RUN/register.txt")"
    "$FIXTURE" "$MAILBOX" > "$ROOT/$RUN/fixture.txt" || fail "writing the mailbox"
    cat > "$ROOT/$RUN/mailclient.sh" <<EOF
#!/bin/sh
echo \$\$ > "$ROOT/$RUN/host.pid"
readlink /proc/\$\$/fd/0 > "$ROOT/$RUN/host.input"
exec "$MAILCLIENT" run "$MAILBOX" >> "$ROOT/$RUN/host.txt" 2>&1
EOF
    chmod 700 "$ROOT/$RUN/mailclient.sh"
    export ZORBEL_MAIL_CLIENT=$ROOT/$RUN/mailclient.sh
    unset ZORBEL_MAIL_CLIENT_ARGUMENTS
    rm -rf "$ROOT/data"
    start_shell "$ZORBEL" ${2:+"$2"}
    sign_on
}

# The account connected with its calendar loaded by the add-in the program
# started; then the program and the mail client end.
connected_with_calendar() {
    wait_until 900 logged "runtime state 18" || fail "$RUN: not connected: $(grep -o 'runtime state [0-9]*' "$ROOT/out.txt" | tail -3 | tr '\n' ' ') $(tail -5 "$ROOT/$RUN/host.txt" 2>/dev/null)"
    logged "runtime state 12" || fail "$RUN: the calendar was not initialised"
    host_pid_known || fail "$RUN: the mail client was not started by the program"
    grep -q "Initializing DB" "$ROOT/$RUN/host.txt" || fail "$RUN: no first load: $(tail -10 "$ROOT/$RUN/host.txt")"
    [ "$(grep -c "launching outlook" "$ROOT/out.txt")" = 1 ] || fail "$RUN: the mail client was not started once"
    # The mailbox's contacts reach the index page.
    local contacts
    contacts=$(grep -c '^valid ' "$ROOT/$RUN/fixture.txt")
    wait_until 300 logged "lists: Contacts $contacts," || fail "$RUN: the page does not list the $contacts contacts"
    screenshot "zorbel-calendar-start-$RUN"
    [ "$(cat "$ROOT/$RUN/host.input")" = /dev/null ] || fail "$RUN: the mail client reads $(cat "$ROOT/$RUN/host.input")"
    grep -q "end of the driver commands" "$ROOT/$RUN/host.txt" || fail "$RUN: the mail client's input is not at its end"
    grep -q "OnBeginShutdown" "$ROOT/$RUN/host.txt" && fail "$RUN: the mail client shut down by itself"
    local host=$HOST_PID
    stop_host_started
    host_gone "$host" || fail "$RUN: the mail client did not end on SIGTERM"
    grep -q "mailclient - quit" "$ROOT/$RUN/host.txt" || fail "$RUN: the mail client did not end cleanly: $(tail -5 "$ROOT/$RUN/host.txt")"
    stop_child "$PID"
    PID=
    mv "$ROOT/out.txt" "$ROOT/$RUN/out.txt"
}

use_forced_connection
start_desktop
start_standin "$STANDIN"

# With "/init": nothing but the sign-on.
run_case init /init
wait_until 300 logged "runtime state 8" || fail "init: the calendar was not launched"
logged "runtime state 9" && fail "init: waited for the user"
connected_with_calendar

# Without it: the program waits for the user, who presses the page's button.
run_case manual
wait_until 300 logged "runtime state 9" || fail "manual: not waiting for the user"
logged "launching outlook" && fail "manual: the mail client was started before the user asked"
wait_until 300 button_shown || fail "manual: the start button is not shown"
screenshot zorbel-calendar-start-button
read -r X Y WIDTH HEIGHT <<< "$(geometry "$W")"
read -r BX BY <<< "$BUTTON"
xdotool mousemove --sync $(( X + BX )) $(( Y + BY )) click 1
wait_until 300 logged "runtime state 8" || fail "manual: the button did not start the calendar"
connected_with_calendar
echo PASS
