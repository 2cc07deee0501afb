#!/bin/bash
# The registered add-in in the mail client's stand-in with the headless
# program, after the first load: the user's additions, changes and deletions
# reach the browser interface at once; those made while the program is
# stopped reach it after its restart; the audit runs once per seven days of
# the mail client's clock, and at every Hello while its stored time is no date.
#   zorbel_addin_sync_end_to_end_test.sh <zorbel> <stand-in service> <mailclient>
#       <Wexmar library> <mailbox fixture> <add-in driver> <harness folder>
set -u
. "$(dirname "$0")/addinharness.sh"
addin_begin addin-sync "$@"
addin_connected
REGISTRY=$ROOT/config/zorbel/user.reg
loaded() { grep -q "LastAudit" "$REGISTRY"; }
wait_until 300 loaded || fail "no first load: $(tail -20 "$ROOT/host1.txt")"

# host_do <command>: runs a driver command in the mail client and waits until
# it and its folder events are done.
STEP=0
host_do() {
    STEP=$((STEP + 1))
    echo "$1" >&4
    echo "echo step $STEP" >&4
    wait_until 300 host_said host1 "echo step $STEP\$" || fail "the mail client did not run '$1': $(tail -5 "$ROOT/host1.txt")"
}
added_id() { sed -n 's/.*added item \([0-9A-F]*\)$/\1/p' "$ROOT/host1.txt" | tail -1; }
# The primary address of the runtime's contact of that source id; "" when none.
address_of() {
    ping 0 '<Table Name="Contacts"/>' | python3 -c '
import json, sys
for item in json.load(sys.stdin)["PingResults"]:
    for change in item["PingResult"].get("ChangeList", []):
        contact = change["Change"].get("Contact")
        if contact is not None and str(contact.get("SrcID", "")).lower() == sys.argv[1].lower():
            print(contact.get("Email", {}).get("Pri", ""))' "$1"
}
has_address() { [ "$(address_of "$1")" = "$2" ]; }
has_events() { [ "$(summaries)" = "$1" ]; }
NOW=$(sed -n 's/.*<Mailbox nowUtc="\([0-9]*\)".*/\1/p' "$MAILBOX")
[ -n "$NOW" ] || fail "no clock in the mailbox"
# New appointments: tomorrow 14:00 to 15:00 local time, within one day (the
# program keeps an appointment as one event per day it touches).
TALK_START=$(date -d "$(date -d @$((NOW + 86400)) +%F) 14:00" +%s)
TALK_END=$((TALK_START + 3600))
BEFORE=$(summaries)
[ "$BEFORE" = "Daily series,Daily series,Daily series,Future single" ] || fail "events after the load: $BEFORE"

# With the link up, each change shows at once.
host_do "clock $((NOW + 600))"
host_do "add-contact Gil Moss gil@example.com"
GIL=$(added_id)
wait_until 100 has_address "$GIL" gil@example.com || fail "the new contact: '$(address_of "$GIL")'"
host_do "change-contact $GIL Gil Moss gil.moss@example.com"
wait_until 100 has_address "$GIL" gil.moss@example.com || fail "the changed contact: '$(address_of "$GIL")'"
host_do "add-appointment $TALK_START $TALK_END Live talk"
TALK=$(added_id)
wait_until 100 has_events "$BEFORE,Live talk" || fail "the new appointment: $(summaries)"
host_do "change-appointment $TALK $TALK_START $TALK_END Live talk moved"
wait_until 100 has_events "$BEFORE,Live talk moved" || fail "the changed appointment: $(summaries)"
host_do "delete-item $TALK"
wait_until 100 has_events "$BEFORE" || fail "the deleted appointment: $(summaries)"
# Deleted, the contact has a new entry id: the runtime finds it by its address.
host_do "delete-item $GIL"
host_said host1 "moved item $GIL to " || fail "the contact was not moved"
wait_until 100 has_address "$GIL" "" || fail "the deleted contact stays: '$(address_of "$GIL")'"

# With the program stopped, changes wait in the add-in and its registry.
exit_program
VALID=$(sed -n 's/^valid //p' "$MAILBOX.txt" | sed -n 1p)
OTHER=$(sed -n 's/^valid //p' "$MAILBOX.txt" | sed -n 2p)
host_do "clock $((NOW + 1200))"
host_do "add-contact Hal Down hal@example.com"
HAL=$(added_id)
host_do "change-contact $OTHER Cy Valid cy.changed@example.com"
host_do "delete-item $VALID"
host_do "add-appointment $TALK_START $TALK_END Offline talk"
grep -q "V =OOS 3 =TRUE" "$REGISTRY" || fail "not marked out of sync: $(grep OOS "$REGISTRY")"
grep -q "V =ItemLastModTime 3 =." "$REGISTRY" || fail "no time of the earliest change"
MOVED=$(sed -n "s/.*moved item $VALID to \([0-9A-F]*\)\$/\1/p" "$ROOT/host1.txt")
kept() { find "$ROOT/appdata" -name deletedcontacts.xml -exec cat {} \; | grep -qi "<Item>$MOVED</Item>"; }
kept || fail "the deletion of $MOVED was not kept: $(find "$ROOT/appdata" -name 'deleted*' -exec cat {} \;)"

# Started again, the program's Hello brings the synchronisation.
(cd "$ROOT" && exec "$ZORBEL" --headless --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 &
PID=$!
wait_until 100 grep -q "browser interface: $BASE" "$ROOT/out.txt" || fail "the program did not start again"
wait_until 300 host_said host1 "\[sync\] end" || fail "no synchronisation: $(tail -20 "$ROOT/host1.txt")"
caught_up() { grep -q "V =OOS 3 =FALSE" "$REGISTRY" && grep -q "V =ItemLastModTime 3 =$" "$REGISTRY"; }
wait_until 300 caught_up || fail "still out of sync: $(grep -E 'OOS|ItemLastModTime' "$REGISTRY")"
wait_until 300 shell_saw CONNECTED || fail "not connected again"
login Login "$EMAIL" "$PASSWORD"
wait_until 100 has_address "$HAL" hal@example.com || fail "the contact added offline: '$(address_of "$HAL")'"
wait_until 100 has_address "$OTHER" cy.changed@example.com || fail "the contact changed offline: '$(address_of "$OTHER")'"
wait_until 100 has_address "$VALID" "" || fail "the contact deleted offline stays: '$(address_of "$VALID")'"
wait_until 100 has_events "$BEFORE,Offline talk" || fail "the appointment added offline: $(summaries)"
kept && fail "the deletion is still kept"

# The audit: once per seven days of the mail client's clock, whatever the Hellos.
drive() { "$DRIVER" "$ZORBEL_PORT_OFFSET" "$EMAIL" "$PASSWORD" "$@" 2>>"$ROOT/driver.txt"; }
audits() { grep -c "\[Audit\] start" "$ROOT/host1.txt"; }
STAMP=1000
greet() {
    STAMP=$((STAMP + 1))
    local done
    # Its end, not its start: the audit runs in between.
    done=$(grep -c "command Hello(POST)  Complete" "$ROOT/host1.txt")
    [ "$(drive command Hello "<Timestamp>$STAMP</Timestamp>")" = OK ] || fail "Hello: $(tail -3 "$ROOT/driver.txt")"
    greeted() { [ "$(grep -c "command Hello(POST)  Complete" "$ROOT/host1.txt")" -gt "$done" ]; }
    wait_until 300 greeted || fail "the Hello did not arrive"
    host_do "echo after hello $STAMP"
}
AUDITS=$(audits)
greet
[ "$(audits)" = "$AUDITS" ] || fail "an audit within the week"
stored_audit() { sed -n 's/^V =LastAudit 3 =//p' "$REGISTRY"; }
FIRST=$(stored_audit)
host_do "clock $((NOW + 7 * 86400 + 1200))"
greet
[ "$(audits)" = "$((AUDITS + 1))" ] || fail "no audit after a week: $(audits)"
[ "$(stored_audit)" != "$FIRST" ] || fail "LastAudit not written"
greet
[ "$(audits)" = "$((AUDITS + 1))" ] || fail "a second audit in the week"
for round in 2 3; do
    sed -i 's/^V =LastAudit 3 =.*/V =LastAudit 3 =no%20date/' "$REGISTRY"
    greet
    [ "$(audits)" = "$((AUDITS + round))" ] || fail "no audit with a stored text that is no date ($round)"
    [ "$(stored_audit)" != "no%20date" ] || fail "LastAudit not written again"
done

stop_host host1
exit_program
echo PASS
