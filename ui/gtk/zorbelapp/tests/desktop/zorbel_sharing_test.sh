#!/bin/bash
# Two new users, Ann and Bob, each with a program and its window and a mail
# client on a small mailbox of their own, against the stand-in service, and
# nothing done but through the windows: both register by typing into the
# form; Ann starts the calendar once her page says the mail client runs; Bob
# presses the start with no mail client set up, is told which setting it
# wants, and starts his mail client, whose add-in loads the calendar;
# Ann adds Bob by typing his address and asks him for access; Bob declines;
# Ann, told so, asks again; Bob opens the request and grants it, and sends
# his logs; Ann shares hers; each window then shows the other's
# busy times, as the other's mail client holds them, drawn as a week at
# their days and hours, and Ann's her own; each marks the history
# read; Ann proposes a meeting to Bob, which reaches his program, and books a
# time of it in her mail client; both end the program.
# A notice of what the user did stays only while it is true: it goes when
# the list it speaks of changes (Ann's request answered by Bob, a request
# asking Bob again), when its view is left, or after a while; the
# screenshots show it and its going.
# What was logged from INFO up (each program's lines, the pages' among them,
# and each add-in's, in files of their own beside the DEBUG output the harness
# reads) names no one: neither user, none of their contacts, no address, no
# subject of the mail client's and no message either of them wrote.
#   zorbel_sharing_test.sh <zorbel> <stand-in service> <mailclient> <Wexmar library> <mailbox fixture>
#       <harness folder> <screenshot folder>
set -u
ZORBEL=$1
STANDIN=$2
. "$6/programharness.sh"
. "$6/userharness.sh"
. "$(dirname "$0")/desktopharness.sh"
. "$(dirname "$0")/pageharness.sh"
. "$(dirname "$0")/userwindows.sh"
desktop_begin sharing "$7"
start_desktop 1024x768
standin_up "$STANDIN"
users_begin "$ZORBEL" "$3" "$4" "$5"

# 1. Both start as a desktop launcher starts them. Bob's program has a
# server for its logs (nothing listens there). Bob's calendar also holds a
# review tomorrow afternoon and a planning nine days from now.
TOMORROW=$(date -d tomorrow +%F)
NINTH=$(date -d '+9 days' +%F)
user_new ann
user_new bob "appointment=$(date -d "$TOMORROW 14:00" +%s),$(date -d "$TOMORROW 15:30" +%s),2,Review" \
    "appointment=$(date -d "$NINTH 11:00" +%s),$(date -d "$NINTH 12:00" +%s),2,Planning"
user_info_logs ann
user_info_logs bob
U_SWITCH= user_start ann ZORBEL_LOG_CONFIG="$ROOT/ann/logging.properties"
U_SWITCH= user_start bob ZORBEL_LOG_CONFIG="$ROOT/bob/logging.properties" ZORBEL_LOG_FTP_SERVER=127.0.0.1:$(free_port)
for u in ann bob; do
    # The splash, a window of the program too, goes first.
    wait_until 300 grep -q "splash: closed" "$ROOT/$u/out.txt" || fail "$u: the splash did not close"
    wait_until 300 window_of_user "$u" || fail "$u: no window"
done
# Side by side on the screen.
xdotool windowmove --sync "${WIN[ann]}" 20 40
xdotool windowmove --sync "${WIN[bob]}" 520 40

# 2. Each registers in the form; the page waits for the mail client, which
# the user starts; the page says it runs, and the user starts the calendar.
register_typed ann Ann Lee ann@example.com 'pw 1'
register_typed bob Bob Ray bob@example.com 'pw 2'
# Ann starts her mail client while the page waits for it.
U=ann
as ann
wait_until 600 state_is "Waiting for the mail client" || fail "ann: the page does not wait for the mail client: $(state_now)"
user_host_start ann
# The add-in has greeted the program: the page does not wait for it any more.
wait_until 600 state_is "Your mail client is running" || fail "ann: the page does not see the mail client: $(state_now)"
state_now | grep -q 'Press "Start the calendar"' || fail "ann: no word of the start: $(state_now)"
screenshot zorbel-sharing-mail-client-running
click_on startCalendar
said "index: Starting the calendar."
# Bob presses the start with no mail client set up: the page names the
# setting; then he starts his mail client himself, and the calendar loads.
U=bob
as bob
wait_until 600 state_is "Waiting for the mail client" || fail "bob: the page does not wait for the mail client: $(state_now)"
click_on startCalendar
wait_until 900 state_is "The mail client did not start" || fail "bob: no word of the failed start: $(state_now)"
state_now | grep -q "set mailClient= to the mail client's program in $ROOT/bob/data/Zorbel/runtime.conf, or the environment variable ZORBEL_MAIL_CLIENT" \
    || fail "bob: the page does not name the setting: $(state_now)"
screenshot zorbel-sharing-mail-client-not-started
user_host_start bob
for u in ann bob; do
    U=$u
    as "$u"
    wait_until 900 state_is Connected || fail "$u: not connected: $(state_now)"
done

# 3. Ann adds Bob by his address alone; the service knows him, and names him.
add_contact_typed ann bob@example.com Bob Ray by-address
shows "contacts: list:" "Bob Ray <bob@example.com>"
C_BOB=$CONTACT
# 4. ... and asks him for access. The contacts view, left, took its notice
# along, unless its short life (2 s at the tests' scale) had ended first.
ask_typed "may I see your week"
page_said "contacts: message gone: addContactMessage (\(left\|changed\|aged\))" ||
    fail "ann: the contacts view's notice stayed: $(page_lines | grep 'addContactMessage' | tail -2)"
screenshot zorbel-sharing-asked

# notice_went <source> <message line> <why>: the page took the line's notice
# away for that reason (left, changed, aged).
notice_went() {
    wait_until 100 page_said "^$1: message gone: $2 ($3)\$" ||
        fail "$U: the notice in $2 did not go ($3): $(page_lines | grep "^$1: \(message gone\|asked:\|asking:\)" | tail -3)"
}
# notice_true <source> <message line> <notice> <list> <pattern>: the notice
# is gone once the list shows the other user's answer (<pattern>): the
# change took it, or it had aged before the change came (the answer takes
# the service's rounds and may come after the notice's life, 2 s at the
# tests' time scale); never did it stand above the changed list until it aged.
gone_since() { # <lines> <source> <message line> <notice>: the notice's going, as "<n>:<line>" after it
    local from
    from=$(grep -n -x -F -- "$2: $4" <<<"$1" | tail -1 | cut -d: -f1)
    [ -n "$from" ] && tail -n +"$from" <<<"$1" | grep -n "^$2: message gone: $3 (\(changed\|aged\))\$" | head -1
}
notice_gone() { [ -n "$(gone_since "$(page_lines)" "$@")" ]; }
notice_true() {
    local lines gone changed
    wait_until 100 notice_gone "$1" "$2" "$3" ||
        fail "$U: the notice in $2 did not go: $(page_lines | grep "^$1: \(message gone\|asked:\|asking:\)" | tail -3)"
    # An aged notice may go before the answer comes: the list is waited for.
    list_changed() {
        lines=$(page_lines)
        changed=$(tail -n +"$(grep -n -x -F -- "$1: $3" <<<"$lines" | tail -1 | cut -d: -f1)" <<<"$lines" |
                  grep -n "^$4" | grep -- "$5" | head -1 | cut -d: -f1)
        [ -n "$changed" ]
    }
    wait_until 300 list_changed "$@" ||
        fail "$U: the list does not show '$5' after the notice: $(grep "^$4" <<<"$lines" | tail -1)"
    gone=$(gone_since "$lines" "$1" "$2" "$3")
    case $gone in
        *"(aged)") [ "${gone%%:*}" -lt "$changed" ] ||
            fail "$U: the notice in $2 stood above the changed list until it aged: $(grep "^$1: \(message gone\|asked:\|asking:\)" <<<"$lines" | tail -3)" ;;
    esac
}

# 5. Bob sees the request counted and listed, and declines it; Ann, told
# so, asks again; Bob opens the new request and grants it with a message.
U=bob
as bob
shows "index: waiting:" "one request"
click_on view-requests
wait_until 300 listed decline- || fail "bob: no request listed: $(page_lines | grep 'lists:' | tail -1)"
REQUEST=$(control_id decline-); REQUEST=${REQUEST#decline-}
screenshot zorbel-sharing-request
click_on "decline-$REQUEST"
said "requests: You declined the request of Ann Lee <ann@example.com>."
# Ann's view follows by itself: the answer in her list, and her notice of
# the request gone with what it spoke of.
U=ann
as ann
shows "requests: asked:" "To Bob Ray <bob@example.com>: declined"
notice_true requests askMessageLine "You asked Bob Ray <bob@example.com> for access." "requests: asked:" ": declined"
screenshot zorbel-sharing-declined
click_on view-contacts
click_on view-requests
shows "requests: asked:" "To Bob Ray <bob@example.com>: declined"
click_on "askAgain-$C_BOB"
said "requests: You asked again."
U=bob
as bob
wait_until 300 listed open- || fail "bob: the new request is not listed"
# Asked again: Bob's word of his answer to the last request went.
notice_true requests incomingMessage "You declined the request of Ann Lee <ann@example.com>." "requests: asking:" "Ann Lee"
shows "index: waiting:" "one request"
click_on "open-$REQUEST"
said "requests: opened: Ann Lee asks to see your free/busy time: \"may I see your week\""
shows "index: waiting:" "0 requests"
choose answerLevel "my free/busy time"
type_into answerMessage "sure"
click_on answerSend
said "requests: You let Ann Lee <ann@example.com> see your free/busy time."
# Bob sends his logs while Ann goes on (6, 7): the notice has its while to age.
click_on view-account
click_on sendLogs
said "account: The logs are on their way."
screenshot zorbel-sharing-logs-sent

# 6. Ann is answered: her request is gone from her list, her notice of
# asking again with it; she shares hers with Bob.
U=ann
as ann
shows "requests: asked:" "asked: *$"
notice_true requests requestsMessage "You asked again." "requests: asked:" "asked: *$"
screenshot zorbel-sharing-granted
click_on view-contacts
click_on "contact-$C_BOB"
shows "contacts: contact:" "$C_BOB Bob Ray <bob@example.com>: Zorbel user, shares free/busy with you"
click_on contactShare
said "contacts: You share your free/busy time now."
# A notice goes with its view: Ann creates a group and goes on to the
# contacts at once, well within the notice's life.
click_on view-groups
type_into newGroupName "Friends"
click_on newGroupSend
said "groups: You created the group Friends."
click_on view-contacts
# The thread checker slows the program tenfold, not the page's clock: the
# notice may age before the test has seen it and left the view.
LEFT=left
ldd "$ZORBEL" | grep -q libtsan && LEFT='\(left\|aged\)'
notice_went groups groupsMessage "$LEFT"
screenshot zorbel-sharing-group-left
click_on view-groups
shows "groups: groups:" "Friends 0"
screenshot zorbel-sharing-group-created

# 7. Each window shows the other's busy times, as the other's mail client
# holds them (the copy the program keeps of them).
busy_count() { # <u> <contact id>: u's copy of the contact's busy times over the page's 14 days
    local from to
    from=$(date -d "$(date +%F) 00:00" +%s)
    to=$((from + 14 * 86400))
    user_sql "$1" "SELECT count(*) FROM FreeBusyTbl WHERE ContactID='$2' AND coalesce(deleted,0)=0
                   AND DtEnd >= $from AND DtStart <= $to"
}
busy_shown() { # <name> <count>: the page's last busy times list that many
    now_shows "contacts: busy times:" "$1 is busy" &&
        [ "$(page_lines | grep '^contacts: busy times:' | tail -1 | grep -o '[0-9][0-9]:[0-9][0-9]-[0-9][0-9]:[0-9][0-9]' | wc -l)" = "$2" ]
}
look_at_busy() { # <u> <contact id> <name>
    local n
    U=$1
    as "$1"
    wait_until 300 test "$(busy_count "$1" "$2")" -gt 0 || fail "$1: no copy of $3's busy times"
    n=$(busy_count "$1" "$2")
    click_on view-contacts
    click_on "contact-$2"
    click_on contactBusy
    wait_until 300 busy_shown "$3" "$n" || fail "$1: the page does not show $3's $n busy times: $(page_lines | grep '^contacts: busy times:' | tail -1)"
}
look_at_busy ann "$C_BOB" "Bob Ray"
# ... drawn as a week: the review in tomorrow's column at its hours, in the
# busy shade, the hours named in the zone of this computer; the planning a
# week on.
ZONE=UTC
[ "$(date +%:z)" = +00:00 ] || ZONE="UTC$(date +%:z)"
grid_shows() { # <name> <day> <from> <to> <screenshot>
    wait_until 100 busy_block_placed "$2" "$3" "$4" ||
        fail "$U: $1's time $2 $3-$4 is not drawn in its day and hours: $(page_lines | grep 'busy grid:' | tail -1)"
    busy_block_seen "$2" "$3" "$5" || fail "$U: the block of $2 $3 is not in sight and shaded (screenshot $5)"
    page_said "contacts: busy grid: .*$ZONE.*: .*$2 $3-$4 busy" ||
        fail "$U: the grid does not name the zone ($ZONE): $(page_lines | grep 'busy grid:' | tail -1)"
}
grid_shows Bob "$TOMORROW" 14:00 15:30 zorbel-sharing-ann-sees-bob
click_on busyNext
grid_shows Bob "$NINTH" 11:00 12:00 zorbel-sharing-ann-sees-bob-next-week
# Her own: the first of her daily series tomorrow morning.
click_on myBusy
grid_shows Ann "$TOMORROW" 09:00 09:30 zorbel-sharing-ann-sees-hers
# Granting made Ann a contact of Bob's.
C_ANN=$(user_sql bob "SELECT ContactID FROM Contacts WHERE DATA LIKE '%ann@example.com%' AND coalesce(deleted,0)=0")
[ -n "$C_ANN" ] || fail "Ann is not among Bob's contacts"
# Bob's notice of the logs, of a view whose lists stay as they are, went after a while.
U=bob
as bob
wait_until 600 page_said "^account: message gone: accountMessage (aged)$" ||
    fail "bob: the notice of the logs stayed: $(page_lines | grep '^account: ' | tail -3)"
# Its life is the program's (2 s at the tests' scale), not the page's own
# 20 s: the page's lines of it, shown and gone, lie well under 20 s apart.
logged_at() { date -d "$(grep -F -- "Zorbel.Ajax.account - $1" "$(page_log)" | tail -1 | cut -c1-23 | tr , .)" +%s; }
LIVED=$(( $(logged_at "message gone: accountMessage (aged)") - $(logged_at "The logs are on their way.") ))
[ "$LIVED" -lt 12 ] || fail "bob: the notice of the logs lived ${LIVED} s"
screenshot zorbel-sharing-logs-notice-aged
look_at_busy bob "$C_ANN" "Ann Lee"
screenshot zorbel-sharing-bob-sees-ann

# 8. The history: Ann marks an answer read, Bob all of his.
U=ann
as ann
click_on view-history
shows "history: history:" "2 new, .*new: Bob Ray <bob@example.com> lets you see their free/busy time\. They wrote: \"sure\"\. .*new: Bob Ray <bob@example.com> declined your request\."
screenshot zorbel-sharing-history
wait_until 100 listed ack- || fail "ann: no entry to mark read"
click_on "$(control_id ack-)"
said "history: Marked read."
shows "history: history:" "1 new"
U=bob
as bob
click_on view-history
shows "history: history:" "[1-9] new, .*Ann Lee <ann@example.com> asks to see your free/busy time\. They wrote: \"may I see your week\"\."
click_on historyAckAll
said "history: Everything is marked read."
shows "history: history:" "0 new"

# 9. Ann proposes a meeting to Bob: his program holds it; she books a time.
U=ann
as ann
propose_typed "Plan the week" "$C_BOB" "Bob Ray"
remote_at_bob() { [ "$(user_sql bob "SELECT IsRemote FROM Spaces WHERE Guid='$GUID'")" = True ]; }
wait_until 300 remote_at_bob || fail "Bob's program did not get the proposal"
click_on "spaceBook-$GUID-0"
said "meetings: The meeting request for .* is open in the mail client."
screenshot zorbel-sharing-proposed

# 10. Bob has sent his logs (5); Ann's program offers none (no server); both end.
U=ann
as ann
click_on view-account
said "account: account: "
shown sendLogs && fail "ann: the logs are offered without a server"
for u in ann bob; do
    U=$u
    as "$u"
    # Bob is on his history since his logs went.
    click_on view-account
    click_on exitZorbel
    wait_until 300 user_ended "$u" || fail "$u: the program did not end"
    wait "${U_PID[$u]}"
    status=$?
    # Not by a fault: no crash exit (70), no signal.
    [ "$status" != 70 ] && [ "$status" -lt 128 ] || fail "$u: the program ended with $status"
    U_PID[$u]=
done
for u in ann bob; do user_host_stop "$u"; done

# 11. Above DEBUG no log names anyone or says what they wrote: the users,
# their contacts (the mailboxes' and each other), their addresses, the
# mailboxes' subjects, the request's message, the answer, the proposal.
PERSONAL=(-e "Ann Lee" -e "Bob Ray" -e "ann@example.com" -e "bob@example.com" -e "Bo Valid" -e "Cy Valid"
          -e "bo@example.com" -e "cy@example.com" -e "not an address" -e "Future single" -e "Past single"
          -e "Daily series" -e "Old weekly series" -e "Review" -e "Planning" -e "Friends" -e "may I see your week" -e "Plan the week" -e '"sure"'
          -e ">sure<" -e "<FirstName>" -e "<LastName>" -e "<Email>" -e "<Subject>" -e "<Summary>"
          -e "<Message>")
NAMES=(-e Ann -e Lee -e Bob -e Ray -e Bo -e Cy -e Valid)
for u in ann bob; do
    for log in "$ROOT/$u/info.log" "$ROOT/$u/addin-info.log"; do
        [ -s "$log" ] || fail "$u: nothing in $log"
        grep -q " DEBUG " "$log" && fail "$u: DEBUG lines in $log"
        grep -n -F "${PERSONAL[@]}" "$log" | head -5
        grep -q -F "${PERSONAL[@]}" "$log" && fail "$u: personal data above DEBUG in $log"
        grep -n -w "${NAMES[@]}" "$log" | head -5
        grep -q -w "${NAMES[@]}" "$log" && fail "$u: a name above DEBUG in $log"
    done
    # The pages' lines are among them; the names are in the DEBUG output.
    grep -q "Zorbel\.Ajax\.index - lists: " "$ROOT/$u/info.log" || fail "$u: no page line in the INFO log"
    grep -q "zorbel add-in constructed" "$ROOT/$u/addin-info.log" || fail "$u: no add-in line in its INFO log"
    grep -q -F "Bo Valid" "$ROOT/$u/out.txt" || fail "$u: the contacts are not in the DEBUG output"
done
echo PASS
