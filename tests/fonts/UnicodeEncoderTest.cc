// Unicode output encoders: the resident tables and functions, unicodeMap files and the cache.
#include "fonts/UnicodeEncoder.h"
#include "fonts/BuiltinEncodings.h"
#include "fonts/EncodingFilesForTests.h"
#include "fonts/GlyphNameMap.h"
#include "fonts/GlyphUnicodeTable.h"
#include "foundation/DynString.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Gives the bytes written for u, or an empty string when the encoder has no code or the code
// doesn't fit in size. The size must not exceed 16, the length of the buffer. Building the string
// from the returned length keeps zero bytes, which UCS-2 output needs.
std::string encoded(const UnicodeEncoder *encoder, uint32_t u, int size = 16) {
  char out[16];
  int n = encoder->encode(u, out, size);
  return std::string(out, n);
}

TEST(UnicodeEncoder, ResidentEncoders) {
  UnicodeEncoder *latin1 =
      new UnicodeEncoder("Latin1", false, latin1EncoderRanges, latin1EncoderRangeCount);
  UnicodeEncoder *ascii7 =
      new UnicodeEncoder("ASCII7", false, ascii7EncoderRanges, ascii7EncoderRangeCount);
  UnicodeEncoder *utf8 = new UnicodeEncoder("UTF-8", true, encodeUtf8);
  UnicodeEncoder *ucs2 = new UnicodeEncoder("UCS-2", true, encodeUcs2);
  // One value may become several bytes, as 0x2014 does with "--"; with room for one byte the
  // result is empty, not a single dash. A value outside the ranges, such as 0x4E00 in Latin1,
  // gives nothing, and no substitute character is put in its place.
  struct Case {
    const UnicodeEncoder *encoder;
    uint32_t u;
    int size;
    std::string bytes;
  } cases[] = {
      {latin1, 0x00E9, 16, "\xE9"},
      {latin1, 0x2014, 16, "--"},
      {latin1, 0x2014, 1, ""},
      {latin1, 0x4E00, 16, ""},
      {latin1, 0x2026, 16, "..."},
      {latin1, 0xFB03, 16, "ffi"},
      {latin1, 0x0009, 16, ""},
      {latin1, 0x000A, 16, "\n"},
      {latin1, 0xF7E1, 16, "\xC1"},
      {ascii7, 0x00A9, 16, "(c)"},
      {ascii7, 0x00D2, 16, "\x4F"},
      {ascii7, 0x0060, 16, ""},
      {ascii7, 0x0061, 16, "a"},
      {utf8, 0x4E00, 16, "\xE4\xB8\x80"},
      {ucs2, 0x4E00, 16, std::string("\x4E\0", 2)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(encoded(c.encoder, c.u, c.size), c.bytes)
        << c.encoder->getEncodingName()->text() << " " << std::hex << c.u;
  EXPECT_FALSE(latin1->isUnicode());
  EXPECT_TRUE(utf8->isUnicode());
  DynString name("Latin1");
  EXPECT_TRUE(latin1->matchesName(&name));
  EXPECT_FALSE(ascii7->matchesName(&name));
  // The encoders are given up through release() and not delete, because they are shared by
  // reference, as the cache test below shows.
  for (UnicodeEncoder *e : {latin1, ascii7, utf8, ucs2})
    e->release();
}

// The Symbol range table turns the glyphs of the Symbol font's built-in encoding back into their
// codes: each glyph's Unicode value from the glyph table encodes to the code the glyph stands at.
TEST(UnicodeEncoder, SymbolRangesGiveBackTheSymbolEncoding) {
  GlyphNameMap unicodes;
  for (int i = 0; builtinGlyphUnicodeTable[i].name; ++i)
    unicodes.add(builtinGlyphUnicodeTable[i].name, int(builtinGlyphUnicodeTable[i].unicode));
  UnicodeEncoder *symbol =
      new UnicodeEncoder("Symbol", false, symbolEncoderRanges, symbolEncoderRangeCount);
  int glyphs = 0, back = 0;
  // Filled in the order of the codes, so the expected list follows the encoding and not the
  // alphabet. Its six names and the 182 codes that come back make up the 188 glyphs.
  std::vector<std::string> others;
  for (int code = 0; code < 256; ++code) {
    const char *glyph = symbolEncodingTable[code];
    if (!glyph)
      continue;
    ++glyphs;
    if (encoded(symbol, uint32_t(unicodes.lookup(glyph))) == std::string(1, char(code)))
      ++back;
    else
      others.push_back(glyph);
  }
  EXPECT_EQ(glyphs, 188);
  EXPECT_EQ(back, 182);
  // The glyph table reads the sans and serif forms as the plain symbols, which this encoder does
  // not carry; their private-use values still reach their codes.
  EXPECT_EQ(others,
            (std::vector<std::string>{"registerserif", "copyrightserif", "trademarkserif",
                                      "registersans", "copyrightsans", "trademarksans"}));
  struct Case {
    uint32_t u;
    int code;
  } privateUse[] = {{0xF6D9, 0xD3}, {0xF6DA, 0xD2}, {0xF6DB, 0xD4},
                    {0xF8E8, 0xE2}, {0xF8E9, 0xE3}, {0xF8EA, 0xE4}};
  for (const Case &c : privateUse)
    EXPECT_EQ(encoded(symbol, c.u), std::string(1, char(c.code))) << std::hex << c.u;
  symbol->release();
}

// Each test gets its own scratch folder and finder. A map file is found only through the finder's
// entry for its encoding, so add() both writes the file and registers its path.
class UnicodeMapFiles : public ::testing::Test {
protected:
  void add(const std::string &encoding, const std::string &body) {
    testfiles::writeFile(dir.path(encoding), body);
    finder.unicodeMapFiles[encoding] = dir.path(encoding);
  }
  // The caller owns the encoder returned and must release it; the result is null when no file is
  // found. Only the read itself runs under the capture, so messages holds what the reader reported
  // and nothing else.
  UnicodeEncoder *read(const std::string &encoding, std::vector<std::string> *messages) {
    DynString name(encoding.c_str());
    CaptureStderr();
    UnicodeEncoder *encoder = UnicodeEncoder::readFromFile(&name, &finder);
    std::string errors = GetCapturedStderr();
    *messages = errors.empty() ? std::vector<std::string>{} : testfiles::messageLines(errors);
    return encoder;
  }
  testfiles::ScratchDir dir;
  FolderFileFinder finder;
};

TEST_F(UnicodeMapFiles, RangesSingleValuesAndLongCodes) {
  // A line has either a value and a code, or a first value, a last value and the code of the
  // first. The short form takes codes of up to 16 bytes, so 32 digits pass and 34 fail; the range
  // form refuses the codes of 9 and 12 digits. Digits must be hexadecimal, a fourth field is
  // ignored, and a carriage return at the end does no harm. Empty lines are reported too and count
  // in the numbering.
  add("Test", "0020 007e 20\n"
              "00c4 4183\n"
              "\n"
              "0041\n"
              "1f600 F09F9880AABB\n"
              "1f601 1f601 F09F9880AABB\n"
              "2000 20zz\n"
              "2001 2001 20 extra\n"
              "1f602 " +
                  std::string(34, 'A') +
                  "\n"
                  "1f603 " +
                  std::string(32, 'B') +
                  "\n"
                  "3000 3000 123456789\n"
                  "00e0 00e5 c0\n"
                  "00a0 00a0 a0\r\n");
  std::vector<std::string> messages;
  UnicodeEncoder *e = read("Test", &messages);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Bad line (3) in unicodeMap file for the 'Test' encoding",
                          "Bad line (4) in unicodeMap file for the 'Test' encoding",
                          "Bad line (6) in unicodeMap file for the 'Test' encoding",
                          "Bad line (7) in unicodeMap file for the 'Test' encoding",
                          "Bad line (9) in unicodeMap file for the 'Test' encoding",
                          "Bad line (11) in unicodeMap file for the 'Test' encoding",
                      }));
  // Bad lines are skipped and the others still work. Within a range the offset is added to the
  // code, so 0xE3 gives 0xC0 + 3 = 0xC3. 0x1F and 0x7F lie just outside the first range, and the
  // six-byte code of 0x1F600 gives nothing for a size of 5.
  struct Case {
    uint32_t u;
    int size;
    std::string bytes;
  } cases[] = {
      {0x20, 16, " "},    {0x7E, 16, "~"},
      {0x7F, 16, ""},     {0xC4, 16, "\x41\x83"},
      {0xC4, 1, ""},      {0x1F600, 16, "\xF0\x9F\x98\x80\xAA\xBB"},
      {0x1F600, 5, ""},   {0x1F601, 16, ""},
      {0x2001, 16, " "},  {0x1F603, 16, std::string(16, '\xBB')},
      {0xE3, 16, "\xC3"}, {0xA0, 16, "\xA0"},
      {0x1F, 16, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(encoded(e, c.u, c.size), c.bytes) << std::hex << c.u;
  e->release();
}

TEST_F(UnicodeMapFiles, MissingFileAndTheCache) {
  std::vector<std::string> messages;
  EXPECT_EQ(read("None", &messages), nullptr);
  EXPECT_EQ(messages,
            std::vector<std::string>{"Couldn't find unicodeMap file for the 'None' encoding"});
  const char *names[] = {"E0", "E1", "E2", "E3", "E4"};
  // The digit in the name goes into the code, so that each encoder can be told by its output: "E3"
  // gets "0041 31", which turns 0x41 into the byte 3 * 16 + 1 = 0x31.
  for (const char *name : names)
    add(name, "0041 " + std::string(name).substr(1) + "1\n");
  UnicodeEncoderCache cache(&finder);
  // These references keep all five encoders alive to the end. Without them the one for E0 could be
  // freed when it leaves the cache, and a new encoder at the same address would upset the
  // comparison below.
  std::vector<UnicodeEncoder *> first;
  for (const char *name : names) {
    DynString n(name);
    UnicodeEncoder *e = cache.fetch(&n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(encoded(e, 0x41), std::string(1, char((name[1] - '0') * 16 + 1)));
    first.push_back(e);
  }
  // E0 fell out of the last slot; E1 to E4 are cached.
  DynString e4("E4"), e1("E1"), e0("E0");
  // A hit returns the same object with a further reference, which needs its own release(). The
  // cached names are checked before E0, because fetching E0 again reads the file and takes a slot
  // from another encoder.
  UnicodeEncoder *again = cache.fetch(&e4);
  EXPECT_EQ(again, first[4]);
  again->release();
  again = cache.fetch(&e1);
  EXPECT_EQ(again, first[1]);
  again->release();
  again = cache.fetch(&e0);
  EXPECT_NE(again, first[0]);
  again->release();
  for (UnicodeEncoder *e : first)
    e->release();
}

TEST_F(UnicodeMapFiles, RangesOutOfOrderAreSorted) {
  add("Unsorted", "0061 007a 41\n0020 0040 20\n0041 005a 61\n");
  std::vector<std::string> messages;
  UnicodeEncoder *e = read("Unsorted", &messages);
  ASSERT_NE(e, nullptr);
  // With the ranges in order each value finds its own: 'b' is 0x61 + 1 and gives 0x41 + 1 = 'B',
  // and '@' is the last value of the range that starts at 0x20.
  EXPECT_EQ(encoded(e, 'b'), "B");
  EXPECT_EQ(encoded(e, 'B'), "b");
  EXPECT_EQ(encoded(e, '@'), "@");
  e->release();
}

} // namespace
