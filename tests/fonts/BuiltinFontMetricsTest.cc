// The standard font records and their width tables.
#include "fonts/BuiltinFontMetrics.h"
#include "fonts/BuiltinEncodings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the global array of built-in font records, the width list in each record and the lookup
// object behind its metrics pointer. The metrics exist only between an init and its matching free,
// so the fixture brackets its tests with that pair. One test walks the array by index, another
// reaches records by name through a linear scan that gives null for an unknown name. The last test
// stays off the fixture because it needs to start with no init outstanding.
const BuiltinFontInfo *findFont(const std::string &name) {
  for (const BuiltinFontInfo &info : builtinFontInfos)
    if (name == info.name)
      return &info;
  return nullptr;
}

// Builds the tables for one test and frees them after.
class BuiltinFontMetricsTest : public ::testing::Test {
protected:
  void SetUp() override { initBuiltinFontMetrics(); }
  // Balances SetUp. An init left open here would keep the tables alive and break the null checks
  // of the nesting test when both run in one process.
  void TearDown() override { freeBuiltinFontMetrics(); }
};

// Records are matched by position, so these rows must stay in the order of builtinFontInfos.
TEST_F(BuiltinFontMetricsTest, RecordsOfTheFourteenFonts) {
  struct Record {
    const char *name;
    // Compared by address: a record has to point at this very table, not at one with equal
    // contents.
    const char *const *encoding;
    int ascent, descent, bbox[4], entries;
  } records[] = {
      {"Courier", standardEncodingTable, 629, -157, {-23, -250, 715, 805}, 315},
      {"Courier-Bold", standardEncodingTable, 629, -157, {-113, -250, 749, 801}, 315},
      {"Courier-BoldOblique", standardEncodingTable, 629, -157, {-57, -250, 869, 801}, 315},
      {"Courier-Oblique", standardEncodingTable, 629, -157, {-27, -250, 849, 805}, 315},
      {"Helvetica", standardEncodingTable, 718, -207, {-166, -225, 1000, 931}, 315},
      {"Helvetica-Bold", standardEncodingTable, 718, -207, {-170, -228, 1003, 962}, 316},
      {"Helvetica-BoldOblique", standardEncodingTable, 718, -207, {-174, -228, 1114, 962}, 315},
      {"Helvetica-Oblique", standardEncodingTable, 718, -207, {-170, -225, 1116, 931}, 315},
      {"Symbol", symbolEncodingTable, 1010, -293, {-180, -293, 1090, 1010}, 190},
      {"Times-Bold", standardEncodingTable, 683, -217, {-168, -218, 1000, 935}, 315},
      {"Times-BoldItalic", standardEncodingTable, 683, -217, {-200, -218, 996, 921}, 315},
      {"Times-Italic", standardEncodingTable, 683, -217, {-169, -217, 1010, 883}, 315},
      {"Times-Roman", standardEncodingTable, 683, -217, {-168, -218, 1000, 898}, 315},
      {"ZapfDingbats", zapfDingbatsEncodingTable, 820, -143, {-1, -143, 981, 820}, 202},
  };
  // Has to be fatal, because the loop indexes records by builtinFontCount and a larger count would
  // read past its end.
  ASSERT_EQ(builtinFontCount, 14);
  for (int i = 0; i < builtinFontCount; ++i) {
    const BuiltinFontInfo &info = builtinFontInfos[i];
    const Record &r = records[i];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(info.name, r.name);
    EXPECT_EQ(info.defaultEncoding, r.encoding);
    EXPECT_EQ(info.ascent, r.ascent);
    EXPECT_EQ(info.descent, r.descent);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(info.bbox[k], r.bbox[k]);
    // Widths are keyed by glyph name, not by code, so a list can be longer than its encoding: 315
    // entries for Times-Roman against 149 names in the standard table.
    EXPECT_EQ(info.widthCount, r.entries);
    ASSERT_NE(info.metrics, nullptr);
    // Every entry of the list is found again through the hash.
    for (int k = 0; k < info.widthCount; ++k) {
      // Starts afresh for each entry so that a failed lookup cannot pass with the previous glyph's
      // width. A name listed twice with different widths would fail as well, since one lookup
      // cannot return both.
      uint16_t width = 0;
      EXPECT_TRUE(info.metrics->lookupWidth(info.widths[k].name, &width)) << info.widths[k].name;
      EXPECT_EQ(width, info.widths[k].width) << info.widths[k].name;
    }
  }
}

TEST_F(BuiltinFontMetricsTest, WidthsOfEachFont) {
  struct Case {
    const char *font, *glyph;
    int width; // -1: the font has no such glyph
  } cases[] = {
      {"Courier", "a", 600},
      {"Courier-Bold", "Ntilde", 600},
      {"Courier-BoldOblique", "rcaron", 600},
      {"Courier-Oblique", "onesuperior", 600},
      {"Helvetica", "A", 667},
      {"Helvetica", "a", 556},
      {"Helvetica", "comma", 278},
      {"Helvetica", "space", 278},
      {"Helvetica", "dbldaggerumlaut", -1},
      {"Helvetica-Bold", "dbldaggerumlaut", 556},
      {"Helvetica-Bold", "A", 722},
      {"Helvetica-BoldOblique", "m", 889},
      {"Helvetica-Oblique", "W", 944},
      {"Symbol", "space", 250},
      {"Symbol", "alpha", 631},
      {"Symbol", "Alpha", 722},
      {"Symbol", "a", -1},
      {"Times-Bold", "A", 722},
      {"Times-BoldItalic", "a", 500},
      {"Times-Italic", "kcommaaccent", 444},
      {"Times-Roman", "A", 722},
      {"Times-Roman", "a", 444},
      {"Times-Roman", "comma", 250},
      {"Times-Roman", "space", 250},
      {"Times-Roman", "alpha", -1},
      {"Times-Roman", "", -1},
      {"ZapfDingbats", "space", 278},
      {"ZapfDingbats", "a1", 974},
      {"ZapfDingbats", "a191", 918},
      {"ZapfDingbats", "A", -1},
  };
  for (const Case &c : cases) {
    const BuiltinFontInfo *info = findFont(c.font);
    ASSERT_NE(info, nullptr) << c.font;
    // A marker no case expects as a width. On a miss lookupWidth must return false and leave the
    // output alone, so "alpha" in Times-Roman ends with 12345 still here.
    uint16_t width = 12345;
    bool found = info->metrics->lookupWidth(c.glyph, &width);
    EXPECT_EQ(found, c.width >= 0) << c.font << " " << c.glyph;
    EXPECT_EQ(width, c.width >= 0 ? c.width : 12345) << c.font << " " << c.glyph;
  }
  // The empty name is valid input: it hashes to 0, and the case above shows that looking it up is
  // an ordinary miss.
  EXPECT_EQ(findFont("Times-Roman")->metrics->hashName(""), 0);
}

// Inits and frees behave as a count: two inits, then a first free that leaves the tables in place
// and a second that clears the pointers. The unchanged address after the second init shows that it
// does not rebuild what is already there.
TEST(BuiltinFontMetrics, NestedInitsKeepTheTablesUntilTheLastFree) {
  initBuiltinFontMetrics();
  BuiltinFontMetrics *first = builtinFontInfos[0].metrics;
  initBuiltinFontMetrics();
  EXPECT_EQ(builtinFontInfos[0].metrics, first);
  freeBuiltinFontMetrics();
  EXPECT_EQ(builtinFontInfos[0].metrics, first);
  freeBuiltinFontMetrics();
  EXPECT_EQ(builtinFontInfos[0].metrics, nullptr);
  freeBuiltinFontMetrics(); // an unmatched free does nothing
  EXPECT_EQ(builtinFontInfos[0].metrics, nullptr);
}

} // namespace
