// CCITTFax decoder: hand-coded bit strings for the row, block and error rules, and real encoder
// output (libtiff's tiffcp, netpbm's pbmtog3) compared bit for bit with the source images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "support/FaxTestSupport.h"
#include "support/TestFiles.h"

using faxtest::Params;

namespace {

Params params(int k, int columns) {
  Params p;
  p.k = k;
  p.columns = columns;
  return p;
}

struct BitCase {
  std::string name;
  std::string bits; // codes as 0/1 text, spaces ignored, padded with 0 bits to whole bytes
  Params params;
  std::vector<uint8_t> expected;
  std::string message; // expected among the messages; empty: no message at all
};

// Codes used below: white 1 = 000111, white 2 = 0111, white 3 = 1000, white 5 = 1100,
// white 8 = 10011, white 10 = 00111, black 3 = 10, black 6 = 0010, make-up 1792 (both
// colours) = 00000001000; modes V0 = 1.
const std::string eol = "000000000001";

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

std::vector<BitCase> bitCases() {
  std::vector<BitCase> cases;
  auto add = [&](std::string name, std::string bits, Params p, std::vector<uint8_t> expected,
                 std::string message = "") {
    cases.push_back({std::move(name), std::move(bits), p, std::move(expected), std::move(message)});
  };
  Params p;

  add("three runs", "0111 10 1000", params(0, 8), {0xC7});
  p = params(0, 8);
  p.blackIs1 = true;
  add("BlackIs1 inverts", "0111 10 1000", p, {0x38});
  add("ten columns", "0111 10 1100", params(0, 10), {0xC7, 0xC0});
  p = params(0, 10);
  p.blackIs1 = true;
  add("BlackIs1 also sets the bits past the row", "0111 10 1100", p, {0x38, 0x3F});
  add("Columns 0 is one column", "000111", params(0, 0), {0x80});
  add("negative Columns is one column", "000111", params(0, -5), {0x80});

  add("RTC ends a Group 3 block",
      eol + "0111 10 1000" + eol + "10011" + repeat(eol, 6) + "10011 10011", params(0, 8),
      {0xC7, 0xFF});
  // Each V0 row repeats the white reference row.
  add("EOFB ends a Group 4 block", "1 1" + repeat(eol, 2) + "1 1 1", params(-1, 8), {0xFF, 0xFF});
  // A 1-D row (tag 1), then a 2-D row (tag 0) of three V0 codes that repeats it.
  add("mixed 1-D and 2-D rows",
      eol + "1" + "0111 10 1000" + eol + "0" + "1 1 1" + repeat(eol + "1", 6), params(1, 8),
      {0xC7, 0xC7});
  p = params(0, 8);
  p.endOfBlock = false;
  p.rows = 2;
  add("Rows bounds a stream without EOFB", "10011 10011 10011", p, {0xFF, 0xFF});

  // A row cut off by the end of the data is dropped; the rows before it stay.
  add("data ends inside a row", "0111 10 1000 0111 10", params(0, 8), {0xC7});
  add("data ends after a make-up code", "10011 00000001000", params(0, 8), {0xFF});

  add("row longer than Columns is cut", "00111", params(0, 8), {0xFF},
      "CCITTFax row is wrong length (10)");
  // The bad code reads as one pixel after one bit is dropped; the rest of its zeros and the 1
  // then form an EOL.
  add("bad black code", "0111 0000000000000 1", params(0, 3), {0xC0},
      "Bad black code (0000) in CCITTFax stream");
  // With EndOfLine, the row after an error is skipped up to the next EOL.
  p = params(0, 3);
  p.endOfLine = true;
  add("resynchronising after a bad code",
      "0111 0000000000000 1" + std::string("1000") + eol + "1000", p, {0xC0, 0xE0},
      "Bad black code (0000) in CCITTFax stream");
  add("the same without EndOfLine", "0111 0000000000000 1" + std::string("1000") + eol + "1000",
      params(0, 3), {0xC0, 0xE0, 0xE0}, "Bad black code (0000) in CCITTFax stream");
  add("bad mode code ends the data", "1 0000000 1", params(-1, 8), {0xFF},
      "Bad two dim code (0000) in CCITTFax stream");
  // Row 1 is white 1, black 7; row 2 opens with VL3 against its change at 1, left of column 0.
  add("vertical-left before column 0 is a bad code", "001 000111 00011 0000010", params(-1, 8),
      {0x80}, "Bad two dim code");
  // Rows 00111111: the first coded horizontally (white 0, black 2) then V0, the others by
  // three V0 codes. A VL3 after the first V0 of row 2 would step back before a0 and has no
  // effect, though it points before column 0.
  add("vertical-left that cannot move has no effect",
      "001 00110101 11 1" + std::string("1 0000010 1 1") + "1 1 1" + repeat(eol, 2), params(-1, 8),
      {0x3f, 0x3f, 0x3f});
  // Runs that do not move (zero-length codes, EOLs where runs belong) fill the change list; at
  // its end the row is a wrong-length row, repaired to Columns.
  add("zero-length runs reach the change cap", repeat("00110101 0000110111", 5), params(0, 8),
      {0x00}, "CCITTFax row is wrong length (0)");
  add("horizontal EOL runs reach the change cap", repeat("001" + eol + eol, 5) + "001",
      params(-1, 8), {0x00}, "CCITTFax row is wrong length (-20)");
  add("RTC with missing EOLs", eol + "10011" + repeat(eol, 3) + "1111", params(0, 8), {0xFF},
      "Bad RTC code in CCITTFax stream");

  // Byte-aligned rows without EOLs. The second row starts with make-up 1792, which after the
  // fill bits of the first row looks like an EOL ending on a byte boundary; no EOL came before,
  // so the fill is dropped as for any byte-aligned row.
  p = params(0, 1800);
  p.encodedByteAlign = true;
  p.endOfBlock = false;
  p.rows = 2;
  std::vector<uint8_t> rows(450, 0x00);
  rows[0] = 0xC0; // 2 white, 1798 black
  std::fill(rows.begin() + 225, rows.end(), 0xFF);
  add("byte-aligned rows without EOLs", "0111 00000001000 0010 00000 00000001000 10011", p, rows);
  // Byte-aligned Group 3 with fill before each EOL so that it ends on a byte boundary; here the
  // EOL starts inside the byte in which the row ends.
  p = params(0, 8);
  p.encodedByteAlign = true;
  add("fill before EOLs that end on a byte boundary",
      "0000" + eol + "0111 10 1000" + "00" + eol + "10011" + "0000000" + eol, p, {0xC7, 0xFF});
  return cases;
}

TEST(CCITTFaxStream, HandCodedRows) {
  for (const BitCase &c : bitCases()) {
    SCOPED_TRACE(c.name);
    std::string errors;
    std::vector<uint8_t> got = faxtest::decode(faxtest::bitsToBytes(c.bits), c.params, &errors);
    EXPECT_EQ(got, c.expected);
    if (c.message.empty())
      EXPECT_EQ(errors, "");
    else
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}

TEST(CCITTFaxStream, ByteReadsAgree) {
  std::vector<uint8_t> data = faxtest::bitsToBytes("0111 10 1000 10011 0111 10 1000");
  CCITTFaxStream *fax = faxtest::makeDecoder(data, params(0, 8));
  fax->reset();
  EXPECT_EQ(fax->peekChar(), 0xC7);
  EXPECT_EQ(fax->peekChar(), 0xC7);
  EXPECT_EQ(fax->getChar(), 0xC7);
  EXPECT_EQ(fax->peekByte(), 0xFF);
  EXPECT_EQ(fax->getByte(), 0xFF);
  EXPECT_EQ(fax->getChar(), 0xC7);
  EXPECT_EQ(fax->getChar(), -1);
  EXPECT_EQ(fax->peekChar(), -1);
  EXPECT_EQ(fax->getByte(), -1);
  // A second pass starts again from the first row.
  fax->reset();
  unsigned char block[4];
  EXPECT_EQ(fax->getChars(block, 4), 3);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 3), (std::vector<uint8_t>{0xC7, 0xFF, 0xC7}));
  fax->close();
  delete fax;
}

TEST(CCITTFaxStream, PostScriptFilterText) {
  std::vector<uint8_t> data;
  Params p = params(-1, 8);
  p.endOfLine = true;
  p.rows = 5;
  p.endOfBlock = false;
  p.blackIs1 = true;
  CCITTFaxStream *fax = faxtest::makeDecoder(data, p);
  EXPECT_EQ(fax->buildPsFilterText(1, "  "), nullptr);
  DynString *text = fax->buildPsFilterText(2, "  ");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "  << /K -1 /EndOfLine true /Columns 8 /Rows 5 /EndOfBlock false "
                             "/BlackIs1 true >> /CCITTFaxDecode filter\n");
  delete text;
  delete fax;
  // The defaults write only the columns.
  fax = faxtest::makeDecoder(data, params(0, 1728));
  text = fax->buildPsFilterText(3, "");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "<< /Columns 1728 >> /CCITTFaxDecode filter\n");
  delete text;
  delete fax;
}

TEST(CCITTFaxStream, TooManyColumnsGiveAnEmptyStream) {
  std::string errors;
  Params p = params(0, limits::maxFaxColumns + 1);
  EXPECT_TRUE(faxtest::decode(faxtest::bitsToBytes("10011"), p, &errors).empty());
  EXPECT_NE(errors.find("CCITTFax stream has too many columns"), std::string::npos) << errors;
}

// Decodes `coded` with EndOfBlock (the encoders end their data with RTC or EOFB) and again
// bounded by Rows alone, and compares both with the image.
void expectDecodesTo(const faxtest::Coded &coded, const faxtest::Bitmap &image) {
  ASSERT_TRUE(coded.ok);
  for (bool endOfBlock : {true, false}) {
    SCOPED_TRACE(endOfBlock ? "EndOfBlock" : "Rows");
    Params p = coded.params;
    p.endOfBlock = endOfBlock;
    p.rows = image.height;
    std::string errors;
    std::vector<uint8_t> rows = faxtest::decode(coded.data, p, &errors);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(faxtest::compareRows(rows, image), "");
  }
}

// Committed fixtures: two images and what tiffcp and pbmtog3 made of them
// (tests/data/ccitt/make_fixtures.sh).
TEST(CCITTFaxStream, DecodesEncoderFixturesExactly) {
  std::string dir = std::string(HARVEL_TEST_DATA) + "/ccitt/";
  for (const char *name : {"blobs", "wide"}) {
    faxtest::Bitmap image = faxtest::readPbm(testfiles::readFile(dir + name + ".pbm"));
    ASSERT_GT(image.width, 0) << name;
    for (const char *tiff : {"g4", "g3", "g3-2d", "g3-fill", "g3-2d-fill"}) {
      std::string file = std::string(name) + "-" + tiff + ".tif";
      SCOPED_TRACE(file);
      expectDecodesTo(faxtest::tiffStrip(testfiles::readFile(dir + file)), image);
    }
    for (bool aligned : {false, true}) {
      std::string file = std::string(name) + (aligned ? "-pbmtog3-align8.g3" : "-pbmtog3.g3");
      SCOPED_TRACE(file);
      expectDecodesTo(
          faxtest::g3File(testfiles::readFile(dir + file), image.width, image.height, aligned),
          image);
    }
  }
}

// Damaged data under every parameter combination: decoding ends, and whole rows come out.
TEST(CCITTFaxStream, DamagedDataEndsWithWholeRows) {
  std::string dir = std::string(HARVEL_TEST_DATA) + "/ccitt/";
  std::vector<std::vector<uint8_t>> seeds;
  for (const char *file : {"blobs-g4.tif", "blobs-g3-2d-fill.tif", "wide-g3.tif"})
    seeds.push_back(faxtest::tiffStrip(testfiles::readFile(dir + file)).data);
  seeds.push_back(faxtest::bitsToBytes(repeat(eol, 8)));
  std::mt19937 random(99);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> data = seeds[random() % seeds.size()];
    for (int n = int(random() % 6); n > 0 && !data.empty(); --n) {
      size_t at = random() % data.size();
      switch (random() % 3) {
      case 0:
        data[at] ^= uint8_t(1 << (random() % 8));
        break;
      case 1:
        data[at] = uint8_t(random());
        break;
      default:
        data.resize(at);
        break;
      }
    }
    Params p;
    p.k = int(random() % 5) - 2;
    p.endOfLine = random() % 2;
    p.encodedByteAlign = random() % 2;
    p.columns = random() % 4 ? 203 : int(random() % 40) - 3;
    p.rows = random() % 2 ? 0 : int(random() % 60);
    p.endOfBlock = random() % 2;
    p.blackIs1 = random() % 2;
    SCOPED_TRACE("round " + std::to_string(round));
    std::string errors;
    size_t limit = size_t(1) << 22;
    std::vector<uint8_t> rows = faxtest::decode(data, p, &errors, limit);
    size_t rowBytes = (size_t(std::max(p.columns, 1)) + 7) / 8;
    ASSERT_LT(rows.size(), limit);
    ASSERT_EQ(rows.size() % rowBytes, 0u);
  }
}

int shell(const std::string &command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

// Fresh images of awkward widths through the encoders on this machine; 40000 columns (an A0
// scan at 1200 dpi) need change positions beyond 16 bits.
TEST(CCITTFaxStream, DecodesLiveEncoderOutputExactly) {
  if (shell("command -v tiffcp && command -v pnmtotiff && command -v pbmtog3") != 0)
    GTEST_SKIP() << "tiffcp, pnmtotiff or pbmtog3 missing";
  testfiles::ScratchDir dir;
  std::mt19937 random(1234);
  std::string pbm = dir.path("in.pbm"), tif = dir.path("in.tif"), out = dir.path("out");
  for (int width : {1, 7, 8, 9, 63, 64, 65, 1728, 1793, 2561, 4000, 40000}) {
    faxtest::Bitmap image = faxtest::randomImage(width, 1 + int(random() % 24), random);
    testfiles::writeFile(pbm, faxtest::writePbm(image));
    ASSERT_EQ(shell("pnmtotiff -miniswhite '" + pbm + "' > '" + tif + "'"), 0);
    for (const char *mode : {"g4", "g3", "g3:2d", "g3:fill", "g3:2d:fill"}) {
      SCOPED_TRACE(std::string(mode) + ", width " + std::to_string(width));
      ASSERT_EQ(shell("tiffcp -c " + std::string(mode) + " -r 100000 '" + tif + "' '" + out + "'"),
                0);
      expectDecodesTo(faxtest::tiffStrip(testfiles::readFile(out)), image);
    }
    for (bool aligned : {false, true}) {
      SCOPED_TRACE(std::string(aligned ? "pbmtog3 -align8" : "pbmtog3") + ", width " +
                   std::to_string(width));
      ASSERT_EQ(shell(std::string("pbmtog3 -nofixedwidth ") + (aligned ? "-align8 '" : "'") + pbm +
                      "' > '" + out + "'"),
                0);
      expectDecodesTo(faxtest::g3File(testfiles::readFile(out), width, image.height, aligned),
                      image);
    }
  }
}

} // namespace
