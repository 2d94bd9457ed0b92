/*
 * Checks the conversion of CFF fonts to Type 1, Type 0 and CIDFontType 0 at three depths. The
 * small tests write Type 2 charstrings as text, wrap them in a one-glyph CFF, convert that glyph
 * and compare the decrypted result, again as text. The font tests write whole fonts and read them
 * back with t1disasm or FreeType, comparing names, advances and outline boxes with those of the
 * source CFF. The external readers are optional: t1disasm is looked for at run time, while the
 * FreeType tests are compiled in by HARVEL_HAVE_FREETYPE.
 */
#include "fonts/fontfile/FoFiType1C.h"
#include "foundation/DynString.h"

#include "fonts/FontFileTestSupport.h"

#include <gtest/gtest.h>

#ifdef HARVEL_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using fonttest::CffFont;
using fonttest::dictInt;
using fonttest::dictOp;
using fonttest::fixture;

namespace {

// Output callback for the font writers: `stream` is the std::string that collects the output. The
// explicit count matters because the binary eexec part may hold zero bytes, at which a C string
// append would stop.
void appendTo(void *stream, const char *bytes, int count) {
  static_cast<std::string *>(stream)->append(bytes, size_t(count));
}

// Type 2 charstring text ("10 20 rlineto", "1.5" for a 16.16 number, "<8B>" for a raw byte)
// as bytes.
std::string type2(const std::string &text) {
  // Two-byte operators are kept as 0x0C00 plus their second byte, so flex, 0x0C23, is written as
  // 12 35. The escape byte 12 is added below for values from 0x0C00 up.
  static const std::map<std::string, int> ops = {
      {"hstem", 1},       {"vstem", 3},       {"vmoveto", 4},    {"rlineto", 5},
      {"hlineto", 6},     {"vlineto", 7},     {"rrcurveto", 8},  {"callsubr", 10},
      {"return", 11},     {"endchar", 14},    {"hstemhm", 18},   {"hintmask", 19},
      {"cntrmask", 20},   {"rmoveto", 21},    {"hmoveto", 22},   {"vstemhm", 23},
      {"rcurveline", 24}, {"rlinecurve", 25}, {"vvcurveto", 26}, {"hhcurveto", 27},
      {"callgsubr", 29},  {"vhcurveto", 30},  {"hvcurveto", 31}, {"hflex", 0x0C22},
      {"flex", 0x0C23},   {"hflex1", 0x0C24}, {"flex1", 0x0C25}, {"add", 0x0C0A}};
  std::string out;
  std::istringstream in(text);
  for (std::string token; in >> token;) {
    // Raw bytes exist for hint masks, which follow hintmask directly in the charstring and must
    // not get a number prefix. The two characters after the bracket are read as hex.
    if (token[0] == '<') {
      out.push_back(char(std::stoi(token.substr(1, 2), nullptr, 16)));
    } else if (ops.count(token)) {
      int op = ops.at(token);
      if (op >= 0x0C00)
        out.push_back(12);
      out.push_back(char(op & 0xFF));
    } else if (token.find('.') != std::string::npos) {
      // The value is scaled by 65536 and written big-endian after the marker 255: 1.5 becomes
      // 98304, or 0x00018000, and so the bytes 255 0 1 128 0.
      int32_t fixed = int32_t(std::stod(token) * 65536);
      out.push_back(char(255));
      for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(uint32_t(fixed) >> shift));
    } else {
      // Integers of any size take the three-byte form with prefix 28, so -107 is 28 255 149.
      // Values must fit 16 signed bits, since higher bits are dropped. A misspelt operator also
      // lands here and makes std::stoi throw.
      int v = std::stoi(token);
      out += {char(28), char(v >> 8), char(v)};
    }
  }
  return out;
}

// Type 1 charstring bytes (decrypted, without the leading four) as text.
std::string type1Text(const std::string &bytes) {
  // Same 0x0C00 scheme for two-byte operators as in type2, but with Type 1 meanings: operators
  // such as hsbw, closepath, seac and div belong to this format.
  static const std::map<int, std::string> ops = {
      {1, "hstem"},      {3, "vstem"},      {4, "vmoveto"},   {5, "rlineto"},
      {6, "hlineto"},    {7, "vlineto"},    {8, "rrcurveto"}, {9, "closepath"},
      {13, "hsbw"},      {14, "endchar"},   {21, "rmoveto"},  {22, "hmoveto"},
      {30, "vhcurveto"}, {31, "hvcurveto"}, {0x0C06, "seac"}, {0x0C0C, "div"}};
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    int b = uint8_t(bytes[i]);
    long v = 0;
    std::string word;
    if (b >= 32 && b <= 246) {
      // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
      v = b - 139;
    } else if (b >= 247 && b <= 250 && i + 1 < bytes.size()) {
      // Two bytes continue where one byte stops: 247 0 is 108, and 250 255 is 3 * 256 + 255 + 108
      // = 1131. The next branch mirrors this for -108 to -1131.
      v = (b - 247) * 256 + uint8_t(bytes[++i]) + 108;
    } else if (b >= 251 && b <= 254 && i + 1 < bytes.size()) {
      v = -(b - 251) * 256 - uint8_t(bytes[++i]) - 108;
    } else if (b == 255 && i + 4 < bytes.size()) {
      // In Type 1 the prefix 255 introduces a plain 32-bit integer, not the 16.16 number it means
      // in Type 2. The bytes are widened to unsigned before shifting so that a top byte of 128 or
      // more does not overflow; 255 255 251 148 reads as -1132.
      v = int32_t(uint32_t(uint8_t(bytes[i + 1])) << 24 | uint32_t(uint8_t(bytes[i + 2])) << 16 |
                  uint32_t(uint8_t(bytes[i + 3])) << 8 | uint8_t(bytes[i + 4]));
      i += 4;
    } else {
      // A number cut off by the end of the string also falls through to here and shows up as a
      // word such as "op247", so truncated output fails the text comparison instead of reading
      // past the end.
      int op = b == 12 && i + 1 < bytes.size() ? 0x0C00 + uint8_t(bytes[++i]) : b;
      word = ops.count(op) ? ops.at(op) : "op" + std::to_string(op);
    }
    out += (out.empty() ? "" : " ") + (word.empty() ? std::to_string(v) : word);
  }
  return out;
}

// Type 1 charstring decryption. The key is advanced with the cipher byte, not the plain one, so
// the two must not be swapped.
std::string decryptCharstring(const std::string &cipher) {
  std::string plain;
  uint16_t r = 4330;
  for (char ch : cipher) {
    uint8_t c = uint8_t(ch);
    plain.push_back(char(c ^ (r >> 8)));
    // The arithmetic is done in 32 unsigned bits and then cut to 16: at most (255 + 65535) * 52845
    // + 22719, which still fits, whereas the same product in int could overflow.
    r = uint16_t((uint32_t(c) + r) * 52845u + 22719u);
  }
  // The first four plain bytes are the random lead-in that Type 1 encryption puts before the
  // charstring. Input shorter than that gives an empty string.
  return plain.size() >= 4 ? plain.substr(4) : "";
}

// A font whose Private DICT sets defaultWidthX 300 and nominalWidthX 20, with `subrs` as its
// local subroutines and `globalSubrs`, holding glyph 0 and the glyph `charstring`.
std::unique_ptr<FoFiType1C> fontWith(const std::string &charstring,
                                     const std::vector<std::string> &subrs = {},
                                     const std::vector<std::string> &globalSubrs = {}) {
  // Static so that the bytes stay in place after the function returns, whether or not the font
  // reads them again. Each call replaces them, so a test must be done with one font before it asks
  // for the next.
  static std::string bytes;
  CffFont f;
  f.charStrings = {type2("endchar"), charstring};
  f.globalSubrs = globalSubrs;
  std::string privateDict = dictInt(300) + dictOp(20) + dictInt(20) + dictOp(21);
  // The local Subrs INDEX follows the Private DICT; its offset is relative to it.
  if (!subrs.empty())
    privateDict += dictInt(int(privateDict.size() + 6)) + dictOp(19);
  // The 6 added above counts the Subrs entry itself, a five-byte number and a one-byte operator.
  // With the two width entries taking 12 bytes, the offset is 18, the length of the finished DICT,
  // which is where the appended INDEX begins.
  f.privateDict = privateDict;
  bytes = f.build();
  if (!subrs.empty())
    bytes += fonttest::cffIndex(subrs);
  return std::unique_ptr<FoFiType1C>(FoFiType1C::fromBuffer(bytes.data(), int(bytes.size())));
}

std::string converted(FoFiType1C *font, int gid = 1) {
  // The zeroed `subrs` stands for a font without local subroutines and is filled from the file
  // just when the Private DICT gives an offset. Glyph 1 is the default because fontWith puts its
  // test charstring there, after a glyph 0 that is a bare endchar.
  CffIndex charStrings, subrs{0, 0, 0, 0, 0};
  bool ok = true;
  font->readIndexHeader(font->getTopDict().charStringsOffset, &charStrings, &ok);
  int pos, len;
  font->readIndexEntry(charStrings, gid, &pos, &len, &ok);
  const CffPrivateDict &p = font->getPrivateDict(0);
  if (p.subrsOffset)
    font->readIndexHeader(p.subrsOffset, &subrs, &ok);
  EXPECT_TRUE(ok);
  DynString out;
  // The conversion gets the widths and subroutines of font DICT 0, so this helper suits fonts with
  // a single Private DICT. The result is decrypted before it is returned, so callers compare plain
  // charstring bytes.
  font->convertCharstring(pos, len, &out, subrs, p, true);
  return decryptCharstring(std::string(out.text(), size_t(out.length())));
}

TEST(FoFiType1CWriter, NumberEncoding) {
  // The pairs sit on both sides of each change of encoding length: 107 and 108, 1131 and 1132, and
  // their negatives. The last two fix the treatment of other values: 2.9 is cut to 2, byte 141,
  // and 1e30 is held at the largest 32-bit integer.
  const std::pair<double, std::vector<int>> integers[] = {{0, {139}},
                                                          {107, {246}},
                                                          {-107, {32}},
                                                          {108, {247, 0}},
                                                          {1131, {250, 255}},
                                                          {-108, {251, 0}},
                                                          {-1131, {254, 255}},
                                                          {1132, {255, 0, 0, 4, 108}},
                                                          {-1132, {255, 255, 255, 251, 148}},
                                                          {2.9, {141}},
                                                          {1e30, {255, 127, 255, 255, 255}}};
  for (const auto &[value, bytes] : integers) {
    DynString out;
    FoFiType1C::encodeCharstringNumber(value, false, &out);
    EXPECT_EQ(std::vector<uint8_t>(out.text(), out.text() + out.length()),
              std::vector<uint8_t>(bytes.begin(), bytes.end()))
        << value;
  }
  DynString out;
  // With fractions allowed, 1.5 is written as a quotient, because Type 1 numbers are integers:
  // 384, 256 and the operator div (12 12), where 384 / 256 = 1.5.
  FoFiType1C::encodeCharstringNumber(1.5, true, &out);
  std::vector<uint8_t> got(out.text(), out.text() + out.length());
  EXPECT_EQ(got, (std::vector<uint8_t>{255, 0, 0, 1, 128, 255, 0, 0, 1, 0, 12, 12}));
  out.clear();
  // Neither 40000.5 nor NaN may leave a byte in the output, so both calls share one buffer that
  // must still be empty afterwards.
  FoFiType1C::encodeCharstringNumber(40000.5, true, &out);
  FoFiType1C::encodeCharstringNumber(NAN, true, &out);
  EXPECT_EQ(out.length(), 0);
}

TEST(FoFiType1CWriter, CharstringConversion) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Values are chosen so that misplaced operands show. The second stem of "10 20 5 -10 hstem"
  // starts at 10 + 20 + 5 = 35 with height -10, and is expected as 25 10. In hflex1 the last dy
  // undoes 2 + 4 + 8, hence -14. In flex1 the longer direction takes the final operand: dx sums to
  // 50 and dy to 5, so the curve ends with 99 -5. A closepath is expected before a move or endchar
  // once something has been drawn.
  const Case cases[] = {
      // Widths: an odd operand plus nominalWidthX 20, else defaultWidthX 300.
      {"50 100 0 rmoveto endchar", "0 70 hsbw 100 0 rmoveto endchar"},
      {"100 0 rmoveto endchar", "0 300 hsbw 100 0 rmoveto endchar"},
      {"7 5 hmoveto endchar", "0 27 hsbw 5 hmoveto endchar"},
      {"7 endchar", "0 27 hsbw endchar"},
      {"10 20 5 -10 hstem endchar", "0 300 hsbw 10 20 hstem 25 10 hstem endchar"},
      {"9 1 2 vstem endchar", "0 29 hsbw 1 2 vstem endchar"},
      {"0 0 rmoveto 10 20 30 hlineto endchar",
       "0 300 hsbw 0 0 rmoveto 10 hlineto 20 vlineto 30 hlineto closepath endchar"},
      {"0 0 rmoveto 1 2 vlineto 5 vmoveto 3 4 rlineto endchar",
       "0 300 hsbw 0 0 rmoveto 1 vlineto 2 hlineto closepath 5 vmoveto 3 4 rlineto closepath "
       "endchar"},
      // Drawing operators take no width (a charstring never starts with one).
      {"1 2 3 4 5 vhcurveto", "0 1 2 3 4 5 rrcurveto"},
      {"1 2 3 4 5 hvcurveto", "1 0 2 3 5 4 rrcurveto"},
      {"1 2 3 4 5 6 7 8 9 vhcurveto", "1 2 3 4 vhcurveto 5 0 6 7 9 8 rrcurveto"},
      {"1 2 3 4 5 6 7 8 hvcurveto", "1 2 3 4 hvcurveto 5 6 7 8 vhcurveto"},
      {"1 2 3 4 5 hhcurveto 6 7 8 9 hhcurveto", "2 1 3 4 5 0 rrcurveto 6 0 7 8 9 0 rrcurveto"},
      {"1 2 3 4 5 vvcurveto 6 7 8 9 vvcurveto", "1 2 3 4 0 5 rrcurveto 0 6 7 8 0 9 rrcurveto"},
      {"1 2 3 4 5 6 7 8 rcurveline", "1 2 3 4 5 6 rrcurveto 7 8 rlineto"},
      {"1 2 3 4 5 6 7 8 rlinecurve", "1 2 rlineto 3 4 5 6 7 8 rrcurveto"},
      {"1 2 3 4 5 6 7 hflex", "1 0 2 3 4 0 rrcurveto 5 0 6 -3 7 0 rrcurveto"},
      {"1 2 3 4 5 6 7 8 9 10 11 12 50 flex", "1 2 3 4 5 6 rrcurveto 7 8 9 10 11 12 rrcurveto"},
      {"1 2 3 4 5 6 7 8 9 hflex1", "1 2 3 4 5 0 rrcurveto 6 0 7 8 9 -14 rrcurveto"},
      {"10 1 10 1 10 1 10 1 10 1 99 flex1", "10 1 10 1 10 1 rrcurveto 10 1 10 1 99 -5 rrcurveto"},
      {"1 10 1 10 1 10 1 10 1 10 99 flex1", "1 10 1 10 1 10 rrcurveto 1 10 1 10 -5 99 rrcurveto"},
      // Operators given too few operands write nothing.
      {"1 2 3 flex 1 2 hflex1 1 flex1 2 hflex 0 0 rmoveto endchar",
       "0 300 hsbw 0 0 rmoveto endchar"},
      {"1 2 3 4 endchar", "0 300 hsbw 0 1 2 3 4 seac"},
      {"9 1 2 3 4 endchar", "0 29 hsbw 0 1 2 3 4 seac"},
      // hintmask skips its mask bytes (one here for three hints; 0x8B would read as 0).
      {"1 2 3 4 hstemhm 5 6 hintmask <8B> 0 0 rmoveto endchar", "0 300 hsbw 0 0 rmoveto endchar"},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 vstemhm hintmask <8B> <8B> 1 1 rmoveto "
       "endchar",
       "0 300 hsbw 1 1 rmoveto endchar"},
      {"1.5 -2.25 rmoveto endchar", "0 300 hsbw 384 256 div -576 256 div rmoveto endchar"},
      // Arithmetic and unknown operators write nothing and empty the stack.
      {"1 2 add 3 4 rmoveto endchar", "0 300 hsbw 3 4 rmoveto endchar"},
  };
  for (const Case &c : cases) {
    // Each case goes the whole way: text to Type 2 bytes, into a font, through the converter and
    // back to text, so a failure prints two readable charstrings.
    std::unique_ptr<FoFiType1C> font = fontWith(type2(c.in));
    ASSERT_TRUE(font) << c.in;
    EXPECT_EQ(type1Text(converted(font.get())), c.out) << c.in;
  }
}

TEST(FoFiType1CWriter, SubroutinesExpandInPlace) {
  // Type 2 biases subroutine numbers by 107 when an INDEX holds fewer than 1240 entries: -107
  // calls entry 0, -106 entry 1 and -105 entry 2. Entry 1 does nothing but call entry 0, and entry
  // 2 leaves two operands for its caller.
  std::vector<std::string> subrs = {type2("10 20 rlineto return"), type2("-107 callsubr return"),
                                    type2("0 0 return")};
  std::vector<std::string> globals = {type2("30 40 rlineto return")};
  struct Case {
    std::string in;
    std::string out;
  };
  // With the bias, 5 means entry 112 and -200 means entry -93, so the out-of-range case tests both
  // ends of the INDEX.
  const Case cases[] = {
      {"0 0 rmoveto -107 callsubr endchar",
       "0 300 hsbw 0 0 rmoveto 10 20 rlineto closepath endchar"},
      {"0 0 rmoveto -107 callgsubr endchar",
       "0 300 hsbw 0 0 rmoveto 30 40 rlineto closepath endchar"},
      // Operands stay on the stack across a call; a nested call works too.
      {"-105 callsubr rmoveto -106 callsubr endchar",
       "0 300 hsbw 0 0 rmoveto 10 20 rlineto closepath endchar"},
      // An index outside the INDEX leaves the call unexpanded; the rest still converts.
      {"0 0 rmoveto 5 callsubr 1 1 rlineto -200 callgsubr endchar",
       "0 300 hsbw 0 0 rmoveto 1 1 rlineto closepath endchar"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<FoFiType1C> font = fontWith(type2(c.in), subrs, globals);
    ASSERT_TRUE(font) << c.in;
    EXPECT_EQ(type1Text(converted(font.get())), c.out) << c.in;
  }
}

TEST(FoFiType1CWriter, HostileSubroutinesStayBounded) {
  // A subroutine that calls itself, and a chain of nine in which each calls the next four times
  // (4^9 calls of a subroutine of 24 lines): both end, the second at the glyph's byte budget.
  std::vector<std::string> self = {type2("1 1 rlineto -107 callsubr return")};
  std::vector<std::string> chain;
  for (int i = 0; i < 9; ++i) {
    // Entry i calls entry i + 1: with the bias of 107, -106 + i names index i + 1. The last of the
    // nine, i = 8, calls index 9, the subroutine of lines added after the loop.
    std::string call = std::to_string(-106 + i) + " callsubr ";
    chain.push_back(type2(call + call + call + call + "return"));
  }
  // 24 pairs make 48 operands, the most a Type 2 stack holds, so one short rlineto yields as much
  // output as it can.
  std::string lines;
  for (int i = 0; i < 24; ++i)
    lines += "1 1 ";
  chain.push_back(type2(lines + "rlineto return"));
  auto start = std::chrono::steady_clock::now();
  for (const auto &subrs : {self, chain}) {
    std::unique_ptr<FoFiType1C> font = fontWith(type2("0 0 rmoveto -107 callsubr endchar"), subrs);
    ASSERT_TRUE(font);
    std::string text = converted(font.get());
    // The budget is 65536 bytes, with 1000 more allowed for what is written around the point where
    // it runs out. The lower bound shows that the chain really reached the budget, and that the
    // self-calling subroutine was expanded several times at three bytes a line before it was
    // stopped.
    EXPECT_LE(text.size(), size_t(1 << 16) + 1000);
    EXPECT_GE(text.size(), subrs.size() > 1 ? size_t(1 << 16) : 30u);
    EXPECT_EQ(type1Text(text).compare(0, 26, "0 300 hsbw 0 0 rmoveto 1 1"), 0);
    std::string out;
    font->writeAsType1(nullptr, true, appendTo, &out);
    // The whole font is bounded too: 3 << 17 is 393216 bytes, six times the glyph budget, which
    // leaves room for two hex digits per byte, line breaks and the rest of the font.
    EXPECT_LE(out.size(), size_t(3) << 17);
  }
  // Generous for a slow machine, yet it still fails if the 4^9 = 262144 calls were expanded
  // without a limit on several runs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(FoFiType1CWriter, EexecHexLines) {
  std::unique_ptr<FoFiType1C> font(FoFiType1C::fromFile(fixture("TinyStandard.cff").c_str()));
  ASSERT_TRUE(font);
  std::string hex;
  font->writeAsType1(nullptr, true, appendTo, &hex);
  // The marker is 18 characters long with its newline, which is where the 18 in the offsets below
  // comes from.
  size_t eexec = hex.find("currentfile eexec\n");
  ASSERT_NE(eexec, std::string::npos);
  std::istringstream lines(hex.substr(eexec + 18));
  int zeros = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 64u);
    // Eight full lines of 64 zeros make the 512 zeros that end the encrypted part of a Type 1
    // font, before cleartomark.
    zeros += line == std::string(64, '0');
  }
  EXPECT_EQ(zeros, 8);
  EXPECT_EQ(hex.substr(hex.size() - 12), "cleartomark\n");
  // The hex form holds the same cipher bytes as the binary form.
  std::string binary;
  font->writeAsType1(nullptr, false, appendTo, &binary);
  size_t binaryEexec = binary.find("currentfile eexec\n") + 18;
  std::string digits;
  for (char c : hex.substr(eexec + 18))
    if (std::isxdigit(uint8_t(c)))
      digits.push_back(c);
  // The encrypted bytes run from the eexec line to the first of the zero lines. rfind gives the
  // last of the eight, and each line takes 65 bytes with its newline, so the first starts 7 * 65
  // bytes earlier.
  std::string cipher =
      binary.substr(binaryEexec, binary.rfind(std::string(64, '0')) - binaryEexec - 7 * 65);
  // `digits` also holds the zeros and the letters c, e, a and a of cleartomark, so decoding stops
  // once it has as many bytes as the binary cipher.
  std::string fromHex;
  for (size_t i = 0; i + 1 < digits.size() && fromHex.size() < cipher.size(); i += 2)
    fromHex.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
  EXPECT_EQ(fromHex, cipher.substr(0, fromHex.size()));
  EXPECT_EQ(hex.substr(0, eexec), binary.substr(0, binaryEexec - 18));
}

// The glyph names of the charset lines of an oracle's text (fontTools' reading of a CFF font).
std::vector<std::string> charsetNames(const std::string &oracleText) {
  // A line reads "charset", glyph index, name. The search for a space starts at the index, so
  // "charset 3 A" gives "A". Names keep the order of the lines.
  std::vector<std::string> names;
  std::istringstream lines(oracleText);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 8, "charset ") == 0)
      names.push_back(line.substr(line.find(' ', 8) + 1));
  return names;
}

TEST(FoFiType1CWriter, T1disasmReadsTheType1Font) {
  // The shell returns a non-zero status when the program cannot be run, and the test is then
  // skipped instead of failed.
  if (std::system("t1disasm --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "t1utils (t1disasm) is not installed";
  testfiles::ScratchDir dir;
  for (const char *name : {"TinyStandard", "TinyCodes", "TinyRanges"}) {
    std::unique_ptr<FoFiType1C> font(
        FoFiType1C::fromFile(fixture(std::string(name) + ".cff").c_str()));
    ASSERT_TRUE(font) << name;
    for (bool hex : {false, true}) {
      std::string out;
      font->writeAsType1(nullptr, hex, appendTo, &out);
      testfiles::writeFile(dir.path("font.pfa"), out);
      ASSERT_EQ(std::system(("t1disasm '" + dir.path("font.pfa") + "' '" + dir.path("font.txt") +
                             "' 2>/dev/null")
                                .c_str()),
                0);
      std::string text = testfiles::readFile(dir.path("font.txt"));
      std::vector<std::string> glyphs;
      std::istringstream lines(text);
      // A glyph appears in the disassembly as "/name {", so one character is cut from the front
      // and two from the back: "/A {" gives "A". The vectors are compared whole, which checks the
      // order of the glyphs as well as their names.
      for (std::string line; std::getline(lines, line);)
        if (line.size() > 3 && line[0] == '/' && line.compare(line.size() - 2, 2, " {") == 0)
          glyphs.push_back(line.substr(1, line.size() - 3));
      std::vector<std::string> expected =
          charsetNames(testfiles::readFile(fixture(std::string(name) + ".expected")));
      EXPECT_EQ(glyphs, expected) << name << (hex ? " hex" : "");
      EXPECT_NE(text.find("/CharStrings " + std::to_string(expected.size()) + " dict"),
                std::string::npos);
      EXPECT_NE(text.find("/password 5839 def"), std::string::npos);
    }
  }
}

#ifdef HARVEL_HAVE_FREETYPE
// Owns the FreeType library. It must be declared before the faces made from it, as
// FT_Done_FreeType also frees any open faces and a Face destroyed later would free its own a
// second time.
struct FreeType {
  FreeType() { FT_Init_FreeType(&library); }
  ~FreeType() { FT_Done_FreeType(library); }
  FT_Library library = nullptr;
};

struct Face {
  Face(FT_Library library, const std::string &bytes) : bytes(bytes) {
    // FreeType reads from the caller's memory for as long as the face lives, so the face is opened
    // on the member copy, not on the parameter of the same name, which may be a temporary. After a
    // failure `face` is null, and tests check it before use.
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(this->bytes.data()),
                           FT_Long(this->bytes.size()), 0, &face) != 0)
      face = nullptr;
  }
  ~Face() {
    if (face)
      FT_Done_Face(face);
  }
  std::string bytes;
  FT_Face face = nullptr;
};

// The advance and outline box of glyph `index`, in font units, as "adv x0 y0 x1 y1".
std::string glyphShape(FT_Face face, FT_UInt index) {
  // Unscaled and unhinted loading keeps the font's own integer units, so equal shapes give equal
  // text without rounding.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0)
    return "(not loaded)";
  FT_BBox box;
  // The control box spans all outline points, including the control points of curves, so a changed
  // control point can show even when the drawn extent stays the same. The contour count is added
  // at the end of the text to tell apart outlines whose boxes agree.
  FT_Outline_Get_CBox(&face->glyph->outline, &box);
  std::ostringstream s;
  s << face->glyph->metrics.horiAdvance << " " << box.xMin << " " << box.yMin << " " << box.xMax
    << " " << box.yMax << " " << face->glyph->outline.n_contours;
  return s.str();
}

// Loads the Type 1 form of the CFF `cff` in FreeType and compares every glyph, by name, with
// FreeType's reading of the CFF itself: the same names, advances and outline boxes.
void compareType1WithCff(FT_Library library, const std::string &cff, const std::string &what) {
  std::unique_ptr<FoFiType1C> font(FoFiType1C::fromBuffer(cff.data(), int(cff.size())));
  ASSERT_TRUE(font) << what;
  std::string type1;
  font->writeAsType1(nullptr, false, appendTo, &type1);
  Face original(library, cff), written(library, type1);
  ASSERT_TRUE(original.face) << what;
  ASSERT_TRUE(written.face) << what;
  EXPECT_STREQ(FT_Get_Postscript_Name(written.face), font->getFontName()) << what;
  EXPECT_EQ(written.face->num_glyphs, original.face->num_glyphs) << what;
  int differ = 0;
  for (FT_Long i = 0; i < written.face->num_glyphs; ++i) {
    char name[256];
    FT_Get_Glyph_Name(written.face, FT_UInt(i), name, sizeof name);
    // Glyphs are paired by name because their indexes may differ between the two fonts. A name the
    // CFF lacks gives index 0, so that glyph is compared with the CFF's glyph 0.
    FT_UInt j = FT_Get_Name_Index(original.face, name);
    std::string a = glyphShape(written.face, FT_UInt(i)), b = glyphShape(original.face, j);
    // Every mismatch is counted, but just the first five are printed, which keeps the log short
    // when a whole font goes wrong.
    if (a != b && ++differ <= 5)
      ADD_FAILURE() << what << " glyph " << name << ": " << a << " vs " << b;
  }
  EXPECT_EQ(differ, 0) << what;
}

TEST(FoFiType1CWriter, FreeTypeReadsTheType1FontAsTheCff) {
  FreeType ft;
  for (const char *name : {"TinyStandard", "TinyCodes", "TinyRanges"})
    compareType1WithCff(ft.library, testfiles::readFile(fixture(std::string(name) + ".cff")), name);
}

TEST(FoFiType1CWriter, InstalledFontsConvertAsFreeTypeReadsThem) {
  std::vector<std::string> fonts;
  for (const char *folder :
       {"/usr/share/fonts/opentype/urw-base35", "/usr/share/texmf/fonts/opentype/public/tex-gyre"})
    for (const std::string &path : fonttest::filesWithSuffix(folder, {".otf"}))
      fonts.push_back(path);
  if (fonts.empty())
    GTEST_SKIP() << "no OpenType fonts with CFF outlines (fonts-urw-base35, fonts-texgyre)";
  FreeType ft;
  // An OpenType file wraps the CFF in a table, and the converter takes bare CFF data, so the "CFF
  // " table is cut out first.
  for (const std::string &path : fonts)
    compareType1WithCff(ft.library, fonttest::sfntTable(testfiles::readFile(path), "CFF "), path);
}

// Type 0 over Type 1 fonts of CID-keyed fixtures: each descendant loads in FreeType, and its glyph
// cXX of block b draws as CID 256b + XX of the CFF (those of the block's font DICT: the others
// take the widths of that DICT); the CIDFontType 0 form holds the same charstrings.
TEST(FoFiType1CWriter, CidKeyedFontsAsType0AndCidType0) {
  FreeType ft;
  for (const char *name : {"TinyCID-Ranges", "TinyCID-Array"}) {
    std::string cff = testfiles::readFile(fixture(std::string(name) + ".cff"));
    std::unique_ptr<FoFiType1C> font(FoFiType1C::fromBuffer(cff.data(), int(cff.size())));
    ASSERT_TRUE(font) << name;
    // CID to glyph and glyph to font DICT, as fontTools reads them.
    std::map<int, int> glyphOfCid, fdOfGlyph;
    // Lines read "charset glyph CID" and "fdselect glyph DICT", so the two numbers are stored the
    // other way round for charset.
    std::istringstream lines(testfiles::readFile(fixture(std::string(name) + ".expected")));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string kind;
      int a, b;
      words >> kind >> a >> b;
      if (kind == "charset")
        glyphOfCid[b] = a;
      else if (kind == "fdselect")
        fdOfGlyph[a] = b;
    }
    Face original(ft.library, cff);
    ASSERT_TRUE(original.face) << name;

    std::string t0;
    font->writeAsType0("Test0", appendTo, &t0);
    // The map is ordered by CID, so its last key is the highest. Blocks of 256 CIDs cover the
    // range: a maximum of 300 gives 300 / 256 + 1 = 2 blocks.
    int maxCid = glyphOfCid.rbegin()->first;
    int blocks = maxCid / 256 + 1;
    size_t at = 0;
    for (int b = 0; b < blocks; ++b) {
      // Each descendant font runs from its "16 dict begin" to its cleartomark, and `at` moves
      // forward so that the next round finds the next font.
      size_t start = t0.find("16 dict begin\n", at), end = t0.find("cleartomark\n", start);
      ASSERT_NE(end, std::string::npos) << name << " block " << b;
      at = end;
      // FreeType recognises a Type 1 font by its first line, which an embedded descendant does not
      // carry, so one is put in front. The 12 takes in cleartomark and its newline.
      Face block(ft.library, "%!FontType1-1.0: Test0\n" + t0.substr(start, end + 12 - start));
      ASSERT_TRUE(block.face) << name << " block " << b;
      // The block's font DICT is taken to be that of the lowest CID present in it.
      int blockFd = -1;
      for (int cid = 256 * b; cid < 256 * (b + 1) && blockFd < 0; ++cid)
        if (glyphOfCid.count(cid))
          blockFd = fdOfGlyph[glyphOfCid[cid]];
      for (FT_Long i = 0; i < block.face->num_glyphs; ++i) {
        char glyphName[64];
        FT_Get_Glyph_Name(block.face, FT_UInt(i), glyphName, sizeof glyphName);
        if (std::string(glyphName) == ".notdef")
          continue;
        // The two hex digits after the c are the low byte of the CID: c41 in block 1 is 256 + 65 =
        // 321.
        int cid = 256 * b + std::stoi(glyphName + 1, nullptr, 16);
        ASSERT_TRUE(glyphOfCid.count(cid)) << name << " " << glyphName;
        int gid = glyphOfCid[cid];
        if (fdOfGlyph[gid] == blockFd) {
          // FreeType indexes the glyphs of a CID-keyed CFF by CID.
          EXPECT_EQ(glyphShape(block.face, FT_UInt(i)), glyphShape(original.face, FT_UInt(cid)))
              << name << " CID " << cid;
        }
      }
    }
    // FMapType 2 uses the first byte of a character code to pick the descendant and the second for
    // the character in it, which matches the blocks of 256.
    EXPECT_NE(t0.find("/FMapType 2 def\n"), std::string::npos);

    // The CIDFontType 0 form: FreeType reads it (given the resource header line and the
    // comments that mark its font DICTs, which FreeType's CID reader looks for), and every CID
    // draws as in the CFF.
    std::string cid0;
    font->writeAsCidType0("Test0", appendTo, &cid0);
    std::string marked = "%!PS-Adobe-3.0 Resource-CIDFont\n";
    // Walks the text line by line, keeping each newline so that nothing but the marker comments is
    // added. A last line without a newline is still copied.
    for (size_t i = 0, next; i < cid0.size(); i = next) {
      next = cid0.find('\n', i);
      next = next == std::string::npos ? cid0.size() : next + 1;
      std::string line = cid0.substr(i, next - i);
      if (line.compare(0, 4, "dup ") == 0 && line.find(" 10 dict begin") != std::string::npos)
        marked += "%ADOBeginFontDict\n";
      marked += line;
    }
    Face cidFace(ft.library, marked);
    ASSERT_TRUE(cidFace.face) << name;
    EXPECT_EQ(cidFace.face->num_glyphs, maxCid + 1) << name;
    // FreeType's two readers scale glyphs of a font DICT with its own FontMatrix differently
    // (the fixtures' font DICT 1 has one); the others are compared.
    for (const auto &[cid, gid] : glyphOfCid)
      if (!font->getPrivateDict(fdOfGlyph[gid]).hasFontMatrix) {
        EXPECT_EQ(glyphShape(cidFace.face, FT_UInt(cid)), glyphShape(original.face, FT_UInt(cid)))
            << name << " CID " << cid;
      }

    size_t data = cid0.find(" StartData\n");
    ASSERT_NE(data, std::string::npos) << name;
    // The byte count stands between "(Hex) " and " StartData", so the search runs backwards from
    // the latter.
    int total = std::stoi(cid0.substr(cid0.rfind("(Hex) ", data) + 6));
    std::string bytes;
    // The data starts 11 characters on, after " StartData" and its newline. Adjacent hex digits
    // are taken in pairs and line breaks passed over; the closing > is no digit and adds nothing.
    for (size_t i = data + 11; i + 1 < cid0.size(); ++i)
      if (std::isxdigit(uint8_t(cid0[i])) && std::isxdigit(uint8_t(cid0[i + 1]))) {
        bytes.push_back(char(std::stoi(cid0.substr(i, 2), nullptr, 16)));
        ++i;
      }
    ASSERT_EQ(int(bytes.size()), total) << name;
    EXPECT_EQ(cid0.back(), '\n');
    EXPECT_NE(cid0.find(">\n", cid0.size() - 3), std::string::npos);
    int cidCount = maxCid + 1;
    int gdBytes = std::stoi(cid0.substr(cid0.find("/GDBytes ") + 9));
    // The data begins with one record per CID: a font DICT byte, then a big-endian offset of
    // gdBytes bytes. With gdBytes 2, the record of CID 3 starts at byte 9 and its offset at byte
    // 10.
    auto offsetAt = [&](int cid) {
      size_t rec = size_t(cid) * (gdBytes + 1) + 1;
      int64_t v = 0;
      for (int k = 0; k < gdBytes; ++k)
        v = v << 8 | uint8_t(bytes[rec + k]);
      return v;
    };
    // One extra record follows the last CID. Its offset marks the end of the last charstring, and
    // so must equal the size of the data.
    EXPECT_EQ(offsetAt(cidCount), total);
    for (int cid = 0; cid < cidCount; ++cid) {
      int64_t from = offsetAt(cid), to = offsetAt(cid + 1);
      ASSERT_LE(from, to) << name << " CID " << cid;
      // A CID without a glyph is marked by an empty interval: its offset equals the next one.
      if (!glyphOfCid.count(cid)) {
        EXPECT_EQ(from, to) << name << " CID " << cid;
        continue;
      }
      EXPECT_EQ(uint8_t(bytes[size_t(cid) * (gdBytes + 1)]), fdOfGlyph[glyphOfCid[cid]]);
      // The charstrings are still encrypted within the hex data. Once decrypted, each must start
      // with the side bearing 0 that the converter writes before hsbw, and must contain an
      // endchar.
      std::string plain = decryptCharstring(bytes.substr(size_t(from), size_t(to - from)));
      EXPECT_EQ(type1Text(plain).compare(0, 2, "0 "), 0) << name << " CID " << cid;
      EXPECT_NE(type1Text(plain).find("endchar"), std::string::npos) << name << " CID " << cid;
    }
  }
}
#endif

} // namespace
