// The font base and simple fonts, built from small files: the factory's kinds, the descriptor,
// encodings, Unicode values, widths and the bounded reading of font streams.
#include "fonts/FontTestSupport.h"

#include "fonts/CodeToUnicodeMap.h"
#include "fonts/GfxFontTable.h"

#include <cmath>

using fonttest::buildFont;
using fonttest::Built;
using fonttest::FontDoc;
using fonttest::PublishedSettings;
using fonttest::text;

namespace {

using Strings = std::vector<std::string>;

const char *mismatch = "Mismatch between font type and embedded font file";

// A font dictionary of `subtype` whose descriptor holds `descriptor`, in a file whose objects 1
// to 5 are streams: plain, then of Subtype Type1C, CIDFontType0C, Bar and TrueType.
Built withFiles(const std::string &subtype, const std::string &descriptor, bool cid = false) {
  auto doc = std::make_shared<FontDoc>();
  doc->pdf.addStream("", "not a font");
  doc->pdf.addStream("/Subtype /Type1C", "not a font");
  doc->pdf.addStream("/Subtype /CIDFontType0C", "not a font");
  doc->pdf.addStream("/Subtype /Bar", "not a font");
  doc->pdf.addStream("/Subtype /TrueType", "not a font");
  int desc = doc->pdf.add("<< /Type /FontDescriptor " + descriptor + " >>");
  std::string d = testpdf::PdfBuilder::ref(desc);
  int font;
  if (cid) {
    int descendant = doc->pdf.add("<< /Type /Font /Subtype /" + subtype +
                                  " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                  "/Supplement 0 >> /FontDescriptor " +
                                  d + " >>");
    font = doc->pdf.add("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" +
                        testpdf::PdfBuilder::ref(descendant) + "] >>");
  } else {
    font =
        doc->pdf.add("<< /Type /Font " + subtype + " /BaseFont /Some /FontDescriptor " + d + " >>");
  }
  Built built = doc->build(font);
  built.keep = doc;
  return built;
}

} // namespace

TEST(GfxFont, FactoryAndEmbeddedFileKinds) {
  PublishedSettings settings;
  struct Case {
    const char *subtype; // the Subtype entry (simple) or the descendant's Subtype (CID)
    const char *descriptor;
    bool cid;
    FontKind kind;
    int fileObject; // the embedded file's object number, -1 for none
    Strings messages;
  };
  const Case cases[] = {
      {"/Subtype /Type1", "", false, fontType1, -1, {}},
      {"/Subtype /MMType1", "", false, fontType1, -1, {}},
      {"/Subtype /Type1C", "", false, fontType1C, -1, {}},
      {"", "", false, fontUnknown, -1, {"Unknown font type: '?\?\?'"}},
      {"/Subtype /Foo", "", false, fontUnknown, -1, {"Unknown font type: 'Foo'"}},
      {"/Subtype (Type1)", "", false, fontUnknown, -1, {"Unknown font type: '?\?\?'"}},
      {"/Subtype /TrueType", "/FontFile 1 0 R", false, fontType1, 1, {mismatch}},
      {"/Subtype /TrueType", "/FontFile2 1 0 R", false, fontTrueType, 1, {}},
      {"/Subtype /Type1", "/FontFile3 2 0 R", false, fontType1C, 2, {}},
      {"/Subtype /TrueType", "/FontFile3 2 0 R", false, fontType1C, 2, {mismatch}},
      {"/Subtype /Type1", "/FontFile3 5 0 R", false, fontTrueType, 5, {mismatch}},
      {"/Subtype /Type1", "/FontFile 1 0 R /FontFile2 5 0 R", false, fontType1, 1, {}},
      {"/Subtype /Type1", "/FontFile2 1 0 R", false, fontTrueType, 1, {mismatch}},
      {"/Subtype /Type1",
       "/FontFile3 4 0 R",
       false,
       fontType1,
       -1,
       {"Unknown embedded font type 'Bar'"}},
      {"/Subtype /Type1", "/FontFile [1 0 R]", false, fontType1, -1, {}},
      {"/Subtype /Type1", "/FontFile3 9 0 R", false, fontType1, -1, {}},
      {"CIDFontType0", "/FontFile3 3 0 R", true, fontCIDType0C, 3, {}},
      {"CIDFontType0", "/FontFile2 1 0 R", true, fontCIDType2, 1, {mismatch}},
      {"CIDFontType2", "/FontFile2 1 0 R", true, fontCIDType2, 1, {}},
      {"CIDFontType2", "/FontFile3 3 0 R", true, fontCIDType0C, 3, {mismatch}},
  };
  for (const Case &c : cases) {
    Built built = withFiles(c.subtype, c.descriptor, c.cid);
    SCOPED_TRACE(std::string(c.subtype) + " " + c.descriptor);
    EXPECT_TRUE(built.font->isOk());
    EXPECT_EQ(built.font->getKind(), c.kind);
    EXPECT_EQ(built.font->getEmbeddedFileRef().num, c.fileObject);
    EXPECT_EQ(built.messages, c.messages);
    EXPECT_EQ(built.font->isCidKeyed(), c.cid);
  }
}

TEST(GfxFont, DescriptorMetricsAndStandardFonts) {
  PublishedSettings settings;
  struct Case {
    const char *font;
    double ascent, descent, bbox0, bbox2, bbox3;
  };
  const Case cases[] = {
      // A font of no standard name keeps the defaults for what the descriptor lacks.
      {"/BaseFont /Custom /FontDescriptor << /Descent 200 /Ascent 0 /FontBBox [10 20 30] >>", 0.95,
       -0.2, 0.01, 0.03, 0},
      {"/BaseFont /Custom /FontDescriptor << /Descent 0 /Ascent 700 /FontBBox [1 2 3 4 5] >>", 0.7,
       -0.35, 0.001, 0.003, 0.004},
      {"/BaseFont /Custom /FontDescriptor << /Descent -150 /FontBBox [/a 2 3 4] >>", 0.95, -0.15, 0,
       0.003, 0.004},
      // A standard font without a file keeps its own metrics whatever the descriptor says.
      {"/BaseFont /Helvetica /FontDescriptor << /Ascent 500 /Descent -100 >>", 0.718, -0.207,
       -0.166, 1.0, 0.931},
  };
  for (const Case &c : cases) {
    Built built = buildFont(std::string("<< /Type /Font /Subtype /Type1 ") + c.font + " >>");
    SCOPED_TRACE(c.font);
    EXPECT_DOUBLE_EQ(built.font->getAscent(), c.ascent);
    EXPECT_DOUBLE_EQ(built.font->getDescent(), c.descent);
    EXPECT_DOUBLE_EQ(built.font->getFontBBox()[0], c.bbox0);
    EXPECT_DOUBLE_EQ(built.font->getFontBBox()[2], c.bbox2);
    EXPECT_DOUBLE_EQ(built.font->getFontBBox()[3], c.bbox3);
  }

  // With an embedded file the descriptor's values stand.
  Built embedded = withFiles("/Subtype /TrueType", "/FontFile2 1 0 R /Ascent 500 /Descent 100");
  EXPECT_DOUBLE_EQ(embedded.font->getAscent(), 0.5);
  EXPECT_DOUBLE_EQ(embedded.font->getDescent(), -0.1);
  Built standardEmbedded =
      buildFont("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor "
                "<< /Ascent 500 /FontFile 99 0 R >> >>");
  EXPECT_DOUBLE_EQ(standardEmbedded.font->getAscent(), 0.5);
  EXPECT_DOUBLE_EQ(standardEmbedded.font->getDescent(), -0.207);
}

TEST(GfxFont, AliasesOfStandardFonts) {
  PublishedSettings settings;
  struct Case {
    const char *baseFont;
    const char *name; // after the alias
    double widthOfA;  // from the standard font's metrics, or MissingWidth 0
    double ascent;
  };
  const Case cases[] = {
      {"/Arial,Bold", "Helvetica-Bold", 0.722, 0.718},
      {"/Times#20New#20Roman", "Times-Roman", 0.722, 0.683},
      {"/TimesNewRomanPSMT,Italic", "Times-Italic", 0.611, 0.683},
      {"/CourierNew", "Courier", 0.6, 0.629},
      {"/Helvetica#20Bold", "Helvetica Bold", 0.722, 0.95}, // no alias: the bold sans substitute
      {"/Arial,Black", "Arial,Black", 0.722, 0.95},         // bold flag from the descriptor
  };
  for (const Case &c : cases) {
    Built built =
        buildFont(std::string("<< /Type /Font /Subtype /TrueType /BaseFont ") + c.baseFont +
                  " /FontDescriptor << /Flags 262176 >> /Encoding /WinAnsiEncoding >>");
    SCOPED_TRACE(c.baseFont);
    EXPECT_EQ(text(built.font->getName()), c.name);
    EXPECT_NEAR(built.simple()->getWidth('A'), c.widthOfA, 1e-12);
    EXPECT_DOUBLE_EQ(built.font->getAscent(), c.ascent);
  }
  Built arial = buildFont("<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold >>");
  EXPECT_EQ(text(arial.font->getBaseFontName()), "Arial,Bold");
}

TEST(GfxFont, BaseEncodings) {
  PublishedSettings settings;
  struct Case {
    const char *entries;
    int code;
    const char *glyph; // "(null)" for none
    bool hasEncoding;
  };
  const Case cases[] = {
      // A TrueType font without Encoding uses WinAnsiEncoding.
      {"/Subtype /TrueType /BaseFont /Custom", 0x80, "Euro", false},
      // Any other non-standard font StandardEncoding.
      {"/Subtype /Type1 /BaseFont /Custom", 0xA1, "exclamdown", false},
      {"/Subtype /Type1 /BaseFont /Custom", 0x80, "(null)", false},
      // A standard font without a file its own encoding, which counts as an encoding.
      {"/Subtype /Type1 /BaseFont /Symbol", 'a', "alpha", true},
      {"/Subtype /Type1 /BaseFont /ArialMT", 0xA1, "exclamdown", true},
      {"/Subtype /Type1 /BaseFont /ZapfDingbats", 0x21, "a1", true},
      {"/Subtype /Type1 /BaseFont /Custom /Encoding /MacRomanEncoding", 0x80, "Adieresis", true},
      {"/Subtype /Type1 /BaseFont /Custom /Encoding /MacExpertEncoding", 0x21, "exclamsmall", true},
      {"/Subtype /Type1 /BaseFont /Custom /Encoding /Unknown", 0xA1, "exclamdown", false},
      {"/Subtype /Type1 /BaseFont /Custom /Encoding << /BaseEncoding /WinAnsiEncoding >>", 0x80,
       "Euro", true},
      // Differences: codes run on from each number; past 255 nothing is set.
      {"/Subtype /Type1 /Encoding << /Differences [65 /A1 /B1 300 /C1] >>", 'B', "B1", true},
      {"/Subtype /Type1 /Encoding << /Differences [65 /A1 /B1 300 /C1] >>", 'C', "C", true},
      {"/Subtype /Type1 /Encoding << /Differences [2147483647 /x /y 66 /z] >>", 'B', "z", true},
      {"/Subtype /Type1 /Encoding << /Differences [-1 /x /y] >>", 0, "y", true},
  };
  for (const Case &c : cases) {
    Built built = buildFont(std::string("<< /Type /Font ") + c.entries + " >>");
    SCOPED_TRACE(c.entries);
    const char *glyph = built.simple()->getGlyphName(c.code);
    EXPECT_STREQ(glyph ? glyph : "(null)", c.glyph);
    EXPECT_EQ(built.simple()->getHasEncoding(), c.hasEncoding);
    EXPECT_TRUE(built.messages.empty()) << built.messages[0];
  }
  Built mac = buildFont("<< /Type /Font /Subtype /Type1 /Encoding /MacRomanEncoding >>");
  EXPECT_TRUE(mac.simple()->getUsesMacRomanEncoding());

  Built wrong =
      buildFont("<< /Type /Font /Subtype /Type1 /Encoding << /Differences [65 /A (s) /B] >> >>");
  EXPECT_EQ(wrong.messages, Strings{"Wrong type in font encoding resource differences (string)"});
  EXPECT_STREQ(wrong.simple()->getGlyphName('B'), "B"); // the string did not advance the code
}

TEST(GfxFont, UnicodeFromGlyphNames) {
  PublishedSettings settings;
  struct Case {
    const char *differences; // from code 1 on
    int code;
    std::vector<uint32_t> unicode;
  };
  const Case cases[] = {
      {"/A /g41 /G7f", 1, {0x41}},
      {"/A /g41 /G7f", 2, {0x41}},
      {"/A /g41 /G7f", 3, {0x7F}},
      // Without a name that switches hexadecimal reading on, digits read in decimal.
      {"/65 /cid066", 1, {0x41}},
      {"/65 /cid066", 2, {}},
      {"/c123 /x300", 1, {0x7B}},
      {"/c123 /x300", 2, {}},
      {"/ab /c65", 2, {0x65}}, // "ab" switches on hexadecimal reading: c65 is 0x65
      {"/.notdef /space", 1, {}},
      {"/.notdef /space", 2, {0x20}},
  };
  for (const Case &c : cases) {
    Built built = buildFont(std::string("<< /Type /Font /Subtype /Type1 /Encoding << "
                                        "/Differences [1 ") +
                            c.differences + "] >> >>");
    SCOPED_TRACE(std::string(c.differences) + " code " + std::to_string(c.code));
    EXPECT_EQ(built.decode(std::string(1, char(c.code))).unicode, c.unicode);
  }

  settings.store->setMapNumericCharNames(0);
  Built off = buildFont("<< /Type /Font /Subtype /Type1 /Encoding << /Differences [1 /g41] >> >>");
  EXPECT_TRUE(off.decode("\x01").unicode.empty());
}

TEST(GfxFont, ToUnicodeIsMergedOverGlyphNames) {
  PublishedSettings settings;
  FontDoc doc;
  // One code to two values, a code mapped to nothing (0000), a range, a code mapped twice (multi
  // then single, single then multi).
  std::string cmapText = "/CIDInit /ProcSet findresource begin begincmap\n"
                         "1 begincodespacerange <00> <FF> endcodespacerange\n"
                         "5 beginbfchar <41> <0061> <42> <00660069> <43> <0000>\n"
                         "<44> <00660066> <45> <0065> endbfchar\n"
                         "1 beginbfrange <60> <62> <0391> endbfrange\n"
                         "2 beginbfchar <44> <0064> <45> <00650065> endbfchar\n"
                         "endcmap\n";
  int cmap = doc.pdf.addStream("", cmapText);
  int font = doc.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Custom /ToUnicode " +
                         testpdf::PdfBuilder::ref(cmap) + " >>");
  int plain = doc.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Custom >>");
  int named = doc.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Custom /ToUnicode /Nope >>");
  Built first = doc.build(font);
  EXPECT_EQ(first.decode("A").unicode, (std::vector<uint32_t>{0x61}));
  EXPECT_EQ(first.decode("B").unicode, (std::vector<uint32_t>{0x66, 0x69}));
  EXPECT_TRUE(first.decode("C").unicode.empty());
  EXPECT_EQ(first.decode("Z").unicode, (std::vector<uint32_t>{0x5A})); // from the glyph name

  // Every code as the map-reading code's own merge gives it, built first and from what the
  // document kept.
  Built base = doc.build(plain);
  uint32_t values[256];
  for (int code = 0; code < 256; ++code) {
    std::vector<uint32_t> u = base.decode(std::string(1, char(code))).unicode;
    values[code] = u.empty() ? 0 : u[0];
  }
  CodeToUnicodeMap *oracle = CodeToUnicodeMap::fromTable256(values);
  DynString textCopy(cmapText.c_str());
  CodeToUnicodeMap::mergeCMapText(oracle, &textCopy, 8, nullptr);
  Built second = doc.build(font);
  for (const Built *built : {&first, &second}) {
    for (int code = 0; code < 256; ++code) {
      uint32_t want[8];
      int n = oracle->lookupCode(code, want, 8);
      EXPECT_EQ(built->decode(std::string(1, char(code))).unicode,
                std::vector<uint32_t>(want, want + n))
          << code;
    }
  }
  oracle->release();

  Built withName = doc.build(named);
  EXPECT_EQ(withName.decode("A").unicode, (std::vector<uint32_t>{0x41}));
}

TEST(GfxFont, UnicodeToUnicodeMapOfTheFontName) {
  ScratchSettings files;
  std::string map = files.write("map", "0041 0042\n0043 0044 0045\n");
  PublishedSettings settings("unicodeToUnicode Custom " + map + "\n");
  Built built = buildFont("<< /Type /Font /Subtype /Type1 /BaseFont /MyCustomFont >>");
  EXPECT_EQ(built.decode("A").unicode, (std::vector<uint32_t>{0x42}));
  EXPECT_EQ(built.decode("C").unicode, (std::vector<uint32_t>{0x44, 0x45}));
  // Codes the map does not cover keep their values.
  EXPECT_EQ(built.decode("Z").unicode, (std::vector<uint32_t>{0x5A}));
  Built other = buildFont("<< /Type /Font /Subtype /Type1 /BaseFont /Other >>");
  EXPECT_EQ(other.decode("A").unicode, (std::vector<uint32_t>{0x41}));
}

TEST(GfxFont, Widths) {
  PublishedSettings settings;
  struct Case {
    const char *entries;
    int code;
    double width;
  };
  const Case cases[] = {
      // FirstChar 32 with ten widths: codes 32 to 41 only, the rest MissingWidth.
      {"/FirstChar 32 /LastChar 126 /Widths [100 110 120 130 140 150 160 170 180 190] "
       "/FontDescriptor << /MissingWidth 333 >>",
       41, 0.19},
      {"/FirstChar 32 /LastChar 126 /Widths [100 110 120 130 140 150 160 170 180 190] "
       "/FontDescriptor << /MissingWidth 333 >>",
       42, 0.333},
      {"/FirstChar 300 /LastChar 1 /Widths [100 200] ", 1, 0.2},
      {"/FirstChar 0 /LastChar 2 /Widths [100 /x 300] ", 1, 0},
      // Without Widths: the substitute of the flags (serif, italic, bold: Times-BoldItalic).
      {"/FontDescriptor << /Flags 262210 >>", 'A', 0.667},
      {"/FontDescriptor << /Flags 1 >>", 'A', 0.6},    // fixed pitch: Courier
      {"/FontDescriptor << /Flags 32 >>", 'A', 0.667}, // no serif: Helvetica
      {"/FontDescriptor << /Flags 32 >>", ' ', 0.278}, // the space of the substitute
      {"/FontDescriptor << /Flags 66 >>", 'A', 0.611}, // serif, italic: Times-Italic
      {"/FontDescriptor << /Flags 64 >>", 'A', 0.667}, // italic sans: Helvetica-Oblique
      {"/FontDescriptor << >>", 'A', 0.722},           // serif by default: Times-Roman
  };
  for (const Case &c : cases) {
    Built built = buildFont(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Custom ") +
                            c.entries + " >>");
    SCOPED_TRACE(c.entries);
    EXPECT_NEAR(built.decode(std::string(1, char(c.code))).dx, c.width, 1e-12);
  }

  Built same = buildFont("<< /Type /Font /Subtype /Type1 /FirstChar 1 /LastChar 3 "
                         "/Widths [500 500 500] /FontDescriptor << /Flags 32 >> >>");
  EXPECT_TRUE(same.font->getFlags() & fontFixedWidth);
  Built differs = buildFont("<< /Type /Font /Subtype /Type1 /FirstChar 1 /LastChar 3 "
                            "/Widths [500 500 501] /FontDescriptor << /Flags 1 >> >>");
  EXPECT_FALSE(differs.font->getFlags() & fontFixedWidth);

  // Type 3 widths are in glyph space: the font matrix scales them.
  Built type3 = buildFont("<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] "
                          "/FirstChar 65 /LastChar 65 /Widths [500] /CharProcs << >> >>");
  Built::Char c = type3.decode("A");
  EXPECT_DOUBLE_EQ(c.dx, 5.0);
  EXPECT_EQ(c.used, 1);
  EXPECT_EQ(c.dy, 0);
  EXPECT_EQ(c.originX, 0);
  EXPECT_EQ(c.originY, 0);
}

TEST(GfxFont, Type3Entries) {
  PublishedSettings settings;
  FontDoc doc;
  int proc = doc.pdf.addStream("", "0 0 d0");
  int font = doc.pdf.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 -1] "
                         "/CharProcs << /a " +
                         testpdf::PdfBuilder::ref(proc) +
                         " >> /Encoding << /Differences [97 /a /b] >> /Resources << /Font << >> "
                         ">> >>");
  int bad = doc.pdf.add("<< /Type /Font /Subtype /Type3 /CharProcs 5 /Resources 3 >>");
  Built built = doc.build(font);
  Gfx8BitFont *t3 = built.simple();
  EXPECT_TRUE(built.messages.empty());
  EXPECT_EQ(t3->getFontBBox()[2], 750); // not scaled
  EXPECT_NE(t3->getType3Resources(), nullptr);
  PdfObject obj;
  EXPECT_TRUE(t3->lookupCharProc('a', &obj)->isStream());
  obj.free();
  EXPECT_TRUE(t3->lookupCharProc('b', &obj)->isNull()); // named but absent
  obj.free();
  EXPECT_TRUE(t3->lookupCharProc(0, &obj)->isNull()); // no name
  obj.free();

  Built broken = doc.build(bad);
  EXPECT_EQ(broken.messages, Strings{"Missing or invalid CharProcs dictionary in Type 3 font"});
  EXPECT_TRUE(broken.font->isOk());
  EXPECT_EQ(broken.simple()->getType3Resources(), nullptr);
  EXPECT_TRUE(broken.simple()->lookupCharProc('a', &obj)->isNull());
  obj.free();
}

TEST(GfxFont, EmbeddedFontFilesGiveNamesAndEncodings) {
  PublishedSettings settings;
  struct Case {
    const char *file;
    const char *fontFile; // the descriptor entry, with %d for the file's object
    const char *subtype;  // of the file stream
    const char *fontName;
    int code;
    const char *glyph;
  };
  const Case cases[] = {
      {"TinyType1-Custom.pfa", "/FontFile", "", "TinyType1-Custom", 200, "uni2603"},
      {"TinyType1-Standard.pfb", "/FontFile", "", "TinyType1-Standard", 'A', "A"},
      {"TinyCodes.cff", "/FontFile3", "/Subtype /Type1C", "TinyCodes", 228, "uni2603"},
      // CFF: codes the font's encoding leaves empty get the standard names.
      {"TinyCodes.cff", "/FontFile3", "/Subtype /Type1C", "TinyCodes", 'B', "B"},
  };
  for (const Case &c : cases) {
    FontDoc doc;
    std::string bytes = testfiles::readFile(std::string(HARVEL_TEST_DATA) + "/fonts/" + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    int file = doc.pdf.addStream(c.subtype, bytes);
    int font = doc.pdf.add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Tiny "
                                       "/FontDescriptor << /FontName /Descriptor ") +
                           c.fontFile + " " + testpdf::PdfBuilder::ref(file) + " >> >>");
    Built built = doc.build(font);
    SCOPED_TRACE(c.file);
    EXPECT_TRUE(built.messages.empty());
    EXPECT_EQ(text(built.font->getEmbeddedFontName()), c.fontName);
    EXPECT_STREQ(built.simple()->getGlyphName(c.code), c.glyph);
  }

  // An Encoding of the dictionary wins over the file's own, and the file's name still counts.
  FontDoc doc;
  int file = doc.pdf.addStream(
      "", testfiles::readFile(std::string(HARVEL_TEST_DATA) + "/fonts/TinyType1-Custom.pfa"));
  int font = doc.pdf.add("<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding "
                         "/FontDescriptor << /FontFile " +
                         testpdf::PdfBuilder::ref(file) + " >> >>");
  Built built = doc.build(font);
  EXPECT_STREQ(built.simple()->getGlyphName(200), "Egrave");
  EXPECT_EQ(text(built.font->getEmbeddedFontName()), "TinyType1-Custom");

  // A file that is not a stream is reported and forgotten.
  FontDoc notStream;
  int number = notStream.pdf.add("42");
  font = notStream.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /FontDescriptor "
                           "<< /FontFile " +
                           testpdf::PdfBuilder::ref(number) + " >> >>");
  Built lost = notStream.build(font);
  EXPECT_EQ(lost.messages, Strings{"Embedded font file is not a stream"});
  EXPECT_EQ(lost.font->getEmbeddedFileRef().num, -1);
  EXPECT_STREQ(lost.simple()->getGlyphName('a'), "alpha"); // then the standard font's encoding
}

#ifdef HARVEL_HAVE_ZLIB
TEST(GfxFont, FontStreamsPastTheLimitAreRefused) {
  PublishedSettings settings;
  FontDoc doc;
  // 64 MiB and one byte of zeros, deflated to some 65 KB.
  std::string bomb = testpdf::PdfBuilder::deflate(std::string((64 << 20) + 1, '\0'), 9);
  int file = doc.pdf.addStream("/Filter /FlateDecode", bomb);
  int toUnicode = doc.pdf.addStream("/Filter /FlateDecode", bomb);
  int font = doc.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Custom /ToUnicode " +
                         testpdf::PdfBuilder::ref(toUnicode) + " /FontDescriptor << /FontFile " +
                         testpdf::PdfBuilder::ref(file) + " >> >>");
  Built built = doc.build(font);
  EXPECT_EQ(built.messages,
            (Strings{"Embedded font file too large (more than 67108864 bytes); the font goes on "
                     "without it",
                     "ToUnicode CMap too large (more than 67108864 bytes); the font goes on "
                     "without it"}));
  EXPECT_TRUE(built.font->isOk());
  EXPECT_STREQ(built.simple()->getGlyphName('A'), "A");
  EXPECT_EQ(built.decode("A").unicode, (std::vector<uint32_t>{0x41}));

  // The refusal is kept with the document: a second font of the same streams reads nothing.
  Built again = doc.build(font);
  EXPECT_TRUE(again.messages.empty());
}

TEST(GfxFont, FontFilesAreReadOncePerDocument) {
  PublishedSettings settings;
  FontDoc doc;
  // Damaged Flate data is reported each time it is decoded: once here, for three fonts.
  std::string bytes =
      testfiles::readFile(std::string(HARVEL_TEST_DATA) + "/fonts/TinyType1-Custom.pfa");
  std::string data = testpdf::PdfBuilder::deflate(bytes);
  data[data.size() - 3] ^= 0x55;
  int file = doc.pdf.addStream("/Filter /FlateDecode", data);
  int cmap = doc.pdf.addStream(
      "/Filter /FlateDecode",
      testpdf::PdfBuilder::deflate("1 begincodespacerange <00> <FF> endcodespacerange\n"
                                   "1 beginbfchar <41> <263A> endbfchar\n")
          .substr(0, 20));
  std::string entries = " /FontDescriptor << /FontFile " + testpdf::PdfBuilder::ref(file) +
                        " >> /ToUnicode " + testpdf::PdfBuilder::ref(cmap) + " >>";
  int a = doc.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /A" + entries);
  int b = doc.pdf.add("<< /Type /Font /Subtype /TrueType /BaseFont /B" + entries);
  Built first = doc.build(a);
  ASSERT_FALSE(first.messages.empty());
  Built second = doc.build(a);
  Built third = doc.build(b);
  EXPECT_TRUE(second.messages.empty());
  // The font's own messages are still given every time; what it read is the same.
  EXPECT_EQ(third.messages, Strings{mismatch});
  for (const Built *built : {&first, &second, &third}) {
    EXPECT_EQ(text(built->font->getEmbeddedFontName()), "TinyType1-Custom");
    EXPECT_STREQ(built->simple()->getGlyphName(200), "uni2603");
  }
}
#endif

TEST(GfxFontTable, FontsByReferenceAreBuiltOncePerDocument) {
  PublishedSettings settings;
  FontDoc doc;
  int broken = doc.pdf.add("<< /Type /Font /Subtype /Type0 >>");
  int odd = doc.pdf.add("<< /Type /Font /Subtype /Foo >>");
  int fontDict =
      doc.pdf.add("<< /T0 " + testpdf::PdfBuilder::ref(broken) + " /X " +
                  testpdf::PdfBuilder::ref(odd) + " /Y " + testpdf::PdfBuilder::ref(odd) + " >>");
  testobj::Obj dict = doc.fetch(fontDict);
  std::vector<Strings> messages;
  std::vector<std::unique_ptr<GfxFontTable>> tables;
  for (int i = 0; i < 3; ++i) {
    testing::internal::CaptureStderr();
    tables.emplace_back(new GfxFontTable(doc.xref(), nullptr, dict->getDict()));
    std::string errors = testing::internal::GetCapturedStderr();
    messages.push_back(errors.empty() ? Strings{} : testfiles::messageLines(errors));
  }
  // One font object under two tags is two fonts (each knows its tag); the unusable one stays
  // unusable without a second message.
  EXPECT_EQ(messages[0], (Strings{"Missing DescendantFonts entry in Type 0 font",
                                  "Unknown font type: 'Foo'", "Unknown font type: 'Foo'"}));
  EXPECT_EQ(messages[1], Strings{});
  EXPECT_EQ(messages[2], Strings{});
  for (const auto &table : tables) {
    EXPECT_EQ(table->lookupByTag("T0"), nullptr);
    EXPECT_EQ(table->lookupByTag("X"), tables[0]->lookupByTag("X"));
    EXPECT_EQ(fonttest::text(table->lookupByTag("Y")->getTag()), "Y");
  }
  EXPECT_NE(tables[0]->lookupByTag("X"), tables[0]->lookupByTag("Y"));
  // A table outliving the others keeps its fonts.
  tables.erase(tables.begin(), tables.begin() + 2);
  EXPECT_EQ(fonttest::text(tables[0]->lookupByTag("X")->getTag()), "X");
}

TEST(GfxFontTable, EntriesAndLookups) {
  PublishedSettings settings;
  FontDoc doc;
  int helvetica = doc.pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  int fontDict = doc.pdf.add("<< /Bad 5 /F1 " + testpdf::PdfBuilder::ref(helvetica) +
                             " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> "
                             "/T0 << /Type /Font /Subtype /Type0 >> "
                             "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >> >>");
  int empty = doc.pdf.add("<< >>");
  testobj::Obj dict = doc.fetch(fontDict);
  testing::internal::CaptureStderr();
  ObjRef ref{fontDict, 0};
  GfxFontTable table(doc.xref(), &ref, dict->getDict());
  Strings messages = testfiles::messageLines(testing::internal::GetCapturedStderr());
  EXPECT_EQ(messages, (Strings{"font resource is not a dictionary",
                               "Missing DescendantFonts entry in Type 0 font"}));
  ASSERT_EQ(table.getFontCount(), 5);
  EXPECT_EQ(table.getFont(0), nullptr);
  EXPECT_EQ(table.getFont(3), nullptr); // the unusable Type 0 font
  // The first of two entries with one key wins; a reference gives the font its object's identity,
  // a direct entry one made of its slot and the dictionary's number.
  GfxFont *f1 = table.lookupByTag("F1");
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(text(f1->getName()), "Helvetica");
  EXPECT_EQ(f1->getId().num, helvetica);
  GfxFont *f2 = table.lookupByTag("F2");
  ASSERT_NE(f2, nullptr);
  EXPECT_EQ(text(f2->getTag()), "F2");
  EXPECT_EQ(f2->getId().num, 2);
  EXPECT_EQ(f2->getId().gen, fontDict + 100000);
  EXPECT_EQ(table.lookupByTag("T0"), nullptr);
  EXPECT_EQ(table.lookupByTag("Bad"), nullptr);
  EXPECT_EQ(table.lookupByTag("F"), nullptr);

  // Written directly in the resources: the made-up generation 999999.
  testing::internal::CaptureStderr();
  GfxFontTable direct(doc.xref(), nullptr, dict->getDict());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(direct.lookupByTag("F2")->getId().gen, 999999);
  // Fonts given by reference are built once for the document and shared by its tables; direct
  // ones are built again.
  EXPECT_EQ(direct.lookupByTag("F1"), f1);
  EXPECT_NE(direct.lookupByTag("F2"), f2);

  testobj::Obj none = doc.fetch(empty);
  GfxFontTable nothing(doc.xref(), nullptr, none->getDict());
  EXPECT_EQ(nothing.getFontCount(), 0);
  EXPECT_EQ(nothing.lookupByTag("F1"), nullptr);
}
