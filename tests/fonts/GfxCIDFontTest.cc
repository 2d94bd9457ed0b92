// Type 0 fonts built from small files: what makes them unusable, CMaps, Unicode maps, widths,
// vertical metrics and CIDToGIDMap.
#include "fonts/FontTestSupport.h"

#include "support/TestFiles.h"

using fonttest::buildFont;
using fonttest::Built;
using fonttest::FontDoc;
using fonttest::PublishedSettings;

namespace {

using Strings = std::vector<std::string>;
using Values = std::vector<uint32_t>;

const char *identitySystem = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >>";

// A Type 0 font over a descendant of `descendant` entries (Subtype CIDFontType2 unless given),
// with `type0` entries of its own (Encoding Identity-H unless given).
std::string type0(const std::string &descendant, const std::string &type0Entries = "") {
  // The default is added only when the text has no "/Subtype" anywhere, nested dictionaries
  // included, so a case can give a wrong value such as "/Subtype 7" without a second key beside
  // it.
  std::string subtype =
      descendant.find("/Subtype") == std::string::npos ? "/Subtype /CIDFontType2 " : "";
  std::string encoding =
      type0Entries.find("/Encoding") == std::string::npos ? "/Encoding /Identity-H " : "";
  return "<< /Type /Font /Subtype /Type0 /BaseFont /Test " + encoding + type0Entries +
         " /DescendantFonts [<< /Type /Font " + subtype + descendant + " >>] >>";
}

// The two-byte code of a CID under Identity-H or Identity-V, high byte first: 264 becomes 01 08.
// Bits above the low 16 are lost.
std::string cid(uint32_t value) {
  return std::string{char(value >> 8), char(value & 0xff)};
}

} // namespace

TEST(GfxCIDFont, WhatMakesATypeZeroFontUnusable) {
  PublishedSettings settings;
  struct Case {
    std::string dict;
    Strings messages;
  };
  // "/Subtype 7" comes without a CIDSystemInfo too, yet only the subtype is reported: loading
  // stops there. The backslashes in '?\?\?' keep the last three characters from being read as a
  // trigraph.
  const Case cases[] = {
      {"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H >>",
       {"Missing DescendantFonts entry in Type 0 font"}},
      {"<< /Type /Font /Subtype /Type0 /DescendantFonts [5] >>",
       {"Bad descendant font in Type 0 font"}},
      {"<< /Type /Font /Subtype /Type0 /DescendantFonts [] >>",
       {"Bad descendant font in Type 0 font"}},
      {"<< /Type /Font /Subtype /Type0 /DescendantFonts [<< >>] >>",
       {"Missing Subtype entry in Type 0 descendant font"}},
      {type0(std::string("/Subtype /Foo ") + identitySystem),
       {"Unknown Type 0 descendant font type 'Foo'"}},
      {type0("/Subtype 7"), {"Unknown Type 0 descendant font type '?\?\?'"}},
      {type0(""), {"Missing CIDSystemInfo dictionary in Type 0 descendant font"}},
      {type0("/CIDSystemInfo << /Registry /Adobe /Ordering (Identity) >>"),
       {"Invalid CIDSystemInfo dictionary in Type 0 descendant font"}},
      {type0(identitySystem, "/Encoding 5"), {"Missing or invalid Encoding entry in Type 0 font"}},
      {type0(identitySystem, "/Encoding /UniJIS-UCS2-H"),
       {"Couldn't find 'UniJIS-UCS2-H' CMap file for 'Adobe-Identity' collection",
        "Unknown CMap 'UniJIS-UCS2-H' for character collection 'Adobe-Identity'"}},
      {type0("/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >>"),
       {"Unknown character collection 'Adobe-Japan1'"}},
  };
  for (const Case &c : cases) {
    Built built = buildFont(c.dict);
    SCOPED_TRACE(c.dict);
    EXPECT_EQ(built.messages, c.messages);
    // Of the messages here only the unknown collection leaves the font usable; rfind with position
    // 0 is a starts-with test.
    bool usable = c.messages.size() == 1 && c.messages[0].rfind("Unknown character", 0) == 0;
    EXPECT_EQ(built.font->isOk(), usable);
  }
}

TEST(GfxCIDFont, Widths) {
  PublishedSettings settings;
  struct Case {
    const char *entries;
    std::vector<std::pair<uint32_t, double>> widths; // CID, advance
    int messages;
  };
  // Widths are in thousandths, and a CID without one gets 1000 unless DW says otherwise. In [500
  // /x 600] from CID 5, /x is reported but uses up no CID, so 600 goes to CID 6. In [/a 1 [400]]
  // the bad element is skipped and reading goes on at 1. After CID 4294967295 the running number
  // wraps to 0, which gets 200. A DW of 500.0 is ignored because it is not an integer, and a W
  // that is no array is passed over without a message.
  const Case cases[] = {
      {"/W [1 [500 600] 10 20 700]",
       {{1, 0.5}, {2, 0.6}, {3, 1}, {10, 0.7}, {20, 0.7}, {21, 1}},
       0},
      {"/W [5 [500 /x 600]]", {{5, 0.5}, {6, 0.6}, {7, 1}}, 1},
      {"/W [1 2]", {{1, 1}, {2, 1}}, 1},
      {"/W [10 20 700 1 5 300]", {{3, 0.3}, {15, 0.7}, {0, 1}, {6, 1}}, 0},
      {"/W [/a 1 [400]]", {{1, 0.4}}, 1},
      {"/W [4294967295 [100 200]]", {{0xFFFFFFFF, 0.1}, {0, 0.2}}, 0},
      {"/DW 500", {{7, 0.5}}, 0},
      {"/DW 500.0", {{7, 1}}, 0},
      {"/DW 250 /W 3", {{0, 0.25}}, 0},
  };
  for (const Case &c : cases) {
    Built built = buildFont(type0(std::string(identitySystem) + " " + c.entries));
    SCOPED_TRACE(c.entries);
    ASSERT_TRUE(built.font->isOk());
    EXPECT_EQ(static_cast<int>(built.messages.size()), c.messages);
    for (const auto &w : c.widths) {
      Built::Char ch = built.decode(cid(w.first & 0xFFFF));
      if (w.first > 0xFFFF)
        continue; // beyond two-byte codes: only the wrap of the running CID is checked
      EXPECT_EQ(ch.code, w.first);
      EXPECT_DOUBLE_EQ(ch.dx, w.second) << "CID " << w.first;
      EXPECT_EQ(ch.dy, 0);
      EXPECT_EQ(ch.used, 2);
    }
  }
  Built bad = buildFont(type0(std::string(identitySystem) + " /W [5 [500 /x 600]]"));
  EXPECT_EQ(bad.messages, Strings{"Bad widths array in Type 0 font"});
}

TEST(GfxCIDFont, MetricArraysAreBounded) {
  // Five references to one array of 99999 widths ask for 499995 entries, twelve in W2 for 399996
  // (three numbers each): the first 2^18 are kept, the rest reported once and not read.
  PublishedSettings settings;
  FontDoc doc;
  std::string many = "[";
  // Even places hold 600 and odd ones 400, so a width tells the parity of the CID it landed on.
  for (int i = 0; i < 99999; ++i)
    many += i % 2 ? "400 " : "600 ";
  int widths = doc.pdf.add(many + "]");
  std::string r = testpdf::PdfBuilder::ref(widths);
  std::string w = "/W [0 " + r + " 0 " + r + " 0 " + r + " 0 " + r + " 0 " + r + "]";
  std::string w2 = "/W2 [0 " + r + " 0 " + r + " 0 " + r + " 0 " + r + " 0 " + r + " 0 " + r +
                   " 0 " + r + " 0 " + r + " 0 " + r + " 0 " + r + " 0 " + r + " 0 " + r + "]";
  int font = doc.pdf.add(type0(std::string(identitySystem) + " " + w + " " + w2));
  Built built = doc.build(font);
  ASSERT_TRUE(built.font->isOk());
  EXPECT_EQ(built.messages,
            (Strings{"Bad widths array in Type 0 font", "Bad widths (W2) array in Type 0 font"}));
  // Each group starts at CID 0 again, so the first copy alone covers CIDs 0 to 99998, well inside
  // the 262144 entries kept: 65535 is odd and gets 400, 65534 is even and gets 600.
  EXPECT_DOUBLE_EQ(built.decode(cid(65535)).dx, 0.4);
  EXPECT_DOUBLE_EQ(built.decode(cid(65534)).dx, 0.6);
}

TEST(GfxCIDFont, VerticalMetrics) {
  PublishedSettings settings;
  struct Case {
    const char *entries;
    uint32_t cid;
    double dy, originX, originY;
    int messages;
  };
  // Without W2 or DW2 the advance is -1000 and the origin lies at half of DW across and 880 up, so
  // DW 600 gives 0.3. A W2 range holds first CID, last CID, advance, x and y. In the list form
  // each CID takes three numbers; a triple with /x is reported and uses up no CID, so CID 10 gets
  // -700 240 870. A full group of five with a bad value is reported once as a whole. A DW2 of
  // three numbers is ignored without a message.
  const Case cases[] = {
      {"", 7, -1.0, 0.5, 0.88, 0},
      {"/DW 600 /W [7 [100]]", 7, -1.0, 0.3, 0.88, 0}, // the origin from DW, not the CID's W
      {"/W2 [100 200 -900 300 850]", 150, -0.9, 0.3, 0.85, 0},
      {"/W2 [100 200 -900 300 850]", 201, -1.0, 0.5, 0.88, 0},
      {"/DW2 [800 -900]", 3, -0.9, 0.5, 0.8, 0},
      {"/DW2 [800 -900 1]", 3, -1.0, 0.5, 0.88, 0},
      {"/W2 [10 [-1000 250 880 -700 240 870]]", 11, -0.7, 0.24, 0.87, 0},
      {"/W2 [10 [-1000 250 /x -700 240 870]]", 10, -0.7, 0.24, 0.87, 1},
      {"/W2 [1 2 3 4]", 1, -1.0, 0.5, 0.88, 3}, // each start short of five elements
      {"/W2 [1 2 3 4 /x]", 1, -1.0, 0.5, 0.88, 1},
  };
  for (const Case &c : cases) {
    Built built =
        buildFont(type0(std::string(identitySystem) + " " + c.entries, "/Encoding /Identity-V"));
    SCOPED_TRACE(std::string(c.entries) + " CID " + std::to_string(c.cid));
    ASSERT_TRUE(built.font->isOk());
    EXPECT_EQ(built.font->getWritingMode(), 1);
    EXPECT_EQ(static_cast<int>(built.messages.size()), c.messages);
    Built::Char ch = built.decode(cid(c.cid));
    EXPECT_EQ(ch.dx, 0);
    EXPECT_DOUBLE_EQ(ch.dy, c.dy);
    EXPECT_DOUBLE_EQ(ch.originX, c.originX);
    EXPECT_DOUBLE_EQ(ch.originY, c.originY);
  }
}

TEST(GfxCIDFont, CidToGlyphMaps) {
  PublishedSettings settings;
  struct Case {
    std::string entry; // %s stands for a stream of `bytes`
    std::string bytes;
    size_t entries;
    int messages;
  };
  // Room for 65538 glyph numbers, two more than the 65536 a map may hold; the surplus is dropped
  // with one message.
  std::string big(2 * 65536 + 4, '\x01');
  // Entries are two bytes, high byte first: 00 07 01 02 09 gives 7 and 0x102, and the odd last
  // byte is ignored. The explicit length is needed because the text starts with a zero byte. An
  // unknown name such as /Foo is reported but leaves the font usable with an empty map, as
  // /Identity or no entry does.
  const Case cases[] = {
      {"/CIDToGIDMap /Identity", "", 0, 0},
      {"", "", 0, 0},
      {"/CIDToGIDMap %s", std::string("\x00\x07\x01\x02\x09", 5), 2, 0},
      {"/CIDToGIDMap /Foo", "", 0, 1},
      {"/CIDToGIDMap %s", big, 65536, 1},
  };
  for (const Case &c : cases) {
    // Declared before built, so the file outlives the font made from it; build() does not set keep
    // as buildFont() does.
    FontDoc doc;
    int stream = doc.pdf.addStream("", c.bytes);
    std::string entry = c.entry;
    size_t at = entry.find("%s");
    if (at != std::string::npos)
      entry.replace(at, 2, testpdf::PdfBuilder::ref(stream));
    int font = doc.pdf.add(type0(std::string(identitySystem) + " " + entry));
    Built built = doc.build(font);
    SCOPED_TRACE(c.entry + " " + std::to_string(c.bytes.size()));
    ASSERT_TRUE(built.font->isOk());
    auto *cidFont = dynamic_cast<GfxCIDFont *>(built.font.get());
    EXPECT_EQ(cidFont->getCidToGlyph().size(), c.entries);
    EXPECT_EQ(static_cast<int>(built.messages.size()), c.messages);
    if (c.entries == 2) {
      EXPECT_EQ(cidFont->getCidToGlyph(), (std::vector<uint16_t>{7, 0x102}));
    }
  }
}

TEST(GfxCIDFont, IdentityAndNamedCMaps) {
  // Identity-H over Adobe-Identity: two bytes a character, no Unicode, no message; a lone last
  // byte still claims two.
  {
    PublishedSettings settings;
    Built built = buildFont(type0(identitySystem));
    ASSERT_TRUE(built.font->isOk());
    EXPECT_TRUE(built.messages.empty());
    Built::Char ch = built.decode(std::string("\x12\x34", 2));
    EXPECT_EQ(ch.code, 0x1234u);
    EXPECT_TRUE(ch.unicode.empty());
    EXPECT_EQ(built.decode("\x12").used, 2);
    EXPECT_EQ(built.font->getWritingMode(), 0);
  }

  // A CMap file of a configured directory: one- and two-byte codes.
  std::string dir = std::string(HARVEL_TEST_DATA) + "/cmaps/Adobe-Japan1";
  PublishedSettings settings("cMapDir Adobe-Japan1 " + dir + "\n");
  // W is keyed by CID, not by character code: 264 is what the CMap gives for the byte 41.
  Built built =
      buildFont(type0("/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> /W [264 [500]]",
                      "/Encoding /90ms-RKSJ-H"));
  ASSERT_TRUE(built.font->isOk());
  EXPECT_EQ(built.messages, Strings{"Unknown character collection 'Adobe-Japan1'"});
  // A is a one-byte code, so the 81 40 behind it is left for the next call. Decoded by themselves,
  // those two bytes are a single code for CID 633, which has no W entry and gets the default width
  // of 1000.
  Built::Char one = built.decode("A\x81\x40");
  EXPECT_EQ(one.code, 264u);
  EXPECT_EQ(one.used, 1);
  EXPECT_DOUBLE_EQ(one.dx, 0.5);
  Built::Char two = built.decode("\x81\x40");
  EXPECT_EQ(two.code, 633u);
  EXPECT_EQ(two.used, 2);
  EXPECT_DOUBLE_EQ(two.dx, 1.0);
}

TEST(GfxCIDFont, UnicodeMapsAreTranslatedOnACopy) {
  ScratchSettings files;
  // Line n of the collection file, counted from 0, is the Unicode value of CID n, so CIDs 0 to 2
  // give 41, 42 and 43. The font map sends 41 to 42 and 42 to 43, a chain that shows whether a
  // value is translated more than once.
  std::string collection = files.write("japan1", "0041\n0042\n0043\n");
  std::string fontMap = files.write("fontmap", "0041 0042\n0042 0043\n");
  PublishedSettings settings("cidToUnicode Adobe-Japan1 " + collection +
                             "\nunicodeToUnicode Trans " + fontMap + "\n");
  FontDoc doc;
  int toUnicode = doc.pdf.addStream("", "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                        "2 beginbfchar <0005> <0041> <0006> <0058> endbfchar\n");
  std::string japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >>";
  // type0() fixes the BaseFont as Test, while here the name decides: "Trans" in the settings
  // applies to TransFont and not to Plain.
  auto named = [&](const char *name, const std::string &extra) {
    return doc.pdf.add("<< /Type /Font /Subtype /Type0 /BaseFont /" + std::string(name) +
                       " /Encoding /Identity-H " + extra +
                       " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 " + japan1 +
                       " >>] >>");
  };
  std::string withToUnicode = "/ToUnicode " + testpdf::PdfBuilder::ref(toUnicode);
  int trans = named("TransFont", "");
  int plain = named("Plain", "");
  int transTu = named("TransFont", withToUnicode);
  int plainTu = named("Plain", withToUnicode);
  // The collection's map comes from the settings store's cache; the ToUnicode map from the
  // document's. Translating one font's values never shows in another's.
  for (int round = 0; round < 2; ++round) {
    // If the cached map itself were changed, the second round would start from 42 for CID 0 and
    // give 43, and Plain would show 42 instead of 41.
    Built a = doc.build(trans);
    EXPECT_EQ(a.decode(cid(0)).unicode, Values{0x42});
    EXPECT_EQ(a.decode(cid(1)).unicode, Values{0x43});
    EXPECT_EQ(a.decode(cid(2)).unicode, Values{0x43}); // not in the font's map: kept
    Built b = doc.build(plain);
    EXPECT_EQ(b.decode(cid(0)).unicode, Values{0x41});
    Built c = doc.build(transTu);
    EXPECT_EQ(c.decode(cid(5)).unicode, Values{0x42});
    EXPECT_EQ(c.decode(cid(6)).unicode, Values{0x58});
    Built d = doc.build(plainTu);
    EXPECT_EQ(d.decode(cid(5)).unicode, Values{0x41});
  }
}
