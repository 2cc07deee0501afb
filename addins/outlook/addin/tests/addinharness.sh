# Shared set-up of the add-in's end-to-end tests; sourced, not run.
#   addin_begin <name> <zorbel> <stand-in service> <mailclient> <Wexmar library>
#       <mailbox fixture> <add-in driver> <harness folder>
#                             the program harness, $ROOT, the tools by name
#   addin_connected           a new user from nothing: the stand-in service, the
#                             registered add-in, the mailbox of the fixture, the
#                             program and the mail client host1, the account
#                             registered through the browser interface, the
#                             page's go-ahead and the account connected
#                             (FIXTURE_OPTIONS: more arguments of the fixture)
#   starts_of <summary>       the start times (seconds since 1970) of its events, sorted
#   lower                     hexadecimal ids in lower case
addin_begin() {
    local name=$1
    shift
    ZORBEL=$1
    STANDIN=$2
    MAILCLIENT=$3
    LIBRARY=$4
    FIXTURE=$5
    DRIVER=$6
    . "$7/programharness.sh"
    harness_begin "$name"
    export ZORBEL_TIME_SCALE=0.1
    export ZORBEL_APPDATA_ROOT=$ROOT/appdata
}

addin_connected() {
    standin_up "$STANDIN"
    new_user_connected "$ZORBEL" "$MAILCLIENT" "$LIBRARY" "$FIXTURE" ${FIXTURE_OPTIONS:-}
}


starts_of() { calendar_events | awk -F'|' -v s="$1" '$1 == s { print $2 }' | sort -n; }

lower() { tr 'A-F' 'a-f'; }
