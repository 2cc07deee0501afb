#!/usr/bin/env python3
"""A peer that opens its handshake at once, on a peer port, again and again.

  welcomed_peer.py <host> <port> <tries> <hold seconds>

Each try connects, sends a well-formed welcome "WM" (a fresh peer id, a
number), as a peer does first, waits at most 5 s for the port's own "WM",
then keeps the connection for the hold seconds, the time its answer would
take, and closes it. A try counts as welcomed when the port's welcome came
and the port left the connection open meanwhile. Prints at the end:
  tries=<n> welcomed=<n>
and, when some were not, a line of why, as counts:
  not welcomed: <why>=<n> ...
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
    """None when welcomed, else why not."""
    try:
        s = socket.create_connection((host, port), timeout=5)
    except OSError as error:
        return "connect: %s" % (error.strerror or error)
    with s:
        welcome = "<WM><Version>1.0</Version><PeerId>%s</PeerId><FDS/><AV>5</AV></WM>" % os.urandom(16).hex()
        s.sendall(welcome.encode() + b"\x05")
        answer = b""
        end = time.monotonic() + 5
        while b"\x05" not in answer and time.monotonic() < end:
            if not select.select([s], [], [], max(0, end - time.monotonic()))[0]:
                break
            try:
                more = s.recv(4096)
            except OSError as error:
                return "reset with %d bytes" % len(answer)
            if not more:
                return "closed with %d bytes" % len(answer)
            answer += more
        if b"<WM>" not in answer:
            return "no welcome in 5 s"
        return "closed in the hold" if closed_within(s, hold) else None


def main():
    host, port, tries, hold = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    count = 0
    why = {}
    for _ in range(tries):
        try:
            failure = welcomed(host, port, hold)
        except OSError as error:
            failure = "error: %s" % (error.strerror or error)
        if failure is None:
            count += 1
        else:
            why[failure] = why.get(failure, 0) + 1
    print("tries=%d welcomed=%d" % (tries, count), flush=True)
    if why:
        print("not welcomed: " + ", ".join("%s=%d" % item for item in sorted(why.items())), flush=True)


if __name__ == "__main__":
    main()
