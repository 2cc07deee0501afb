#!/bin/bash
# The program against the stand-in service: a stored account with a valid
# registration walks through waiting and hello to the connected state (18)
# and tells the desktop shell each state on the way.
set -u
ZORBEL=$1
SEED=$2
STANDIN=$3
. "$(dirname "$0")/programharness.sh"
require_network
harness_begin connect
start_standin "$STANDIN"
export ZORBEL_TIME_SCALE=0.05
seed_account "$SEED" z1
start_program "$ZORBEL"

wait_until 200 shell_saw CONNECTED
for state in WATING_FOR_CONNECT GETTING_MAIL CONNECTED; do
    shell_saw $state || fail "the shell was not told $state"
done
service_received Versioning || fail "no hello reached the service"
login Login "$EMAIL" "$PASSWORD"
STATE=$(curl -s -m 5 "$S/RuntimeState/Ping")
echo "$STATE" | grep -q '<State>CONNECTED</State>' || fail "runtime state: $STATE"
exit_program
echo PASS
