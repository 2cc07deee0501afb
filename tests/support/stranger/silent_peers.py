#!/usr/bin/env python3
"""A stranger on a peer port: several processes, each opening many TCP
connections and saying nothing on them, holding them for a while.

  silent_peers.py [--reopen] [--say welcome|trickle|close] [--from <address>] [--pace <opens a second>]
                  <host> <port> <processes> <connections each> <seconds> [<done file>]

They hold on for the seconds given and, with a done file, until it exists;
with --reopen each connection the port closes is opened again at once. With
--say each connection, once connected, sends a well-formed welcome "WM" (a
random peer id, a number) and then nothing ("welcome"), sends that welcome a
byte at a time, a fifth of a second apart, never its end ("trickle"), or is
closed by its stranger at once ("close", opened again with --reopen). On a
loopback host each process connects from an address of its own (127.0.0.2,
127.0.0.3, ...), as strangers on many machines would, or, with --from, every
process from that one address (a genuine peer's own). With --pace each
process opens again at most that many a second, evenly, as a script that is
not the fastest does. Prints "opened" once
every process has asked for its connections, then at the end one line for
all of them:
  held=<open at the end> answered=<the port wrote first> closed=<closed by the port> refused=<never connected>
  reopened=<opened again>
"""
import os
import selectors
import socket
import sys
import time


def welcome():
    return ("<WM><Version>1.0</Version><PeerId>%s</PeerId><AV>7</AV><FDS/></WM>" % os.urandom(16).hex()).encode() \
        + b"\x05"


def stranger(host, port, source, count, seconds, done, out, reopen, say, pace):
    parent = os.getppid()
    waiting = 0
    next_open = time.monotonic()
    selector = selectors.DefaultSelector()
    sockets = []

    def open_one():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if source:
            s.bind((source, 0))
        s.setblocking(False)
        s.connect_ex((host, port))
        sockets.append(s)
        selector.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE,
                          {"connected": False, "answered": False, "said": 0, "text": welcome()})

    def again(s):
        # Its file goes at once: the held ones are few, the opened ones many.
        nonlocal waiting
        s.close()
        sockets.remove(s)
        gone.discard(s)
        if pace:
            waiting += 1
        else:
            open_one()

    def ended(s):
        """Whether it was opened again."""
        selector.unregister(s)
        gone.add(s)
        if reopen:
            again(s)
        return reopen

    for _ in range(count):
        open_one()
    os.write(out, b"o")
    answered = closed = refused = reopened = 0
    gone = set()
    end = time.monotonic() + seconds
    next_byte = 0
    # A parent that went away (its test failed) ends the hold too.
    while (time.monotonic() < end or (done and not os.path.exists(done))) and os.getppid() == parent:
        if say == "trickle" and time.monotonic() >= next_byte:
            next_byte = time.monotonic() + 0.2
            for key in list(selector.get_map().values()):
                state = key.data
                if state["connected"] and state["said"] < len(state["text"]) - 1:
                    try:
                        state["said"] += key.fileobj.send(state["text"][state["said"]:state["said"] + 1])
                    except OSError:
                        pass
        while waiting and time.monotonic() >= next_open:
            next_open = max(next_open + 1 / pace, time.monotonic() - 10 / pace)
            waiting -= 1
            open_one()
        wait = min(0.2, 1 / pace) if pace else 0.2
        for key, events in selector.select(timeout=max(0.001, min(wait, end - time.monotonic()))):
            s, state = key.fileobj, key.data
            if events & selectors.EVENT_WRITE and not state["connected"]:
                error = s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)
                if error:
                    refused += 1
                    reopened += ended(s)
                    continue
                state["connected"] = True
                if say == "close":
                    reopened += ended(s)
                    continue
                if say == "welcome":
                    try:
                        s.send(state["text"])
                    except OSError:
                        pass
                selector.modify(s, selectors.EVENT_READ, state)
            if events & selectors.EVENT_READ:
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                if data:
                    if not state["answered"]:
                        state["answered"] = True
                        answered += 1
                else:
                    closed += 1
                    reopened += ended(s)
    held = len(sockets) - len(gone)
    os.write(out, ("%d %d %d %d %d\n" % (held, answered, closed, refused, reopened)).encode())
    for s in sockets:
        s.close()


def main():
    arguments = sys.argv[1:]
    reopen = arguments[:1] == ["--reopen"]
    if reopen:
        arguments = arguments[1:]
    say = None
    if arguments[:1] == ["--say"]:
        say, arguments = arguments[1], arguments[2:]
    source = None
    if arguments[:1] == ["--from"]:
        source, arguments = arguments[1], arguments[2:]
    pace = 0
    if arguments[:1] == ["--pace"]:
        pace, arguments = float(arguments[1]), arguments[2:]
    host, port, processes, count, seconds = arguments[0], int(arguments[1]), int(arguments[2]), int(arguments[3]), \
        float(arguments[4])
    done = arguments[5] if len(arguments) > 5 else None
    loopback = host.startswith("127.")
    pipes = []
    for n in range(processes):
        read, write = os.pipe()
        if os.fork() == 0:
            os.close(read)
            try:
                stranger(host, port, source or ("127.0.0.%d" % (2 + n) if loopback else None), count, seconds, done,
                         write, reopen, say, pace)
            finally:
                os._exit(0)
        os.close(write)
        pipes.append(read)
    texts = []
    for read in pipes:
        text = b""
        while not text.startswith(b"o"):
            chunk = os.read(read, 64)
            if not chunk:
                break
            text += chunk
        texts.append(text[1:])
    print("opened", flush=True)
    totals = [0, 0, 0, 0, 0]
    for read, text in zip(pipes, texts):
        while not text.endswith(b"\n"):
            chunk = os.read(read, 64)
            if not chunk:
                break
            text += chunk
        os.close(read)
        for i, value in enumerate(text.split()[:5]):
            totals[i] += int(value)
    for _ in pipes:
        os.wait()
    print("held=%d answered=%d closed=%d refused=%d reopened=%d" % tuple(totals), flush=True)


if __name__ == "__main__":
    main()
