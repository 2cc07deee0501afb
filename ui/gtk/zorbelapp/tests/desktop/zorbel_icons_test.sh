#!/bin/bash
# The pictures that tell Bob's state, in the window's icon (what the window
# manager is given) and in the tray, through an outage of his network: Ann,
# a program without windows, asks Bob for access, and both pictures say
# "New Messages"; Bob declines in his window without opening the request;
# his network goes (Offline) and comes back: "New Messages" again, never
# Offline while connected. Ann asks again and Bob opens the request, which
# has him see every request: Online; through an outage, Online again.
#   zorbel_icons_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#       <desktop probe> <harness folder> <screenshot folder>
set -u
ZORBEL=$1
STANDIN=$2
PROBE=$6
. "$7/programharness.sh"
. "$7/userharness.sh"
. "$(dirname "$0")/desktopharness.sh"
. "$(dirname "$0")/pageharness.sh"
. "$(dirname "$0")/userwindows.sh"
desktop_begin icons "$8"
ICONS=$(dirname "$ZORBEL")/icons
start_desktop 1024x768
start_tray "$PROBE"
standin_up "$STANDIN"
users_begin "$ZORBEL" "$3" "$4" "$5"

# Ann without windows, registered through the routes; Bob in his window,
# registered in the form, his calendar started there with his mail client.
# Each program picks its own peer port: one picked for it ahead may have been
# taken meanwhile, and a peer that cannot listen is reached only late, by
# copies of Ann's request that come after Bob's answer.
user_new ann
user_new bob
user_start ann ZORBEL_P2P_LISTEN_PORT=
U_SWITCH= user_start bob ZORBEL_P2P_LISTEN_PORT=
user_host_start ann
user_register ann ann@example.com 'pw 1' Ann Lee
wait_until 300 grep -q "splash: closed" "$ROOT/bob/out.txt" || fail "bob: the splash did not close"
wait_until 300 window_of_user bob || fail "bob: no window"
W=${WIN[bob]}
register_typed bob Bob Ray bob@example.com 'pw 2'
U_EMAIL[bob]=bob@example.com
U_PWD[bob]='pw 2'
wait_until 600 state_is "Waiting for the mail client" || fail "bob: the page does not wait for the mail client: $(state_now)"
user_host_start bob
wait_until 600 state_is "Your mail client is running" || fail "bob: the page does not see the mail client: $(state_now)"
click_on startCalendar
said "index: Starting the calendar."
user_connected ann
wait_until 900 state_is Connected || fail "bob: not connected: $(state_now)"

# window_picture, tray_picture: the icons' picture each shows, by its file name.
window_picture() { python3 "$(dirname "$0")/iconof.py" "$W" "$ICONS"/*.png; }
tray_icon() {
    local w
    for w in $(xdotool search --onlyvisible --pid "${U_PID[bob]}" --class '^Zorbel$' 2>/dev/null); do
        [ "$(geometry "$w" | cut -d' ' -f3)" -lt 64 ] 2>/dev/null && { echo "$w"; return; }
    done
}
tray_picture() {
    local icon
    icon=$(tray_icon)
    [ -n "$icon" ] && import -window "$icon" "$ROOT/tray.png" 2>/dev/null &&
        python3 "$(dirname "$0")/iconof.py" --shot "$ROOT/tray.png" "$ICONS"/*.png
}
# pictures <file>: the window and the tray show it, in time.
both_show() { [ "$(window_picture)" = "$1" ] && [ "$(tray_picture)" = "$1" ]; }
pictures() {
    wait_until 300 both_show "$1" ||
        fail "bob: not $1 at $2: the window shows $(window_picture), the tray $(tray_picture)"
}
# outage <picture after> <name>: Bob's network goes and comes back; the page
# and the icons say Offline, then Connected with the picture.
network() { curl -s -m "$CURL_MAX" -X POST -d "<TMsg><TReq><Up>$1</Up></TReq></TMsg>" \
    "$(user_base bob)/SimNwConn" > /dev/null; }
# How often the shell was told a state: "connected" 18, "incoming" 19.
told() { grep -c "Zorbel.App - runtime state $1\$" "$ROOT/bob/out.txt"; }
connected_times() { told 18; }
connected_again() { [ "$(connected_times)" -gt "$1" ]; }
outage() {
    local before
    network false
    wait_until 600 state_is "Offline: no network" || fail "bob: not offline: $(state_now)"
    pictures zorbel-offline.png "the outage"
    screenshot "zorbel-icons-offline-$2"
    before=$(connected_times)
    network true
    wait_until 900 state_is Connected || fail "bob: not connected again: $(state_now)"
    wait_until 300 connected_again "$before" || fail "bob: the shell was not told the connection"
    pictures "$1" "the connection back"
    screenshot "zorbel-icons-connected-$2"
}
U=bob
as bob
pictures zorbel-online.png "the first connection"

# 1. Ann asks; Bob's pictures say New Messages. He declines without opening
# the request; through the outage the pictures stay New Messages.
user_add_contact ann bob@example.com Bob Ray
user_ask_access ann "$CONTACT" "may I see your week"
SEEN=0
incoming_again() { [ "$(told 19)" -gt "$SEEN" ]; }
wait_until 600 incoming_again || fail "bob: no incoming request told"
pictures zorbel-messages.png "the request"
click_on view-requests
wait_until 300 listed decline- || fail "bob: no request listed: $(page_lines | grep 'lists:' | tail -1)"
REQUEST=$(control_id decline-); REQUEST=${REQUEST#decline-}
click_on "decline-$REQUEST"
said "requests: You declined the request of Ann Lee <ann@example.com>."
# Nothing of the request still on its way: Ann's program has the answer.
answered() { [ -n "$(user_sql ann "SELECT RspTime FROM OutgoingRequests WHERE ToEmail='bob@example.com' AND coalesce(deleted,0)=0")" ]; }
wait_until 600 answered || fail "ann: Bob's answer did not come"
screenshot zorbel-icons-new-messages
outage zorbel-messages.png new-messages

# 2. Ann asks again; Bob opens the request, every request seen: Online,
# also through the outage.
SEEN=$(told 19)
user_ask_access ann "$CONTACT" "may I see your week now"
wait_until 600 incoming_again || fail "bob: the new request was not told"
pictures zorbel-messages.png "the second request"
wait_until 300 listed open- || fail "bob: the new request is not listed"
click_on "open-$REQUEST"
said "requests: opened: Ann Lee asks to see your free/busy time: \"may I see your week now\""
pictures zorbel-online.png "every request seen"
outage zorbel-online.png seen
echo PASS
