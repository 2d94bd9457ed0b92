#!/usr/bin/env python3
"""Writes samples/sample.pdf: two pages that both draw one Flate-compressed RGB image, with an
inline 1-bit gray image on the first and an inline stencil mask on the second.
Run: python3 samples/make_sample.py"""
import os
import zlib

W, H = 32, 16
rgb = bytearray()
for y in range(H):
    for x in range(W):
        rgb += bytes((x * 255 // (W - 1), y * 255 // (H - 1), 128))

objects = {}
objects[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
objects[2] = b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>"
objects[3] = b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 5 0 R >> >> /Contents 6 0 R >>"
objects[4] = b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 5 0 R >> >> /Contents 7 0 R >>"

def stream(entries, data):
    return b"<< " + entries + b" /Length " + str(len(data)).encode() + b" >>\nstream\n" + data + b"\nendstream"

objects[5] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                    b"/BitsPerComponent 8 /Filter /FlateDecode" % (W, H), zlib.compress(bytes(rgb), 9))
objects[6] = stream(b"", b"q 128 0 0 64 36 100 cm /Im1 Do Q\n"
                         b"q 16 0 0 4 20 20 cm BI /W 8 /H 2 /BPC 1 /CS /G ID \x5a\xa5 EI Q\n")
objects[7] = stream(b"", b"q 64 0 0 32 10 10 cm /Im1 Do Q\n"
                         b"q 1 0 0 1 100 100 cm 40 0 0 40 0 0 cm BI /W 4 /H 4 /IM true ID \x90\x60\x60\x90 EI Q\n")

out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for num in sorted(objects):
    offsets[num] = len(out)
    out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
xref = len(out)
size = max(objects) + 1
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for num in range(1, size):
    out += b"%010d 00000 n \n" % offsets[num]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.pdf")
with open(path, "wb") as f:
    f.write(out)
