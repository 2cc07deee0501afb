#!/bin/bash
# Two new users' first control-plane exchange at the program's own timings:
# Ann and Bob register from nothing against the stand-in, Ann adds Bob and
# asks him for access, Bob grants it. Bob's program has never looked for Ann
# when her first message comes; it waits for the service to place her at her
# peer, and goes on at its first send: Ann's request reaches Bob and Bob's
# grant reaches Ann well within the control plane's wait for an answer
# (60 s), without a re-send.
#   zorbel_first_answer_test.sh <zorbel> <stand-in service> <mailclient>
#       <Wexmar library> <mailbox fixture>
set -u
ZORBEL=$1
STANDIN=$2
MAILCLIENT=$3
LIBRARY=$4
FIXTURE=$5
. "$(dirname "$0")/programharness.sh"
. "$(dirname "$0")/userharness.sh"
harness_begin firstanswer
export ZORBEL_TIME_SCALE=1
# Well below the answer's wait, with room for a loaded machine.
FIRST_SEND=450
standin_up "$STANDIN"
users_begin "$ZORBEL" "$MAILCLIENT" "$LIBRARY" "$FIXTURE"

user_new ann
user_new bob
ann_and_bob_connected

user_add_contact ann bob@example.com Bob Ray
C_BOB=$CONTACT
status_of() { user_post "$1" BuddyStatus "<ContactID>$2</ContactID>"; }
discovered() { status_of ann "$C_BOB" | grep -q "<ZorbelID>$Z_BOB</ZorbelID>.*<OnZorbel>True</OnZorbel>"; }
wait_until 900 discovered || fail "Bob's contact at Ann's: $(status_of ann "$C_BOB")"
resent() { grep -q "no answer from $2; re-send" "$ROOT/$1/out.txt"; }

user_ask_access ann "$C_BOB" please
incoming_at_bob() {
    C_ANN=$(user_sql bob "SELECT ContactID FROM IncomingRequests WHERE coalesce(deleted,0)=0")
    [ -n "$C_ANN" ]
}
wait_until $FIRST_SEND incoming_at_bob || fail "Ann's request did not reach Bob at its first send"
resent ann "$Z_BOB" && fail "Ann's program sent its request again"

user_grant bob "$C_ANN"
granted() { status_of ann "$C_BOB" | grep -q '<RemoteAccess>FreeBusy</RemoteAccess>'; }
wait_until $FIRST_SEND granted || fail "Bob's grant did not reach Ann at its first send: $(status_of ann "$C_BOB")"
resent bob "$Z_ANN" && fail "Bob's program sent its grant again"
grep -q "not known at PID.*dropped" "$ROOT/ann/out.txt" "$ROOT/bob/out.txt" && fail "a first message was dropped"
echo PASS
