#!/bin/bash
# The registered add-in in the mail client's stand-in with the headless
# program, an account whose calendar is still to be loaded, and a mailbox of
# contacts (some without a valid address) and single and recurring
# appointments (some past, and the odder series: changed occurrences, an
# organiser in another zone, monthly, yearly, without end): the first load,
# the runtime's commands, and a second start of the mail client that loads
# nothing again.
#   zorbel_addin_end_to_end_test.sh <zorbel> <stand-in service> <mailclient>
#       <Wexmar library> <mailbox fixture> <add-in driver> <harness folder>
set -u
. "$(dirname "$0")/addinharness.sh"
addin_begin addin-e2e "$@"
FIXTURE_OPTIONS=series
addin_connected
shell_saw INITIALIZING_CALENDAR || fail "the calendar was not initialised first"
host_said host1 "Initializing DB" || fail "no initial load: $(tail -20 "$ROOT/host1.txt")"
grep -q "LastAudit" "$ROOT/config/zorbel/user.reg" || fail "LastAudit not stored"

# From mark 0: exactly the contacts with valid addresses, ContactID = SrcID.
expected_contacts=$(sed -n 's/^valid //p' "$MAILBOX.txt" | lower | sed 's/^/+/' | sort | tr '\n' ' ' | sed 's/ $//')
contacts=$(ping 0 '<Table Name="Contacts"/>' | changes_of Contacts Contact ContactID | lower)
[ "$contacts" = "$expected_contacts" ] || fail "contacts: '$contacts', expected '$expected_contacts'"
srcids=$(ping 0 '<Table Name="Contacts"/>' | changes_of Contacts Contact SrcID | lower)
[ "$srcids" = "$contacts" ] || fail "SrcIDs $srcids differ from ContactIDs $contacts"
# The current appointments' events, the series expanded.
events=$(summaries)
plain=$(calendar_events | cut -d'|' -f1 | grep -E '^(Daily series|Old weekly series|Future single|Past single)$' |
        sort | paste -sd, -)
[ "$plain" = "Daily series,Daily series,Daily series,Future single" ] || fail "events: $events"
count_of() { starts_of "$1" | wc -l | tr -d ' '; }
# Starts a whole number of days apart at the same local hour, allowing for a
# change of summer time between them; "d" the days.
apart() { python3 -c 'import sys; a, b, d = map(int, sys.argv[1:]); sys.exit(abs(b - a - d * 86400) not in (0, 3600))' "$@"; }
CHANGED=$(starts_of "Changed series" | paste -sd' ' -)
[ "$(count_of "Changed series")" = 2 ] || fail "the changed series: $CHANGED; events: $events"
apart $CHANGED 3 || fail "the deleted occurrence was not left out: $CHANGED"
MOVED=$(starts_of "Moved occurrence")
[ "$(count_of "Moved occurrence")" = 1 ] || fail "the moved occurrence: $MOVED"
# Moved from 09:00 two days after the first to 15:00.
python3 -c 'import sys; a, m = map(int, sys.argv[1:]); sys.exit(abs(m - a - 2 * 86400 - 6 * 3600) not in (0, 3600))' \
    ${CHANGED%% *} "$MOVED" || fail "the moved occurrence at $MOVED, the series at $CHANGED"
# 09:00 five hours west of UTC, whatever the machine's zone.
ZONED=$(starts_of "Zoned series" | paste -sd' ' -)
[ "$(count_of "Zoned series")" = 2 ] || fail "the zoned series: $ZONED"
for start in $ZONED; do [ $((start % 86400)) = $((14 * 3600)) ] || fail "the zoned series at $ZONED"; done
for series in "Monthly by day" "Monthly by weekday"; do
    [ "$(count_of "$series")" = 3 ] || fail "$series: $(starts_of "$series" | paste -sd' ' -)"
done
python3 -c '
import sys, time
days = [time.localtime(int(t)) for t in sys.argv[1:]]
sys.exit(not all(d.tm_mday == 15 for d in days[:3]) or len(days) != 3)' $(starts_of "Monthly by day") \
    || fail "monthly by day not on the 15th: $(starts_of "Monthly by day" | paste -sd' ' -)"
python3 -c '
import sys, time
days = [time.localtime(int(t)) for t in sys.argv[1:]]
sys.exit(not all(d.tm_wday == 1 and 8 <= d.tm_mday <= 14 for d in days) or len(days) != 3)' $(starts_of "Monthly by weekday") \
    || fail "monthly by weekday not on the second Tuesday: $(starts_of "Monthly by weekday" | paste -sd' ' -)"
[ "$(count_of Yearly)" = 1 ] || fail "yearly: $(starts_of Yearly | paste -sd' ' -)"
# Weekly until the window ends, about six months on.
ENDLESS=$(starts_of "Endless weekly" | paste -sd' ' -)
n=$(count_of "Endless weekly")
[ "$n" -ge 25 ] && [ "$n" -le 27 ] || fail "the series without end: $n events: $ENDLESS"
set -- $ENDLESS
while [ $# -gt 1 ]; do apart "$1" "$2" 7 || fail "the series without end is not weekly: $ENDLESS"; shift; done

# A contact of the pages lands in the mailbox with its id, once, also when
# the command comes again.
answer=$(post Contacts '<Contacts><Contact><FirstName>Dee</FirstName><LastName>New</LastName><Email><Pri>dee@example.com</Pri></Email></Contact></Contacts>')
ID=$(echo "$answer" | sed -n 's:.*<ContactID>\([^<]*\)</ContactID>.*:\1:p')
[ -n "$ID" ] || fail "no contact id: $answer"
carrying() {
    python3 - "$MAILBOX" "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(sum(1 for item in root.findall("Item")
          for user in item.findall("User") if user.get("name") == "ZorbelID" and user.get("value") == sys.argv[2]))
PY
}
landed() { [ "$(carrying "$ID")" = 1 ]; }
wait_until 200 landed || fail "the contact $ID did not land: $(carrying "$ID")"
drive() { "$DRIVER" "$ZORBEL_PORT_OFFSET" "$EMAIL" "$PASSWORD" "$@" 2>>"$ROOT/driver.txt"; }
[ "$(drive command Contacts/AddIn "<Contact><FirstName>Dee</FirstName><LastName>New</LastName><Email><Pri>dee@example.com</Pri></Email><ContactID>$ID</ContactID></Contact>")" = OK ] \
    || fail "the command again: $(tail -3 "$ROOT/driver.txt")"
wait_until 200 host_said host1 "The contact $ID exists already" || fail "the second command did not run"
[ "$(carrying "$ID")" = 1 ] || fail "the contact is there $(carrying "$ID") times"
# Its item-added event links it: the runtime's row gets the mail client's id,
# and the add-in never adds it back as a contact of its own.
entry_of() {
    python3 - "$MAILBOX" "$1" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for item in root.findall("Item"):
    if any(u.get("name") == "ZorbelID" and u.get("value") == sys.argv[2] for u in item.findall("User")):
        print(item.get("entryId").lower())
PY
}
ENTRY=$(entry_of "$ID")
src_of() {
    ping 0 '<Table Name="Contacts"/>' | python3 -c '
import json, sys
for item in json.load(sys.stdin)["PingResults"]:
    if item["PingResult"]["Table"] == "Contacts":
        for change in item["PingResult"]["ChangeList"]:
            contact = change["Change"].get("Contact")
            if contact and contact.get("ContactID") == sys.argv[1]:
                print(str(contact.get("SrcID")).lower())' "$1"
}
linked() { [ -n "$ENTRY" ] && [ "$(src_of "$ID")" = "$ENTRY" ]; }
wait_until 200 linked || fail "the contact's SrcID: '$(src_of "$ID")', its entry '$ENTRY'"
host_said host1 "sending request /Session/\*\*\*/Contacts/AddIn/UpdateSrc(POST)" || fail "no UpdateSrc sent"
host_said host1 "sending request /Session/\*\*\*/Contacts/AddIn(POST)" && fail "the contact was added back"
grep -qE "/Session/[0-9]{6,}" "$ROOT/host1.txt" && fail "the session id logged in clear"

# A meeting of the pages is shown in front of the explorer, activated first,
# and not saved.
post InitMeeting '<Meeting><Summary>Plan</Summary><EventID>g1</EventID></Meeting>' | grep -q 'Status="SUCCESS"' \
    || fail "InitMeeting"
shown() {
    python3 - "$MAILBOX" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def plan(item):
    return any(p.get("tag") == "0x0037001F" and p.get("text") == "Plan" for p in item.findall("Prop"))
activated, fronted = False, 0
for child in root.findall("Displayed/*"):
    if child.tag == "ExplorerActivated":
        activated = True
    elif plan(child):
        fronted += activated
        activated = False
print(sum(plan(i) for i in root.findall("Displayed/Item")), sum(plan(i) for i in root.findall("Item")), fronted)
PY
}
displayed() { [ "$(shown)" = "1 0 1" ]; }
wait_until 200 displayed || fail "the meeting: shown and saved $(shown)"
stop_host host1

# Started again, the mail client is greeted and loads nothing again.
start_host host2
wait_until 300 host_said host2 "MAPI logon complete." || fail "the second mail client did not log on"
wait_until 300 host_said host2 "command Hello(POST)" || fail "the second mail client was not greeted"
stop_host host2
host_said host2 "Initializing DB" && fail "loaded again"
# The runtime, its contact linked, sends no AddContact again.
host_said host2 "exists already" && fail "the contact was sent again: $(grep "exists already" "$ROOT/host2.txt")"
[ "$(summaries)" = "$events" ] || fail "events after the second start: $(summaries)"
exit_program
echo PASS
