#!/usr/bin/env python3
"""Writes images.pdf: one page drawing a Flate RGB image, an uncompressed gray image and an inline
image, the plain source of the encrypted copies made by make_fixtures.sh (Python 3 stdlib only)."""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

rgb = b"".join(bytes([x * 16, y * 16, (x + y) * 8]) for y in range(16) for x in range(16))
gray = bytes((x * 37 + y * 11) & 255 for y in range(8) for x in range(8))
rgbz = zlib.compress(rgb)

objs = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
       b"/Resources << /XObject << /Im1 5 0 R /Im2 6 0 R >> >> /Contents 4 0 R >>",
    5: b"<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
       b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(rgbz)
       + rgbz + b"\nendstream",
    6: b"<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
       b"/BitsPerComponent 8 /Length %d >>\nstream\n" % len(gray) + gray + b"\nendstream",
}
content = (b"q 50 0 0 50 0 0 cm /Im1 Do Q q 20 0 0 20 60 60 cm /Im2 Do Q\n"
           b"BI /W 4 /H 2 /CS /G /BPC 8 ID \x00\x40\x80\xff\xff\x80\x40\x00 EI\n")
objs[4] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"

out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for num in sorted(objs):
    offsets[num] = len(out)
    out += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for num in sorted(objs):
    out += b"%010d 00000 n \n" % offsets[num]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
with open(os.path.join(HERE, "images.pdf"), "wb") as fh:
    fh.write(out)
