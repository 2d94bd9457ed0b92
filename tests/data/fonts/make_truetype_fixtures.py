#!/usr/bin/python3
"""Writes the TrueType fixtures of this folder with fontTools (python3-fonttools). The glyphs are
boxes drawn for these tests. Variants that fontTools would not write (a loca whose offsets
decrease, a post table of format 2.5, a cmap table shorter than its subtables, missing tables)
are made by replacing compiled tables with raw bytes. Then truetype_oracle() writes
<name>.expected: each cmap subtable, the glyph of every code of the (3,1) subtable, and the post
table's glyph names, as fontTools reads them.

Run from anywhere:  /usr/bin/python3 tests/data/fonts/make_truetype_fixtures.py
"""
import os
import struct

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.ttCollection import TTCollection

here = os.path.dirname(os.path.abspath(__file__))

NAMES = [".notdef", "space", "A", "B", "C", "a", "uni2603", "harvel.alt", "one"]
CODES = {0x20: "space", 0x41: "A", 0x42: "B", 0x43: "C", 0x61: "a", 0x2603: "uni2603",
         0x31: "one", 0xE000: "harvel.alt", 0x1F600: "uni2603"}


def box(width, height):
    pen = TTGlyphPen(None)
    if width:
        pen.moveTo((50, 0))
        pen.lineTo((50, height))
        pen.lineTo((width, height))
        pen.lineTo((width, 0))
        pen.closePath()
    return pen.glyph()


def build(family):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(NAMES)
    fb.setupCharacterMap(CODES)
    fb.setupGlyf({n: box(0 if n == "space" else 300 + 20 * i, 400 + 30 * i)
                  for i, n in enumerate(NAMES)})
    fb.setupHorizontalMetrics({n: (500 + 10 * i, 50) for i, n in enumerate(NAMES)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost(keepGlyphNames=True)
    fb.setupMaxp()
    for tag, data in (("cvt ", struct.pack(">4h", 0, 20, 700, -200)), ("prep", b"\xb0\x01"),
                      ("fpgm", b"\xb0\x00")):
        table = DefaultTable(tag)
        table.data = data
        fb.font[tag] = table
    return fb.font


def raw(font, tag, data):
    table = DefaultTable(tag)
    table.data = data
    font[tag] = table


def truetype_oracle(path, out):
    font = TTFont(path, fontNumber=0)
    lines = []
    for sub in font["cmap"].tables:
        lines.append("cmap %d %d %d" % (sub.platformID, sub.platEncID, sub.format))
    order = font.getGlyphOrder()
    unicode = font["cmap"].getcmap(3, 1)
    if unicode:
        for code in sorted(unicode.cmap):
            lines.append("map %d %d" % (code, order.index(unicode.cmap[code])))
    post = font["post"] if "post" in font else None
    if post is not None and post.formatType in (2.0, 2.5):
        for gid, name in enumerate(order):
            lines.append("glyphname %d %s" % (gid, name))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def save(font, name):
    path = os.path.join(here, name)
    font.save(path, reorderTables=True)
    truetype_oracle(path, os.path.splitext(path)[0] + ".expected")


def unsorted_glyf(font):
    """The glyphs laid out in reverse order, so the loca offsets decrease."""
    glyf, order = font["glyf"], font.getGlyphOrder()
    pieces = [glyf[n].compile(glyf) for n in order]
    pieces = [p + b"\0" * (-len(p) % 4) for p in pieces]
    offsets, pos = [0] * len(order), 0
    for i in reversed(range(len(order))):
        offsets[i] = pos
        pos += len(pieces[i])
    # An empty glyph points at the end, so no glyph with data shares its offset.
    offsets = [pos if not pieces[i] else offsets[i] for i in range(len(order))]
    data = b"".join(pieces[i] for i in reversed(range(len(order))))
    font["head"].indexToLocFormat = 1
    font["maxp"].compile(font)  # counts taken while glyf is still a glyf table
    font.recalcBBoxes = False
    raw(font, "glyf", data)
    raw(font, "loca", struct.pack(">%dI" % (len(order) + 1), *(offsets + [pos])))


def main():
    # cmap subtables: (0,3) and (3,1) format 4, (3,10) format 12, (1,0) format 6.
    font = build("TinyTrueType")
    from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
    mac = CmapSubtable.newSubtable(6)
    mac.platformID, mac.platEncID, mac.language = 1, 0, 0
    mac.cmap = {c: g for c, g in CODES.items() if c < 256}
    font["cmap"].tables.append(mac)
    save(font, "TinyTrueType.ttf")

    # A font that strict readers refuse: glyphs out of order, no name and no post table.
    broken = build("TinyBroken")
    del broken["name"]
    del broken["post"]
    unsorted_glyf(broken)
    save(broken, "TinyTrueType-Unsorted.ttf")

    # Post format 2.5: each glyph's standard name as an offset from its index. fontTools does not
    # read this format, so the expected names come from the standard order (fontTools') here;
    # a name given twice belongs to the later glyph.
    from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder
    post25 = build("TinyPost25")
    indices = [0, 3, 36, 37, 38, 68, 100, 36, 20]  # glyph 7 takes "A" from glyph 2
    offsets = [j - i for i, j in enumerate(indices)]
    raw(post25, "post", struct.pack(">iihhIIIII", 0x00028000, 0, -100, 50, 0, 0, 0, 0, 0) +
        struct.pack(">H", len(NAMES)) + struct.pack(">%db" % len(NAMES), *offsets))
    path = os.path.join(here, "TinyTrueType-Post25.ttf")
    post25.save(path)
    owner = {standardGlyphOrder[j]: i for i, j in enumerate(indices)}
    with open(os.path.splitext(path)[0] + ".expected", "w") as f:
        f.write("".join("glyphname %d %s\n" % (i, n) for n, i in sorted(owner.items(),
                                                                       key=lambda x: x[1])))

    collection = TTCollection()
    collection.fonts = [build("TinyFirst"), build("TinySecond")]
    collection.save(os.path.join(here, "TinyTrueType.ttc"))


if __name__ == "__main__":
    main()
