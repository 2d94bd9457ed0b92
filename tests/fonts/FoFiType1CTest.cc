/*
 * Tests the CFF (Type 1C) font parser with fixture files, small fonts assembled byte by byte
 * through CffFont, and fonts installed on the machine. Malformed input is expected to give a null
 * font, while out-of-range values are expected to be clamped or dropped. parse() ties a font to
 * the bytes it reads, and describe() builds on it to turn a whole parse into text, which is
 * compared with what fontTools says about the same font. dictValue() pushes one encoded operand
 * through a full parse, so number decoding is tested without reaching into the parser.
 */
#include "fonts/fontfile/FoFiType1C.h"
#include "fonts/fontfile/FontFileEncodings.h"
#include "foundation/Memory.h"

#include "fonts/FontFileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using fonttest::CffFont;
using fonttest::dictInt;
using fonttest::dictOp;
using fonttest::fixture;

namespace {

// A parser together with its own copy of the bytes (parsers borrow them).
struct OwnedBytes {
  // Owned by the deleter. Null only goes with a null font, for which unique_ptr never calls the
  // deleter.
  std::string *bytes = nullptr;
  void operator()(FoFiType1C *font) {
    // The font goes first, because it points into the bytes until it is destroyed.
    delete font;
    delete bytes;
    bytes = nullptr;
  }
};
using ParsedFont = std::unique_ptr<FoFiType1C, OwnedBytes>;

// Gives null when the bytes do not parse. The caller's string may be a temporary, since the font
// reads from a copy.
ParsedFont parse(const std::string &bytes) {
  // The copy lives on the heap so that its data() address stays put when the ParsedFont is moved.
  // A string held by value in the deleter could take its short contents to a new address on a
  // move.
  auto *copy = new std::string(bytes);
  FoFiType1C *font = FoFiType1C::fromBuffer(copy->data(), int(copy->size()));
  if (!font) {
    // A unique_ptr that holds null does not run its deleter, so the copy would leak if it were not
    // freed here.
    delete copy;
    return ParsedFont(nullptr, OwnedBytes{});
  }
  return ParsedFont(font, OwnedBytes{copy});
}

// The parse in the oracle's line format.
std::string describe(const std::string &bytes) {
  ParsedFont font = parse(bytes);
  if (!font)
    return "(not parsed)";
  std::string out = std::string("name ") + font->getFontName() + "\n";
  const CffTopDict &top = font->getTopDict();
  // Shared by all the lookups below, so each result is appended to the output before the next
  // lookup may overwrite it.
  char buf[256];
  // Passed to each lookup and checked once at the end. A SID without a string turns it false, as
  // the Indexes test shows.
  bool ok = true;
  if (font->isCidKeyed()) {
    out += "cid ";
    out += font->lookupSidString(top.registrySid, buf, &ok);
    out += "-";
    out += font->lookupSidString(top.orderingSid, buf, &ok);
    out += "-" + std::to_string(top.supplement) + "\n";
  }
  out += "bbox";
  for (double v : top.fontBBox) {
    std::snprintf(buf, sizeof buf, " %g", v);
    out += buf;
  }
  out += "\nglyphs " + std::to_string(font->getGlyphCount()) + "\n";
  for (int gid = 0; gid < font->getGlyphCount(); ++gid) {
    // In a CID-keyed font the charset holds CIDs, which have no names and are printed as numbers.
    // Otherwise it holds SIDs, printed as glyph names.
    int sid = font->getCharset()[gid];
    out += "charset " + std::to_string(gid) + " " +
           (font->isCidKeyed() ? std::to_string(sid) : font->lookupSidString(sid, buf, &ok)) + "\n";
  }
  if (font->isCidKeyed())
    for (int gid = 0; gid < font->getGlyphCount(); ++gid)
      out +=
          "fdselect " + std::to_string(gid) + " " + std::to_string(font->getFdSelect()[gid]) + "\n";
  // For a CID-keyed font the encoding is null, so encodingLines() is called with null too.
  out += fonttest::encodingLines(font->getBuiltinEncoding());
  EXPECT_TRUE(ok);
  return out;
}

TEST(FoFiType1C, FixturesMatchFontTools) {
  for (const char *name :
       {"TinyStandard", "TinyCodes", "TinyRanges", "TinyCID-Ranges", "TinyCID-Array"}) {
    std::string bytes = testfiles::readFile(fixture(std::string(name) + ".cff"));
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(describe(bytes), testfiles::readFile(fixture(std::string(name) + ".expected")))
        << name;
  }
}

TEST(FoFiType1C, TopAndPrivateDicts) {
  // A font from fromFile() has no caller's buffer to keep alive, so a plain unique_ptr is enough
  // here.
  std::unique_ptr<FoFiType1C> font(FoFiType1C::fromFile(fixture("TinyStandard.cff").c_str()));
  ASSERT_TRUE(font);
  // This compares addresses: the font returns the shared table itself, not a copy of it.
  EXPECT_EQ(font->getBuiltinEncoding(), fontFileStandardEncoding);
  const CffTopDict &top = font->getTopDict();
  char buf[256];
  bool ok = true;
  EXPECT_STREQ(font->lookupSidString(top.versionSid, buf, &ok), "1.05");
  EXPECT_STREQ(font->lookupSidString(top.noticeSid, buf, &ok), "Made for harvel's tests");
  EXPECT_STREQ(font->lookupSidString(top.fullNameSid, buf, &ok), "TinyStandard Full");
  EXPECT_STREQ(font->lookupSidString(top.weightSid, buf, &ok), "Regular");
  EXPECT_TRUE(ok);
  EXPECT_EQ(top.italicAngle, -12.5);
  EXPECT_EQ(top.underlinePosition, -120);
  EXPECT_EQ(top.underlineThickness, 40);
  EXPECT_EQ(top.uniqueId, 4711);
  EXPECT_EQ(top.fontMatrix[0], 0.001);
  EXPECT_EQ(top.charstringType, 2);
  EXPECT_EQ(font->getFdCount(), 1);
  EXPECT_EQ(font->getGlobalSubrBias(), 107);
  const CffPrivateDict &p = font->getPrivateDict(0);
  // ASSERT rather than EXPECT, so that the test ends here instead of reading array entries that
  // were not filled.
  ASSERT_EQ(p.blueValueCount, 6);
  EXPECT_EQ(p.blueValues[0], -20);
  EXPECT_EQ(p.blueValues[5], 710);
  ASSERT_EQ(p.otherBlueCount, 2);
  EXPECT_EQ(p.otherBlues[1], -240);
  EXPECT_EQ(p.blueScale, 0.05);
  EXPECT_EQ(p.blueShift, 6);
  EXPECT_EQ(p.blueFuzz, 0);
  EXPECT_TRUE(p.hasStdHW);
  EXPECT_EQ(p.stdHW, 48);
  EXPECT_EQ(p.stdVW, 52.5);
  ASSERT_EQ(p.stemSnapVCount, 2);
  EXPECT_EQ(p.stemSnapV[0], 52.5);
  EXPECT_EQ(p.stemSnapV[1], 70);
  EXPECT_EQ(p.defaultWidthX, 500);
  EXPECT_GT(p.subrsOffset, 0);

  // The CID fixture's font DICT 1 has a FontMatrix; each font DICT keeps its own widths.
  font.reset(FoFiType1C::fromFile(fixture("TinyCID-Ranges.cff").c_str()));
  ASSERT_TRUE(font);
  ASSERT_EQ(font->getFdCount(), 3);
  EXPECT_EQ(font->getBuiltinEncoding(), nullptr);
  EXPECT_FALSE(font->getPrivateDict(0).hasFontMatrix);
  EXPECT_TRUE(font->getPrivateDict(1).hasFontMatrix);
  EXPECT_EQ(font->getPrivateDict(1).fontMatrix[0], 0.001);
  EXPECT_EQ(font->getPrivateDict(2).defaultWidthX, 1002);
  EXPECT_EQ(font->getPrivateDict(2).nominalWidthX, 200);
  EXPECT_TRUE(font->getTopDict().hasFontMatrix);
  int length = 0;
  int *map = font->buildCidToGlyphMap(&length);
  // The map reaches up to the highest CID in the charset, 1202, so it has 1202 + 1 entries.
  ASSERT_EQ(length, 1203);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[34], 4);
  EXPECT_EQ(map[1202], 9);
  // No glyph has CID 600. Such gaps map to glyph 0, so a 0 in the map does not tell a missing CID
  // from CID 0.
  EXPECT_EQ(map[600], 0);
  // The map belongs to the caller and is released with memFree, not delete.
  memFree(map);
}

// The value of the one operand that `bytes` hold, read as the Top DICT's UnderlinePosition.
double dictValue(const std::string &bytes) {
  CffFont f;
  f.topDictStart = bytes + dictOp(0x0C03);
  ParsedFont font = parse(f.build());
  // NaN is unequal to every number, so a failed parse also fails the caller's comparison.
  return font ? font->getTopDict().underlinePosition : NAN;
}

TEST(FoFiType1C, DictOperands) {
  // One byte means the byte minus 139: 0xEF is 239 - 139 = 100. Two bytes reach further: 0xFA 0xFF
  // is (250 - 247) * 256 + 255 + 108 = 1131. 0x1C and 0x1D lead 16-bit and 32-bit signed values.
  // 0x1E leads a real made of nibbles, where A is the point, B is E, C is E-, E is minus and F
  // ends it: 1A 2F reads 1.2. Strings with a zero byte state their length, because a bare literal
  // would stop at that byte.
  const std::pair<std::string, double> cases[] = {
      {"\x8B", 0},
      {"\xEF", 100},
      {"\x20", -107},
      {"\xF6", 107},
      {std::string("\xF7\x00", 2), 108},
      {"\xFA\xFF", 1131},
      {std::string("\xFB\x00", 2), -108},
      {"\xFE\xFF", -1131},
      {"\x1C\xFF\xFF", -1},
      {std::string("\x1C\x80\x00", 3), -32768},
      {std::string("\x1D\x80\x00\x00\x00", 5), -2147483648.0},
      {"\x1E\x1A\x2F", 1.2},
      {"\x1E\x1C\x3F", 0.001},
      {"\x1E\xE2\xA5\xB1\xFF", -2.5e1},
      {"\x1E\xA5\xF0", 0.5},
      {"\x1E\xFF", 0},
  };
  for (const auto &[bytes, value] : cases)
    EXPECT_DOUBLE_EQ(dictValue(bytes), value) << testing::PrintToString(bytes);
  // Five operands before an operator that takes one: the first is its value.
  EXPECT_EQ(dictValue("\x8C\x8D\x8E\x8F\x90"), 1);
}

TEST(FoFiType1C, TruncatedRealFailsTheParse) {
  // The real runs into the end of the DICT (and of the data): nibbles without 0xF never end it.
  CffFont f;
  std::string font = f.build();
  // A four-byte header and a Name INDEX with one name, put together by hand so that the Top DICT
  // can be followed by chosen bytes.
  std::string header = std::string{1, 0, 4, 1} + fonttest::cffIndex({"T"});
  for (const std::string &dict : {std::string("\x1E\x11\x11"), std::string("\x1E")}) {
    // The four zero bytes are two empty INDEXes, for the strings and the global subroutines; each
    // is just a two-byte count of 0.
    std::string bytes = header + fonttest::cffIndex({dict}) + std::string(4, '\0');
    EXPECT_EQ(parse(bytes), nullptr);
  }
  // A real that runs to the end of the data: the last INDEX holds an unterminated real.
  std::string bytes = header + fonttest::cffIndex({"\x1E\x12\x34"});
  EXPECT_EQ(parse(bytes.substr(0, bytes.size())), nullptr);
}

TEST(FoFiType1C, TopDictOperandCounts) {
  // Operators given too few operands keep their defaults; a full stack does not lose the
  // operator.
  CffFont f;
  // FontMatrix takes six operands and gets three; FontBBox takes four and gets two.
  f.topDictStart = "\x8C\x8D\x8E" + dictOp(0x0C07) + "\x8C\x8D" + dictOp(5);
  ParsedFont font = parse(f.build());
  ASSERT_TRUE(font);
  EXPECT_FALSE(font->getTopDict().hasFontMatrix);
  EXPECT_EQ(font->getTopDict().fontMatrix[0], 0.001);
  EXPECT_EQ(font->getTopDict().fontBBox[0], 0);

  // Sixty operands exceed the 48 that the format allows. The first one, 1, must still reach
  // UnderlinePosition, and the stack must be empty again for UnderlineThickness to get 2.
  f.topDictStart = std::string(60, '\x8C') + dictOp(0x0C03) + "\x8D" + dictOp(0x0C04);
  // Move assignment destroys the old font with its old deleter before taking over the new one, so
  // each font is freed along with its own bytes.
  font = parse(f.build());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getTopDict().underlinePosition, 1);
  EXPECT_EQ(font->getTopDict().underlineThickness, 2);

  // Huge and NaN-like reals saturate in integer fields.
  f.topDictStart = "\x1E\x1B\x40\xFF" + dictOp(13);
  font = parse(f.build());
  ASSERT_TRUE(font);
  // The operand reads 1E40, far outside int. Converting such a double without clamping it first is
  // undefined behaviour.
  EXPECT_EQ(font->getTopDict().uniqueId, 2147483647);
}

TEST(FoFiType1C, Indexes) {
  CffFont f;
  std::string good = f.build();
  ASSERT_TRUE(parse(good));
  // A stray byte before the header is skipped.
  EXPECT_EQ(describe("\x00" + good), describe(good));
  // Offsets inside a font count from its header, so equal output also shows that the skipped byte
  // is allowed for in them.
  EXPECT_EQ(describe(std::string(1, '\x00') + good), describe(good));

  // An offset size of 5 fails, as does an INDEX that runs past the data.
  std::string bad = good;
  // The header takes bytes 0 to 3 and the INDEX count bytes 4 and 5, so the offset size is byte 6.
  // The two offsets of the single name follow in bytes 7 and 8.
  bad[6] = 5; // the Name INDEX's offset size
  EXPECT_EQ(parse(bad), nullptr);
  bad = good;
  bad[8] = char(0xFF); // its last offset
  EXPECT_EQ(parse(bad), nullptr);
  EXPECT_EQ(parse(good.substr(0, 10)), nullptr);
  EXPECT_EQ(parse(""), nullptr);

  // Global subroutine counts choose the bias.
  for (auto [count, bias] :
       {std::pair{0, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}}) {
    CffFont g;
    // 0x0B is the return operator, so these are minimal subroutines and only their number matters.
    // The counts sit on both sides of the two limits, 1240 and 33900.
    g.globalSubrs.assign(size_t(count), "\x0B");
    ParsedFont font = parse(g.build());
    ASSERT_TRUE(font) << count;
    EXPECT_EQ(font->getGlobalSubrBias(), bias) << count;
  }

  // An empty String INDEX takes two bytes and the next INDEX follows right after.
  CffFont s;
  // SIDs 0 to 390 are the standard strings, so the font's first own string is SID 391, or 0x0187.
  // With one string here, 392 is already out of range.
  s.strings = {"custom"};
  s.charStrings = {"\x0e", "\x0e"};
  s.charset = std::string("\x00\x01\x87", 3); // glyph 1 is SID 391
  ParsedFont font = parse(s.build());
  ASSERT_TRUE(font);
  char buf[256];
  bool ok = true;
  EXPECT_STREQ(font->lookupSidString(font->getCharset()[1], buf, &ok), "custom");
  EXPECT_STREQ(font->lookupSidString(392, buf, &ok), "");
  EXPECT_FALSE(ok);

  // Entry reads check i and the entry's place.
  CffIndex index;
  ok = true;
  font->readIndexHeader(8 + 6, &index, &ok);
  // Started at -1 so that the zeros below prove that a failed read writes both results.
  int pos = -1, len = -1;
  font->readIndexEntry(index, 1, &pos, &len, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(len, 0);
}

// Both a missing CharStrings entry and an empty INDEX are refused, so a parsed font has at least
// one glyph.
TEST(FoFiType1C, CharStringsMustHoldGlyphs) {
  CffFont f;
  f.withCharStrings = false;
  EXPECT_EQ(parse(f.build()), nullptr);
  f.withCharStrings = true;
  f.charStrings.clear();
  EXPECT_EQ(parse(f.build()), nullptr);
}

TEST(FoFiType1C, PrivateDict) {
  CffFont f;
  // BlueValues are stored as differences: -20, 0, 500, 20 add up to -20, -20, 480, 500. The twenty
  // ones for OtherBlues are cut to the ten that fit, the last being 10. StemSnapH gets 1, 1 and
  // the real 2.5, which makes 1, 2, 4.5.
  f.privateDict = "\x77\x8B\xF8\x88\x9F" + dictOp(6) + std::string(20, '\x8C') + dictOp(7) +
                  "\x8C\x8C\x1E\x2A\x5F" + dictOp(0x0C0C) + "\x8C" + dictOp(0x0C0E) + "\x8D" +
                  dictOp(19) + "\xF8\x88" + dictOp(20);
  ParsedFont font = parse(f.build());
  ASSERT_TRUE(font);
  const CffPrivateDict &p = font->getPrivateDict(0);
  ASSERT_EQ(p.blueValueCount, 4);
  EXPECT_EQ(p.blueValues[0], -20);
  EXPECT_EQ(p.blueValues[1], -20);
  EXPECT_EQ(p.blueValues[2], 480);
  EXPECT_EQ(p.blueValues[3], 500);
  ASSERT_EQ(p.otherBlueCount, 10);
  EXPECT_EQ(p.otherBlues[9], 10);
  ASSERT_EQ(p.stemSnapHCount, 3);
  EXPECT_DOUBLE_EQ(p.stemSnapH[2], 4.5);
  EXPECT_TRUE(p.hasForceBold);
  EXPECT_EQ(p.forceBold, 1);
  EXPECT_EQ(p.defaultWidthX, 500);
  EXPECT_FALSE(p.defaultWidthXIsReal);
  // This and the next three values are defaults, as the DICT has no operators for them.
  EXPECT_EQ(p.blueScale, 0.039625);
  EXPECT_EQ(p.blueShift, 7);
  EXPECT_EQ(p.blueFuzz, 1);
  EXPECT_EQ(p.expansionFactor, 0.06);
  // Subrs is relative to the Private DICT.
  std::string bytes = f.build();
  // The Private DICT is the last thing in the built font, so its start is the size less its
  // length. The Subrs operand, 2, is added to that.
  EXPECT_EQ(p.subrsOffset, int(bytes.size() - f.privateDict.size()) + 2);

  // A Private DICT beyond the data fails the parse.
  std::string cut = bytes.substr(0, bytes.size() - 3);
  EXPECT_EQ(parse(cut), nullptr);
}

TEST(FoFiType1C, Charsets) {
  // Predefined charsets; glyphs beyond their end get SID 0.
  for (auto [offset, second, last] : {std::tuple{0, 1, 228}, {1, 1, 378}, {2, 1, 346}}) {
    CffFont f;
    f.charsetOffset = offset;
    // More glyphs than the longest predefined charset covers, so each of the three leaves a tail
    // to check.
    f.charStrings.assign(300, "\x0e");
    ParsedFont font = parse(f.build());
    ASSERT_TRUE(font) << offset;
    // The lengths include glyph 0, so length - 1 is the last covered glyph and length the first
    // one beyond.
    int length = offset == 0 ? 229 : offset == 1 ? 166 : 87;
    EXPECT_EQ(font->getCharset()[1], second);
    EXPECT_EQ(font->getCharset()[length - 1], last) << offset;
    EXPECT_EQ(font->getCharset()[length], 0) << offset;
    EXPECT_EQ(font->getCharset()[299], 0) << offset;
  }
  // Ranges stop at the glyph count.
  struct Case {
    std::string charset;
    int glyphs;
    std::vector<int> sids; // empty: the parse fails
  };
  // Glyph 0 is not stored. In the first case a range starts at 34 and has 5 more, but only glyphs
  // 1 to 3 are left to take 34, 35 and 36. Format 2 differs in its two-byte count. Data that ends
  // before all glyphs are covered fails the parse, whereas an unknown format gives SID 0
  // throughout.
  const Case cases[] = {
      {std::string("\x01\x00\x22\x05", 4), 4, {0, 34, 35, 36}},
      {std::string("\x02\x00\x22\x00\x01\x00\x40\x00\x00", 9), 4, {0, 34, 35, 64}},
      {std::string("\x02\x00\x22\x00\x01", 5), 4, {}},
      {std::string("\x00\x00\x05\x00\x06", 5), 3, {0, 5, 6}},
      {std::string("\x00\x00\x05", 3), 3, {}},
      {std::string("\x07", 1), 3, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    CffFont f;
    f.charset = c.charset;
    f.charStrings.assign(size_t(c.glyphs), "\x0e");
    std::string bytes = f.build();
    // The charset ends the data, so a short one cannot borrow bytes that follow.
    bytes = bytes.substr(0, bytes.size());
    ParsedFont font = parse(bytes);
    if (c.sids.empty()) {
      EXPECT_EQ(font, nullptr) << testing::PrintToString(c.charset);
      continue;
    }
    ASSERT_TRUE(font) << testing::PrintToString(c.charset);
    std::vector<int> sids(font->getCharset(), font->getCharset() + font->getGlyphCount());
    EXPECT_EQ(sids, c.sids) << testing::PrintToString(c.charset);
  }
}

TEST(FoFiType1C, Encodings) {
  struct Case {
    const char *what;
    std::string encoding;
    int glyphs;
    std::string lines; // "(not parsed)" when the parse fails
  };
  std::string charset("\x00\x00\x22\x00\x23\x00\x24", 7); // A B C
  // Codes go to the glyphs from 1 upwards, and codes beyond the last glyph are not read. Format 1
  // has ranges: 0xFE with 1 more covers 254 and 255. The high bit of the format byte announces
  // supplements, each a code and a SID: 0x61 with SID 66 adds "a", although no glyph in this font
  // has that name. An unknown format leaves the encoding empty but the font still parses.
  const Case cases[] = {
      {"format 0", std::string("\x00\x03\x41\x42\x43", 5), 4,
       "encoding 65 A\nencoding 66 B\nencoding 67 C\n"},
      {"format 0 with more codes than glyphs", std::string("\x00\x09\x41\x42\x43", 5), 4,
       "encoding 65 A\nencoding 66 B\nencoding 67 C\n"},
      {"format 1", std::string("\x01\x02\x41\x00\xFE\x01", 6), 4,
       "encoding 65 A\nencoding 254 B\nencoding 255 C\n"},
      {"format 1 past code 255", std::string("\x01\x01\xFF\x02", 4), 4, "encoding 255 A\n"},
      {"supplement", std::string("\x80\x01\x41\x02\x61\x00\x42\x20\x00\x01", 10), 4,
       "encoding 32 space\nencoding 65 A\nencoding 97 a\n"},
      {"supplement beyond the strings", std::string("\x80\x00\x01\x20\x01\x90", 6), 4,
       "(not parsed)"},
      {"truncated", std::string("\x00\x03\x41", 3), 4, "(not parsed)"},
      {"other format", std::string("\x05", 1), 4, ""},
  };
  for (const Case &c : cases) {
    CffFont f;
    f.charStrings.assign(size_t(c.glyphs), "\x0e");
    f.charset = charset;
    f.encoding = c.encoding;
    ParsedFont font = parse(f.build());
    if (!font) {
      // A failed parse is only right for the cases that expect it; for the others this reports the
      // lines that were wanted.
      EXPECT_EQ("(not parsed)", c.lines) << c.what;
      continue;
    }
    EXPECT_EQ(fonttest::encodingLines(font->getBuiltinEncoding()), c.lines) << c.what;
  }
  CffFont expert;
  // Offset 1 names the predefined Expert encoding instead of a place in the data.
  expert.encodingOffset = 1;
  EXPECT_EQ(parse(expert.build())->getBuiltinEncoding(), fontFileExpertEncoding);
}

TEST(FoFiType1C, CidKeyedFonts) {
  // Registry SID 0, ordering SID 1 and supplement 0. This operator makes the font CID-keyed and
  // has to come first in the Top DICT.
  std::string ros = "\x8B\x8C\x8B" + dictOp(0x0C1E);
  // FDSelect format 3 ranges must rise and end within the glyphs.
  struct Case {
    std::string fdSelect;
    std::vector<int> fds; // empty: the parse fails
  };
  // A format 3 range runs up to the start of the next, and a final glyph number closes the last:
  // starts 0 and 2 with end 4 give 5, 5, 7, 7. Glyphs outside the ranges get 0, as do all glyphs
  // under an unknown format.
  const Case cases[] = {
      {std::string("\x03\x00\x02\x00\x00\x05\x00\x02\x07\x00\x04", 11), {5, 5, 7, 7}},
      {std::string("\x03\x00\x01\x00\x01\x05\x00\x03", 8), {0, 5, 5, 0}},
      {std::string("\x03\x00\x01\x00\x00\x05\x00\x05", 8), {}},
      {std::string("\x03\x00\x02\x00\x02\x05\x00\x01\x06\x00\x04", 11), {}},
      {std::string("\x00\x01\x02\x03\x04", 5), {1, 2, 3, 4}},
      {std::string("\x00\x01\x02\x03", 4), {}},
      {std::string("\x02\x01", 2), {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    CffFont f;
    f.topDictStart = ros;
    f.charStrings.assign(4, "\x0e");
    f.charset = std::string("\x00\x00\x05\x00\x06\x00\x07", 7);
    f.fdSelect = c.fdSelect;
    ParsedFont font = parse(f.build());
    if (c.fds.empty()) {
      EXPECT_EQ(font, nullptr) << testing::PrintToString(c.fdSelect);
      continue;
    }
    ASSERT_TRUE(font) << testing::PrintToString(c.fdSelect);
    EXPECT_TRUE(font->isCidKeyed());
    EXPECT_EQ(font->getBuiltinEncoding(), nullptr);
    // FDSelect values are kept as stored even if there is no such font DICT: 5 and 7 come through
    // here with a single one present.
    EXPECT_EQ(font->getFdCount(), 1);
    std::vector<int> fds(font->getFdSelect(), font->getFdSelect() + 4);
    EXPECT_EQ(fds, c.fds) << testing::PrintToString(c.fdSelect);
  }
  // Charset offset 0 in a CID-keyed font is the ISOAdobe charset, read as CIDs.
  CffFont f;
  f.topDictStart = ros;
  f.charStrings.assign(3, "\x0e");
  ParsedFont font = parse(f.build());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getCharset()[2], 2);
  int length = 0;
  memFree(font->buildCidToGlyphMap(&length));
  EXPECT_EQ(length, 3);
  // A font that is not CID-keyed gives no CID map.
  CffFont plain;
  font = parse(plain.build());
  EXPECT_EQ(font->buildCidToGlyphMap(&length), nullptr);
  // length still held 3 from the font before, so this shows that it is reset even when there is no
  // map.
  EXPECT_EQ(length, 0);
}

TEST(FoFiType1C, InstalledFontsMatchFontTools) {
  std::vector<std::string> fonts;
  for (const char *folder :
       {"/usr/share/fonts/opentype/urw-base35", "/usr/share/texmf/fonts/opentype/public/tex-gyre",
        "/usr/share/fonts/opentype/noto"})
    for (const std::string &path : fonttest::filesWithSuffix(folder, {".otf", ".ttc"}))
      fonts.push_back(path);
  // Skipped rather than failed, as the fonts and fontTools depend on the machine.
  if (fonts.empty())
    GTEST_SKIP() << "no OpenType fonts with CFF outlines (fonts-urw-base35, fonts-texgyre)";
  if (!fonttest::haveFontTools())
    GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  int compared = 0;
  for (const std::string &path : fonts) {
    std::string cff = fonttest::sfntTable(testfiles::readFile(path), "CFF ");
    // Files without a CFF table have nothing to compare.
    if (cff.empty())
      continue;
    EXPECT_EQ(describe(cff), fonttest::oracle("cff", path)) << path;
    ++compared;
  }
  // Without this the test would pass even if every file had been skipped.
  EXPECT_GT(compared, 0);
}

} // namespace
