#!/bin/bash
# A new user does the job of every view in the program's own window, by
# clicking and typing as a person would: registers in the form, confirms once
# the service asks for it, starts the calendar (the program starts the mail
# client, whose add-in loads it), puts off an offered upgrade, is told when
# the program does not answer the page for a while and not any more once it
# does, then adds a contact with a second address, searches, makes the
# second address primary, looks at its busy times and at the user's own,
# drawn as a week, shares and stops sharing, discovers it again, opens it in
# the mail client, asks it for access, asks again and withdraws; makes a
# group, fills it, filters by it, renames and deletes it; proposes a
# meeting, reads it, books a time in the mail client and deletes it; clears
# the history; sets an option, widens the window (the busy times drawn
# wide) and narrows it, logs off (nothing is sent to the ended session) and
# on again, ends the program and starts it again, signs off, signs on again
# and opens the profile's page at the service (in the default browser).
#   zorbel_pages_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#       <harness folder> <screenshot folder>
set -u
ZORBEL=$1
STANDIN=$2
. "$6/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
. "$(dirname "$0")/pageharness.sh"
desktop_begin pages "$7"
HOST_PID=
NETWORK=
trap '[ -z "$NETWORK" ] || kill -CONT "$NETWORK" 2>/dev/null; stop_host_started; desktop_end' EXIT

# The mail client as the program starts it, with driver commands from a fifo
# this script holds, so that it runs until told to quit.
stop_host_started() {
    [ -n "$HOST_PID" ] || return 0
    echo quit >&4
    wait_until 100 host_gone || kill "$HOST_PID" 2>/dev/null
    HOST_PID=
}
host_gone() { ! kill -0 "$HOST_PID" 2>/dev/null; }
host_pid_known() { [ -s "$ROOT/host.pid" ] && HOST_PID=$(cat "$ROOT/host.pid"); }
mailbox_ready "$3" "$4" "$5"
mkfifo "$ROOT/host.in"
exec 4<> "$ROOT/host.in"
cat > "$ROOT/mailclient.sh" <<EOF
#!/bin/sh
echo \$\$ > "$ROOT/host.pid"
exec "$MAILCLIENT" run "$MAILBOX" < "$ROOT/host.in" >> "$ROOT/host.txt" 2>&1
EOF
chmod 700 "$ROOT/mailclient.sh"
export ZORBEL_MAIL_CLIENT=$ROOT/mailclient.sh

# The mail client shows the item of that subject or name in a window of its own.
displayed() {
    python3 - "$MAILBOX" "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
shown = ET.parse(sys.argv[1]).getroot().find('Displayed')
sys.exit(0 if shown is not None and sys.argv[2] in ET.tostring(shown, encoding='unicode') else 1)
PY
}
state_said() { page_said_new "^index: lists: .*; state: ($1);"; }
# The service holds back the sign-in of a registration until told.
# shows <source: kind:> <pattern>: the view's last line of that kind (what it
# shows now) matches.
now_shows() { page_lines | grep "^$1" | tail -1 | grep -q -- "$2"; }
shows() { wait_until 300 now_shows "$1" "$2" || fail "the page does not show '$2': $(page_lines | grep "^$1" | tail -1)"; }
said() { wait_until 300 page_said_new "$1" || fail "the page did not say '$1': $(page_words | tail -5)"; }
# The id of the control whose place was told first under that prefix, e.g. "contact-".

# The default browser: a program that notes the address it was given.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\necho "$1" >> "%s"\n' "$ROOT/browser.txt" > "$ROOT/browser.sh"
chmod 700 "$ROOT/browser.sh"
printf '[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
    "$ROOT/browser.sh" > "$XDG_DATA_HOME/applications/testbrowser.desktop"
printf '[Default Applications]\nx-scheme-handler/http=testbrowser.desktop\nx-scheme-handler/https=testbrowser.desktop\n' \
    > "$XDG_CONFIG_HOME/mimeapps.list"

start_desktop
standin_up "$STANDIN"
service_control '{"fail": {"Login": {"times": 100000}}}'
start_shell "$ZORBEL"
wait_until 100 window_up || fail "no Zorbel window mapped"
wait_until 100 logged "splash: closed" || fail "the splash did not close"

# 1. The registration typed into the form.
register_in_form Ann Lee "$EMAIL" "$PASSWORD"
wait_until 300 state_said "Waiting for you to confirm your e-mail address" || fail "the page did not ask for the confirmation"
screenshot zorbel-pages-confirm
# The user opened the mailed link: the service lets the account in, and the
# page's button has the program look again now.
service_control '{}'
click_on confirmed
said "index: Zorbel checks your confirmation with the service."
wait_until 300 state_said "Waiting for the mail client" || fail "no wait for the mail client after the confirmation"
page_said "notice: Start your mail client, or press \"Start the calendar\"" || fail "no word of what to do"

# 2. The calendar started from the page: the program starts the mail client.
# The service offers a new version, which the user puts off.
service_control '{"update": {"version": "9.9.9.9", "url": "https://127.0.0.1/zorbel-9.9.9.9", "size": 1000}}'
click_on startCalendar
said "index: Starting the calendar."
wait_until 900 state_said "An upgrade is available" || fail "no upgrade offered: $(page_lines | grep 'lists:' | tail -1)"
wait_until 100 shown upgradeLater || fail "no choice of the upgrade shown"
screenshot zorbel-pages-upgrade
click_on upgradeLater
said "index: Zorbel asks again later."
wait_until 900 state_said Connected || fail "not connected: $(page_lines | grep 'lists:' | tail -1)"
host_pid_known || fail "the mail client was not started by the program"
CONTACTS=$(grep -c '^valid ' "$MAILBOX.txt")
said "index: lists: Contacts $CONTACTS,"
screenshot zorbel-pages-connected

# The program does not answer the page for a while (the view's network
# process held, so nothing reaches the program): the head says the lists
# may be out of date; answered again, the words go and the poll goes on.
NETWORK=$(ps -o pid=,args= --ppid "$PID" | awk '/WebKitNetworkProcess/ { print $1; exit }')
[ -n "$NETWORK" ] || fail "no network process of the view: $(ps -o pid=,args= --ppid "$PID")"
# The middle of the area in the colour of the poll's trouble, as "x y".
trouble_at() {
    import -window "$W" png:- 2>/dev/null |
        convert - -fill black +opaque '#FDE2B8' -format '%@' info: 2>/dev/null |
        sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p' |
        awk '$1 > 100 && $2 > 10 { print $3 + int($1 / 2), $4 + int($2 / 2) }'
}
trouble_shown() { [ -n "$(trouble_at)" ]; }
PAGE_MARK=$(page_lines | wc -l)
kill -STOP "$NETWORK"
wait_until 300 trouble_shown || { kill -CONT "$NETWORK"; fail "no word of the poll's failure in the window"; }
screenshot zorbel-pages-not-answering
kill -CONT "$NETWORK"
said "index: poll: answered again after [0-9]* failed poll"
wait_until 100 eval '! trouble_shown' || fail "the word of the poll's failure stays"
screenshot zorbel-pages-answering-again

# 3. Contacts: one added by typing, found by searching, its details; the
# user's own busy times drawn as a week.
click_on view-contacts
click_on addContactOpen
type_into newEmail bob@example.com
type_into newFirst Bob
type_into newLast Ray
type_into newAlts "b.ray@example.com"
click_on addContactButton
said "contacts: Added bob@example.com."
shows "contacts: contact:" "[0-9]* Bob Ray <bob@example.com>: not on Zorbel"
BOB=$(page_lines | sed -n 's/^contacts: contact: \([0-9]*\) Bob Ray .*/\1/p' | tail -1)
type_into contactSearch bob
shows "contacts: list:" "Bob Ray <bob@example.com>$"
click_on "contact-$BOB"
click_on primary-0
said "contacts: b.ray@example.com is the primary address now."
# Once the poll has seen the change every view names the new address.
said "index: contacts: .*Bob Ray <b.ray@example.com>"
click_on contactBusy
said "contacts: Bob Ray does not share free/busy time with you yet."
click_on myBusy
TOMORROW=$(date -d tomorrow +%F)
wait_until 100 busy_block_placed "$TOMORROW" 09:00 09:30 ||
    fail "the daily series is not drawn tomorrow at 09:00: $(page_lines | grep 'busy grid:' | tail -1)"
busy_block_seen "$TOMORROW" 09:00 zorbel-pages-my-busy-times || fail "the block is not in sight and shaded ($SHOT)"
click_on busyClose
click_on contactShare
said "contacts: You share your free/busy time now."
click_on contactShare
said "contacts: You stopped sharing your free/busy time."
click_on contactDiscover
said "contacts: Zorbel asks the service whether this contact uses Zorbel."
click_on contactOpen
said "contacts: The contact is open in the mail client."
wait_until 100 displayed b.ray@example.com || fail "the mail client shows no window of the contact"
screenshot zorbel-pages-contact

# 4. Access: asked from the contact, asked again, withdrawn; shared and withdrawn.
click_on contactAsk
said "index: view: requests"
type_into askMessage "may I see your week"
click_on askSend
said "requests: You asked Bob Ray <b.ray@example.com> for access."
click_on "askAgain-$BOB"
said "requests: You asked again."
screenshot zorbel-pages-asked
click_on "withdraw-$BOB"
said "requests: You withdrew your request to Bob Ray <b.ray@example.com>."
click_on view-contacts
click_on "contact-$BOB"
click_on contactShare
said "contacts: You share your free/busy time now."
click_on view-requests
click_on "unshare-$BOB"
said "requests: Bob Ray <b.ray@example.com> no longer sees your free/busy time."

# 5. Groups: made, filled, used as a filter, emptied, renamed, deleted.
click_on view-groups
type_into newGroupName Team
click_on newGroupSend
said "groups: You created the group Team."
wait_until 100 listed group- || fail "no group listed"
GROUP=$(control_id group-)
click_on "$GROUP"
choose groupAdd "Bob Ray"
click_on groupAddSend
said "groups: Bob Ray <b.ray@example.com> is in the group now."
shows "groups: members:" "Bob Ray <b.ray@example.com>"
click_on view-contacts
type_into contactSearch ""
choose contactGroup Team
wait_until 100 shown "contact-$BOB" || fail "Bob not listed"
click_on "contact-$BOB"
click_on contactUngroup
said "contacts: The contact is in no group now."
click_on view-groups
click_on "$GROUP"
shows "groups: groups:" "Team 0;"
choose groupAdd "Bob Ray"
click_on groupAddSend
shows "groups: groups:" "Team 1;"
click_on "unmember-$BOB"
said "groups: Bob Ray <b.ray@example.com> is out of the group."
type_into groupName Crew
click_on groupRename
said "groups: The group is called Crew now"
shows "groups: groups:" "Crew 0;"
click_on groupDelete
said "groups: You deleted the group Crew."

# 6. Meetings: proposed with two times, read, a time booked, deleted.
click_on view-meetings
click_on proposeOpen
type_into meetSummary "Plan the week"
type_into meetLocation "Room 4"
click_on "meetWith-$BOB"
type_into meetOthers "cy@example.com"
click_on meetAddTime
type_into meetStart-1 "15:30"
click_on meetSend
said "meetings: You proposed \"Plan the week\" to Bob Ray, cy@example.com."
shows "meetings: proposals:" "1: Plan the week: you proposed, waiting for answers; Bob Ray has not answered yet; cy@example.com has not answered yet"
wait_until 100 listed spaceOpen- || fail "no proposal listed"
GUID=$(control_id spaceOpen-); GUID=${GUID#spaceOpen-}
click_on "spaceOpen-$GUID"
said "meetings: details: The service knows it."
screenshot zorbel-pages-meeting
click_on "spaceBook-$GUID-1"
said "meetings: The meeting request for .* is open in the mail client."
wait_until 100 displayed "Plan the week" || fail "the mail client shows no meeting request"
click_on "spaceDelete-$GUID"
said "meetings: You deleted \"Plan the week\"."
shows "meetings: proposals:" "0$"

# 7. History: what the user did, one entry deleted, then all read ones.
click_on view-history
shows "history: history:" "0 new, [0-9]* read: You no longer let Bob Ray <b.ray@example.com> see your free/busy time\."
READ=$(page_lines | sed -n 's/^history: history: 0 new, \([0-9]*\) read: .*/\1/p' | tail -1)
now_shows "history: history:" "You asked Bob Ray <b.ray@example.com> to let you see their free/busy time\. You wrote: \"may I see your week\"\." \
    || fail "no entry of the request: $(page_lines | grep '^history: history:' | tail -1)"
wait_until 100 listed del- || fail "no entry listed"
click_on "$(control_id del-)"
said "history: Deleted."
shows "history: history:" "0 new, $(( READ - 1 )) read"
click_on historyAckAll
said "history: Everything is marked read."
click_on historyDelAll
shows "history: history:" "0 new, 0 read"

# 8. The account: an option, the window's width, logging off and on, ending
# the program, signing off, signing on again and the profile at the service.
click_on view-account
shows "account: account:" "Name Ann Lee E-mail $EMAIL"
click_on runAtStartup
said "account: Zorbel starts when you log in."
shown sendLogs && fail "the logs are offered without an upload server"
click_on windowWide
wide() { [ "$(geometry "$W" | cut -d' ' -f3)" = 850 ]; }
narrow() { [ "$(geometry "$W" | cut -d' ' -f3)" = 310 ]; }
wait_until 100 wide || fail "the window did not widen: $(geometry "$W")"
# The page laid out anew: its row of views one line across.
laid_wide() { [ "$(place_of view-account | cut -d' ' -f1)" -gt 500 ] 2>/dev/null; }
wait_until 100 laid_wide || fail "the page did not widen: $(place_of view-account)"
# ... and drawn so: the window's right half shows the head and the views' row.
colours_right() { import -window "$W" -crop 400x150+420+0 png:- 2>/dev/null | convert - -format '%k' info: 2>/dev/null; }
drawn_wide() { [ "$(colours_right)" -gt 8 ] 2>/dev/null; }
wait_until 100 drawn_wide || fail "the widened page was not drawn: $(colours_right) colours on the right"
screenshot zorbel-pages-wide
# The busy times in the wide window.
click_on view-contacts
click_on myBusy
# Laid out anew for the width: the columns wider than in the narrow window.
busy_wide() { [ "$(place_of "busyDay-$TOMORROW" | cut -d' ' -f3)" -gt 80 ] 2>/dev/null; }
wait_until 100 busy_wide || fail "the busy grid was not laid out wide: $(place_of "busyDay-$TOMORROW")"
wait_until 100 busy_block_placed "$TOMORROW" 09:00 09:30 || fail "the wide grid does not draw the daily series at 09:00"
busy_block_seen "$TOMORROW" 09:00 zorbel-pages-wide-busy-times ||
    fail "the block is not in sight and shaded in the wide grid ($SHOT)"
click_on view-account
click_on windowNarrow
wait_until 100 narrow || fail "the window did not narrow: $(geometry "$W")"
click_on logOff
said "signin: form: signin"
# Nothing was sent to the ended session.
grep -q "invalid session\|could not find command" "$ROOT/out.txt" &&
    fail "a request after the end of the session: $(grep "invalid session\|could not find command" "$ROOT/out.txt" | head -3)"
sign_in() {
    type_into email "$EMAIL"
    type_into password "$PASSWORD"
    click_on submit
    said "index: view: account"
}
sign_in
# Exit from the page ends the program; started again, the window opens on
# the lists.
click_on exitZorbel
program_ended() { ! kill -0 "$PID" 2>/dev/null; }
wait_until 300 program_ended || fail "the program did not end"
wait "$PID"
STATUS=$?
[ "$STATUS" != 70 ] && [ "$STATUS" -lt 128 ] || fail "the program ended with $STATUS"
PID=
stop_host_started
start_shell "$ZORBEL"
# The log begins anew.
PAGE_MARK=0
wait_until 100 window_up || fail "no Zorbel window mapped after the start"
wait_until 900 state_said Connected || fail "not connected after the start: $(page_lines | grep 'lists:' | tail -1)"
click_on view-account
click_on signOff
click_on signOffCancel
said "account: The account stays."
click_on signOff
click_on signOffSure
said "signin: form: signin"
[ -z "$(session_of Login "$EMAIL" "$PASSWORD")" ] || fail "the account is still there after the sign-off"
screenshot zorbel-pages-signed-off
# Signed on again with the account the service holds: the service's sign-in
# gives the address of the profile's page there, which the page opens in
# the default browser.
click_on email
type_into email "$EMAIL"
type_into password "$PASSWORD"
click_on submit
wait_until 600 state_said "Waiting for the mail client" || fail "the sign-on did not reach the calendar"
click_on view-account
click_on profileAtService
wait_until 100 grep -q "^https://127.0.0.1:[0-9]*/profile/z" "$ROOT/browser.txt" 2>/dev/null \
    || fail "the default browser was not given the profile's page: $(cat "$ROOT/browser.txt" 2>/dev/null)"
# The service serves that page: the browser would show it.
PROFILE=$(grep -m1 "^https://127.0.0.1:[0-9]*/profile/z" "$ROOT/browser.txt")
curl -s -m "$CURL_MAX" --cacert "$ZORBEL_CA_FILE" "$PROFILE" | grep -q "Change the password" \
    || fail "nothing served at the profile's page $PROFILE"
service_received Signin || fail "the sign-on did not reach the service"
echo PASS
