#!/bin/bash
# The registered add-in in the mail client's stand-in with the headless
# program, an account whose calendar is still to be loaded, and a mailbox of
# contacts (some without a valid address) and single and recurring
# appointments (some past): the first load, the runtime's commands, and a
# second start of the mail client that loads nothing again.
#   zorbel_addin_end_to_end_test.sh <zorbel> <seed> <stand-in service> <store login>
#       <mailclient> <Wexmar library> <mailbox fixture> <add-in driver> <harness folder>
set -u
. "$(dirname "$0")/addinharness.sh"
addin_begin addin-e2e "$@"
addin_connected
shell_saw INITIALIZING_CALENDAR || fail "the calendar was not initialised first"
host_said host1 "Initializing DB" || fail "no initial load: $(tail -20 "$ROOT/host1.txt")"
grep -q "LastAudit" "$ROOT/config/zorbel/user.reg" || fail "LastAudit not stored"

# From mark 0: exactly the contacts with valid addresses, ContactID = SrcID.
expected_contacts=$(sed -n 's/^valid //p' "$ROOT/fixture.txt" | lower | sed 's/^/+/' | sort | tr '\n' ' ' | sed 's/ $//')
contacts=$(ping 0 '<Table Name="Contacts"/>' | changes_of Contacts Contact ContactID | lower)
[ "$contacts" = "$expected_contacts" ] || fail "contacts: '$contacts', expected '$expected_contacts'"
srcids=$(ping 0 '<Table Name="Contacts"/>' | changes_of Contacts Contact SrcID | lower)
[ "$srcids" = "$contacts" ] || fail "SrcIDs $srcids differ from ContactIDs $contacts"
# The current appointments' events, the series expanded.
events=$(summaries)
[ "$events" = "Daily series,Daily series,Daily series,Future single" ] || fail "events: $events"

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
[ "$(summaries)" = "$events" ] || fail "events after the second start: $(summaries)"
exit_program
echo PASS
