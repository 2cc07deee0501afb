#!/bin/bash
# What the window says the account waits for, read where the user reads it:
# a new user registers against a service that lets the account in only once
# the mailed link is opened, so the "I have confirmed" prompt stays, also
# after a press too early, until the link is opened and it is pressed again;
# the calendar's first load ends with what it read; the window names the
# service it connects to; with the service stopped it names the service that
# does not answer, and the log says so without a word of listening; back, the
# account connects again; with no network the window says that.
#   zorbel_states_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#       <harness folder> <screenshot folder>
set -u
ZORBEL=$1
STANDIN=$2
. "$6/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
. "$(dirname "$0")/pageharness.sh"
desktop_begin states "$7"
# Long enough a wait to connect that a look every few seconds sees it.
export ZORBEL_TIME_SCALE=0.25
# The network switch of the test routes stands for a network that goes.
export ZORBEL_TEST_ROUTES=1
use_forced_connection
# The mail client as the program starts it (ended with the harness).
mailbox_ready "$3" "$4" "$5"
mail_client_setting "$MAILCLIENT" "$MAILBOX" "$ROOT"

state_said() { page_said_new "^index: lists: .*; state: ($1);"; }
state_now() { page_lines | grep '^index: lists:' | tail -1 | sed -n 's/.*; state: (\([^)]*\)); notice: \(.*\); contacts: .*/\1: \2/p'; }
state_is() { state_now | grep -q -- "^$1"; }
said() { wait_until 300 page_said_new "$1" || fail "the page did not say '$1': $(page_words | tail -5)"; }
logins() { grep -c '"types": \["Login"\]' "$ROOT/service/received.jsonl" 2>/dev/null; }
refusals() { grep -c 'unknown server error' "$ROOT/out.txt"; }
at_least() { [ "$("$1")" -ge "$2" ] 2>/dev/null; }
hidden() { [ "$(place_of "$1")" = hidden ]; }
db() { sqlite3 -readonly -cmd '.timeout 5000' "$ROOT/data/Zorbel/tdata/User0001.db" "$1" 2>/dev/null; }

start_desktop
# The stand-in comes back on its port after the outage: one above the
# ephemeral range, which no other connection of the machine takes meanwhile.
standin_up "$STANDIN" --confirm-by-link --port "$(python3 "$(dirname "$0")/../../../../../tests/support/free_port.py")"
SERVICE=${ZORBEL_SERVICE_URL#https://}
SERVICE=${SERVICE%/service}
start_shell "$ZORBEL"
wait_until 100 window_up || fail "no Zorbel window mapped"
wait_until 100 logged "splash: closed" || fail "the splash did not close"

# 1. Registered by typing; the service refuses the account's login until
# its address is confirmed: the prompt stays, also when pressed too early.
register_in_form Ann Lee "$EMAIL" "$PASSWORD"
wait_until 300 state_said "Waiting for you to confirm your e-mail address" || fail "no wait for the confirmation: $(state_now)"
wait_until 100 shown confirmed || fail "no prompt of the confirmation"
wait_until 300 at_least refusals 1 || fail "the service's refusal of the login did not come back"
click_on confirmed
said "index: Zorbel checks your confirmation with the service."
wait_until 300 at_least logins 2 || fail "the press did not have the login asked again"
wait_until 300 at_least refusals 2 || fail "the second refusal did not come back"
# The refusals left the account where it was, and the page with it.
last_change() { grep 'TSKFSM - Changing state to' "$ROOT/out.txt" | tail -1 | sed 's/.*Changing state to //'; }
[ "$(last_change)" = VALIDATING_REGISTRATION ] || fail "the account moved on unconfirmed: $(last_change)"
shown confirmed || fail "the prompt went though nothing was confirmed: $(state_now)"
# Hidden before the account waited for it, never since it was shown.
hidden_after_shown() {
    page_lines | grep '^index: places: ' | grep -o 'confirmed [^|]*' | sed -n '/^confirmed [0-9-]/,$p' |
        grep -q '^confirmed hidden'
}
hidden_after_shown && fail "the prompt was hidden meanwhile"
state_now | grep -q "^Waiting for you to confirm your e-mail address" || fail "the state moved on: $(state_now)"
screenshot zorbel-states-confirm-waits
# The mailed link opened, the prompt answered: the account goes on.
LINK=$(grep '/confirm/' "$ROOT/service/mail.txt" | tail -1)
grep -q "^To: $EMAIL" "$ROOT/service/mail.txt" || fail "no mail to $EMAIL: $(cat "$ROOT/service/mail.txt")"
curl -s -m "$CURL_MAX" --cacert "$ROOT/pki/ca.pem" "$LINK" | grep -q "is confirmed" || fail "the link $LINK did not confirm"
click_on confirmed
wait_until 300 state_said "Waiting for the mail client" || fail "no wait for the mail client: $(state_now)"
wait_until 100 hidden confirmed || fail "the prompt stays after the confirmation"

# 2. The calendar's first load ends with what it read, as the program's
# copy holds it; then the window names the service it connects to.
click_on startCalendar
said "index: Starting the calendar."
said "^index: calendar: Read from your mail client: "
EVENTS=$(db "SELECT count(*) FROM FreeBusyTbl WHERE ContactID='LOCAL' AND coalesce(deleted,0)=0")
ITEMS=$(db "SELECT count(DISTINCT SrcID) FROM FreeBusyTbl WHERE ContactID='LOCAL' AND coalesce(deleted,0)=0")
CONTACTS=$(db "SELECT count(*) FROM Contacts WHERE SrcID<>'' AND coalesce(deleted,0)=0")
[ "$CONTACTS" = "$(grep -c '^valid ' "$MAILBOX.txt")" ] || fail "$CONTACTS contacts stored of $(grep -c '^valid ' "$MAILBOX.txt")"
plural() { [ "$1" = 1 ] && echo "$1 $2" || echo "$1 $3"; }
READ="Read from your mail client: $(plural "$EVENTS" "calendar event" "calendar events") from $(plural "$ITEMS" appointment appointments), and $(plural "$CONTACTS" contact contacts)."
page_said "^index: calendar: $READ\$" || fail "not what was read ($READ): $(page_lines | grep '^index: calendar:' | tail -1)"
wait_until 300 state_said "Connecting to the service at $SERVICE" || fail "no word of connecting: $(state_now)"
screenshot zorbel-states-connecting
wait_until 900 state_is Connected || fail "not connected: $(state_now)"
launched_pid > /dev/null || fail "the mail client was not started by the program"
screenshot zorbel-states-calendar-read

# 3. The service stops. A contact added asks it and gets no answer: the
# window names the service and its address, and the last try.
stop_child "$SPID"
SPID=
click_on view-contacts
click_on addContactOpen
type_into newEmail bob@example.com
click_on addContactButton
said "contacts: Added bob@example.com."
# The head, out of sight below the contact, back in view.
read -r VX VY VW VH <<< "$(view_area)"
xdotool mousemove --sync $(( VX + VW / 2 )) $(( VY + VH / 2 )) click --repeat 20 4
wait_until 600 state_said "Offline: the service does not answer at $SERVICE" || fail "the service is not named: $(state_now)"
state_now | grep -q "Zorbel tries again by itself. The last try, at .*, found: .*127.0.0.1" \
    || fail "no word of the last try: $(state_now)"
logged "cannot reach the central service at https://$SERVICE/service: " || fail "the log does not say the service is out of reach"
logged "could not listen" && fail "the log speaks of listening: $(grep 'could not listen' "$ROOT/out.txt" | head -3)"
screenshot zorbel-states-service-stopped

# 4. The service back on its address: the account connects by itself.
python3 "$STANDIN" --dir "$ROOT/service" --tls --port "${SERVICE#*:}" --confirm-by-link > "$ROOT/service2.txt" 2>&1 &
SPID=$!
wait_until 100 grep -q '^PORT ' "$ROOT/service2.txt" || fail "the stand-in did not come back: $(cat "$ROOT/service2.txt")"
wait_until 900 state_is Connected || fail "not connected again: $(state_now)"
logged "the central service at https://$SERVICE/service answers again" || fail "the log does not say the service is back"
logged "could not listen" && fail "the log speaks of listening after the restart"

# 5. No network: the window says so, and connects once it is back.
post_test() { curl -s -m "$CURL_MAX" -X POST -d "<TMsg><TReq>$2</TReq></TMsg>" "$BASE/$1" >/dev/null; }
post_test SimNwConn '<Up>false</Up>'
wait_until 600 state_is "Offline: no network" || fail "no word of the network: $(state_now)"
state_now | grep -q "Zorbel connects by itself as soon as the network is there" || fail "no word of what follows: $(state_now)"
screenshot zorbel-states-no-network
post_test SimNwConn '<Up>true</Up>'
wait_until 900 state_is Connected || fail "not connected with the network back: $(state_now)"

click_on view-account
click_on exitZorbel
wait_until 300 program_ended || fail "the program did not end"
PID=
echo PASS
