// The glyph-name map, the built-in glyph table and the resident encoder tables.
#include "fonts/GlyphNameMap.h"
#include "fonts/GlyphUnicodeTable.h"
#include "fonts/ResidentEncoders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// An add that finds the count at half the slots first takes the map from 31 to 2 * 31 + 1 = 63
// slots. Since hash() depends on the slot count, growth has to place each pair anew, so the names
// are read back afterwards.
TEST(GlyphNameMap, GrowsAtHalfLoadAndReplacesValues) {
  GlyphNameMap map;
  EXPECT_EQ(map.slotCount(), 31);
  for (int i = 0; i < 14; ++i)
    map.add(("g" + std::to_string(i)).c_str(), i + 100);
  // A replacement still counts toward growth: after 15 adds (15 >= 31 / 2) the next one grows
  // the map first.
  map.add("g0", 7);
  EXPECT_EQ(map.slotCount(), 31);
  // Only 14 different names are stored here, yet the count stands at 15, so this add grows the map
  // before it replaces the value.
  map.add("g0", 7);
  EXPECT_EQ(map.slotCount(), 63);
  EXPECT_EQ(map.lookup("g0"), 7);
  for (int i = 1; i < 14; ++i)
    EXPECT_EQ(map.lookup(("g" + std::to_string(i)).c_str()), i + 100);
  // A missing name gives 0, so a caller can't tell it from a name stored with the value 0.
  EXPECT_EQ(map.lookup("g14"), 0);
  EXPECT_EQ(map.lookup(""), 0);
  EXPECT_EQ(map.hash(""), 0);
  // The result is already reduced to the present slot count: 65 % 63 = 2.
  EXPECT_EQ(map.hash("A"), 65 % 63);
}

TEST(GlyphNameMap, HoldsTheWholeBuiltinTable) {
  GlyphNameMap map;
  for (int i = 0; builtinGlyphUnicodeTable[i].name; ++i)
    map.add(builtinGlyphUnicodeTable[i].name, int(builtinGlyphUnicodeTable[i].unicode));
  // 1081 adds: 31 -> 63 -> ... -> 2047, and at the 1024th add 4095.
  EXPECT_EQ(map.slotCount(), 4095);
  // The value 0 stands for a name the table lacks: the left bracket is there as "bracketleft" but
  // not as "[".
  struct Row {
    const char *name;
    int value;
  } rows[] = {
      // Rows with two published values, and the sans/serif forms read as the plain symbols.
      {"Delta", 0x2206},
      {"Omega", 0x2126},
      {"mu", 0x00B5},
      {"fraction", 0x2044},
      {"hyphen", 0x002D},
      {"macron", 0x00AF},
      {"periodcentered", 0x00B7},
      {"space", 0x0020},
      {"Scedilla", 0x015E},
      {"scedilla", 0x015F},
      {"Tcommaaccent", 0x0162},
      {"tcommaaccent", 0x0163},
      {"copyrightsans", 0x00A9},
      {"copyrightserif", 0x00A9},
      {"registersans", 0x00AE},
      {"registerserif", 0x00AE},
      {"trademarksans", 0x2122},
      {"trademarkserif", 0x2122},
      // A few of each group.
      {"A", 0x0041},
      {"AEsmall", 0xF7E6},
      {"Euro", 0x20AC},
      {"afii10017", 0x0410},
      {"afii61352", 0x2116},
      {"arrowvertex", 0xF8E6},
      {"commaaccent", 0xF6C3},
      {"dotlessj", 0xF6BE},
      {"ffi", 0xFB03},
      {"nbspace", 0x00A0},
      {"zerooldstyle", 0xF730},
      {"$", 0x24},
      {"!", 0x21},
      {"~", 0x7E},
      {"\\", 0x5C},
      {"bracketleft", 0x5B},
      {"[", 0},
      {"notaglyph", 0},
  };
  for (const Row &row : rows)
    EXPECT_EQ(map.lookup(row.name), row.value) << row.name;
}

TEST(GlyphUnicodeTable, CountsOfTheTableAndItsGroups) {
  std::set<std::string> names;
  std::set<uint32_t> values;
  int oneChar = 0, afii = 0, small = 0, oldstyle = 0, superior = 0, inferior = 0;
  // The size test has to come first: the sizes are unsigned, so for "A" and "small" the start 1 -
  // 5 would wrap to a huge position and compare() would throw.
  auto endsWith = [](const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  int i = 0;
  for (; builtinGlyphUnicodeTable[i].name; ++i) {
    std::string name = builtinGlyphUnicodeTable[i].name;
    // A strict byte order also rules out a name that stands twice, and it puts capitals before
    // small letters. The first row has no row before it to compare with.
    if (i > 0) {
      EXPECT_LT(std::string(builtinGlyphUnicodeTable[i - 1].name), name);
    }
    names.insert(name);
    values.insert(builtinGlyphUnicodeTable[i].unicode);
    if (name.size() == 1) {
      ++oneChar;
      // The cast through unsigned char keeps a byte above 0x7F from turning into a huge value
      // where char is signed.
      EXPECT_EQ(builtinGlyphUnicodeTable[i].unicode, uint32_t((unsigned char)name[0]));
    }
    afii += name.rfind("afii", 0) == 0;
    small += endsWith(name, "small");
    oldstyle += endsWith(name, "oldstyle");
    superior += endsWith(name, "superior");
    inferior += endsWith(name, "inferior");
  }
  EXPECT_EQ(builtinGlyphUnicodeTable[i].unicode, 0u);
  // Two names of the full list are not known from public sources; they share values the
  // table already has, so the distinct values are complete.
  EXPECT_EQ(i, builtinGlyphUnicodeCount);
  EXPECT_EQ(i, 1081);
  EXPECT_EQ(names.size(), 1081u);
  EXPECT_EQ(values.size(), 1034u);
  EXPECT_EQ(oneChar, 93);
  EXPECT_EQ(names.count("["), 0u);
  EXPECT_EQ(afii, 245);
  EXPECT_EQ(small, 79);
  EXPECT_EQ(oldstyle, 12);
  EXPECT_EQ(superior, 29);
  EXPECT_EQ(inferior, 17);
}

TEST(ResidentEncoders, RangeTablesAreSortedAndDisjoint) {
  struct Table {
    const char *name;
    const EncoderRange *ranges;
    int count;
  } tables[] = {{"Latin1", latin1EncoderRanges, latin1EncoderRangeCount},
                {"ASCII7", ascii7EncoderRanges, ascii7EncoderRangeCount},
                {"Symbol", symbolEncoderRanges, symbolEncoderRangeCount},
                {"ZapfDingbats", zapfDingbatsEncoderRanges, zapfDingbatsEncoderRangeCount}};
  EXPECT_EQ(latin1EncoderRangeCount, 58);
  EXPECT_EQ(ascii7EncoderRangeCount, 129);
  EXPECT_EQ(symbolEncoderRangeCount, 121);
  EXPECT_EQ(zapfDingbatsEncoderRangeCount, 30);
  for (const Table &t : tables) {
    for (int i = 0; i < t.count; ++i) {
      const EncoderRange &r = t.ranges[i];
      EXPECT_LE(r.first, r.last) << t.name << " row " << i;
      EXPECT_TRUE(r.nBytes >= 1 && r.nBytes <= 3) << t.name << " row " << i;
      // Codes run in step with the values of a range, so the one for r.last is the largest, and it
      // must fit in nBytes bytes: with one byte it has to stay below 256. The sum is taken in 64
      // bits so that it can't wrap and pass by mistake.
      EXPECT_LT(uint64_t(r.code) + (r.last - r.first), uint64_t(1) << (8 * r.nBytes))
          << t.name << " row " << i;
      if (i > 0) {
        EXPECT_LT(t.ranges[i - 1].last, r.first) << t.name << " row " << i;
      }
    }
  }
}

TEST(ResidentEncoders, Utf8AndUcs2Forms) {
  // A character is written whole or not at all: 0x20AC needs three UTF-8 bytes and gives nothing
  // for a size of 2. Surrogates such as 0xD800 are still encoded as three bytes, while UCS-2 has
  // no form for values above 0xFFFF, however much room there is.
  struct Case {
    EncoderOutputFn fn;
    uint32_t u;
    int size;
    std::string bytes; // empty: nothing written, result 0
  } cases[] = {
      {encodeUtf8, 0x41, 1, "A"},
      {encodeUtf8, 0x41, 0, ""},
      {encodeUtf8, 0xE9, 2, "\xC3\xA9"},
      {encodeUtf8, 0xE9, 1, ""},
      {encodeUtf8, 0x20AC, 3, "\xE2\x82\xAC"},
      {encodeUtf8, 0x20AC, 2, ""},
      {encodeUtf8, 0xD800, 3, "\xED\xA0\x80"},
      {encodeUtf8, 0x1F600, 4, "\xF0\x9F\x98\x80"},
      {encodeUtf8, 0x1F600, 3, ""},
      {encodeUtf8, 0x10FFFF, 8, "\xF4\x8F\xBF\xBF"},
      {encodeUtf8, 0x110000, 8, ""},
      {encodeUcs2, 0x20AC, 2, "\x20\xAC"},
      {encodeUcs2, 0x41, 2, std::string("\0A", 2)},
      {encodeUcs2, 0x20AC, 1, ""},
      {encodeUcs2, 0x10000, 4, ""},
  };
  for (const Case &c : cases) {
    // The filler makes stray writes visible, and 8 is the largest size a case passes.
    char out[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    int n = c.fn(c.u, out, c.size);
    EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << c.u << " size " << c.size;
    // When the result is 0 this covers the whole buffer, so a form that doesn't fit must not leave
    // its first bytes behind.
    for (int i = n; i < 8; ++i)
      EXPECT_EQ(out[i], '#') << std::hex << c.u << ": wrote beyond its result";
  }
}

} // namespace
