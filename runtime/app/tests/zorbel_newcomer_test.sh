#!/bin/bash
# What a newcomer gets wrong first, told in words: "--help" prints the usage;
# an unknown option or "--data" without a folder ends the start with 2 and
# one line; runtime.conf lines are read with blanks around "=", a line
# without "=" or with a name the program does not read is a WARN with file
# and line, a service address that is none is an ERROR and not taken; the
# address printed is the page that opens; the log lines carry date and time.
# The account is a new user's, registered through the browser interface.
#   zorbel_newcomer_test.sh <zorbel>
set -u
ZORBEL=$1
. "$(dirname "$0")/programharness.sh"
harness_begin newcomer

HELP=$("$ZORBEL" --help 2>&1 < /dev/null)
[ $? = 0 ] || fail "--help ended with $?"
grep -q '^usage: zorbel \[--headless\] \[--data <folder>\]' <<< "$HELP" || fail "--help: $HELP"
[ ! -e "$ROOT/data" ] || fail "--help made the data folder"

# <arguments> | <the line's text>: each ends at once, with 2 and one line.
while IFS='|' read -r arguments text; do
    # shellcheck disable=SC2086
    OUT=$(cd "$ROOT" && timeout 30 "$ZORBEL" $arguments < /dev/null 2>"$ROOT/err.txt")
    status=$?
    [ "$status" = 2 ] || fail "'$arguments' ended with $status: $OUT $(cat "$ROOT/err.txt")"
    [ "$(wc -l < "$ROOT/err.txt")" = 1 ] || fail "'$arguments' said: $(cat "$ROOT/err.txt")"
    grep -qF "zorbel: $text (zorbel --help shows the usage)" "$ROOT/err.txt" || fail "'$arguments' said: $(cat "$ROOT/err.txt")"
done <<'EOF'
--bogus|unknown option --bogus
-x /init|unknown option -x
--data|--data needs a folder
--headless --data|--data needs a folder
--data --headless|--data needs a folder
EOF

# The settings as a user types them.
mkdir -p "$ROOT/data/Zorbel"
chmod -R 700 "$ROOT/data"
CONF=$ROOT/data/Zorbel/runtime.conf
cat > "$CONF" <<'EOF'
# the service
serviceUrl = not a url
  serviceSecureUrl =  https://127.0.0.1:9/service
mailClient /usr/bin/mailclient
mailClent=/usr/bin/mailclient
EOF
start_program "$ZORBEL"
register_account
logged() { grep -qF -- "$1" "$ROOT/out.txt"; }
logged "WARN  [" || fail "no WARN line"
logged "Zorbel.RT.SETTINGS - $CONF:4: no \"=\" in the line" || fail "the line without '=' was not named"
logged "Zorbel.RT.SETTINGS - $CONF:5: \"mailClent\" is no setting of Zorbel" || fail "the unknown name was not named"
logged "ERROR [" || fail "no ERROR line"
logged "Zorbel.RT.SETTINGS - serviceUrl in $CONF is not an absolute http or https address" || fail "the bad address was not named"
grep -q "SETTINGS.*serviceSecureUrl" "$ROOT/out.txt" && fail "the good address was refused"

# The address printed is the page that opens.
PAGE=$(sed -n 's/^Zorbel browser interface: //p' "$ROOT/out.txt")
[ "$PAGE" = "$BASE/TFile1/index.htm" ] || fail "printed '$PAGE'"
[ "$(code "$PAGE")" = 200 ] || fail "$PAGE answers $(code "$PAGE")"

# Each log line (a message may go on over further lines) begins with its date
# and time; no "null" for an empty context.
LOGS=$(grep -E '(TRACE|DEBUG|INFO|WARN|ERROR|FATAL) .*Zorbel\.[A-Za-z.]+ ' "$ROOT/out.txt")
[ "$(wc -l <<< "$LOGS")" -gt 10 ] || fail "no log lines"
grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} [A-Z]+ +\[[^]]*\] Zorbel\.[A-Za-z.]+ - ' <<< "$LOGS" \
    && fail "a log line without its time: $(grep -vE '^[0-9]{4}-' <<< "$LOGS" | head -3)"
grep -q ' null - ' <<< "$LOGS" && fail "null in the log: $(grep ' null - ' <<< "$LOGS" | head -1)"

# The bad address is not taken: the page is told it is missing; the good one,
# written with blanks around "=", is taken.
login Login "$EMAIL" "$PASSWORD"
MISSING=$(curl -s -m "$CURL_MAX" "$S/MissingSettings")
grep -q '<Name>serviceUrl</Name>' <<< "$MISSING" || fail "the bad address counted as set: $MISSING"
grep -q '<Name>serviceSecureUrl</Name>' <<< "$MISSING" && fail "the address with blanks was not read: $MISSING"
exit_program
echo PASS
