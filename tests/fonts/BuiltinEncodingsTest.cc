// The generated encoding tables against the lists they were made from, slot by slot, and the
// slots that fonts and the settings store rely on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fonts/BuiltinEncodings.h"

namespace {

// Compares compiled-in tables of 256 glyph names with the tab-separated lists in the source tree,
// then pins a few slots by hand. One array of table, list file and expected name count drives the
// full comparison and the final check on code 0x20. Tables mark an unused code with a null
// pointer, which is turned into text before comparing, so both sides are plain strings.
struct Encoding {
  const char *file;
  const char *const *table;
  int names;
};

const Encoding encodings[] = {
    {"standard.tsv", standardEncodingTable, 149},
    {"expert.tsv", expertEncodingTable, 165},
    {"symbol.tsv", symbolEncodingTable, 188},
    {"zapfDingbats.tsv", zapfDingbatsEncodingTable, 188},
    {"winAnsi.tsv", winAnsiEncodingTable, 224},
    {"macRoman.tsv", macRomanEncodingTable, 223},
    {"macExpert.tsv", macExpertEncodingTable, 165},
};

// Building a std::string from a null pointer is undefined, so the null test has to come first.
std::string slot(const char *const *table, int code) {
  return table[code] ? table[code] : "(empty)";
}

TEST(BuiltinEncodings, EverySlotMatchesItsList) {
  for (const Encoding &enc : encodings) {
    SCOPED_TRACE(enc.file);
    std::string expected[256];
    for (std::string &name : expected)
      name = "(empty)";
    std::ifstream in(std::string(HARVEL_SOURCE_DIR) + "/data/encodings/" + enc.file);
    std::string line;
    // Drops the header row. A list that cannot be opened fails here too, and the assertion then
    // ends the whole test, later encodings included.
    ASSERT_TRUE(std::getline(in, line));
    int rows = 0;
    while (std::getline(in, line)) {
      size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      int code = std::stoi(line.substr(0, tab));
      // Must stay ahead of the store below, which would otherwise write outside the 256 strings.
      ASSERT_TRUE(code >= 0 && code < 256) << line;
      expected[code] = line.substr(tab + 1);
      ++rows;
    }
    // A code listed twice overwrites its first name but still adds a row, so the row count would
    // exceed the names counted in the table below.
    EXPECT_EQ(rows, enc.names);
    int names = 0;
    for (int code = 0; code < 256; ++code) {
      EXPECT_EQ(slot(enc.table, code), expected[code]) << "code " << code;
      names += enc.table[code] != nullptr;
    }
    EXPECT_EQ(names, enc.names);
    // With codes below 32 empty, 224 names means winAnsi fills 32 to 255 completely; macRoman's
    // 223 leaves one gap, at 0x7F.
    for (int code = 0; code < 32; ++code)
      EXPECT_EQ(enc.table[code], nullptr) << "code " << code;
  }
}

TEST(BuiltinEncodings, SlotsFontsRelyOn) {
  struct Case {
    const char *const *table;
    int code;
    const char *name; // nullptr: empty
  } cases[] = {
      {macRomanEncodingTable, 0xCA, "space"},     {macRomanEncodingTable, 0xDB, "currency"},
      {macRomanEncodingTable, 0xAD, "notequal"},  {macRomanEncodingTable, 0xF0, "apple"},
      {macRomanEncodingTable, 0xD7, "lozenge"},   {macRomanEncodingTable, 0x7F, nullptr},
      {winAnsiEncodingTable, 0xA0, "space"},      {winAnsiEncodingTable, 0xAD, "hyphen"},
      {winAnsiEncodingTable, 0x80, "Euro"},       {winAnsiEncodingTable, 0x7F, "bullet"},
      {winAnsiEncodingTable, 0x9D, "bullet"},     {symbolEncodingTable, 0xA0, nullptr},
      {zapfDingbatsEncodingTable, 0x80, nullptr}, {zapfDingbatsEncodingTable, 0x8D, nullptr},
      {zapfDingbatsEncodingTable, 0xA1, "a101"},  {expertEncodingTable, 175, "Macronsmall"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(slot(c.table, c.code), c.name ? c.name : "(empty)") << "code " << c.code;
  for (const Encoding &enc : encodings)
    EXPECT_EQ(slot(enc.table, 0x20), "space") << enc.file;
}

} // namespace
