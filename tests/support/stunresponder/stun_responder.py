#!/usr/bin/env python3
"""A scripted STUN (RFC 3489) responder for the NAT-type tests.

It listens on 127.0.0.1 and 127.0.0.2 on one free port (printed as
"PORT <n>") and answers Binding Requests as the scenario given with
--scenario says: which requests it answers, with which mapped address, and
whether the answer carries the request's transaction id. Requests are told
apart as a server does, by the CHANGE-REQUEST flags and the address they
reached:

  basic      flags 0, to the primary address (test 1)
  change-ip  flag 0x04 (test 2), answered from the alternate address
  change-port flag 0x02 (test 3), answered from another port
  alternate  flags 0, to the alternate address (test 10)

The address given with --nat-address (one of 192.0.2.0/24 that cannot be
bound on this computer) stands for a NAT in the mapped address. Its port is
0, which keeps the client's hairpin request (sent only to a mapped address
with a port) from leaving the loopback.
"""
import argparse
import select
import socket
import struct
import sys
import threading
import time

# scenario: {request kind: (mapped address: 'source', 'nat' or 'nat-other',
#                           how the answer is sent: 'same' id, 'forged' id,
#                           'undecodable' or 'error' response with the same id)}
SCENARIOS = {
    'blocked': {},
    'firewall': {'basic': ('source', 'same'), 'alternate': ('source', 'same')},
    'port-dependent-filter': {'basic': ('nat', 'same'), 'alternate': ('nat', 'same')},
    'dependent-filter': {'basic': ('nat', 'same'), 'alternate': ('nat', 'same'),
                         'change-port': ('nat', 'same')},
    'independent-filter': {'basic': ('nat', 'same'), 'alternate': ('nat', 'same'),
                           'change-port': ('nat', 'same'), 'change-ip': ('nat', 'same')},
    'dependent-mapping': {'basic': ('nat', 'same'), 'alternate': ('nat-other', 'same')},
    'open': {'basic': ('source', 'same'), 'alternate': ('source', 'same'),
             'change-port': ('source', 'same'), 'change-ip': ('source', 'same')},
    # Answers whose transaction id differs from the request's past octet 0.
    'forged-basic': {'basic': ('source', 'forged')},
    'forged-change-ip': {'basic': ('source', 'same'), 'alternate': ('source', 'same'),
                         'change-ip': ('source', 'forged')},
    # Answers with the request's own id that are no Binding Response: one
    # whose length field does not match the datagram, one of another type.
    'undecodable-basic': {'basic': ('source', 'undecodable')},
    'error-change-ip': {'basic': ('source', 'same'), 'alternate': ('source', 'same'),
                        'change-ip': ('source', 'error')},
    # Never answers, but keeps sending datagrams to the client's ports.
    'flood': {},
}

MAPPED_ADDRESS = 0x0001
CHANGE_REQUEST = 0x0003
CHANGED_ADDRESS = 0x0005


def address_attribute(kind, host, port):
    return struct.pack('!HHBBH4s', kind, 8, 0, 1, port, socket.inet_aton(host))


def parse_request(data):
    if len(data) < 20:
        return None
    kind, length = struct.unpack('!HH', data[:4])
    if kind != 0x0001 or length + 20 != len(data):
        return None
    flags, at = 0, 20
    while at + 4 <= len(data):
        attribute, size = struct.unpack('!HH', data[at:at + 4])
        if attribute == CHANGE_REQUEST and size == 4 and at + 8 <= len(data):
            flags = struct.unpack('!I', data[at + 4:at + 8])[0]
        at += 4 + size
    return data[4:20], flags


def answer(transaction, mapped, changed, kind=0x0101):
    body = address_attribute(MAPPED_ADDRESS, *mapped) + address_attribute(CHANGED_ADDRESS, *changed)
    return struct.pack('!HH', kind, len(body)) + transaction + body


def bind_pair():
    for _ in range(100):
        primary = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        primary.bind(('127.0.0.1', 0))
        port = primary.getsockname()[1]
        alternate = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            alternate.bind(('127.0.0.2', port))
            return primary, alternate, port
        except OSError:
            primary.close()
            alternate.close()
    sys.exit('no free port on both loopback addresses')


def flood(sock, targets):
    junk = struct.pack('!HH', 0x0101, 0) + bytes([7]) + bytes(15)
    while True:
        for target in list(targets):
            try:
                sock.sendto(junk, target)
            except OSError:
                pass
        time.sleep(0.001)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--scenario', required=True, choices=sorted(SCENARIOS))
    parser.add_argument('--nat-address', required=True)
    arguments = parser.parse_args()
    scenario_name = arguments.scenario
    mappings = {'nat': (arguments.nat_address, 0), 'nat-other': (arguments.nat_address, 1)}
    scenario = SCENARIOS[scenario_name]
    primary, alternate, port = bind_pair()
    other_port = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    other_port.bind(('127.0.0.1', 0))
    changed = ('127.0.0.2', port)
    flood_targets = set()
    print('PORT %d' % port, flush=True)

    while True:
        readable, _, _ = select.select([primary, alternate], [], [])
        for sock in readable:
            data, source = sock.recvfrom(2048)
            request = parse_request(data)
            if request is None:
                continue
            transaction, flags = request
            if scenario_name == 'flood' and not flood_targets:
                flood_targets.update({source, (source[0], source[1] + 1)})
                threading.Thread(target=flood, args=(other_port, flood_targets), daemon=True).start()
            if flags & 0x04:
                kind, reply_from = 'change-ip', alternate
            elif flags & 0x02:
                kind, reply_from = 'change-port', other_port
            elif sock is alternate:
                kind, reply_from = 'alternate', alternate
            else:
                kind, reply_from = 'basic', primary
            if kind not in scenario:
                continue
            mapped, id_form = scenario[kind]
            mapped = source if mapped == 'source' else mappings[mapped]
            if id_form == 'forged':
                transaction = transaction[:1] + bytes(b ^ 0xFF for b in transaction[1:])
            reply = answer(transaction, mapped, changed, 0x0111 if id_form == 'error' else 0x0101)
            if id_form == 'undecodable':
                reply += bytes(4)
            reply_from.sendto(reply, source)


if __name__ == '__main__':
    main()
