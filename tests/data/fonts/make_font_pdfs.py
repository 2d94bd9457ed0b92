#!/usr/bin/python3
"""Writes the PDF files with fonts of this folder.

Made here, from the tiny fonts of this folder (their glyphs are boxes):
- fonts-simple.pdf: one page showing text in a standard font without a file (Helvetica), an alias
  of one (Arial,Bold), Symbol, an embedded Type 1 font (FontFile, with a ToUnicode CMap), a CFF
  font (FontFile3 of Subtype Type1C, its own encoding), a TrueType font (FontFile2,
  WinAnsiEncoding) and a Type 3 font (Differences, FontMatrix, CharProcs).
- fonts-cid.pdf: Type 0 fonts: Identity-H over a CIDFontType0 (FontFile3 of Subtype
  CIDFontType0C, W, ToUnicode), Identity-V over a CIDFontType2 (FontFile2, CIDToGIDMap stream,
  W2) and the named CMap 90ms-RKSJ-H of Adobe-Japan1 over a CIDFontType2 without a file.
The content streams are not compressed, so what each page shows can be read here and in the
tests, which work out the expected characters and advances by hand.

Made by packaged producers that embed subsets of installed fonts (each writes "Hello World" and a
few more characters; producers.tsv lists the text and, from fontTools' reading of the source font,
the advance of every character at the size used):
- cairo-truetype.pdf (python3-cairo, DejaVu Sans: TrueType), cairo-type0.pdf (DejaVu Sans with
  Greek letters: Type 0 over CIDFontType2, Identity-H, and TrueType), cairo-type1c.pdf (Nimbus
  Roman from fonts-urw-base35: Type1C), cairo-type1.pdf (C059 from its Type 1 file: FontFile),
  cairo-cidtype0c.pdf (Noto Sans CJK JP from fonts-noto-cjk: Type 0 over CIDFontType0C; kept as
  is when that font is not installed), reportlab-truetype.pdf (python3-reportlab, DejaVu Sans:
  TrueType subset, and Helvetica without a file).

Run from anywhere:  /usr/bin/python3 tests/data/fonts/make_font_pdfs.py
"""
import os
import zlib

here = os.path.dirname(os.path.abspath(__file__))


def read(name):
    with open(os.path.join(here, name), "rb") as f:
        return f.read()


class Pdf:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body if isinstance(body, bytes) else body.encode("latin-1"))
        return len(self.objects)

    def stream(self, entries, data, compress=True):
        if compress:
            data = zlib.compress(data)
            entries += " /Filter /FlateDecode"
        return self.add(b"<< " + entries.encode("latin-1") + b" /Length %d >>\nstream\n" %
                        len(data) + data + b"\nendstream")

    def page(self, resources, content):
        contents = self.stream("", content.encode("latin-1"), compress=False)
        pages = len(self.objects) + 2
        page = self.add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 100] /Resources %s "
                        "/Contents %d 0 R >>" % (pages, resources, contents))
        self.add("<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
        return self.add("<< /Type /Catalog /Pages %d 0 R >>" % pages)

    def write(self, name, root):
        out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
        offsets = []
        for i, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            out += b"%010d 00000 n \n" % offset
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(self.objects) + 1, root, xref)
        with open(os.path.join(here, name), "wb") as f:
            f.write(out)


def to_unicode(pdf, pairs, nbytes):
    digits = 2 * nbytes
    lines = "".join("<%0*X> <%04X>\n" % (digits, code, u) for code, u in pairs)
    text = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CMapName /Test-UCS def /CMapType 2 def\n"
            "1 begincodespacerange <%s> <%s> endcodespacerange\n"
            "%d beginbfchar\n%sendbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n"
            % ("00" * nbytes, "FF" * nbytes, len(pairs), lines))
    return pdf.stream("", text.encode("latin-1"))


def simple_fonts():
    pdf = Pdf()
    fonts = {}
    fonts["F1"] = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    fonts["F2"] = pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold >>")
    fonts["F3"] = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>")

    # Type 1: the file's own encoding (A 65, B 66, uni2603 200), a ToUnicode CMap for 200.
    pfa = read("TinyType1-Custom.pfa")
    clear = pfa.index(b"eexec") + len(b"eexec\n")
    zeros = pfa.index(b"0000000000")
    file1 = pdf.stream("/Length1 %d /Length2 %d /Length3 %d" %
                       (clear, zeros - clear, len(pfa) - zeros), pfa)
    desc1 = pdf.add("<< /Type /FontDescriptor /FontName /TinyType1-Custom /Flags 4 "
                    "/FontBBox [0 0 400 900] /Ascent 800 /Descent -200 /FontFile %d 0 R >>" % file1)
    tu1 = to_unicode(pdf, [(200, 0x2603)], 1)
    fonts["F4"] = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /TinyType1-Custom "
                          "/FirstChar 65 /LastChar 66 /Widths [500 510] /FontDescriptor %d 0 R "
                          "/ToUnicode %d 0 R >>" % (desc1, tu1))

    # CFF: its own encoding (A 65, Euro 128, uni2603 228).
    file2 = pdf.stream("/Subtype /Type1C", read("TinyCodes.cff"))
    desc2 = pdf.add("<< /Type /FontDescriptor /FontName /TinyCodes /Flags 4 /MissingWidth 250 "
                    "/FontFile3 %d 0 R >>" % file2)
    fonts["F5"] = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /TinyCodes /FirstChar 65 "
                          "/LastChar 65 /Widths [600] /FontDescriptor %d 0 R >>" % desc2)

    # TrueType with WinAnsiEncoding: code 128 is the Euro.
    file3 = pdf.stream("/Length1 %d" % len(read("TinyTrueType.ttf")), read("TinyTrueType.ttf"))
    desc3 = pdf.add("<< /Type /FontDescriptor /FontName /TinyTrueType /Flags 32 "
                    "/FontFile2 %d 0 R >>" % file3)
    widths = " ".join(["400"] + ["0"] * 62 + ["700"])
    fonts["F6"] = pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /TinyTrueType "
                          "/Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 128 /Widths [%s] "
                          "/FontDescriptor %d 0 R >>" % (widths, desc3))

    # Type 3: glyph space in hundredths, two boxes.
    box = pdf.stream("", b"60 0 d0 0 0 50 70 re f", compress=False)
    wide = pdf.stream("", b"80 0 d0 0 0 70 70 re f", compress=False)
    fonts["F7"] = pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 80 70] "
                          "/FontMatrix [0.01 0 0 0.01 0 0] /CharProcs << /a %d 0 R /b %d 0 R >> "
                          "/Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 "
                          "/LastChar 98 /Widths [60 80] /Resources << >> >>" % (box, wide))

    resources = "<< /Font << %s >> >>" % " ".join("/%s %d 0 R" % kv for kv in fonts.items())
    content = ("BT\n/F1 10 Tf 10 80 Td (AB) Tj\n/F2 10 Tf (A) Tj\n/F3 10 Tf (a) Tj\n"
               "/F4 10 Tf (AB\\310) Tj\n/F5 10 Tf (A\\344) Tj\n/F6 10 Tf (A\\200) Tj\n"
               "/F7 10 Tf (ab) Tj\nET\n")
    pdf.write("fonts-simple.pdf", pdf.page(resources, content))


def cid_fonts():
    pdf = Pdf()
    fonts = {}
    identity = "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"

    # CIDFontType0C: CIDs 1 (width 500 by W), 2 and 3 (DW 700); CID 2 has a ToUnicode value.
    file1 = pdf.stream("/Subtype /CIDFontType0C", read("TinyCID-Ranges.cff"))
    desc1 = pdf.add("<< /Type /FontDescriptor /FontName /TinyCID-Ranges /Flags 4 "
                    "/FontFile3 %d 0 R >>" % file1)
    cid1 = pdf.add("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TinyCID-Ranges "
                   "/CIDSystemInfo %s /FontDescriptor %d 0 R /DW 700 /W [1 [500]] >>"
                   % (identity, desc1))
    tu1 = to_unicode(pdf, [(2, 0x4E00)], 2)
    fonts["F1"] = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /TinyCID-Ranges "
                          "/Encoding /Identity-H /DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>"
                          % (cid1, tu1))

    # CIDFontType2, vertical: CID 5 has its own W2 metrics, the others DW2.
    ttf = read("TinyTrueType.ttf")
    file2 = pdf.stream("/Length1 %d" % len(ttf), ttf)
    gid_map = pdf.stream("", bytes([0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5]))
    desc2 = pdf.add("<< /Type /FontDescriptor /FontName /TinyTrueType /Flags 4 "
                    "/FontFile2 %d 0 R >>" % file2)
    cid2 = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TinyTrueType "
                   "/CIDSystemInfo %s /FontDescriptor %d 0 R /DW 600 /DW2 [900 -1100] "
                   "/W2 [5 5 -800 250 700] /CIDToGIDMap %d 0 R >>" % (identity, desc2, gid_map))
    fonts["F2"] = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /TinyTrueType "
                          "/Encoding /Identity-V /DescendantFonts [%d 0 R] >>" % cid2)

    # A named CMap: 90ms-RKSJ-H reads 0x41 as one byte (CID 264) and 0x8140 as two (CID 633).
    cid3 = pdf.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Gothic "
                   "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
                   "/DW 1000 /W [264 [500]] >>")
    fonts["F3"] = pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Gothic "
                          "/Encoding /90ms-RKSJ-H /DescendantFonts [%d 0 R] >>" % cid3)

    resources = "<< /Font << %s >> >>" % " ".join("/%s %d 0 R" % kv for kv in fonts.items())
    content = ("BT\n/F1 10 Tf 10 80 Td <000100020003> Tj\n/F2 10 Tf <00050006> Tj\n"
               "/F3 10 Tf <418140> Tj\nET\n")
    pdf.write("fonts-cid.pdf", pdf.page(resources, content))


# --- Packaged producers ---

def advances(font_path, text, size, font_number=0):
    """The advance of each character of `text` at `size`, from the font's own metrics."""
    from fontTools.ttLib import TTFont
    font = TTFont(font_path, fontNumber=font_number)
    cmap = font.getBestCmap()
    upem = font["head"].unitsPerEm
    hmtx = font["hmtx"]
    return [hmtx[cmap[ord(ch)]][0] * size / upem for ch in text]


def type1_advances(afm_path, text, size):
    """The same from a Type 1 font's AFM file (glyph names through the Adobe Glyph List)."""
    from fontTools import agl
    widths = {}
    with open(afm_path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("C "):
                fields = dict(part.strip().split(" ", 1) for part in line.split(";")
                              if part.strip())
                widths[fields["N"]] = int(fields["WX"])
    return [widths[agl.UV2AGL.get(ord(ch), "uni%04X" % ord(ch))] * size / 1000 for ch in text]


def cairo_pdf(name, family, text, size=14):
    import cairo
    surface = cairo.PDFSurface(os.path.join(here, name), 200, 100)
    context = cairo.Context(surface)
    context.select_font_face(family)
    context.set_font_size(size)
    context.move_to(10, 50)
    context.show_text(text)
    surface.finish()


def producers():
    rows = []
    dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    text = "Hello World"
    cairo_pdf("cairo-truetype.pdf", "DejaVu Sans", text)
    rows.append(("cairo-truetype.pdf", text, advances(dejavu, text, 14)))
    greek = "Hello \u03b1\u03b2\u03b3"
    cairo_pdf("cairo-type0.pdf", "DejaVu Sans", greek)
    rows.append(("cairo-type0.pdf", greek, advances(dejavu, greek, 14)))
    nimbus = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"
    cairo_pdf("cairo-type1c.pdf", "Nimbus Roman", text)
    rows.append(("cairo-type1c.pdf", text, advances(nimbus, text, 14)))
    cairo_pdf("cairo-type1.pdf", "C059", text)
    rows.append(("cairo-type1.pdf", text,
                 type1_advances("/usr/share/fonts/type1/urw-base35/C059-Roman.afm", text, 14)))
    noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
    cjk = "Hello \u65e5\u672c"
    if os.path.exists(noto):
        cairo_pdf("cairo-cidtype0c.pdf", "Noto Sans CJK JP", cjk)
    rows.append(("cairo-cidtype0c.pdf", cjk, advances(noto, cjk, 14, 0))
                if os.path.exists(noto) else None)

    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
    pdfmetrics.registerFont(TTFont("DejaVuSans", dejavu))
    page = canvas.Canvas(os.path.join(here, "reportlab-truetype.pdf"), pagesize=(200, 100))
    page.setFont("DejaVuSans", 12)
    page.drawString(10, 60, text)
    page.setFont("Helvetica", 12)
    page.drawString(10, 30, "Hi")
    page.save()
    rows.append(("reportlab-truetype.pdf", text + "Hi", advances(dejavu, text, 12) +
                 [w * 12 / 1000 for w in (722, 222)]))

    old = {}
    path = os.path.join(here, "producers.tsv")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if not line.startswith("#"):
                    old[line.split("\t")[0]] = line
    with open(path, "w", encoding="utf-8") as f:
        f.write("# file\tshown text (UTF-8)\tadvance of each character, in user space units\n")
        for name in ("cairo-truetype.pdf", "cairo-type0.pdf", "cairo-type1c.pdf",
                     "cairo-type1.pdf", "cairo-cidtype0c.pdf", "reportlab-truetype.pdf"):
            row = next((r for r in rows if r and r[0] == name), None)
            if row:
                f.write("%s\t%s\t%s\n" % (row[0], row[1], " ".join("%.4f" % a for a in row[2])))
            elif name in old:
                f.write(old[name])


simple_fonts()
cid_fonts()
producers()
