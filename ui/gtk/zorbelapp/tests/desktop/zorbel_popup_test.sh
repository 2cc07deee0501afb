#!/bin/bash
# A pop-up made through the factory: asked for twice, one window of class
# "ZorbelPopup" at the rectangle's place and size shows its page, loaded
# from an address that carries its id; Escape closes it.
set -u
PROBE=$1
. "$2/programharness.sh"
. "$(dirname "$0")/desktopharness.sh"
desktop_begin popup "$3"
start_desktop

# The page, served on the loopback at a free port.
mkdir -p "$ROOT/pages"
printf '<html><body style="background:#C03030;color:#fff;font:24px sans-serif">Pop-up page</body></html>' \
    > "$ROOT/pages/popup.htm"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$ROOT/pages" > "$ROOT/pages.txt" 2>&1 &
SPID=$!
wait_until 100 grep -q "port [0-9]" "$ROOT/pages.txt" || fail "no page server"
PORT=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$ROOT/pages.txt" | head -1)
PAGES=http://127.0.0.1:$PORT

"$PROBE" popup "$PAGES/" "$PAGES/popup.htm?x=1" 100 120 500 420 > "$ROOT/out.txt" 2>&1 &
PID=$!
wait_until 100 logged "popups: 1" || fail "not one pop-up for one address"
logged "popup 1" || fail "not the first id"
popup_up() { P=$(window_of ZorbelPopup); [ -n "$P" ]; }
wait_until 100 popup_up || fail "no pop-up window"
read -r X Y WIDTH HEIGHT <<< "$(geometry "$P")"
[ "$WIDTH $HEIGHT" = "400 300" ] || fail "pop-up of ${WIDTH}x$HEIGHT"
# openbox puts the frame's corner at the rectangle's and the client inside.
[ "$X" -ge 100 ] && [ "$X" -le 110 ] && [ "$Y" -ge 120 ] && [ "$Y" -le 150 ] || fail "pop-up at $X,$Y"
wait_until 100 grep -q "GET /popup.htm?x=1&winhandle=1 " "$ROOT/pages.txt" || fail "the id is not in the address"
shows_page() { import -window root "$ROOT/now.png" && [ "$(pixel "$ROOT/now.png" $(( X + 200 )) $(( Y + 250 )))" = "#C03030" ]; }
wait_until 100 shows_page || fail "the page is not shown"
screenshot zorbel-popup

xdotool windowactivate --sync "$P" key Escape
wait_until 100 program_ended || fail "Escape did not close the pop-up"
logged "popup closed" || fail "not closed"
wait "$PID"
PID=
echo PASS
