#!/usr/bin/env python3
"""Prints a loopback TCP port that is free now and lies above the kernel's
range of ephemeral ports. A port from that range can be taken at any moment,
or held in TIME_WAIT, by an outgoing connection elsewhere on the machine (a
flood of another test beside this one), and the peer port binds without
address reuse; below it lie the programs' own port slots."""
import random
import socket

with open('/proc/sys/net/ipv4/ip_local_port_range') as f:
    low, high = (int(n) for n in f.read().split())
first = high + 1 if high < 65000 else 1024
last = 65535 if high < 65000 else low - 1
for _ in range(500):
    port = random.randint(first, last)
    with socket.socket() as s:
        try:
            s.bind(('127.0.0.1', port))
        except OSError:
            continue
    print(port)
    break
else:
    raise SystemExit('no free port above the ephemeral range')
