#!/usr/bin/python3
# Writes ff-header.j2k: a 4 x 4 one-component codestream whose single packet header ends on a
# 0xFF byte, so the byte after it (holding the stuffed 0 bit) still belongs to the header and
# the code-block data starts one byte later. The header is written bit by bit as an encoder
# writes it (after 0xFF only 7 bits per byte; a final 0xFF gets one more byte); the data bytes
# are random. opj_decompress's decode of the file is the reference (make_fixtures.sh).
import random
import struct
import sys


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.byte = 0
        self.free = 8

    def put(self, bit):
        self.byte |= bit << (self.free - 1)
        self.free -= 1
        if self.free == 0:
            self.flush_byte()

    def flush_byte(self):
        self.out.append(self.byte)
        self.free = 7 if self.byte == 0xFF else 8
        self.byte = 0

    def finish(self):
        # True when the header ended exactly on a 0xFF byte.
        ended_on_ff = self.free == 7 and self.out and self.out[-1] == 0xFF
        if self.free != (7 if self.out and self.out[-1] == 0xFF else 8):
            self.flush_byte()
        if self.out[-1] == 0xFF:
            self.out.append(0)
        return ended_on_ff


def passes_code(bits, n):
    if n == 1:
        bits.put(0)
    elif n == 2:
        bits.put(1), bits.put(0)
    elif n <= 5:
        for b in '11' + format(n - 3, '02b'):
            bits.put(int(b))
    elif n <= 36:
        for b in '1111' + format(n - 6, '05b'):
            bits.put(int(b))
    else:
        for b in '111111111' + format(n - 37, '07b'):
            bits.put(int(b))


def header(zero_planes, passes, increments, length):
    bits = Bits()
    bits.put(1)  # not empty
    bits.put(1)  # inclusion tag tree: value 0, included in layer 0
    for _ in range(zero_planes):
        bits.put(0)
    bits.put(1)  # zero bit-plane tag tree
    passes_code(bits, passes)
    for _ in range(increments):
        bits.put(1)
    bits.put(0)
    n = 3 + increments + passes.bit_length() - 1
    if length >= 1 << n:
        return None
    for i in reversed(range(n)):
        bits.put(length >> i & 1)
    return bits.out if bits.finish() else None


found = None
for zero_planes in range(4):
    for passes in range(1, 1 + 3 * (7 - zero_planes) + 1):
        for increments in range(4):
            for length in range(60, 400):
                h = header(zero_planes, passes, increments, length)
                if h:
                    found = (h, length)
                    break
            if found:
                break
        if found:
            break
    if found:
        break
head, length = found
rng = random.Random(5)
data = bytes(rng.randint(0, 0x8F) for _ in range(length))
packet = bytes(head) + data
siz = struct.pack('>HIIIIIIIIH', 0, 4, 4, 0, 0, 4, 4, 0, 0, 1) + bytes([7, 1, 1])
cod = bytes([0, 0]) + struct.pack('>H', 1) + bytes([0, 0, 0, 0, 0, 1])
qcd = bytes([0x20, 8 << 3])


def segment(marker, body):
    return struct.pack('>HH', 0xFF00 | marker, len(body) + 2) + body


tile = segment(0x90, struct.pack('>HIBB', 0, 12 + 2 + len(packet), 0, 1)) + b'\xff\x93' + packet
cs = (b'\xff\x4f' + segment(0x51, siz) + segment(0x52, cod) + segment(0x5C, qcd) + tile +
      b'\xff\xd9')
open(sys.argv[1], 'wb').write(cs)
