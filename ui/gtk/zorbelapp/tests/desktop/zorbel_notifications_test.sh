#!/bin/bash
# The runtime's notifications in the window, driven through the browser
# interface as the pages drive it: a new account's sign-on stores the login
# (sealed), the sign-in window follows the expanded and normal modes, a
# pop-up opens with its id and closes by it, the exit ends with 1; a restart
# signs in from the stored login and with "/systray" stays in the tray; the
# window's picture follows Offline and Online. Ann's account at the service
# is registered through a program of her own; the calendar that the restart
# needs initialised is loaded from a mailbox by the add-in.
#   zorbel_notifications_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library>
#       <mailbox fixture> <desktop probe> <harness folder> <screenshot folder>
set -u
ZORBEL=$1
STANDIN=$2
PROBE=$6
. "$7/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin notifications "$8"
ICONS=$(dirname "$ZORBEL")/icons
# A page of the pop-up that tells the runtime's page log its own id.
PAGE=zorbel-notifications-$$.htm
trap 'rm -f "$(dirname "$ZORBEL")/web/$PAGE"; desktop_end' EXIT
printf '%s\n' '<html><body style="background:#3050C0"><script>' \
    "fetch('/AddToLog', {method: 'POST', body: '<TMsg><TReq><AddToLog><LogLevel>INFO</LogLevel><Source>popup</Source><Log>popup winhandle=' +" \
    "  new URLSearchParams(location.search).get('winhandle') + '</Log></AddToLog></TReq></TMsg>'});" \
    '</script></body></html>' > "$(dirname "$ZORBEL")/web/$PAGE"

start_desktop 1600x1200
start_tray "$PROBE"
standin_up "$STANDIN"
service_user "$ZORBEL" "$EMAIL" "$PASSWORD" Ann Lee

# A new account signs on: the program stores the login, and the shell again
# when the profile comes (state 5).
start_shell "$ZORBEL"
wait_until 100 window_up || fail "no Zorbel window mapped"
login Signon "$EMAIL" "$PASSWORD"
wait_until 300 logged "runtime state 5" || fail "the sign-on did not fetch the profile"
registry_written() { REGISTRY=$(grep -rl "EMail" "$ZORBEL_CONFIG_ROOT" --include=user.reg | head -1); [ -n "$REGISTRY" ]; }
wait_until 100 registry_written || fail "no login in the registry: $(ls -R "$ZORBEL_CONFIG_ROOT")"
grep -q "$EMAIL" "$REGISTRY" || fail "not the account's address"
grep -q "EMail" "$REGISTRY" && grep -q "PWD" "$REGISTRY" || fail "EMail or PWD missing"
grep -rq "$PASSWORD" "$ZORBEL_CONFIG_ROOT" "$ROOT/out.txt" && fail "the clear password was written"

# The sign-in window asked for the expanded mode, then the normal one.
post UICommand '<UICommand><Sizing><Size><Mode>Expanded</Mode><Window>0,0,1000,800</Window></Size></Sizing></UICommand>' >/dev/null
sized() { [ "$(geometry "$W" | cut -d' ' -f3-4)" = "$1" ]; }
wait_until 100 sized "1000 800" || fail "expanded to $(geometry "$W")"
[ "$(xdotool getwindowname "$W")" = "Zorbel - $EMAIL" ] || fail "title '$(xdotool getwindowname "$W")'"
screenshot zorbel-expanded-1000x800
post UICommand '<UICommand><Sizing><Size><Mode>Normal</Mode></Size></Sizing></UICommand>' >/dev/null
wait_until 100 sized "310 800" || fail "normal at $(geometry "$W")"
screenshot zorbel-normal-310x800

# A pop-up of a local page carries its id; asked to close by it, it goes.
popup_up() { P=$(window_of ZorbelPopup); [ -n "$P" ]; }
# The printed address is the index page; the pop-up's page lies beside it.
PAGES=$(sed -n 's/^Zorbel browser interface: \(.*\/\)index\.htm$/\1/p' "$ROOT/out.txt" | head -1)
[ -n "$PAGES" ] || fail "no index page printed: $(grep "browser interface" "$ROOT/out.txt")"
[ "$(code "${PAGES}index.htm")" = 200 ] || fail "the printed address does not answer"
post UICommand "<UICommand><PopupWindow><Open>true</Open><Url>$PAGES$PAGE?x=1</Url><Window>100,100,500,400</Window><WinHandle>0</WinHandle></PopupWindow></UICommand>" >/dev/null
wait_until 100 popup_up || fail "no pop-up window"
wait_until 100 logged "popup winhandle=1" || fail "the pop-up's page did not tell its id"
read -r PX PY _ <<< "$(geometry "$P")"
page_drawn() { import -window root "$ROOT/now.png" && [ "$(pixel "$ROOT/now.png" $(( PX + 200 )) $(( PY + 150 )))" = "#3050C0" ]; }
wait_until 100 page_drawn || fail "the pop-up's page is not shown"
screenshot zorbel-popup-by-page
post UICommand '<UICommand><PopupWindow><Open>false</Open><WinHandle>1</WinHandle></PopupWindow></UICommand>' >/dev/null
popup_gone() { ! popup_up; }
wait_until 100 popup_gone || fail "the pop-up did not close"

# The exit asked by a page ends the program with 1.
post UICommand '<UICommand><Action>Exit</Action></UICommand>' >/dev/null
wait_until 100 program_ended || fail "still running after the exit"
wait "$PID"
[ $? = 1 ] || fail "exit code not 1"
PID=

# A restart with "/systray" and the calendar initialised: the stored login
# signs in, no window. The service held still keeps the account Offline;
# let go, it goes Online.
mv "$ROOT/out.txt" "$ROOT/first.txt"
# The calendar initialised: the mail client on a mailbox, the account's
# calendar started as the page asks, by the program without windows.
mailbox_ready "$3" "$4" "$5"
start_program "$ZORBEL"
mail_client_up host1
login Login "$EMAIL" "$PASSWORD"
calendar_connected
exit_program
stop_host host1
mv "$ROOT/out.txt" "$ROOT/loading.txt"
kill -STOP "$SPID"
start_shell "$ZORBEL" /systray
wait_until 300 logged "runtime state 17" || { kill -CONT "$SPID"; fail "not offline"; }
logged "Unable to load Login information" && { kill -CONT "$SPID"; fail "the stored login was not read"; }
no_window || { kill -CONT "$SPID"; fail "a window with /systray"; }
"$ZORBEL" --data "$ROOT/data" > "$ROOT/second.txt" 2>&1 || { kill -CONT "$SPID"; fail "second start"; }
wait_until 100 window_up || { kill -CONT "$SPID"; fail "the window did not open"; }
picture() { python3 "$(dirname "$0")/iconof.py" "$W" "$ICONS"/*.png; }
shows_picture() { [ "$(picture)" = "$1" ]; }
wait_until 100 shows_picture zorbel-offline.png || { kill -CONT "$SPID"; fail "not the offline picture: $(picture)"; }
logged "runtime state 18" && fail "online while the service was held"
screenshot zorbel-offline
kill -CONT "$SPID"
wait_until 600 logged "runtime state 18" || fail "not online"
wait_until 100 shows_picture zorbel-online.png || fail "not the online picture: $(picture)"
screenshot zorbel-online
echo PASS
