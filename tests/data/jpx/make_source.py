#!/usr/bin/python3
# Writes the source pictures of the JPEG 2000 fixtures (see make_fixtures.sh) into the folder
# given as the first argument: a small synthetic photograph (shading, edges, noise) as RGB,
# gray, 16-bit gray, RGBA PNG, and raw files for the depths and layouts PNM cannot carry.
import os
import random
import struct
import sys

from PIL import Image

W, H = 67, 45
out = sys.argv[1]
rng = random.Random(11)


def photo(x, y, c):
    edge = 60 if (x // 13 + y // 9) % 2 else 0
    v = (x * 255) // W if c == 0 else (y * 230) // H if c == 1 else ((x ^ y) * 3) & 255
    return max(0, min(255, v // 2 + edge + rng.randint(-9, 9) + 40 * (c == 2)))


rgb = [[[photo(x, y, c) for c in range(3)] for x in range(W)] for y in range(H)]
gray = [[(p[0] * 3 + p[1] * 5 + p[2] * 2) // 10 for p in row] for row in rgb]


def path(name):
    return os.path.join(out, name)


with open(path('photo.ppm'), 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (W, H))
    f.write(bytes(v for row in rgb for p in row for v in p))
with open(path('gray.pgm'), 'wb') as f:
    f.write(b'P5\n%d %d\n255\n' % (W, H))
    f.write(bytes(v for row in gray for v in row))
with open(path('gray16.pgm'), 'wb') as f:
    f.write(b'P5\n%d %d\n65535\n' % (W, H))
    f.write(b''.join(struct.pack('>H', v * 257 + x * 3) for y, row in enumerate(gray)
                     for x, v in enumerate(row)))
# One-bit samples (for a TIFF made by pamtotiff) and two-bit ones (raw).
bilevel = Image.new('1', (W, H))
bilevel.putdata([1 if v > 110 else 0 for row in gray for v in row])
bilevel.save(path('bilevel.pbm'))
with open(path('gray2.raw'), 'wb') as f:
    f.write(bytes(v >> 6 for row in gray for v in row))
img = Image.new('RGBA', (W, H))
img.putdata([(p[0], p[1], p[2], (x * 4 + y) & 255) for y, row in enumerate(rgb)
             for x, p in enumerate(row)])
img.save(path('rgba.png'))
# Raw files: one component after the other, one byte per sample up to 8 bits, else two bytes
# big-endian.
with open(path('gray12.raw'), 'wb') as f:
    f.write(b''.join(struct.pack('>H', v * 16 + (x & 15)) for row in gray
                     for x, v in enumerate(row)))
with open(path('signed8.raw'), 'wb') as f:
    f.write(bytes((v - 128) & 255 for row in gray for v in row))
with open(path('index4.raw'), 'wb') as f:
    f.write(bytes(v >> 4 for row in gray for v in row))
# Two components, the second subsampled 2 x 2 (sizes rounded up).
with open(path('sub2.raw'), 'wb') as f:
    f.write(bytes(v for row in gray for v in row))
    f.write(bytes(rgb[y][x][2] for y in range(0, H, 2) for x in range(0, W, 2)))
