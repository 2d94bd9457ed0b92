#!/usr/bin/python3
# Wraps a codestream made by opj_compress in JP2 boxes the encoder does not write:
#   make_jp2.py palette IN OUT  one component of 4-bit indices, a palette of 16 RGB entries and a
#                               component map sending the component through its three columns;
#   make_jp2.py sycc IN OUT     three components declared sYCC (enumerated colour space 18).
# opj_decompress applies the palette and converts sYCC to RGB, which makes the references.
import struct
import sys

mode, source, target = sys.argv[1:4]
cs = open(source, 'rb').read()
# SIZ: grid width and height, component count.
w, h = struct.unpack('>II', cs[8:16])
count = struct.unpack('>H', cs[40:42])[0]


def box(kind, body):
    return struct.pack('>I', 8 + len(body)) + kind + body


children = b''
if mode == 'palette':
    palette = [((i * 37) & 255, (255 - i * 16) & 255, (i * i * 5) & 255) for i in range(16)]
    pclr = struct.pack('>HB', 16, 3) + bytes([7, 7, 7]) + bytes(v for e in palette for v in e)
    cmap = b''.join(struct.pack('>HBB', 0, 1, col) for col in range(3))
    children = box(b'pclr', pclr) + box(b'cmap', cmap)
    space, depth = 16, 3
else:
    space, depth = 18, 7
ihdr = struct.pack('>IIHBBBB', h, w, count, depth, 7, 0, 0)
colr = bytes([1, 0, 0]) + struct.pack('>I', space)
jp2h = box(b'jp2h', box(b'ihdr', ihdr) + box(b'colr', colr) + children)
data = (box(b'jP  ', b'\r\n\x87\n') + box(b'ftyp', b'jp2 ' + bytes(4) + b'jp2 ') + jp2h +
        box(b'jp2c', cs))
open(target, 'wb').write(data)
