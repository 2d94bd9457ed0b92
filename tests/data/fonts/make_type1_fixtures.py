#!/usr/bin/python3
"""Writes the Type 1 fixtures of this folder: each font is written here as a disassembled font
program (the text form of t1utils), assembled by `t1asm` (t1utils) into a PFA or PFB file, and
read back by font_oracle.py into <name>.expected. The glyphs are boxes drawn for these tests.

Run from anywhere:  /usr/bin/python3 tests/data/fonts/make_type1_fixtures.py
"""
import os
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def glyph(name, width, top):
    return f"""/{name} {{
\t40 {width} hsbw
\t0 {top} rmoveto
\t300 hlineto
\t{top} vlineto
\t-300 hlineto
\tclosepath
\tendchar
\t}}ND
"""


def program(font_name, encoding_lines, glyph_names):
    glyphs = "".join(glyph(g, 500 + 10 * i, 100 + i) for i, g in enumerate(glyph_names))
    return f"""%!PS-AdobeFont-1.0: {font_name} 001.000
%%Title: {font_name}
% Made for harvel's tests
12 dict begin
/FontInfo 9 dict dup begin
/version (001.000) readonly def
/Notice (Made for harvel's tests) readonly def
/FullName ({font_name}) readonly def
/FamilyName (Tiny) readonly def
/Weight (Regular) readonly def
/ItalicAngle 0 def
/isFixedPitch false def
end readonly def
/FontName /{font_name} def
/PaintType 0 def
/FontType 1 def
/FontMatrix [0.001 0 0 0.001 0 0] readonly def
{encoding_lines}/FontBBox {{0 0 600 700}} readonly def
currentdict end
currentfile eexec
dup /Private 8 dict dup begin
/RD {{string currentfile exch readstring pop}} executeonly def
/ND {{noaccess def}} executeonly def
/NP {{noaccess put}} executeonly def
/BlueValues [-10 0 700 710] def
/MinFeature {{16 16}} def
/password 5839 def
/Subrs 1 array
dup 0 {{
\treturn
\t}}NP
ND
2 index /CharStrings {len(glyph_names) + 1} dict dup begin
{glyph(".notdef", 250, 0)}{glyphs}end
end
readonly put
noaccess put
dup /FontName get exch definefont pop
mark currentfile closefile
cleartomark
"""


def assemble(name, text, binary):
    suffix = ".pfb" if binary else ".pfa"
    path = os.path.join(here, name + suffix)
    with tempfile.NamedTemporaryFile("w", suffix=".dis", delete=False) as f:
        f.write(text)
        source = f.name
    try:
        subprocess.run(["t1asm", "-b" if binary else "-a", source, path], check=True)
    finally:
        os.unlink(source)
    with open(os.path.join(here, name + ".expected"), "w") as f:
        subprocess.run(["/usr/bin/python3", os.path.join(here, "font_oracle.py"), "type1", path],
                       stdout=f, check=True)


def main():
    custom = [(65, "A"), (66, "B"), (32, "space"), (200, "uni2603"), (49, "one"), (255, "Aring")]
    lines = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
    lines += "".join(f"dup {code} /{name} put\n" for code, name in custom)
    lines += "readonly def\n"
    names = [name for _, name in custom]
    assemble("TinyType1-Custom", program("TinyType1-Custom", lines, names), binary=False)
    assemble("TinyType1-Standard", program("TinyType1-Standard", "/Encoding StandardEncoding def\n",
                                           ["space", "A", "B", "one"]), binary=True)


if __name__ == "__main__":
    main()
