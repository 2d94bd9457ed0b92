#!/usr/bin/env python3
"""Writes the source pictures the DCT fixtures are encoded from: smooth gradients, hard edges
and a patch of noise, so every coefficient band carries data. Odd sizes exercise partial MCUs."""
import random
import sys


def pixel(x, y, w, h, rng):
    r = (x * 255) // (w - 1)
    g = (y * 255) // (h - 1)
    b = ((x + y) * 4) % 256
    if (x // 8 + y // 8) % 2 == 0 and x > w // 2:
        r, g, b = 255 - r, 255 - g, b // 2
    if w // 4 < x < w // 2 and h // 4 < y < h // 2:
        r, g, b = (rng.randrange(256) for _ in range(3))
    return r, g, b


def write(path, w, h, gray):
    rng = random.Random(w * 1000 + h)
    with open(path, "wb") as f:
        f.write(b"P%d\n%d %d\n255\n" % (5 if gray else 6, w, h))
        for y in range(h):
            for x in range(w):
                r, g, b = pixel(x, y, w, h, rng)
                f.write(bytes([(r * 3 + g * 6 + b) // 10]) if gray else bytes([r, g, b]))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    write(out + "/source.ppm", 75, 53, False)
    write(out + "/source.pgm", 75, 53, True)
