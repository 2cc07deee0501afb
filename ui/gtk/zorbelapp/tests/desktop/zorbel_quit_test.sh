#!/bin/bash
# The program with its window ends as a user or a desktop ends it: quit from
# the window (closed where no tray shows its icon, the question answered
# "Yes") and by SIGTERM (a logout), each time connected with the mail
# client's add-in running and its peer network up. It ends with the frame's
# code 1 well within 10 s, the add-in told goodbye, the service the peer's
# signed shutdown notice, nothing of it starting once the exit began, its
# databases whole with no journal left.
#   zorbel_quit_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#       <harness folder> <screenshot folder>
set -u
ZORBEL=$1
. "$6/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin quit "$7"
start_desktop
standin_up "$2"
# The peer network trusts the stand-in's certificates.
export ZORBEL_PEER_CERTIFICATE_KEY=$ROOT/pki/dsa.pub
notices() {
    grep '"P2PShutdown"' "$ROOT/service/received.jsonl" 2>/dev/null | grep '"digest": "ok"' \
        | grep -Ec '<unused>[0-9a-f]{32}</unused>'
}
# A new user's account, registered and its calendar loaded by the program
# without windows; the window's program signs it in with the stored login.
new_user_connected "$ZORBEL" "$3" "$4" "$5"
exit_program
stop_host host1
mv "$ROOT/out.txt" "$ROOT/registration.txt"

# quit_case <name> <how...>: the window's program connected with the add-in
# running, ended by the command; then the checks above.
quit_case() {
    local name=$1 status started before
    shift
    # At full time: the exit gives the shutdown notice under way a moment
    # (0.8 s) to reach the service, which a tenth of it on a loaded machine
    # may not be.
    ZORBEL_TIME_SCALE=1 start_shell "$ZORBEL"
    start_host "host-$name"
    wait_until 600 logged "runtime state 18" || fail "$name: not connected"
    wait_until 300 logged "Connected, calling localUsers" || fail "$name: no peer network"
    wait_until 300 window_up || fail "$name: no window"
    before=$(notices)
    "$@"
    wait_until 100 program_ended || fail "$name: still running 10 s after the exit"
    wait "$PID"
    status=$?
    PID=
    [ "$status" = 1 ] || fail "$name: exit status $status"
    logged "Zorbel.App - exit" || fail "$name: not through the exit command"
    started=$(started_after "$ROOT/out.txt" "Zorbel.App - exit")
    [ -z "$started" ] || fail "$name: started after the exit began: $started"
    databases_sound "$ROOT/data" || fail "$name: databases"
    host_said "host-$name" "command Goodbye(POST)  Complete" || fail "$name: the add-in was not told goodbye"
    [ "$(notices)" -gt "$before" ] || fail "$name: no shutdown notice reached the service"
    stop_host "host-$name"
    mv "$ROOT/out.txt" "$ROOT/out-$name.txt"
    echo "$name: ended well"
}

# Closed without a tray the window asks; "Yes" quits.
close_and_quit() {
    xdotool windowactivate --sync "$W" key --clearmodifiers alt+F4
    asked() { D=$(dialog "Close Zorbel"); [ -n "$D" ]; }
    wait_until 100 asked || fail "closing without a tray asked nothing"
    screenshot zorbel-quit-asks
    xdotool windowactivate --sync "$D" key --clearmodifiers alt+y
}
terminate() { kill -TERM "$PID"; }
quit_case window close_and_quit
quit_case sigterm terminate
echo PASS
