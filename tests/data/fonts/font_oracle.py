#!/usr/bin/python3
"""Prints what fontTools reads from a font file, in the lines the font-file tests compare:

  name <font name>
  cid <registry>-<ordering>-<supplement>     (CID-keyed CFF only)
  bbox <four numbers>                        (CFF: the top DICT's FontBBox)
  glyphs <count>                             (CFF)
  charset <gid> <glyph name or cid>          (CFF; one line per glyph)
  fdselect <gid> <font DICT number>          (CID-keyed CFF; one line per glyph)
  encoding <code> <glyph name>               (codes whose name is not .notdef)

Usage: font_oracle.py type1|cff FILE
A cff FILE is bare CFF data or an OpenType font with a CFF table (of which the first font of a
collection is read). fontTools is the independent reader; harvel's parsers are never run here.
"""
import io
import sys

from fontTools.cffLib import CFFFontSet
from fontTools.t1Lib import T1Font
from fontTools.ttLib import TTFont


def type1(path):
    font = T1Font(path)
    font.parse()
    print("name", font["FontName"])
    encoding = font["Encoding"]
    for code, glyph in enumerate(encoding):
        if glyph != ".notdef":
            print("encoding", code, glyph)


def cff_bytes(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] in (b"OTTO", b"ttcf"):
        return TTFont(path, fontNumber=0).reader["CFF "]
    return data


def cff(path):
    fontset = CFFFontSet()
    fontset.decompile(io.BytesIO(cff_bytes(path)), None)
    top = fontset[fontset.fontNames[0]]
    print("name", fontset.fontNames[0])
    charset = top.charset
    cid = hasattr(top, "ROS")
    if cid:
        print("cid %s-%s-%d" % top.ROS)
    print("bbox", " ".join("%g" % v for v in top.FontBBox))
    print("glyphs", len(charset))
    for gid, glyph in enumerate(charset):
        # fontTools names the glyphs of a CID-keyed font "cidNNNNN".
        print("charset", gid, (int(glyph[3:]) if glyph != ".notdef" else 0) if cid else glyph)
    if cid:
        select = top.FDSelect if hasattr(top, "FDSelect") else None
        for gid in range(len(charset)):
            print("fdselect", gid, select[gid] if select is not None else 0)
        return
    encoding = top.Encoding
    if encoding == "StandardEncoding":
        from fontTools.encodings.StandardEncoding import StandardEncoding as encoding
    elif encoding == "ExpertEncoding":
        from fontTools.cffLib import expertEncoding as encoding
    for code, glyph in enumerate(encoding):
        if glyph != ".notdef":
            print("encoding", code, glyph)


if __name__ == "__main__":
    {"type1": type1, "cff": cff}[sys.argv[1]](sys.argv[2])
