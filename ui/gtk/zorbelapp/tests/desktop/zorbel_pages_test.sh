#!/bin/bash
# The least pages in the program's own browser view, with the stand-in of the
# central service: the sign-in page signs on with the account Ann registered
# at the service through a program of her own, and the index page lists the
# account's contacts, incoming request, space and history entry.
#   zorbel_pages_test.sh <zorbel> <stand-in service> <harness folder> <screenshot folder>
set -u
ZORBEL=$1
STANDIN=$2
. "$3/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin pages "$4"
start_desktop
standin_up "$STANDIN"
service_user "$ZORBEL" "$EMAIL" "$PASSWORD" Ann Lee
start_shell "$ZORBEL"
wait_until 100 window_up || fail "no Zorbel window mapped"
wait_until 100 logged "Loading file /TFile1/signin.htm" || fail "the sign-in page was not loaded"

# Signing on in the window, as a person would.
wait_until 100 signin_drawn "$W" || fail "the sign-in page was not drawn"
type_sign_on "$W"
wait_until 300 logged "Command /Signon (POST) Complete 200" || fail "the sign-on did not make the account"

# What the account holds: two contacts and a space by the browser interface,
# an incoming request and a history entry as the peer network stores them
# (another user's program on the peer network would make them).
login Login "$EMAIL" "$PASSWORD"
post Contacts '<Contacts><Contact><FirstName>Kim</FirstName><LastName>Lo</LastName><Email><Pri>kim@example.com</Pri></Email></Contact><Contact><FirstName>Lou</FirstName><Email><Pri>lou@example.com</Pri></Email></Contact></Contacts>' \
    | grep -q ContactID || fail "contacts not added"
post Spaces '<Space><Guid/><Summary>Planning lunch</Summary><Participants><Participant><Type>Host</Type><Email>ann@example.com</Email></Participant></Participants><OriginalSpaceTimes><Timeslot><Start>1700000000</Start><End>1700001800</End></Timeslot></OriginalSpaceTimes></Space>' \
    | grep -q '<Guid>' || fail "space not added"
NOW=$(( $(date +%s) * 1000 ))
sqlite3 "$ROOT/data/Zorbel/tdata/User0001.db" <<SQL || fail "seeding the request and the history"
.timeout 10000
INSERT INTO IncomingRequests (lastmod, deleted, ContactID, ZorbelID, FrEmail, FrFName, FrLName, ToEmail, BdyLevel,
  BdyMsg, UserViewed) VALUES ($NOW, 0, 'R1', 'zid-rex', 'rex@example.com', 'Rex', 'Moe', 'ann@example.com',
  'FreeBusy', 'may I see your week', 0);
INSERT INTO History (lastmod, deleted, EntryID, Type, Body, FullName, Email, Timestamp, Acknowledge)
  VALUES ($NOW, 0, 'H1', 'AccessResponseReceived', 'granted', 'Max Mu', 'max@example.com',
  'Thu, 17 Dec 2026 08:00:00 GMT', 'False');
INSERT OR REPLACE INTO TableUpdateTime (TableName, Time) VALUES ('IncomingRequests', $NOW);
INSERT OR REPLACE INTO TableUpdateTime (TableName, Time) VALUES ('History', $NOW);
SQL
wait_until 600 logged "lists: Contacts 2, IncomingRequests 1, Spaces 1, History 1" \
    || fail "the index page did not list everything: $(grep -o 'lists: .*' "$ROOT/out.txt" | tail -1)"
wait_until 100 painted "$W" || fail "the index page was not drawn"
screenshot zorbel-index-lists
service_received Signin || fail "the sign-on did not ask the service"
echo PASS
