// The generated fax code tables against the code lists they were made from: every code, looked
// up as the decoders look codes up, gives its own length and value, and nothing else matches.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stream/FaxCodeTables.h"

namespace {

struct CodeRow {
  std::string bits;
  int value;
};

std::vector<CodeRow> readCodes(const std::string &name, const std::string &column) {
  std::ifstream in(std::string(HARVEL_SOURCE_DIR) + "/data/ccitt/" + name);
  std::vector<CodeRow> rows;
  std::string line;
  if (!std::getline(in, line))
    return rows;
  std::vector<std::string> header;
  std::istringstream names(line);
  for (std::string field; std::getline(names, field, '\t');)
    header.push_back(field);
  size_t col = 0;
  while (col < header.size() && header[col] != column)
    ++col;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, '\t');)
      fields.push_back(field);
    if (fields.size() > col)
      rows.push_back({fields[0], std::stoi(fields[col])});
  }
  return rows;
}

// The decoders' lookups: a window of the next 7 (mode), 12 (white) or 13 (black) bits.
FaxCode lookup(int width, uint32_t window) {
  if (width == 7)
    return faxModeCodes[window];
  if (width == 12)
    return (window >> 5) == 0 ? faxWhiteCodesLong[window & 31] : faxWhiteCodesShort[window >> 3];
  if ((window >> 7) == 0)
    return faxBlackCodesLong[window & 127];
  if ((window >> 9) == 0)
    return faxBlackCodesMid[(window >> 1) & 255];
  return faxBlackCodesShort[window >> 7];
}

TEST(FaxCodeTables, EveryListedCodeLooksUpToItself) {
  struct Kind {
    const char *file, *column;
    int width;
    size_t count;
  };
  for (const Kind &kind : {Kind{"mode.tsv", "value", 7, 9}, Kind{"white.tsv", "run", 12, 105},
                           Kind{"black.tsv", "run", 13, 105}}) {
    SCOPED_TRACE(kind.file);
    std::vector<CodeRow> codes = readCodes(kind.file, kind.column);
    ASSERT_EQ(codes.size(), kind.count);
    // Every window whose leading bits are a code gives that code; count the windows covered.
    uint64_t covered = 0;
    for (const CodeRow &code : codes) {
      int length = int(code.bits.size());
      uint32_t prefix = std::stoul(code.bits, nullptr, 2);
      int free = kind.width - length;
      for (uint32_t tail = 0; tail < (uint32_t(1) << free); ++tail) {
        FaxCode found = lookup(kind.width, prefix << free | tail);
        ASSERT_EQ(found.bits, length) << code.bits;
        ASSERT_EQ(found.value, code.value) << code.bits;
      }
      covered += uint64_t(1) << free;
    }
    // Windows that start with no code are empty slots.
    uint64_t empty = 0;
    for (uint32_t window = 0; window < (uint32_t(1) << kind.width); ++window)
      empty += lookup(kind.width, window).bits == 0;
    EXPECT_EQ(covered + empty, uint64_t(1) << kind.width);
  }
}

TEST(FaxCodeTables, KnownCodes) {
  EXPECT_EQ(lookup(12, 0b011100000000).value, 2);  // white 2 = 0111
  EXPECT_EQ(lookup(13, 0b1000000000000).value, 3); // black 3 = 10
  EXPECT_EQ(lookup(12, 0b000000000001).value, faxEolRun);
  EXPECT_EQ(lookup(13, 0b0000000000010).value, faxEolRun);
  EXPECT_EQ(lookup(12, 0b000000011111).value, 2560);
  EXPECT_EQ(lookup(7, 0b1000000).value, faxVertical0);
  EXPECT_EQ(lookup(7, 0b0000010).value, faxVerticalL3);
  EXPECT_EQ(lookup(7, 0).bits, 0);
}

} // namespace
