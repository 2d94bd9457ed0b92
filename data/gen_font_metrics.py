#!/usr/bin/env python3
"""Writes fonts/BuiltinFontTables.cc from the standard font metrics in data/fontmetrics/.

Run from the repository root:  python3 data/gen_font_metrics.py
The output is committed; the build does not run this script.
"""
import os
import re
import sys

from tablegen import ROOT, read_tsv, write_source

DATA = os.path.join(ROOT, "data", "fontmetrics")
OUT = os.path.join(ROOT, "fonts", "BuiltinFontTables.cc")

FONTS = 14
TOTAL_ENTRIES = 4173
ENCODINGS = {
    "standard": "standardEncodingTable",
    "symbol": "symbolEncodingTable",
    "zapfDingbats": "zapfDingbatsEncodingTable",
}
GLYPH_NAME = re.compile(r"^[A-Za-z][A-Za-z0-9._]*$")


def int16(text, where):
    value = int(text)
    if not -32768 <= value <= 32767:
        sys.exit(f"{where}: {value} does not fit 16 bits")
    return value


def read_widths(font, entries):
    widths = []
    seen = set()
    for (name, width), where in read_tsv(os.path.join(DATA, font + ".tsv"), ["name", "width"]):
        if not GLYPH_NAME.match(name) or name in seen:
            sys.exit(f"{where}: bad or repeated glyph name {name!r}")
        seen.add(name)
        value = int(width)
        if not 0 <= value <= 65535:
            sys.exit(f"{where}: width {value} of {name} does not fit 16 bits")
        widths.append((name, value))
    if len(widths) != entries:
        sys.exit(f"{font}.tsv: {len(widths)} entries, fonts.tsv says {entries}")
    return widths


def identifier(font):
    parts = font.split("-")
    return parts[0][0].lower() + parts[0][1:] + "".join(parts[1:]) + "Widths"


def main():
    header = ["font", "encoding", "ascent", "descent", "bbox_left", "bbox_bottom",
              "bbox_right", "bbox_top", "entries"]
    fonts = [row for row, _ in read_tsv(os.path.join(DATA, "fonts.tsv"), header)]
    if len(fonts) != FONTS:
        sys.exit(f"fonts.tsv: {len(fonts)} fonts, expected {FONTS}")
    out = []
    records = []
    total = 0
    for row in fonts:
        font, encoding = row[0], row[1]
        if encoding not in ENCODINGS:
            sys.exit(f"fonts.tsv: {font} has the unknown encoding {encoding!r}")
        numbers = [int16(v, f"fonts.tsv {font}") for v in row[2:8]]
        widths = read_widths(font, int(row[8]))
        total += len(widths)
        name = identifier(font)
        out.append(f"static const BuiltinGlyphWidth {name}[{len(widths)}] = {{")
        line = "   "
        for glyph, width in widths:
            cell = f' {{"{glyph}", {width}}},'
            if len(line) + len(cell) > 100:
                out.append(line)
                line = "   "
            line += cell
        out.append(line)
        out.append("};")
        out.append("")
        ascent, descent, left, bottom, right, top = numbers
        records.append(f'    {{"{font}", {ENCODINGS[encoding]}, {ascent}, {descent}, '
                       f"{{{left}, {bottom}, {right}, {top}}}, {name}, {len(widths)}, nullptr}},")
    if total != TOTAL_ENTRIES:
        sys.exit(f"{total} width entries in all, expected {TOTAL_ENTRIES}")
    out.append(f"BuiltinFontInfo builtinFontInfos[builtinFontCount] = {{")
    out.extend(records)
    out.extend(["};", ""])
    write_source(OUT, "data/gen_font_metrics.py", "data/fontmetrics/*.tsv",
                 "fonts/BuiltinFontMetrics.h", out)


if __name__ == "__main__":
    main()
