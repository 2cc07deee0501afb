#!/usr/bin/env python3
"""A peer that opens its handshake at once, on a peer port, again and again.

  welcomed_peer.py <host> <port> <tries> <hold seconds>

Each try connects, sends a well-formed welcome "WM" (a fresh peer id, a
number), as a peer does first, waits at most 5 s for the port's own "WM",
then keeps the connection for the hold seconds, the time its answer would
take, and closes it. A try counts as welcomed when the port's welcome came
and the port left the connection open meanwhile. Prints at the end:
  tries=<n> welcomed=<n>
"""
import os
import select
import socket
import sys
import time


def closed_within(s, seconds):
    """Whether the port closed the connection within the seconds."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return False
        if not select.select([s], [], [], left)[0]:
            return False
        try:
            if not s.recv(4096):
                return True
        except OSError:
            return True


def welcomed(host, port, hold):
    with socket.create_connection((host, port), timeout=5) as s:
        welcome = "<WM><Version>1.0</Version><PeerId>%s</PeerId><FDS/><AV>5</AV></WM>" % os.urandom(16).hex()
        s.sendall(welcome.encode() + b"\x05")
        answer = b""
        end = time.monotonic() + 5
        while b"\x05" not in answer and time.monotonic() < end:
            if not select.select([s], [], [], max(0, end - time.monotonic()))[0]:
                break
            more = s.recv(4096)
            if not more:
                return False
            answer += more
        return b"<WM>" in answer and not closed_within(s, hold)


def main():
    host, port, tries, hold = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    count = 0
    for _ in range(tries):
        try:
            count += welcomed(host, port, hold)
        except OSError:
            pass
    print("tries=%d welcomed=%d" % (tries, count), flush=True)


if __name__ == "__main__":
    main()
