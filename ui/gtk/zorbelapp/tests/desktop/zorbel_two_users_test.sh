#!/bin/bash
# The README's two users, Ann and Bob, from fresh data folders, by the
# commands it shows: scripts/standin serving the stand-in and setting up
# Ann's folder, "make run" by the line it printed, scripts/standin again
# for Bob's folder beside it, and his "make run" line; each program as a
# desktop launcher starts it (input at its end, no terminal), under one
# login's runtime folder. In the windows alone: both register by typing and
# start the calendar as the window asks; Ann's window tells the first load's
# progress in true counts (her mail client held still at its start, so that
# the window is seen waiting for it); Ann adds Bob and asks him for access;
# Bob grants it; Ann's window shows Bob's busy times, his sample week as the
# script listed it and none of hers, the state line staying in view; Ann
# proposes a meeting to Bob; Bob's window lists none, and the service's page
# of it, opened as the README says, shows it to him. The forms' buttons lie
# in the default window without a scroll. Both end from their windows and
# the stand-in stops on SIGTERM. On a loopback of its own when it can have
# one; the folders are the test's own (--standin, --data).
#   zorbel_two_users_test.sh <source folder> <build folder> <harness folder> <screenshot folder>
set -u
SOURCE=$1
BUILD=$2
. "$3/programharness.sh"
on_own_loopback "$0" "$@"
. "$(dirname "$0")/desktopharness.sh"
. "$(dirname "$0")/pageharness.sh"
. "$(dirname "$0")/userwindows.sh"
desktop_begin two-users "$4"
# As a shell leaves it: "make run" gives each data folder its settings store.
unset ZORBEL_CONFIG_ROOT
# The loopback alone is no network to the program.
use_forced_connection
declare -A U_PID MAKE WEEK NAME MAIL
USERS=(ann bob)
NAME=([ann]="Ann Lee" [bob]="Bob Ray")
MAIL=([ann]=ann@example.com [bob]=bob@example.com)
SCRIPT_PID=
HOLD_PID=
# stop_tree <pid>: the process and all it started.
stop_tree() {
    [ -n "$1" ] || return 0
    local child
    for child in $(pgrep -P "$1" 2>/dev/null); do stop_tree "$child"; done
    stop_child "$1"
}
# The mail client the program started outlives it.
stop_mail_client() { local pid; for pid in $(pgrep -f "mailclient run $ROOT/$1/mailbox.xml"); do stop_child "$pid"; done; }
# hold_first_load <u>: as soon as u's program tells that the calendar's first
# load began (state 12), u's mail client held still (SIGSTOP), before the
# program asks its add-in for the calendar half a second later: the window
# waits for the load as it would for a slow mail client. $ROOT/<u>-held then
# says "held", or "late" when the load had begun already.
hold_first_load() {
    python3 - "$ROOT/$1.txt" "mailclient run $ROOT/$1/mailbox.xml" "$ROOT/$1-held" <<'EOF' &
import os, signal, sys, time
log, command, told = sys.argv[1:]
begun, loading = b'Zorbel.App - runtime state 12\n', b'addin - Initializing DB'
text = b''
deadline = time.monotonic() + 600
with open(log, 'rb') as f:
    while begun not in text and time.monotonic() < deadline:
        more = f.read()
        text += more
        if not more:
            time.sleep(0.02)
if begun not in text:
    sys.exit(1)
for pid in filter(str.isdigit, os.listdir('/proc')):
    try:
        with open('/proc/%s/cmdline' % pid, 'rb') as c:
            if c.read().replace(b'\0', b' ').strip().endswith(command.encode()):
                os.kill(int(pid), signal.SIGSTOP)
    except OSError:
        pass
with open(log, 'rb') as f:
    late = loading in f.read()
with open(told, 'w') as f:
    f.write('late\n' if late else 'held\n')
EOF
    HOLD_PID=$!
}
release_mail_client() { local pid; for pid in $(pgrep -f "mailclient run $ROOT/$1/mailbox.xml"); do kill -CONT "$pid"; done; }
two_users_end() {
    local u
    stop_child "$HOLD_PID"
    for u in "${USERS[@]}"; do release_mail_client "$u"; stop_tree "${MAKE[$u]:-}"; stop_mail_client "$u"; done
    [ -z "$SCRIPT_PID" ] || kill -TERM "$SCRIPT_PID" 2>/dev/null
    stop_child "$SCRIPT_PID"
    desktop_end
}
trap two_users_end EXIT
fail() {
    local u
    echo "FAIL: $*"
    tail -5 "$ROOT/standin.txt" 2>/dev/null
    for u in "${USERS[@]}"; do echo "--- $u"; program_tail "$ROOT/$u.txt"; done
    screenshot failed >/dev/null 2>&1
    exit 1
}

# The README's commands, which this test follows (with folders of its own).
readme_commands() { sed -n '/^## `make run` against the stand-ins/,/^## /p' "$SOURCE/README.md" | sed -n '/^```$/,/^```$/p' | sed 's/ *#.*//'; }
[ "$(readme_commands | grep -v '^```$' | paste -sd'|')" = 'make build|scripts/standin|make run|scripts/standin --data build/bob|make run DATA=$PWD/build/bob' ] \
    || fail "the README's commands changed: $(readme_commands)"

# printed <output> <u>: the "make run" line and the sample week the script printed for u.
printed() {
    grep -q "is set up for ${NAME[$2]}," "$1" || fail "$2: the folder was set up for someone else: $(cat "$1")"
    LINE=$(sed -n '/^Start the program with:$/{n;p}' "$1")
    [ -n "$LINE" ] || fail "$2: no line to start the program: $(cat "$1")"
    WEEK[$2]=$(sed -n "s/^${NAME[$2]}'s sample mailbox .* holds a week of appointments: \(.*\)\.$/\1/p" "$1" |
        grep -o '[0-9][0-9]:[0-9][0-9]-[0-9][0-9]:[0-9][0-9]' | paste -sd' ')
    [ -n "${WEEK[$2]}" ] || fail "$2: no sample week listed: $(cat "$1")"
}
# make_run <u>: the printed line, not building (the build is made), as a
# launcher starts it: in a session of its own, without a terminal.
make_run() {
    local words
    read -r -a words <<< "$LINE"
    [ "${words[0]} ${words[1]}" = "make run" ] || fail "$1: not a make run line: $LINE"
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL setsid make -s -C "$SOURCE" -o build "${words[@]:1}" \
        < /dev/null > "$ROOT/$1.txt" 2>&1 &
    MAKE[$1]=$!
    U_LOG[$1]=$ROOT/$1.txt
}
program_of() { U_PID[$1]=$(pgrep -f "zorbelapp/zorbel --data $ROOT/$1\$" | head -1); [ -n "${U_PID[$1]}" ]; }
up() { program_of "$1" && grep -q "splash: closed" "$ROOT/$1.txt" && window_of_user "$1"; }

start_desktop 1024x768

# 1. Terminal 1: the stand-in, and Ann's data folder.
bash "$SOURCE/scripts/standin" --standin "$ROOT/standin" --data "$ROOT/ann" "$BUILD" < /dev/null > "$ROOT/standin.txt" 2>&1 &
SCRIPT_PID=$!
wait_until 1200 grep -q '^Ctrl-C here, or kill [0-9]* from anywhere, stops the stand-in' "$ROOT/standin.txt" \
    || fail "the stand-in did not get ready"
STOP=$(sed -n 's/^Ctrl-C here, or kill \([0-9]*\) from anywhere.*/\1/p' "$ROOT/standin.txt")
printed "$ROOT/standin.txt" ann
# 2. Terminal 2: Ann's program.
make_run ann
# 3. Terminal 3: Bob's data folder beside the running stand-in, and his program.
timeout 120 bash "$SOURCE/scripts/standin" --standin "$ROOT/standin" --data "$ROOT/bob" "$BUILD" < /dev/null > "$ROOT/setup.txt" 2>&1 \
    || fail "setting up Bob's folder: $(cat "$ROOT/setup.txt")"
printed "$ROOT/setup.txt" bob
make_run bob
for u in ann bob; do wait_until 600 up "$u" || fail "$u: no window"; done
xdotool windowmove --sync "${WIN[ann]}" 20 40
xdotool windowmove --sync "${WIN[bob]}" 520 40
[ "${WEEK[ann]}" != "${WEEK[bob]}" ] || fail "Ann's and Bob's weeks are one: ${WEEK[ann]}"

# 4. Each registers by typing, opens the mailed link with the command the
# script named and says so in the window, then starts the calendar as the
# window asks; the program starts the mail client of the folder's settings.
register_typed ann Ann Lee ann@example.com 'pw 1'
register_typed bob Bob Ray bob@example.com 'pw 2'
for u in ann bob; do
    as "$u"
    wait_until 600 state_is "Waiting for you to confirm your e-mail address" ||
        fail "$u: the window does not wait for the confirmation: $(state_now)"
done
screenshot zorbel-two-users-confirm
confirm_command() { # the confirmation command the script printed for u's folder
    sed -n 's/^  \(scripts\/standin --confirm .*\)$/\1/p' "$1"
}
for u in ann bob; do
    as "$u"
    [ "$u" = ann ] && out=$ROOT/standin.txt || out=$ROOT/setup.txt
    read -r -a CONFIRM <<< "$(confirm_command "$out")"
    [ "${CONFIRM[2]:-}" = "$u@example.com" ] || fail "$u: no confirmation command named: $(cat "$out")"
    (cd "$SOURCE" && timeout 60 bash "${CONFIRM[@]}") < /dev/null > "$ROOT/$u-confirm.txt" 2>&1 ||
        fail "$u: the confirmation command failed: $(cat "$ROOT/$u-confirm.txt")"
    grep -q "is confirmed" "$ROOT/$u-confirm.txt" || fail "$u: not confirmed: $(cat "$ROOT/$u-confirm.txt")"
    click_on confirmed
done
for u in ann bob; do
    as "$u"
    wait_until 600 state_is "Waiting for the mail client" || fail "$u: the window does not wait for the mail client: $(state_now)"
done
screenshot zorbel-two-users-registered
hold_first_load ann
for u in ann bob; do
    as "$u"
    click_on startCalendar
    said "index: Starting the calendar."
done
# Ann's first load, her mail client held at its start: the window says it
# reads the calendar, with no count yet and no total it does not know.
wait_until 600 test -s "$ROOT/ann-held" || fail "ann: the first load did not begin"
as ann
if [ "$(cat "$ROOT/ann-held")" = held ]; then
    wait_until 300 page_said "^index: progress: " || fail "ann: no progress shown while the mail client is held"
    shows "index: progress:" "^index: progress: Reading your calendar: nothing read from the mail client yet$"
    screenshot zorbel-two-users-reading
else
    echo "NOTE: ann's first load began before her mail client was held: its first words were not seen"
fi
release_mail_client ann
for u in ann bob; do
    as "$u"
    wait_until 900 state_is Connected || fail "$u: not connected: $(state_now)"
    grep -q "running $ROOT/$u/mailbox.xml" "$ROOT/$u.txt" || fail "$u: the program did not start the mail client on the mailbox"
done
# Every count Ann's window gave is one of the mailbox's items, out of all of
# them: her sample week's appointments (the sample mailbox holds no contact);
# at the end it says what was read.
as ann
ITEMS=$(wc -w <<< "${WEEK[ann]}")
false_counts() {
    page_lines | sed -n 's/^index: progress: //p' | awk -v items="$ITEMS" '
        match($0, /[0-9]+ of [0-9]+ items/) { split(substr($0, RSTART, RLENGTH), n, " ")
                                              if (n[3] != items || n[1] + 0 > n[3] + 0) print }
        match($0, /\([0-9]+ items in all\)/) { all = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", all)
                                                 if (all != items) print }'
}
[ -z "$(false_counts)" ] || fail "ann: progress against another total than the mailbox's $ITEMS items: $(false_counts)"
shows "index: calendar:" "Read from your mail client: $ITEMS calendar events from $ITEMS appointments, and 0 contacts\.$"
page_lines | grep '^index: progress: ' | sort -u

# 5. Ann adds Bob by his address and asks him for access.
add_contact_typed ann bob@example.com Bob Ray
C_BOB=$CONTACT
ask_typed "may I see your week"

# 6. Bob grants it.
as bob
click_on view-requests
wait_until 300 listed grant- || fail "bob: no request listed: $(page_lines | grep 'lists:' | tail -1)"
screenshot zorbel-two-users-request
click_on "$(control_id grant-)"
said "requests: You let Ann Lee <ann@example.com> see your free/busy time."

# 7. Ann's window shows Bob's busy times: his week, not hers, listed and drawn.
ann_copy() { # the busy times of Bob's that Ann's program holds
    sqlite3 -readonly -cmd '.timeout 5000' "$ROOT/ann/Zorbel/tdata/User0001.db" \
        "SELECT count(*) FROM FreeBusyTbl WHERE ContactID='$C_BOB' AND coalesce(deleted,0)=0" 2>/dev/null
}
has_copy() { [ "$(ann_copy)" -gt 0 ] 2>/dev/null; }
busy_shown() { # the contact's busy times the page listed last, "HH:MM-HH:MM ..."
    page_lines | grep '^contacts: busy times: Bob Ray is busy' | tail -1 |
        grep -o '[0-9][0-9]:[0-9][0-9]-[0-9][0-9]:[0-9][0-9]' | paste -sd' '
}
shows_bobs_week() { [ "$(busy_shown)" = "${WEEK[bob]}" ]; }
ann_sees_bobs_busy_times() {
    as ann
    click_on view-contacts
    click_on "contact-$C_BOB"
    shows "contacts: contact:" "$C_BOB Bob Ray <bob@example.com>: Zorbel user, shares free/busy with you"
    wait_until 600 has_copy || fail "ann: no copy of Bob's busy times"
    click_on contactBusy
    wait_until 300 shows_bobs_week || fail "ann: the window shows '$(busy_shown)', not Bob's week '${WEEK[bob]}'"
    # Drawn as a week: his first two days' meetings in their days' columns at
    # their hours, in the busy shade (his week begins tomorrow).
    local day times from to
    for n in 1 2; do
        day=$(date -d "+$n day" +%F)
        times=$(echo "${WEEK[bob]}" | cut -d' ' -f"$n")
        from=${times%-*} to=${times#*-}
        wait_until 100 busy_block_placed "$day" "$from" "$to" ||
            fail "ann: Bob's $day $times is not drawn in its day and hours: $(page_lines | grep 'busy grid:' | tail -1)"
        busy_block_seen "$day" "$from" "zorbel-two-users-ann-sees-bob-$n" ||
            fail "ann: the block of $day $from is not in sight and shaded ($SHOT)"
    done
    screenshot zorbel-two-users-ann-sees-bob
    # Scrolled down to the week, the state line stays on top.
    in_view stateLine || fail "ann: the state line scrolled away ($(place_of stateLine) in $(viewport_now))"
}
ann_sees_bobs_busy_times

# 8. Ann proposes a meeting to Bob; its page at the service in its details.
as ann
propose_typed "Coffee with Bob" "$C_BOB" "Bob Ray" zorbel-two-users-propose
click_on "spaceOpen-$GUID"
said "meetings: details: The service knows it\.Its page at the service: https://"
PAGE_ADDRESS=$(page_lines | sed -n "s|^meetings: details: .*Its page at the service: \(https://[^ ]*$GUID\).*|\1|p" | tail -1)
[ -n "$PAGE_ADDRESS" ] || fail "ann: no address of the proposal's page: $(page_lines | grep '^meetings: details:' | tail -1)"
screenshot zorbel-two-users-proposed

# 9. What Bob sees: his program holds the proposal, his window lists none;
# the service's page at the address, opened as the README says, and his own
# address's page show it to him and take no answer.
bob_copy() { # <column>: of Bob's participation in his copy of the proposal
    sqlite3 -readonly -cmd '.timeout 5000' "$ROOT/bob/Zorbel/tdata/User0001.db" \
        "SELECT $1 FROM Spaces_Participants WHERE Guid='$GUID' AND Email='bob@example.com'" 2>/dev/null
}
bob_holds() { [ -n "$(bob_copy SpaceURL)" ]; }
wait_until 600 bob_holds || fail "bob: his program did not get the proposal with his address at the service"
as bob
click_on view-meetings
shows "meetings: proposals:" "^meetings: proposals: 0$"
screenshot zorbel-two-users-bob-meetings
open_page() { # <address> <output>: the page as scripts/standin --open shows it
    (cd "$SOURCE" && timeout 60 bash scripts/standin --open "$1" --standin "$ROOT/standin" "$BUILD") < /dev/null > "$2" 2>&1
}
# The time the form offered: tomorrow at 10:00 for 30 minutes, in UTC on the page.
TOMORROW=$(date -d tomorrow +%F)
OFFERED="- $(date -u -d "$TOMORROW 10:00" '+%F %H:%M UTC') to $(date -u -d "$TOMORROW 10:30" '+%F %H:%M UTC')"
for page in "$PAGE_ADDRESS" "$(bob_copy SpaceURL)"; do
    open_page "$page" "$ROOT/page.txt" || fail "bob: the page at $page: $(cat "$ROOT/page.txt")"
    [ "$(head -1 "$ROOT/page.txt")" = "Coffee with Bob" ] &&
        grep -qx -- "- Ann Lee, proposes it" "$ROOT/page.txt" && grep -qx -- "- Bob Ray, invited" "$ROOT/page.txt" &&
        grep -qx -- "$OFFERED" "$ROOT/page.txt" &&
        grep -q "takes no answer" "$ROOT/page.txt" || fail "bob: the page at $page does not show the proposal: $(cat "$ROOT/page.txt")"
done
cat "$ROOT/page.txt"

# 10. Both end from their windows: make's success; the stand-in stops on SIGTERM.
for u in ann bob; do
    as "$u"
    click_on view-account
    click_on exitZorbel
done
make_ended() { ! kill -0 "${MAKE[$1]}" 2>/dev/null; }
for u in ann bob; do
    wait_until 300 make_ended "$u" || fail "$u: make run still runs after the exit"
    wait "${MAKE[$u]}" || fail "$u: make run ended with $?"
    MAKE[$u]=
done
kill -TERM "$STOP"
script_ended() { ! kill -0 "$SCRIPT_PID" 2>/dev/null; }
wait_until 100 script_ended || fail "the stand-in did not stop on SIGTERM"
SCRIPT_PID=
grep -q "^the stand-in stops (SIGTERM)" "$ROOT/standin.txt" || fail "no word of the stop: $(tail -3 "$ROOT/standin.txt")"
echo PASS
