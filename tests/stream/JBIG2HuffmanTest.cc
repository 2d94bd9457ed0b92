// The JBIG2 Huffman and MMR readers: the generated standard tables against the table data,
// plain bit fields, code table segments (used by a text region, and damaged), and the MMR codes.
#include <gtest/gtest.h>

#include <climits>

#include "stream/JBIG2Huffman.h"
#include "stream/JBIG2MmrReader.h"
#include "support/JBIG2TestSupport.h"

using namespace jbig2test;

namespace {

struct BitSource {
  explicit BitSource(const std::vector<uint8_t> &data)
      : bytes(data.begin(), data.end()),
        stream(new MemStream(bytes.data(), 0, unsigned(bytes.size()), nullptr)) {
    stream->reset();
    reader.setStream(stream);
  }
  ~BitSource() { delete stream; }
  std::string bytes;
  Stream *stream;
  JBIG2HuffmanReader reader;
};

TEST(JBIG2Huffman, StandardTablesDecodeWhatTheTableDataEncodes) {
  // For every row of every table: its lowest and highest value (and out of band) written from
  // the data files decode through the generated tables to themselves.
  for (int n = 1; n <= 15; ++n) {
    HuffTable table = standardTable(n);
    ASSERT_FALSE(table.empty()) << "B." << n;
    BitWriter w;
    std::vector<std::pair<bool, int64_t>> written;
    for (const HuffRow &row : table) {
      std::vector<int64_t> values;
      if (row.kind == "oob") {
        huffPut(w, table, 0, true);
        written.push_back({true, 0});
        continue;
      }
      if (row.kind == "lower")
        values = {row.low, row.low - 1000, int64_t(INT32_MIN)};
      else if (row.kind == "upper")
        values = {row.low, row.low + 12345, int64_t(INT32_MAX)};
      else
        values = {row.low, row.low + (int64_t(1) << row.rangeLen) - 1};
      for (int64_t v : values) {
        huffPut(w, table, v);
        written.push_back({false, v});
      }
    }
    BitSource source(w.bytes());
    for (const auto &[oob, v] : written) {
      int got = 7777;
      bool inBand = source.reader.decodeInt(&got, jbig2StandardTables[n]);
      ASSERT_EQ(inBand, !oob) << "B." << n << " value " << v;
      ASSERT_EQ(got, oob ? 7777 : int(v)) << "B." << n;
    }
  }
  // The named cases: B.1 0 0101 is 5, 10 00000000 is 16; B.3 11111111 and 32 zeros is -257.
  BitSource b1({0x2a, 0x00}); // 0 0101 | 10 0 ...
  int v = 0;
  EXPECT_TRUE(b1.reader.decodeInt(&v, jbig2StandardTables[1]));
  EXPECT_EQ(v, 5);
  BitSource b1b({0x80, 0x00});
  EXPECT_TRUE(b1b.reader.decodeInt(&v, jbig2StandardTables[1]));
  EXPECT_EQ(v, 16);
  BitSource b3({0xff, 0, 0, 0, 0});
  EXPECT_TRUE(b3.reader.decodeInt(&v, jbig2StandardTables[3]));
  EXPECT_EQ(v, -257);
}

TEST(JBIG2Huffman, BitFieldsAndTheEndOfTheData) {
  BitSource s({0xde, 0xad, 0xbe, 0xef, 0x5a});
  EXPECT_EQ(s.reader.readBits(0), 0u); // reads nothing
  EXPECT_EQ(s.reader.readBits(3), 6u);
  s.reader.reset(); // the next field starts at the next byte
  EXPECT_EQ(s.reader.readBits(32), 0xadbeef5au);
  EXPECT_FALSE(s.reader.atEnd());
  // Past the end the bits are 1s, and the reader says so.
  EXPECT_EQ(s.reader.readBits(5), 31u);
  EXPECT_TRUE(s.reader.atEnd());
}

// A code table segment's data: flags, lowest and highest value, then the rows' fields.
std::string codeTable(bool oob, int prefixBits, int rangeBits, int32_t low, int32_t high,
                      const std::vector<std::pair<int, int>> &rows, int lowerPrefix,
                      int upperPrefix, int oobPrefix = 0) {
  BitWriter w;
  for (auto [prefix, range] : rows) {
    w.put(uint64_t(prefix), prefixBits);
    w.put(uint64_t(range), rangeBits);
  }
  w.put(uint64_t(lowerPrefix), prefixBits);
  w.put(uint64_t(upperPrefix), prefixBits);
  if (oob)
    w.put(uint64_t(oobPrefix), prefixBits);
  std::vector<uint8_t> bits = w.bytes();
  return codeTableHeader(oob, prefixBits, rangeBits, low, high) +
         std::string(bits.begin(), bits.end());
}

TEST(JBIG2Huffman, CodeTableSegmentsServeTextRegions) {
  // Lowest 0, highest 4, range lengths 1: rows 0-1 and 2-3, then the lower, upper and end rows;
  // a row whose prefix length is 0 drops out.
  std::string data = codeTable(true, 3, 2, 0, 4, {{1, 1}, {2, 1}}, 0, 3, 3);
  BitSource s(std::vector<uint8_t>(data.begin() + 9, data.end()));
  JBIG2HuffmanEntry *table = readCodeTableRows(s.reader, uint8_t(data[0]), 0, 4, 0);
  ASSERT_NE(table, nullptr);
  // Codes: 0 (1 bit, values 0-1), 10 (2 bits, 2-3), 110 (upper, 32 bits), 111 (out of band).
  EXPECT_EQ(table[0].val, 0);
  EXPECT_EQ(table[1].val, 2);
  EXPECT_EQ(table[2].rangeLen, 32);
  EXPECT_EQ(table[3].rangeLen, jbig2HuffOob);
  EXPECT_EQ(table[4].rangeLen, jbig2HuffEnd);
  EXPECT_EQ(table[2].code, 6u);
  memFree(table);

  // A text region whose delta S comes from a code table segment referred to with the
  // dictionary: rows 0-1, 2-3 (2-bit prefixes), 4-5, 6-7 (3 bits), lower and upper (4 bits),
  // out of band (3 bits).
  HuffTable user = userTable(0, {{2, 1}, {2, 1}, {3, 1}, {3, 1}}, 4, 4, 3);
  std::vector<Bitmap> symbols;
  for (int w : {3, 4, 6}) {
    Bitmap b = blank(w, 5);
    for (int y = 0; y < 5; ++y)
      setPx(b, y % w, y, true);
    symbols.push_back(b);
  }
  SymbolDict dict;
  dict.huff = true;
  dict.symbols = symbols;
  dict.exported = {true, true, true};
  TextRegion r;
  r.huff = true;
  r.symbols = symbols;
  r.idLengths = {1, 2, 2};
  r.userDeltaS = &user;
  std::vector<Instance> instances;
  int64_t at = 1;
  for (uint32_t k = 0; k < 9; ++k) {
    // Gaps of -3 .. 9 pixels: every row of the user table, the lower and the upper one.
    Instance in;
    in.id = k % 3;
    in.s = at;
    in.t = 8;
    instances.push_back(in);
    at += symbols[in.id].width - 1 + int64_t(k * 5 % 13) - 3;
  }
  std::string page = segment(0, 48, pageInfo(90, 12)) + segment(1, 0, symbolDictData(dict)) +
                     segment(2, 53, codeTableData(user, 3, 2)) +
                     segment(3, 6, textRegionData(r, 90, 12, 0, 0, 0, instances), {1, 2});
  Decoded d = decode(page);
  EXPECT_EQ(compare(d.bytes, drawInstances(r, 90, 12, instances)), "");
  EXPECT_EQ(d.errors, "");
  if (haveJbig2dec()) {
    EXPECT_EQ(compare(d.bytes, jbig2dec(page)), "") << "jbig2dec differs";
  }
  // Without the code table, the user choice has no table: the region is dropped.
  page = segment(0, 48, pageInfo(90, 12)) + segment(1, 0, symbolDictData(dict)) +
         segment(3, 6, textRegionData(r, 90, 12, 0, 0, 0, instances), {1});
  d = decode(page);
  EXPECT_EQ(compare(d.bytes, blank(90, 12)), "");
  EXPECT_NE(d.errors.find("Missing code table in JBIG2 text region"), std::string::npos);
}

TEST(JBIG2Huffman, DamagedCodeTablesAreRefused) {
  struct Case {
    const char *name;
    std::string data;
    const char *message;
  };
  const Case cases[] = {
      // A range length above 32 bits (8-bit range fields allow 255).
      {"range of 40 bits", codeTable(false, 3, 8, 0, 10, {{2, 40}}, 3, 3),
       "Bad code table in JBIG2 stream"},
      // A prefix length above 32.
      {"prefix of 40 bits", codeTable(false, 8, 2, 0, 2, {{40, 1}}, 3, 3),
       "Bad code table in JBIG2 stream"},
      // The whole 32-bit range in rows of one value each: bounded, not billions of rows.
      {"too many rows", codeTable(false, 1, 1, INT_MIN, INT_MAX, {}, 1, 1),
       "Unexpected EOF in JBIG2 stream"},
      // More rows than any table has (5000 rows of one value each).
      {"5000 rows",
       codeTable(false, 1, 1, 0, 5000, std::vector<std::pair<int, int>>(5000, {1, 0}), 1, 1),
       "Bad code table in JBIG2 stream"},
      // Cut short in the rows.
      {"cut short", codeTable(false, 4, 4, 0, 100, {{2, 2}}, 3, 3),
       "Unexpected EOF in JBIG2 stream"},
  };
  for (const Case &c : cases) {
    Decoded d = decode(segment(0, 48, pageInfo(8, 8)) + segment(1, 53, c.data));
    EXPECT_NE(d.errors.find(c.message), std::string::npos) << c.name << ": " << d.errors;
    EXPECT_EQ(d.bytes.size(), 8u) << c.name;
  }
}

TEST(JBIG2Mmr, RunCodesAndDamagedCodes) {
  auto reader = [](const std::vector<uint8_t> &bits, std::string *keep, Stream **stream) {
    keep->assign(bits.begin(), bits.end());
    *stream = new MemStream(keep->data(), 0, unsigned(keep->size()), nullptr);
    (*stream)->reset();
    JBIG2MmrReader mmr;
    mmr.setStream(*stream);
    return mmr;
  };
  std::string keep;
  Stream *stream;
  // The end-of-line code reads as -2 and takes 12 bits; then white 2 (0111).
  JBIG2MmrReader mmr = reader(faxtest::bitsToBytes("000000000001 0111"), &keep, &stream);
  EXPECT_EQ(mmr.getWhiteCode(), -2);
  EXPECT_EQ(mmr.getWhiteCode(), 2);
  delete stream;
  // Twelve bits that are no white code: reported, one bit dropped, run 1.
  mmr = reader(faxtest::bitsToBytes("000000000000 0000"), &keep, &stream);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mmr.getWhiteCode(), 1);
  EXPECT_EQ(mmr.get2DCode(), -1); // seven 0 bits are no mode code either
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Bad white code in JBIG2 MMR stream"), std::string::npos);
  EXPECT_NE(errors.find("Bad two dim code in JBIG2 MMR stream"), std::string::npos);
  delete stream;
  // skipTo with a length already reached reads nothing.
  mmr = reader({0x12, 0x34, 0x56}, &keep, &stream);
  EXPECT_EQ(mmr.get24Bits(), 0x123456u);
  mmr.skipTo(2);
  EXPECT_EQ(stream->getPos(), 3);
  delete stream;
}

} // namespace
