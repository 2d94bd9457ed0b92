#!/usr/bin/env python3
"""Writes fonts/BuiltinEncodings.cc from the code-to-glyph-name lists in data/encodings/.

Run from the repository root:  python3 data/gen_encodings.py
The output is committed; the build does not run this script.

Each list has one row per code that has a glyph; the codes without a row are empty (null) in
the generated 256-entry table.
"""
import os
import re
import sys

from tablegen import ROOT, read_tsv, write_source

DATA = os.path.join(ROOT, "data", "encodings")
OUT = os.path.join(ROOT, "fonts", "BuiltinEncodings.cc")

# (file, table name, rows the list must have)
TABLES = [
    ("standard.tsv", "standardEncodingTable", 149),
    ("expert.tsv", "expertEncodingTable", 165),
    ("symbol.tsv", "symbolEncodingTable", 188),
    ("zapfDingbats.tsv", "zapfDingbatsEncodingTable", 188),
    ("winAnsi.tsv", "winAnsiEncodingTable", 224),
    ("macRoman.tsv", "macRomanEncodingTable", 223),
    ("macExpert.tsv", "macExpertEncodingTable", 165),
]

GLYPH_NAME = re.compile(r"^[A-Za-z][A-Za-z0-9._]*$")


def read_encoding(name, rows_expected):
    table = [None] * 256
    rows = read_tsv(os.path.join(DATA, name), ["code", "name"])
    for (code, glyph), where in rows:
        if not code.isdigit() or not 32 <= int(code) <= 255:
            sys.exit(f"{where}: code {code!r} outside 32..255")
        if table[int(code)] is not None:
            sys.exit(f"{where}: code {code} listed twice")
        if not GLYPH_NAME.match(glyph):
            sys.exit(f"{where}: unexpected glyph name {glyph!r}")
        table[int(code)] = glyph
    if len(rows) != rows_expected:
        sys.exit(f"{name}: {len(rows)} rows, expected {rows_expected}")
    if table[32] != "space":
        sys.exit(f"{name}: code 32 is not space")
    return table


def emit(out, name, table):
    out.append(f"const char *const {name}[256] = {{")
    for first in range(0, 256, 8):
        cells = ", ".join(f'"{g}"' if g else "nullptr" for g in table[first:first + 8])
        out.append(f"    /* {first:3d} */ {cells},")
    out.append("};")
    out.append("")


def main():
    body = []
    for file, name, rows in TABLES:
        emit(body, name, read_encoding(file, rows))
    write_source(OUT, "data/gen_encodings.py", "data/encodings/*.tsv",
                 "fonts/BuiltinEncodings.h", body)


if __name__ == "__main__":
    main()
