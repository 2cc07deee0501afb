# Several users' windows side by side, each led through its pages by the
# page harness; sourced after pageharness.sh, not run.
#   U_PID[<u>]     the user's program (its windows are found by it)
#   U_LOG[<u>]     its output (default $ROOT/<u>/out.txt)
#   window_of_user <u>     WIN[<u>] once the program's main window is found
#   as <u>                 the page harness works on u's window and log from now on; U names the
#                          user in the failures of the steps below
#   said <pattern>         the page said it since the last click or typing
#   shows <source: list> <pattern> [tenths]   the list's last line matches, in time
#   state_now, state_is <words>   the account's state and notice as the page shows them
#   register_typed <u> <first> <last> <e-mail> <password>   the registration form filled in and sent
#   add_contact_typed <u> <e-mail> <first> <last> [by-address]   the contact added in the form (by its
#                          address alone: named by the service), found on the network, the form's button
#                          in view once it is opened; CONTACT is its id
#   ask_typed <message>    the contact shown (added last) asked for access with the message, the
#                          form's button in view
#   propose_typed <what> <contact id> <name> [screenshot]   the user's only proposal made in the
#                          form to the contact at the time it offers, its button and the state line in
#                          view once it is opened (shot then); GUID is its id
declare -A WIN U_LOG

as() {
    U=$1
    PAGE_WINDOW=${WIN[$1]}
    PAGE_LOG=${U_LOG[$1]:-$ROOT/$1/out.txt}
    xdotool windowactivate --sync "$PAGE_WINDOW" 2>/dev/null
}
window_of_user() {
    local w
    for w in $(xdotool search --onlyvisible --pid "${U_PID[$1]}" 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null | cut -c1-6)" = Zorbel ] || continue
        [ "$(geometry "$w" | cut -d' ' -f3)" -ge 200 ] 2>/dev/null && { WIN[$1]=$w; return 0; }
    done
    return 1
}
said() { wait_until 300 page_said_new "$1" || fail "$U: the page did not say '$1': $(page_words | tail -5)"; }
now_shows() { page_lines | grep "^$1" | tail -1 | grep -q -- "$2"; }
shows() { wait_until "${3:-300}" now_shows "$1" "$2" || fail "$U: the page does not show '$2': $(page_lines | grep "^$1" | tail -1)"; }
state_now() { page_lines | grep '^index: lists:' | tail -1 | sed -n 's/.*; state: (\([^)]*\)); notice: \(.*\); contacts: .*/\1: \2/p'; }
state_is() { state_now | grep -q -- "^$1"; }

register_typed() {
    as "$1"
    register_in_form "$2" "$3" "$4" "$5"
}

add_contact_typed() {
    as "$1"
    click_on view-contacts
    click_on addContactOpen
    # Opened, the form's button lies in the window without a scroll.
    wait_until 100 in_view addContactButton || fail "$U: Add is out of view: $(place_of addContactButton) in $(viewport_now)"
    type_into newEmail "$2"
    if [ "${5:-}" != by-address ]; then
        type_into newFirst "$3"
        type_into newLast "$4"
    fi
    click_on addContactButton
    said "contacts: Added $2."
    shows "contacts: contact:" "[0-9]* $3 $4 <$2>: Zorbel user"
    CONTACT=$(page_lines | sed -n "s/^contacts: contact: \([0-9]*\) $3 $4 .*/\1/p" | tail -1)
    ASKED="$3 $4 <$2>"
}

ask_typed() {
    click_on contactAsk
    wait_until 100 in_view askSend || fail "$U: the request's button is out of view: $(place_of askSend) in $(viewport_now)"
    type_into askMessage "$1"
    click_on askSend
    said "requests: You asked $ASKED for access."
}

propose_typed() {
    click_on view-meetings
    click_on proposeOpen
    wait_until 100 in_view meetSend || fail "$U: Propose is out of view: $(place_of meetSend) in $(viewport_now)"
    in_view stateLine || fail "$U: the state line is out of view: $(place_of stateLine)"
    [ -z "${4:-}" ] || screenshot "$4"
    type_into meetSummary "$1"
    click_on "meetWith-$2"
    click_on meetSend
    said "meetings: You proposed \"$1\" to $3."
    shows "meetings: proposals:" "1: $1: you proposed, waiting for answers; $3 has not answered yet"
    wait_until 100 listed spaceOpen- || fail "$U: no proposal listed"
    GUID=$(control_id spaceOpen-)
    GUID=${GUID#spaceOpen-}
}
