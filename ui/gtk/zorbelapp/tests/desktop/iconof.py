#!/usr/bin/env python3
# iconof.py <window id> <png>...: prints the picture nearest to what the
# window's icon property (_NET_WM_ICON) holds at that picture's size.
# iconof.py --shot <capture> <png>...: the picture a capture of a drawn icon
# (a tray's) shows, by the colour of its disc.
import subprocess
import sys


def argb_of(raw):
    return [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2] for i in range(0, len(raw), 4)]


def pixels(png):
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True, check=True)
    width, height = map(int, size.stdout.split())
    raw = subprocess.run(["convert", png, "-depth", "8", "RGBA:-"], capture_output=True, check=True).stdout
    return width, height, argb_of(raw)


def icons(window):
    out = subprocess.run(["xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"], capture_output=True, text=True).stdout
    if "=" not in out:
        return []
    values = [int(v) for v in out.split("=", 1)[1].replace("\n", " ").split(",") if v.strip()]
    found = []
    while len(values) >= 2:
        width, height = values[0], values[1]
        found.append((width, height, values[2:2 + width * height]))
        values = values[2 + width * height:]
    return found


def distance(a, b):
    # Mean difference per channel; rounding on the way may move a channel.
    if len(a) != len(b):
        return 256
    total = sum(abs(((x >> s) & 255) - ((y >> s) & 255)) for x, y in zip(a, b) for s in (0, 8, 16, 24))
    return total / (4.0 * len(a))


def disc_colour(png, width, height, background):
    # Above the middle: inside each picture's disc, clear of the envelope
    # that "New Messages" draws in it.
    raw = subprocess.run(["convert", png, "-background", background, "-alpha", "remove",
                          "-crop", "1x1+%d+%d" % (width // 2, height // 2 - height // 4), "-depth", "8", "RGB:-"],
                         capture_output=True, check=True).stdout
    return raw[0], raw[1], raw[2]


def on_capture(capture, png):
    # A tray draws the picture its own way (scaled, with a rim of its own):
    # the disc's colour tells which it is.
    width, height, shot = pixels(capture)
    corner = "#%06x" % (shot[0] & 0xFFFFFF)
    drawn = disc_colour(capture, width, height, corner)
    pw, ph, _ = pixels(png)
    own = disc_colour(png, pw, ph, corner)
    return sum(abs(a - b) for a, b in zip(drawn, own)) / 3.0


scores = []
if sys.argv[1] == "--shot":
    for png in sys.argv[3:]:
        scores.append((on_capture(sys.argv[2], png), png.rsplit("/", 1)[-1]))
    held = [sys.argv[2]]
else:
    held = icons(sys.argv[1])
    for png in sys.argv[2:]:
        width, height, argb = pixels(png)
        near = min([distance(data, argb) for w, h, data in held if w == width and h == height] or [256])
        scores.append((near, png.rsplit("/", 1)[-1]))
scores.sort()
if scores and scores[0][0] < 4:
    print(scores[0][1])
    sys.exit(0)
print("none of %d icons: %s" % (len(held), scores))
sys.exit(1)
