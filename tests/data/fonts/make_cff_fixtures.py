#!/usr/bin/python3
"""Writes the CFF fixtures of this folder with fontTools (python3-fonttools): each font is written
here as TTX XML (glyph order and CFF table), compiled by fontTools, and saved as bare CFF data, the
form PDF embeds in FontFile3 streams. Every font is made from scratch: its glyphs are boxes and
strokes drawn for these tests. Then font_oracle.py writes each font's <name>.expected.

Run from anywhere:  /usr/bin/python3 tests/data/fonts/make_cff_fixtures.py
"""
import io
import os
import subprocess

from fontTools.ttLib import TTFont

here = os.path.dirname(os.path.abspath(__file__))

# A glyph program: a box with a hint pair and a curve, width given to the first operator.
def box(width, top, extra=""):
    return f"""{width} 0 20 hstem 50 vmoveto 400 hlineto {top} vlineto -400 hlineto
      100 100 rmoveto 50 0 50 50 0 50 rrcurveto {extra} endchar"""


def private(extra, default_width=500, nominal_width=0, subrs=""):
    subrs_xml = f"<Subrs>{subrs}</Subrs>" if subrs else ""
    return f"""<Private>
        <BlueValues value="-20 0 500 520 700 710"/>
        <OtherBlues value="-250 -240"/>
        <BlueScale value="0.05"/>
        <BlueShift value="6"/>
        <BlueFuzz value="0"/>
        <StdHW value="48"/>
        <StdVW value="52.5"/>
        <StemSnapH value="40 48 60"/>
        <StemSnapV value="52.5 70"/>
        <ForceBold value="0"/>
        <LanguageGroup value="0"/>
        <ExpansionFactor value="0.06"/>
        <defaultWidthX value="{default_width}"/>
        <nominalWidthX value="{nominal_width}"/>
        {extra}
        {subrs_xml}
      </Private>"""


def charstrings(glyphs, fd=None):
    out = []
    for name, program in glyphs:
        select = f' fdSelectIndex="{fd[name]}"' if fd else ""
        out.append(f'<CharString name="{name}"{select}>{program}</CharString>')
    return "<CharStrings>" + "".join(out) + "</CharStrings>"


def document(names, cff_font):
    order = "".join(f'<GlyphID id="{i}" name="{n}"/>' for i, n in enumerate(names))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<ttFont sfntVersion="OTTO" ttLibVersion="4.38">
  <GlyphOrder>{order}</GlyphOrder>
  <CFF><major value="1"/><minor value="0"/>{cff_font}<GlobalSubrs>
    <CharString>50 rlineto return</CharString>
  </GlobalSubrs></CFF>
</ttFont>"""


def compile_cff(name, xml):
    font = TTFont(sfntVersion="OTTO")
    font.importXML(io.StringIO(xml))
    data = font["CFF "].compile(font)
    path = os.path.join(here, name + ".cff")
    with open(path, "wb") as f:
        f.write(data)
    with open(os.path.join(here, name + ".expected"), "w") as f:
        subprocess.run(["/usr/bin/python3", os.path.join(here, "font_oracle.py"), "cff", path],
                       stdout=f, check=True)


def simple_font(name, encoding_xml, glyph_names):
    glyphs = [(".notdef", box(600, 600))]
    for i, g in enumerate(glyph_names[1:]):
        # Some glyphs reach the local and the global subroutine.
        extra = "-107 callsubr" if i % 3 == 0 else "0 -107 callgsubr" if i % 3 == 1 else ""
        glyphs.append((g, box(520 + 10 * i, 500 + i, extra)))
    top = f"""<CFFFont name="{name}">
      <version value="1.05"/>
      <Notice value="Made for harvel's tests"/>
      <FullName value="{name} Full"/>
      <FamilyName value="Tiny"/>
      <Weight value="Regular"/>
      <isFixedPitch value="0"/>
      <ItalicAngle value="-12.5"/>
      <UnderlinePosition value="-120"/>
      <UnderlineThickness value="40"/>
      <PaintType value="0"/>
      <CharstringType value="2"/>
      <FontMatrix value="0.001 0 0 0.001 0 0"/>
      <UniqueID value="4711"/>
      <FontBBox value="-10 -250 900 800"/>
      <StrokeWidth value="0"/>
      {encoding_xml}
      {private("", subrs='<CharString>0 30 rlineto return</CharString>')}
      {charstrings(glyphs)}
    </CFFFont>"""
    compile_cff(name, document(glyph_names, top))


def encoding(pairs):
    maps = "".join(f'<map code="{hex(c)}" name="{n}"/>' for c, n in pairs)
    return f'<Encoding>{maps}</Encoding>'


def cid_font(name, fd_select_format, cids, fds, fd_count):
    names = [".notdef"] + ["cid%05d" % c for c in cids]
    fd = dict(zip(names, [0] + fds))
    glyphs = [(n, box(1000, 700 + i)) for i, n in enumerate(names)]
    fdarray = "".join(f"""<FontDict index="{i}"><FontName value="{name}-{i}"/>
        {'<FontMatrix value="0.001 0 0 0.001 0 0"/>' if i == 1 else ''}
        {private("", default_width=1000 + i, nominal_width=100 * i)}</FontDict>"""
                      for i in range(fd_count))
    top = f"""<CFFFont name="{name}">
      <ROS Registry="Adobe" Order="Identity" Supplement="0"/>
      <FullName value="{name}"/>
      <FontMatrix value="1 0 0 1 0 0"/>
      <FontBBox value="0 -120 1000 880"/>
      <CIDFontVersion value="1"/>
      <CIDCount value="{max(cids) + 1}"/>
      <FDSelect format="{fd_select_format}"/>
      <FDArray>{fdarray}</FDArray>
      {charstrings(glyphs, fd)}
    </CFFFont>"""
    compile_cff(name, document(names, top))


def main():
    letters = [".notdef", "space", "A", "B", "C", "a", "one", "Euro", "uni2603", "harvel.alt"]
    simple_font("TinyStandard", '<Encoding name="StandardEncoding"/>', letters)
    # Few scattered codes: fontTools writes this encoding in format 0.
    simple_font("TinyCodes", encoding([(0x41, "A"), (0x20, "space"), (0xE4, "uni2603"),
                                       (0x31, "one"), (0x80, "Euro")]),
                [".notdef", "A", "space", "uni2603", "one", "Euro"])
    # Consecutive codes in ranges: format 1.
    range_names = [".notdef"] + [chr(c) for c in range(ord("A"), ord("Z") + 1)] + [
        "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"]
    simple_font("TinyRanges", encoding(
        [(0x41 + i, chr(0x41 + i)) for i in range(26)] +
        [(0x61 + i, chr(0x61 + i)) for i in range(14)]), range_names)
    cid_font("TinyCID-Ranges", 3, [1, 2, 3, 34, 35, 500, 1200, 1201, 1202], [0, 0, 1, 1, 1, 2, 2, 2, 0], 3)
    cid_font("TinyCID-Array", 0, [5, 6, 7, 300, 301], [1, 0, 1, 0, 1], 2)


if __name__ == "__main__":
    main()
