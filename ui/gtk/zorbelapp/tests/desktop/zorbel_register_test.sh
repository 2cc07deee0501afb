#!/bin/bash
# A new user in the program's own browser view. With no service address set:
# the sign-in page registers the account, the index page says in words that
# the program is offline for want of the address and where to set it, and it
# shows each contact's network and sharing status. Then with the stand-in
# service, which knows the address already (Ann registered it through a
# program of her own): the page says the service refused.
set -u
ZORBEL=$1
STANDIN=$2
. "$3/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
. "$(dirname "$0")/pageharness.sh"
desktop_begin register "$4"
unset ZORBEL_SERVICE_URL ZORBEL_SERVICE_SECURE_URL
start_desktop

# register_in_window <first> <last> <e-mail> <password> <password again>: from
# the sign-in form to the registration form by its link, filled in and sent.
register_in_window() {
    wait_until 100 window_up || fail "no Zorbel window mapped"
    wait_until 100 signin_drawn "$W" || fail "the sign-in page was not drawn"
    # Keys typed while the splash closes are lost.
    wait_until 100 logged "splash: closed" || fail "the splash did not close"
    # The link is clicked where the page says it lies, once the pointer is
    # seen over it: keys typed after a blind click may reach the page first.
    click_on toregister
    # The form logs its showing after it gave its first field the focus; the
    # optional details stay folded.
    wait_until 100 signin_said "form: register" || fail "the registration form was not shown"
    # The first field is clicked into; each next one is reached by Tab, as
    # keys reach the page in the order typed while a click may overtake
    # the keys typed before it.
    click_on first
    local i fields=(first last remail rpassword rpassword2) values=("$@")
    for i in 0 1 2 3 4; do
        [ "$i" -eq 0 ] || xdotool key Tab
        wait_until 100 focus_on "${fields[$i]}" || fail "the field ${fields[$i]} did not get the focus"
        xdotool type --clearmodifiers --delay 20 "${values[$i]}"
    done
    xdotool key Return
}
signin_said() { grep -q "Zorbel.Ajax.signin .*$1" "$ROOT/out.txt"; }
focus_on() { [ "$(grep -o 'Zorbel.Ajax.signin .*focus: .*' "$ROOT/out.txt" | tail -1)" = "Zorbel.Ajax.signin - focus: $1" ]; }

start_shell "$ZORBEL"
wait_until 100 logged "Loading file /TFile1/signin.htm" || fail "the sign-in page was not loaded"
register_in_window Ann Lee "$EMAIL" "$PASSWORD" "not $PASSWORD"
wait_until 100 signin_said "The two passwords differ." || { screenshot zorbel-register-unsent; fail "differing passwords were sent"; }
# The second password again, right this time.
xdotool key ctrl+a
xdotool type --delay 20 "$PASSWORD"
screenshot zorbel-register-form
xdotool key Return
NOTICE="state: (Offline: no service address is set); notice: Set serviceUrl= and serviceSecureUrl= to the address of the central service in $ROOT/data"
wait_until 300 logged "$NOTICE" \
    || fail "the index page did not name the missing address: $(grep -o 'lists: .*' "$ROOT/out.txt" | tail -1)"
logged "runtime.conf, or the environment variables ZORBEL_SERVICE_URL and ZORBEL_SERVICE_SECURE_URL; then start Zorbel again." || fail "no word of the settings file"
wait_until 100 painted "$W" || fail "the index page was not drawn"
screenshot zorbel-index-no-service

# The account and the profile hold what the form took.
login Login "$EMAIL" "$PASSWORD"
curl -s -m "$CURL_MAX" "$S/Account" | grep -q '<FirstName>Ann</FirstName><LastName>Lee</LastName>' \
    || fail "the registration's names were not stored: $(curl -s -m "$CURL_MAX" "$S/Account")"
curl -s -m "$CURL_MAX" "$S/Profile" | grep -q '<LastName>Lee</LastName>' || fail "no profile stored"

# Contacts as the pages add them; the one the user shares with says so.
ANSWER=$(post Contacts '<Contacts><Contact><FirstName>Kim</FirstName><LastName>Lo</LastName><Email><Pri>kim@example.com</Pri></Email></Contact><Contact><FirstName>Lou</FirstName><Email><Pri>lou@example.com</Pri></Email></Contact></Contacts>')
LOU=$(sed -n 's:.*<ContactID>\([^<]*\)</ContactID>.*:\1:p' <<< "$ANSWER" | tail -1)
[ -n "$LOU" ] || fail "contacts not added: $ANSWER"
post "ZorbelStatus/$LOU/StatusEntry/LocalAccess" '<LocalAccess>FreeBusy</LocalAccess>' > /dev/null
wait_until 300 logged "Kim Lo <kim@example.com>: not on Zorbel |" \
    || fail "no status words for the contact: $(grep -o 'contacts: .*' "$ROOT/out.txt" | tail -1)"
wait_until 300 logged "Lou <lou@example.com>: not on Zorbel, you share your free/busy" \
    || fail "no sharing words for the contact: $(grep -o 'contacts: .*' "$ROOT/out.txt" | tail -1)"
screenshot zorbel-index-contacts

# Afresh, with the stand-in service, which holds Ann's address already.
exit_program
rm -rf "$ROOT/data"
standin_up "$STANDIN"
service_user "$ZORBEL" "$EMAIL" "$PASSWORD" Ann Lee
start_shell "$ZORBEL"
register_in_window Ann Lee "$EMAIL" "another pw" "another pw"
wait_until 300 signin_said "The central service refused the registration" \
    || fail "no word of the refusal: $(grep -o 'Zorbel.Ajax.*' "$ROOT/out.txt" | tail -3)"
service_received Register || fail "the registration did not reach the service"
wait_until 100 signin_drawn "$W" || fail "the sign-in page was not drawn"
screenshot zorbel-register-refused
echo PASS
