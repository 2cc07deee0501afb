#!/bin/bash
# The settings folder is checked once, at start, and then held open: renamed
# away while the program runs, with a link or another folder put at its name,
# the program's later writes and reads of the settings store and of the key
# that seals the stored password stay in the folder it started with; nothing
# is read from or written to what was put in its place.
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
harness_begin swap
mkdir -m 700 "$ROOT/run"
SETTINGS=$ZORBEL_CONFIG_ROOT/zorbel
stored_lines() { grep -c "the login of User0001 is stored for the mail client's add-in" "$ROOT/out.txt"; }
email_in() { sed -n 's/^V =EMail 1 =//p' "$1/user.reg" 2>/dev/null; }

start_program "$ZORBEL"
# The user number is published at start: the settings folder is in use.
wait_until 100 grep -qi userno "$SETTINGS/user.reg" || fail "no UserNo published"
[ -e "$SETTINGS/data.key" ] && fail "a key before any password was sealed"

# A link in its place: the registration's login and the new key go to the
# folder the program holds.
mv "$SETTINGS" "$ROOT/held"
mkdir -m 700 "$ROOT/elsewhere"
ln -s "$ROOT/elsewhere" "$SETTINGS"
register_account
wait_until 50 [ "$(stored_lines)" = 1 ] || fail "the login was not stored"
[ "$(email_in "$ROOT/held")" = "$EMAIL" ] || fail "no login in the held folder: $(cat "$ROOT/held/user.reg")"
[ "$(stat -c %a "$ROOT/held/data.key" 2>&1)" = 600 ] || fail "no key in the held folder: $(ls -la "$ROOT/held")"
[ -z "$(ls -A "$ROOT/elsewhere")" ] || fail "written through the link: $(ls -A "$ROOT/elsewhere")"

# Another folder of the user's in its place, holding another login: a new
# sign-in reads the held store and key (the login is found there, so it is
# not stored again) and the other folder stays as it was.
mv "$ROOT/held" "$ROOT/held-again"
rm "$SETTINGS"
mkdir -m 700 "$SETTINGS"
printf 'ZorbelRegistry 1\nK =Software\\Zorbel\\Outlook\nV =EMail 1 =eve@example.com\n' > "$SETTINGS/user.reg"
chmod 600 "$SETTINGS/user.reg"
PLANTED=$(cat "$SETTINGS/user.reg")
login Login "$EMAIL" "$PASSWORD"
[ "$(code "$S/Account")" = 200 ] || fail "the account after the sign-in"
[ "$(stored_lines)" = 1 ] || fail "the held login was not read: stored again"
[ "$(cat "$SETTINGS/user.reg")" = "$PLANTED" ] || fail "the other folder's store changed: $(cat "$SETTINGS/user.reg")"
[ "$(ls -A "$SETTINGS")" = user.reg ] || fail "written into the other folder: $(ls -A "$SETTINGS")"
[ "$(email_in "$ROOT/held-again")" = "$EMAIL" ] || fail "the held store lost the login"
exit_program
echo PASS
