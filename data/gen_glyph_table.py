#!/usr/bin/env python3
"""Writes fonts/GlyphUnicodeTable.cc from the glyph list in data/glyphs/glyph_unicode.tsv.

Run from the repository root:  python3 data/gen_glyph_table.py
The output is committed; the build does not run this script.
"""
import os
import sys

from tablegen import ROOT, read_tsv, write_source

DATA = os.path.join(ROOT, "data", "glyphs", "glyph_unicode.tsv")
OUT = os.path.join(ROOT, "fonts", "GlyphUnicodeTable.cc")

ROWS = 1081
DISTINCT_VALUES = 1034
# (test, names the list must have)
GROUPS = [
    ("one character", lambda n: len(n) == 1, 93),
    ("afii*", lambda n: n.startswith("afii"), 245),
    ("*small", lambda n: n.endswith("small"), 79),
    ("*oldstyle", lambda n: n.endswith("oldstyle"), 12),
    ("*superior", lambda n: n.endswith("superior"), 29),
    ("*inferior", lambda n: n.endswith("inferior"), 17),
]


def read_rows():
    rows = []
    for (name, value), where in read_tsv(DATA, ["name", "unicode"]):
        if not name or len(value) < 4:
            sys.exit(f"{where}: bad row")
        if not all(0x21 <= ord(c) <= 0x7E for c in name):
            sys.exit(f"{where}: name {name!r} is not printable ASCII")
        number = int(value, 16)
        if not 0 < number <= 0x10FFFF:
            sys.exit(f"{where}: value {value} out of range")
        rows.append((name, number))
    return rows


def check(rows):
    names = [name for name, _ in rows]
    if len(rows) != ROWS:
        sys.exit(f"{len(rows)} rows, expected {ROWS}")
    if len(set(names)) != len(names):
        sys.exit("a name occurs twice")
    if names != sorted(names, key=lambda n: n.encode("ascii")):
        sys.exit("rows are not sorted by name")
    values = {value for _, value in rows}
    if len(values) != DISTINCT_VALUES:
        sys.exit(f"{len(values)} distinct values, expected {DISTINCT_VALUES}")
    for label, test, count in GROUPS:
        have = sum(1 for n in names if test(n))
        if have != count:
            sys.exit(f"{have} names of the group {label}, expected {count}")
    for name, value in rows:
        if len(name) == 1 and (name == "[" or value != ord(name)):
            sys.exit(f"one-character name {name!r} does not map to its own code")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("?", "\\?") + '"'


def main():
    rows = read_rows()
    check(rows)
    body = [f"const GlyphUnicode builtinGlyphUnicodeTable[{len(rows) + 1}] = {{"]
    for name, value in rows:
        body.append(f"    {{0x{value:04X}, {c_string(name)}}},")
    body.extend(["    {0, nullptr},", "};", ""])
    write_source(OUT, "data/gen_glyph_table.py", "data/glyphs/glyph_unicode.tsv",
                 "fonts/GlyphUnicodeTable.h", body)


if __name__ == "__main__":
    main()
