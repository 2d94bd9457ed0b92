#!/usr/bin/python3
# Makes the ASCII85 encoder fixtures with Python's base64.a85encode, an independent encoder:
# each NAME.raw is the input, NAME.a85 what it must encode to in PDF's framing: no "<~" at the
# start, "~>" at the end, a line feed after every 65th character (the last one too). Run from
# this folder.
import base64
import random


def save(name, raw):
    body = base64.a85encode(raw, wrapcol=65)
    if body and len(body.replace(b'\n', b'')) % 65 == 0:
        body += b'\n'
    open(name + '.raw', 'wb').write(raw)
    open(name + '.a85', 'wb').write(body + b'~>')


random.seed(85)
save('random', bytes(random.randrange(256) for _ in range(997)))
save('text', b''.join(b'line %d: The quick brown fox jumps over the lazy dog.\n' % i
                      for i in range(30)))
# Zero groups (z), runs of other bytes, zeros across group edges, and a short zero group last.
save('runs', b'\0' * 12 + b'\xff' * 9 + b'ab' + b'\0' * 7 + b'\x01' * 298 + b'\0' * 2)
# Thirteen full groups: the last line ends exactly at 65 characters.
save('full-line', bytes(random.randrange(1, 256) for _ in range(52)))
