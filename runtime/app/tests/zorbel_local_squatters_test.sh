#!/bin/bash
# What another local user may prepare for the program: a data, runtime or
# settings folder others can write or that is another user's, or that lies
# in a folder another user can change, and links planted in them (all
# refused at start, nothing written through them), and the browser
# interface's port taken first (said plainly, no address told; the server
# binds once it is free and the address is told then). The program starts as
# a desktop launcher starts it: no terminal, its input at its end.
#   zorbel_local_squatters_test.sh <zorbel> [own|other-user]
# own (the default): what any user can set up; other-user: folders and links
# that belong to another user, which only root can make (skipped otherwise).
set -u
ZORBEL=$1
PART=${2:-own}
. "$(dirname "$0")/programharness.sh"
harness_begin squatters
OTHER=65534

# refused <folder> [problem]: the program ends at once with 2 and names the
# folder (or the problem given); nothing is made in it.
refused() {
    local out status
    out=$(cd "$ROOT" && timeout 30 "$ZORBEL" --headless --data "$1" 2>&1 < /dev/null)
    status=$?
    [ "$status" = 2 ] || fail "data folder $1 ($(stat -c '%a %U' "$1" 2>&1)): exit $status: $out"
    echo "$out" | grep -qF "Zorbel cannot use its data folder: ${2:-$1}" || fail "no clear refusal: $out"
    echo "$out" | grep -q "browser interface" && fail "started with the data folder $1: $out"
    [ -e "$1/Zorbel/tdata/cfg.db" ] && [ ! -L "$1/Zorbel/tdata/cfg.db" ] && fail "data written into $1"
    [ -e "$1/Zorbel/Crash" ] && [ ! -L "$1/Zorbel/Crash" ] && fail "a crash folder made in $1"
    return 0
}
# The runtime folder (XDG_RUNTIME_DIR, the presence lock's and the pipes')
# and the settings folder (ZORBEL_CONFIG_ROOT, the stored login's): refused
# as the data folder is, a planted link never followed.
# refused_folder <folder's name> <problem> <VAR=value>...
refused_folder() {
    local what=$1 problem=$2 out status
    shift 2
    out=$(cd "$ROOT" && env "$@" timeout 30 "$ZORBEL" --headless --data "$ROOT/data" 2>&1 < /dev/null)
    status=$?
    [ "$status" = 2 ] || fail "$what with $*: exit $status: $out"
    echo "$out" | grep -qF "Zorbel cannot use its $what: $problem" || fail "no clear refusal: $out"
    echo "$out" | grep -q "browser interface" && fail "started with $*: $out"
    return 0
}
# untouched <folder>: the folder a planted link leads to keeps its mode and stays empty.
untouched() {
    [ "$(stat -c %a "$1")" = 755 ] || fail "$1 changed to mode $(stat -c %a "$1")"
    [ -z "$(ls -A "$1")" ] || fail "written into $1 through a link: $(ls -A "$1")"
}

# What another user has: the data folder, one above it, or the runtime or
# settings folder, and a link planted in a runtime folder both may write.
other_user_part() {
    [ "$(id -u)" = 0 ] || skip "only root can make the folders and links of another user"
    mkdir -m 700 "$ROOT/foreign" && chown "$OTHER" "$ROOT/foreign"
    refused "$ROOT/foreign"
    # A folder of one's own inside another user's, or a missing one inside
    # another user's that anyone may write: that user could swap it.
    mkdir -m 700 "$ROOT/theirs" "$ROOT/theirs/data" && chown "$OTHER" "$ROOT/theirs"
    refused "$ROOT/theirs/data" "$ROOT/theirs/data lies in $ROOT/theirs, which belongs to another user"
    mkdir -m 700 "$ROOT/theirsopen" && chmod 777 "$ROOT/theirsopen" && chown "$OTHER" "$ROOT/theirsopen"
    refused "$ROOT/theirsopen/data" "$ROOT/theirsopen/data lies in $ROOT/theirsopen, which belongs to another user"
    [ -e "$ROOT/theirsopen/data" ] && fail "a data folder made inside another user's"

    mkdir -m 755 "$ROOT/victim"
    for mode in 1777 777; do
        # As another user would plant it, in a folder both may write.
        RUN=$ROOT/run$mode
        mkdir -m 700 "$RUN" && chmod "$mode" "$RUN"
        ln -s "$ROOT/victim" "$RUN/zorbel"
        chown -h "$OTHER:$OTHER" "$RUN/zorbel"
        refused_folder "runtime folder" "$RUN/zorbel is a link of another user" XDG_RUNTIME_DIR="$RUN"
        untouched "$ROOT/victim"
    done
    # Root could use them, yet a folder of another user's is refused, and so
    # is one inside another user's folder that others may write.
    mkdir -m 700 "$ROOT/runtheirs" && chown "$OTHER" "$ROOT/runtheirs"
    refused_folder "runtime folder" "$ROOT/runtheirs/zorbel lies in $ROOT/runtheirs, which belongs to another user" \
        XDG_RUNTIME_DIR="$ROOT/runtheirs"
    mkdir -m 700 "$ROOT/cfgtheirs" && chmod 777 "$ROOT/cfgtheirs" && chown "$OTHER" "$ROOT/cfgtheirs"
    refused_folder "settings folder" "$ROOT/cfgtheirs/cfg/zorbel lies in $ROOT/cfgtheirs, which belongs to another user" \
        ZORBEL_CONFIG_ROOT="$ROOT/cfgtheirs/cfg"
    [ -e "$ROOT/cfgtheirs/cfg" ] && fail "a settings folder made inside another user's"
    mkdir -p -m 700 "$ROOT/cfgforeign/zorbel" && chown "$OTHER" "$ROOT/cfgforeign/zorbel"
    chmod 1777 "$ROOT/cfgforeign"
    refused_folder "settings folder" "$ROOT/cfgforeign/zorbel belongs to another user" \
        ZORBEL_CONFIG_ROOT="$ROOT/cfgforeign"
    echo PASS
}
if [ "$PART" = other-user ]; then
    other_user_part
    exit 0
fi
[ "$PART" = own ] || fail "no part $PART: own or other-user"

mkdir -m 700 "$ROOT/open" && chmod 1777 "$ROOT/open"
refused "$ROOT/open"
mkdir -p -m 700 "$ROOT/inner/Zorbel" && chmod 777 "$ROOT/inner/Zorbel"
refused "$ROOT/inner"
mkdir -m 700 "$ROOT/shared" && chmod 777 "$ROOT/shared"
refused "$ROOT/shared/data" "$ROOT/shared/data lies in $ROOT/shared, which can be written by other users"

# Links planted in the data folder: refused at start, nothing written through
# them (a link to a file, a dangling one in place of the crash folder).
mkdir -p -m 700 "$ROOT/data/Zorbel/tdata"
echo "victim" > "$ROOT/victim-cfg"
ln -s "$ROOT/victim-cfg" "$ROOT/data/Zorbel/tdata/cfg.db"
refused "$ROOT/data" "$ROOT/data/Zorbel/tdata/cfg.db is a link"
[ "$(cat "$ROOT/victim-cfg")" = victim ] || fail "$ROOT/victim-cfg written through a link"
rm "$ROOT/data/Zorbel/tdata/cfg.db"
ln -s "$ROOT/nowhere" "$ROOT/data/Zorbel/Crash"
refused "$ROOT/data" "$ROOT/data/Zorbel/Crash is a link"
[ -e "$ROOT/nowhere" ] && fail "a folder made through the dangling link"

rm -rf "$ROOT/data"

mkdir -m 755 "$ROOT/victim"
for mode in 1777 777; do
    RUN=$ROOT/run$mode
    mkdir -m 700 "$RUN" && chmod "$mode" "$RUN"
    ln -s "$ROOT/victim" "$RUN/zorbel"
    if [ "$mode" = 1777 ]; then
        refused_folder "runtime folder" "$RUN/zorbel is a link" XDG_RUNTIME_DIR="$RUN"
    else
        refused_folder "runtime folder" "$RUN/zorbel lies in $RUN, which can be written by other users" \
            XDG_RUNTIME_DIR="$RUN"
    fi
    untouched "$ROOT/victim"
done
# The user's own link in a folder of the user's own: not followed either.
mkdir -m 700 "$ROOT/runown" && ln -s "$ROOT/victim" "$ROOT/runown/zorbel"
refused_folder "runtime folder" "$ROOT/runown/zorbel is a link" XDG_RUNTIME_DIR="$ROOT/runown"
untouched "$ROOT/victim"
mkdir -m 700 "$ROOT/runopen" && chmod 777 "$ROOT/runopen"
refused_folder "runtime folder" "$ROOT/runopen/zorbel lies in $ROOT/runopen, which can be written by other users" \
    XDG_RUNTIME_DIR="$ROOT/runopen"
[ -e "$ROOT/runopen/zorbel" ] && fail "a runtime folder made where others may write"
mkdir -m 700 "$ROOT/cfgopen" && chmod 777 "$ROOT/cfgopen"
refused_folder "settings folder" "$ROOT/cfgopen/cfg/zorbel lies in $ROOT/cfgopen, which can be written by other users" \
    ZORBEL_CONFIG_ROOT="$ROOT/cfgopen/cfg"
[ -e "$ROOT/cfgopen/cfg" ] && fail "a settings folder made where others may write"

# The browser interface's port taken first: said plainly, no address told;
# once it is free the server binds it (the retries stay) and the address is
# told then.
rm -f "$ROOT/out.txt"
# Under a folder like /tmp, root's and sticky, the data folder is fine; so
# are fresh sticky runtime and settings folders.
chmod 1777 "$ROOT"
mkdir -m 700 "$ROOT/stickyrun" "$ROOT/stickycfg" && chmod 1777 "$ROOT/stickyrun" "$ROOT/stickycfg"
export XDG_RUNTIME_DIR=$ROOT/stickyrun ZORBEL_CONFIG_ROOT=$ROOT/stickycfg
pick_port_offset
PORT=$(( 9050 + ZORBEL_PORT_OFFSET ))
# Another user takes it when users can be switched to, else this user does.
AS_OTHER=
[ "$(id -u)" = 0 ] && command -v setpriv >/dev/null && AS_OTHER="setpriv --reuid=$OTHER --regid=$OTHER --clear-groups"
# A python of the system: another user may not read this user's own.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || { PYTHON=python3; AS_OTHER=; }
$AS_OTHER "$PYTHON" -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
print("squatting", flush=True)
while True:
    c, _ = s.accept()
    print("squatter got a connection", flush=True)
    c.close()
' "$PORT" > "$ROOT/squatter.txt" 2>&1 &
SQUATTER=$!
wait_until 100 grep -q squatting "$ROOT/squatter.txt" || fail "the squatter did not bind: $(cat "$ROOT/squatter.txt")"
(cd "$ROOT" && exec "$ZORBEL" --headless --data "$ROOT/data") > "$ROOT/out.txt" 2>&1 &
PID=$!
wait_until 300 grep -q "Zorbel browser interface: not available: the address http://127.0.0.1:$PORT is taken" \
    "$ROOT/out.txt" || { kill "$SQUATTER"; fail "a taken port not said"; }
grep -q "Zorbel browser interface: http" "$ROOT/out.txt" && { kill "$SQUATTER"; fail "an address told while taken"; }
grep -q "the server is not up" "$ROOT/out.txt" || { kill "$SQUATTER"; fail "the server's start not reported failed"; }
kill "$SQUATTER"
wait "$SQUATTER" 2>/dev/null
grep -q "squatter got a connection" "$ROOT/squatter.txt" && fail "the program connected to the squatter"
serves() { [ "$(code "$BASE/GetSession")" = 200 ]; }
wait_until 300 serves || fail "the server did not bind the freed port"
wait_until 300 grep -q "Zorbel browser interface: http://127.0.0.1:$PORT/" "$ROOT/out.txt" \
    || fail "the address not told once the server had it: $(cat "$ROOT/out.txt")"
[ -d "$ROOT/stickyrun/zorbel" ] && [ ! -L "$ROOT/stickyrun/zorbel" ] \
    && [ "$(stat -c '%a %u' "$ROOT/stickyrun/zorbel")" = "700 $(id -u)" ] \
    || fail "no private runtime folder in a sticky one: $(ls -la "$ROOT/stickyrun")"
grep -qi userno "$ROOT/stickycfg/zorbel/user.reg" || fail "no settings in a sticky folder: $(ls -laR "$ROOT/stickycfg")"
exit_program
echo PASS
