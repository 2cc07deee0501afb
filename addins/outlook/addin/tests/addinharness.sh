# Shared set-up of the add-in's end-to-end tests; sourced, not run.
#   addin_begin <name> <zorbel> <seed> <stand-in service> <store login> <mailclient>
#       <Wexmar library> <mailbox fixture> <add-in driver> <harness folder>
#                             the program harness, $ROOT, the tools by name
#   addin_connected           the stand-in service, an account whose calendar is
#                             still to be loaded, the registered add-in, the mailbox
#                             of the fixture, the program and the mail client host1,
#                             the page's go-ahead and the account connected
#                             (FIXTURE_OPTIONS: more arguments of the fixture)
#   summaries                 the summaries of the program's calendar events, sorted
#   starts_of <summary>       the start times (seconds since 1970) of its events, sorted
#   lower                     hexadecimal ids in lower case
addin_begin() {
    local name=$1
    shift
    ZORBEL=$1
    SEED=$2
    STANDIN=$3
    STORE_LOGIN=$4
    MAILCLIENT=$5
    LIBRARY=$6
    FIXTURE=$7
    DRIVER=$8
    . "$9/programharness.sh"
    harness_begin "$name"
    export ZORBEL_TIME_SCALE=0.1
    export ZORBEL_APPDATA_ROOT=$ROOT/appdata
    MAILBOX=$ROOT/mailbox.xml
}

addin_connected() {
    use_forced_connection
    start_standin "$STANDIN"
    "$SEED" "$ROOT/data" "$EMAIL" "$PASSWORD" z1 nocalendar || fail "seeding the account"
    "$STORE_LOGIN" "$EMAIL" "$PASSWORD" || fail "storing the login as the shell does"
    "$MAILCLIENT" register "$LIBRARY" > "$ROOT/register.txt" 2>&1 || fail "registering: $(cat "$ROOT/register.txt")"
    "$FIXTURE" "$MAILBOX" ${FIXTURE_OPTIONS:-} > "$ROOT/fixture.txt" || fail "writing the mailbox"

    start_program "$ZORBEL"
    # The program publishes its user number, which the add-in's links use.
    wait_until 100 grep -qi userno "$ROOT/config/zorbel/user.reg" || fail "no UserNo published"

    start_host host1
    wait_until 100 host_said host1 "sending request /Handshake" || fail "no handshake: $(tail -20 "$ROOT/host1.txt")"
    # The account waits for its calendar; the user, the mail client running,
    # asks the page to go on.
    login Login "$EMAIL" "$PASSWORD"
    waiting() { shell_saw MANUAL_CALENDAR_LAUNCH; }
    wait_until 100 waiting || fail "not waiting for the calendar"
    post CalendarAppCommand '<Command>Start</Command>' | grep -q 'Status="SUCCESS"' || fail "CalendarAppCommand"
    wait_until 600 shell_saw CONNECTED || fail "not connected: $(tail -20 "$ROOT/host1.txt")"
}

# The events of the program's calendar as "<summary>|<start>" lines.
calendar_events() {
    ping 0 '<Table Name="CalendarEvents"><CalendarEventQuery><FromDate>0</FromDate><ToDate>2000000000</ToDate><ShowMyCalendar>True</ShowMyCalendar></CalendarEventQuery></Table>' |
        python3 -c '
import json, sys
for item in json.load(sys.stdin)["PingResults"]:
    for change in item["PingResult"].get("ChangeList", []):
        event = change["Change"].get("Event")
        if event is not None:
            print("%s|%s" % (event.get("Summary"), event.get("DtStart")))'
}

summaries() { calendar_events | cut -d'|' -f1 | sort | paste -sd, -; }

starts_of() { calendar_events | awk -F'|' -v s="$1" '$1 == s { print $2 }' | sort -n; }

lower() { tr 'A-F' 'a-f'; }
