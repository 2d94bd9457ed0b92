#!/usr/bin/env python3
"""Writes a deterministic bilevel test image as PBM (P4) to stdout: make_image.py W H SEED."""
import random
import sys

w, h, seed = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
r = random.Random(seed)
img = [[0] * w for _ in range(h)]
# Discs, flipped so that they overlap into ragged shapes.
for _ in range(max(2, w * h // 1500)):
    cx, cy, rad = r.randrange(w), r.randrange(h), r.randrange(1, 25)
    for y in range(max(0, cy - rad), min(h, cy + rad)):
        for x in range(max(0, cx - rad), min(w, cx + rad)):
            if (x - cx) ** 2 + (y - cy) ** 2 < rad * rad:
                img[y][x] ^= 1
# Rows of noise (many short runs).
for y in range(h):
    if r.random() < 0.15:
        for x in range(w):
            if r.random() < 0.3:
                img[y][x] ^= 1
# A long black bar, a row that is black from edge to edge and one that is white from edge to
# edge (the longest runs of both colours).
bar = r.randrange(h)
for x in range(w // 10, w - w // 10):
    img[bar][x] = 1
img[h // 3] = [1] * w
img[h // 2 + 1] = [0] * w
# Black first and last pixels on some rows (empty first white run, run to the edge).
for y in range(2, h, 3):
    img[y][0] = 1
    img[y][w - 1] = 1

out = bytearray(b"P4\n%d %d\n" % (w, h))
for row in img:
    for x0 in range(0, w, 8):
        byte = 0
        for i in range(8):
            byte = (byte << 1) | (row[x0 + i] if x0 + i < w else 0)
        out.append(byte)
sys.stdout.buffer.write(bytes(out))
