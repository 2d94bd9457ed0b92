// The DCT decoder against libjpeg on real cjpeg/jpegtran output (tests/data/dct, made by
// make_fixtures.sh), and its header and damage handling on edited files.
//
// Tolerance against `djpeg -nosmooth -dct int` (libjpeg with box upsampling and its integer
// transform): our transform and colour conversion round differently, so every sample must lie
// within 3 of libjpeg's and the whole image must reach a PSNR above 45 dB. Files that carry the
// same coefficients (a progressive file and its baseline transcode) must decode bit for bit alike.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "stream/DCTStream.h"
#include "stream/DctTransform.h"
#include "support/JpegOracle.h"
#include "support/StreamTestSupport.h"
#include "support/TestFiles.h"

namespace {

std::string fixture(const std::string &name) {
  return testfiles::readFile(std::string(HARVEL_TEST_DATA) + "/dct/" + name);
}

struct Decoded {
  std::vector<unsigned char> bytes;
  std::string errors;
};

// Decodes `data` (kept alive by the caller) through a DCTStream over a memory stream.
Decoded decodeWithStream(const std::string &data, int colorTransformParam = -1) {
  Decoded out;
  testing::internal::CaptureStderr();
  {
    DCTStream stream(new MemStream(data.data(), 0, unsigned(data.size()), nullptr),
                     colorTransformParam);
    stream.reset();
    streamtest::readPeekingToEnd(&stream, &out.bytes);
    stream.close();
  }
  out.errors = testing::internal::GetCapturedStderr();
  return out;
}

// The segment with marker `code` cut out of a JPEG file (the first one only).
std::string withoutSegment(const std::string &data, unsigned char code) {
  for (size_t i = 2; i + 4 <= data.size(); i++) {
    if ((unsigned char)data[i] == 0xFF && (unsigned char)data[i + 1] == code) {
      size_t len = ((unsigned char)data[i + 2] << 8) | (unsigned char)data[i + 3];
      return data.substr(0, i) + data.substr(i + 2 + len);
    }
  }
  return data;
}

size_t findMarker(const std::string &data, unsigned char code) {
  for (size_t i = 0; i + 1 < data.size(); i++)
    if ((unsigned char)data[i] == 0xFF && (unsigned char)data[i + 1] == code)
      return i;
  return std::string::npos;
}

#ifdef HARVEL_HAVE_JPEG

void expectClose(const Decoded &got, const jpegoracle::Image &want, const std::string &what) {
  ASSERT_TRUE(want.ok) << what;
  ASSERT_EQ(got.bytes.size(), want.pixels.size()) << what;
  int worst = 0;
  double squares = 0;
  for (size_t i = 0; i < got.bytes.size(); i++) {
    int d = std::abs(int(got.bytes[i]) - int(want.pixels[i]));
    worst = std::max(worst, d);
    squares += double(d) * d;
  }
  double mse = squares / double(got.bytes.size());
  double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  EXPECT_LE(worst, 3) << what;
  EXPECT_GT(psnr, 45.0) << what;
  EXPECT_EQ(got.errors, "") << what;
}

TEST(DCTStreamTest, MatchesLibjpegOnEncoderOutput) {
  const char *files[] = {"q75_420.jpg",        "q95_444.jpg",     "q50_422.jpg",
                         "q85_440.jpg",        "q90_411.jpg",     "q100_444.jpg",
                         "q20_420.jpg",        "restart_420.jpg", "restartb_444.jpg",
                         "prog_420.jpg",       "prog_444.jpg",    "prog_restart.jpg",
                         "gray.jpg",           "prog_gray.jpg",   "rgb.jpg",
                         "noninterleaved.jpg", "gray_2x2.jpg",    "prog_420_baseline.jpg"};
  for (const char *name : files) {
    std::string data = fixture(name);
    ASSERT_FALSE(data.empty()) << name;
    expectClose(decodeWithStream(data), jpegoracle::decode(data), name);
  }
}

TEST(DCTStreamTest, CmykAndYcckMatchLibjpeg) {
  const int w = 37, h = 21;
  std::vector<unsigned char> pixels(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char *p = &pixels[(size_t(y) * w + x) * 4];
      p[0] = (unsigned char)(x * 7);
      p[1] = (unsigned char)(y * 12);
      p[2] = (unsigned char)((x * y) & 255);
      p[3] = (unsigned char)(x < w / 2 ? 40 : 200);
    }
  for (bool ycck : {false, true}) {
    std::string data = jpegoracle::encodeCmyk(pixels, w, h, ycck, 90);
    expectClose(decodeWithStream(data), jpegoracle::decode(data), ycck ? "ycck" : "cmyk");
  }
}

#endif

// Same coefficients, different coding: the progressive path (spectral selection, successive
// approximation with refinement of negative coefficients) must rebuild exactly what the
// baseline file carries.
TEST(DCTStreamTest, ProgressiveEqualsItsBaselineTranscode) {
  Decoded progressive = decodeWithStream(fixture("prog_420.jpg"));
  Decoded baseline = decodeWithStream(fixture("prog_420_baseline.jpg"));
  ASSERT_EQ(progressive.bytes.size(), size_t(75 * 53 * 3));
  EXPECT_TRUE(progressive.bytes == baseline.bytes);
}

TEST(DCTStreamTest, ColourTransformRules) {
  std::string jfif = fixture("q95_444.jpg");
  std::string rgbAdobe = fixture("rgb.jpg"); // Adobe transform 0, ids R G B
  Decoded ycc = decodeWithStream(jfif);
  Decoded raw = decodeWithStream(jfif, 0); // ColorTransform 0: samples as stored (Y Cb Cr)
  ASSERT_EQ(ycc.bytes.size(), raw.bytes.size());
  EXPECT_FALSE(ycc.bytes == raw.bytes);
  // Y of a gray-ish pixel: Cb and Cr near 128 when not transformed.
  EXPECT_NEAR(raw.bytes[1], 128, 40);

  // R G B identifiers without JFIF and without Adobe: no transform; with JFIF: transform.
  std::string noAdobe = withoutSegment(rgbAdobe, 0xEE);
  ASSERT_LT(noAdobe.size(), rgbAdobe.size());
  Decoded plain = decodeWithStream(noAdobe);
  EXPECT_TRUE(plain.bytes == decodeWithStream(rgbAdobe).bytes);
  std::string withJfif =
      noAdobe.substr(0, 2) +
      std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18) +
      noAdobe.substr(2);
  Decoded transformed = decodeWithStream(withJfif);
  EXPECT_FALSE(transformed.bytes == plain.bytes);
  // An Adobe segment overrides the ColorTransform entry.
  EXPECT_TRUE(decodeWithStream(rgbAdobe, 1).bytes == plain.bytes);
}

// A one-component baseline JPEG made by hand: quantisation all 1, and DC and AC tables where
// symbols 0..254 are coded as their own value in 8 bits (unless `dcCounts` gives other DC code
// lengths, for symbols 0, 1, 2, ...). `fields` are (value, bit count) pairs of entropy data.
std::string handMadeJpeg(int width, int height, const std::vector<std::pair<int, int>> &fields,
                         std::vector<int> dcCounts = {}) {
  auto be16 = [](int v) { return std::string{char(v >> 8), char(v & 255)}; };
  std::string out = "\xFF\xD8";
  out += "\xFF\xDB" + be16(67) + std::string(1, '\0') + std::string(64, '\1');
  out += "\xFF\xC0" + be16(11) + "\x08" + be16(height) + be16(width) + "\x01\x01\x11" +
         std::string(1, '\0');
  auto table = [&](int cls, std::vector<int> counts) {
    if (counts.empty())
      counts = {0, 0, 0, 0, 0, 0, 0, 255};
    counts.resize(16, 0);
    int total = 0;
    std::string t(1, char(cls));
    for (int c : counts) {
      t += char(c & 255);
      total += c;
    }
    for (int i = 0; i < total; i++)
      t += char(i);
    return "\xFF\xC4" + be16(int(t.size()) + 2) + t;
  };
  out += table(0x00, dcCounts) + table(0x10, {});
  out += "\xFF\xDA" + be16(8) + "\x01\x01" + std::string(1, '\0') + std::string(1, '\0') + "\x3F" +
         std::string(1, '\0');
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](int v, int n) {
    for (int i = n - 1; i >= 0; i--) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++bits == 8) {
        out += char(acc);
        if (acc == 0xFF)
          out += '\0';
        acc = 0;
        bits = 0;
      }
    }
  };
  for (auto [value, n] : fields)
    put(value, n);
  while (bits)
    put(1, 1);
  return out + "\xFF\xD9";
}

TEST(DCTStreamTest, HandMadeBlocks) {
  const std::vector<std::pair<int, int>> dc8 = {{4, 8}, {8, 4}}; // category 4, value 8
  struct Case {
    const char *what;
    std::string data;
    std::vector<unsigned char> want; // whole output
    const char *message;             // expected in the messages, or "" for none at all
  };
  std::vector<unsigned char> flat129(64, 129);
  // Two blocks side by side (16 x 8): the rows of block 1 then block 2 interleave per row.
  std::vector<unsigned char> left128right129;
  for (int r = 0; r < 8; r++) {
    left128right129.insert(left128right129.end(), 8, 128);
    left128right129.insert(left128right129.end(), 8, 129);
  }
  std::vector<Case> cases = {
      // A dequantised DC of 8: rows 45, columns 16, samples 129.
      {"dc only", handMadeJpeg(8, 8, {dc8[0], dc8[1], {0, 8}}), flat129, ""},
      // The fourth 0xF0 in a row is an ordinary symbol that runs past position 63: the block
      // ends there, and the next block's DC follows.
      {"fourth ZRL",
       handMadeJpeg(16, 8,
                    {{0, 8}, {0xF0, 8}, {0xF0, 8}, {0xF0, 8}, {0xF0, 8}, dc8[0], dc8[1], {0, 8}}),
       left128right129, ""},
      {"DC category 16",
       handMadeJpeg(8, 8, {{16, 8}, {0, 16}, {0, 8}}),
       {},
       "Bad Huffman code in DCT stream"},
      // DC codes: symbol 0 is "0"; sixteen 1 bits match nothing.
      {"bad code",
       handMadeJpeg(8, 8, {{0xFFFF, 16}, {0xFFFF, 16}}, {1}),
       {},
       "Bad Huffman code in DCT stream"},
  };
  // A marker where the data still needs bits.
  std::string cutByMarker = handMadeJpeg(16, 8, {{0, 8}, {0, 8}, dc8[0], dc8[1], {0, 8}});
  cutByMarker.insert(cutByMarker.size() - 6, "\xFF\xD3");
  cases.push_back({"marker in data", cutByMarker, {}, "Bad DCT data: missing 00 after ff"});
  for (const Case &c : cases) {
    Decoded d = decodeWithStream(c.data);
    EXPECT_TRUE(d.bytes == c.want) << c.what << " gave " << d.bytes.size() << " bytes";
    if (*c.message)
      EXPECT_NE(d.errors.find(c.message), std::string::npos) << c.what << ": " << d.errors;
    else
      EXPECT_EQ(d.errors, "") << c.what;
  }
}

// Header faults: each gives an empty image and its message.
TEST(DCTStreamTest, HeaderFaultsGiveAnEmptyImage) {
  std::string good = fixture("q75_420.jpg");
  size_t sof = findMarker(good, 0xC0);
  size_t sos = findMarker(good, 0xDA);
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(sos, std::string::npos);
  struct Case {
    const char *what;
    std::string data;
    const char *message;
  };
  auto patch = [&](size_t at, std::initializer_list<int> bytes) {
    std::string d = good;
    for (int b : bytes)
      d[at++] = char(b);
    return d;
  };
  std::vector<Case> cases = {
      {"SOF3", patch(sof + 1, {0xC3}), "Unknown DCT marker <c3>"},
      {"width 0", patch(sof + 7, {0, 0}), "Bad DCT header"},
      {"height 0", patch(sof + 5, {0, 0}), "Bad DCT header"},
      {"precision 12", patch(sof + 4, {12}), "Bad DCT precision 12"},
      {"5 components", patch(sof + 9, {5}), "Bad number of components in DCT stream"},
      {"factor 0", patch(sof + 11, {0x20}), "Bad DCT header"},
      {"factor 5", patch(sof + 11, {0x51}), "Bad DCT header"},
      {"quant table 4", patch(sof + 12, {4}), "Bad DCT header"},
      {"scan component unknown", patch(sos + 5, {9}), "Bad DCT component ID in scan info block"},
      {"scan table selector 4", patch(sos + 6, {0x40}), "Bad DCT scan info block"},
      {"empty", std::string(), "Bad DCT header"},
      {"second frame header", good.substr(0, sos) + good.substr(sof, sos - sof) + good.substr(sos),
       "Bad DCT header"},
  };
  // A scan with more components than the frame (a gray frame, a 3-component scan).
  std::string gray = fixture("gray.jpg");
  size_t gsos = findMarker(gray, 0xDA);
  cases.push_back({"scan wider than frame",
                   gray.substr(0, gsos) +
                       std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 14) +
                       gray.substr(gsos + 10),
                   "Bad number of components in DCT stream"});
  // Symbol counts adding up to more than 256.
  cases.push_back({"Huffman table over 256 symbols",
                   handMadeJpeg(8, 8, {{0, 16}}, {0, 0, 0, 0, 0, 0, 0, 255, 45}),
                   "Bad DCT Huffman table"});
  // Coefficient planes of a 65535 x 65535 progressive frame would need 24 GiB.
  std::string prog = fixture("prog_420.jpg");
  size_t sof2 = findMarker(prog, 0xC2);
  ASSERT_NE(sof2, std::string::npos);
  std::string huge = prog;
  for (int i = 5; i < 9; i++)
    huge[sof2 + i] = char(0xFF);
  cases.push_back({"frame too large", huge, "Bad DCT header"});
  for (const Case &c : cases) {
    Decoded d = decodeWithStream(c.data);
    EXPECT_TRUE(d.bytes.empty()) << c.what;
    EXPECT_NE(d.errors.find(c.message), std::string::npos) << c.what << ": " << d.errors;
  }
}

TEST(DCTStreamTest, SkippedSegmentsAndTwoTablesInOneDqt) {
  std::string good = fixture("q75_420.jpg");
  Decoded want = decodeWithStream(good);
  // A comment and an APP1 segment after SOI change nothing.
  std::string extra = good.substr(0, 2) +
                      std::string("\xFF\xFE\x00\x05"
                                  "abc",
                                  7) +
                      std::string("\xFF\xE1\x00\x04xy", 6) + good.substr(2);
  EXPECT_TRUE(decodeWithStream(extra).bytes == want.bytes);

  // Table 0 as bytes and again, as 16-bit values of the same numbers, in one DQT segment: the
  // second definition wins and decodes the same.
  size_t dqt = findMarker(good, 0xDB);
  ASSERT_EQ((unsigned char)good[dqt + 4], 0x00);
  std::string words;
  for (int i = 0; i < 64; i++)
    words += std::string(1, '\0') + good[dqt + 5 + i];
  int len = ((unsigned char)good[dqt + 2] << 8 | (unsigned char)good[dqt + 3]) + 129;
  std::string twoTables = good.substr(0, dqt) + "\xFF\xDB" + char(len >> 8) + char(len & 255) +
                          good.substr(dqt + 4, 65) + std::string(1, '\x10') + words +
                          good.substr(dqt + 4 + 65);
  Decoded both = decodeWithStream(twoTables);
  EXPECT_EQ(both.errors, "");
  EXPECT_TRUE(both.bytes == want.bytes);
}

// Damaged entropy data ends a sequential image at its last complete MCU row.
TEST(DCTStreamTest, TruncatedAndBadRestartDataKeepsCompleteMcuRows) {
  std::string good = fixture("restart_420.jpg"); // restart every MCU row of 5 MCUs
  Decoded full = decodeWithStream(good);
  const size_t rowBytes = 75 * 3, mcuRowBytes = 16 * rowBytes;
  size_t sos = findMarker(good, 0xDA);

  // Cut in the middle of the data: whole MCU rows, no message.
  Decoded cut = decodeWithStream(good.substr(0, sos + 14 + 400));
  EXPECT_EQ(cut.errors, "");
  ASSERT_GT(cut.bytes.size(), 0u);
  EXPECT_EQ(cut.bytes.size() % mcuRowBytes, 0u);
  EXPECT_LT(cut.bytes.size(), full.bytes.size());
  EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.end(), full.bytes.begin()));

  // The second restart marker (RST1, before MCU row 2) replaced by RST5.
  size_t rst0 = findMarker(good, 0xD0);
  size_t rst1 = findMarker(good.substr(rst0 + 2), 0xD1) + rst0 + 2;
  std::string bad = good;
  bad[rst1 + 1] = char(0xD5);
  Decoded wrong = decodeWithStream(bad);
  EXPECT_NE(wrong.errors.find("Bad DCT data: incorrect restart marker"), std::string::npos);
  EXPECT_EQ(wrong.bytes.size(), 2 * mcuRowBytes);
  EXPECT_TRUE(std::equal(wrong.bytes.begin(), wrong.bytes.end(), full.bytes.begin()));
}

TEST(DCTStreamTest, TrailerAndCutProgressiveData) {
  std::string good = fixture("q75_420.jpg");
  ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");
  Decoded noEoi = decodeWithStream(good.substr(0, good.size() - 2));
  EXPECT_EQ(noEoi.bytes.size(), size_t(75 * 53 * 3));
  EXPECT_NE(noEoi.errors.find("Bad DCT trailer"), std::string::npos);

  // A progressive file cut inside its last scan keeps a full-size image (the missing
  // refinements stay zero) and reports the missing headers after it.
  std::string prog = fixture("prog_420.jpg");
  Decoded cut = decodeWithStream(prog.substr(0, prog.size() - 100));
  EXPECT_EQ(cut.bytes.size(), size_t(75 * 53 * 3));
  EXPECT_NE(cut.errors.find("Bad DCT header"), std::string::npos);
}

// Damage inside one scan of a progressive file with restart markers abandons that scan only: the
// search for the next header passes the scan's remaining restart markers, and the later scans
// still refine the image.
TEST(DCTStreamTest, DamagedProgressiveScanLeavesTheOthers) {
  std::string good = fixture("prog_restart.jpg");
  Decoded want = decodeWithStream(good);
  size_t firstScan = findMarker(good, 0xDA);
  size_t secondScan = findMarker(good.substr(firstScan + 2), 0xDA) + firstScan + 2;
  std::string bad = good;
  // A wrong restart marker in the first scan (the DC scan).
  size_t rst = findMarker(bad.substr(firstScan), 0xD1) + firstScan;
  ASSERT_LT(rst, secondScan);
  bad[rst + 1] = char(0xD6);
  Decoded got = decodeWithStream(bad);
  EXPECT_NE(got.errors.find("incorrect restart marker"), std::string::npos) << got.errors;
  EXPECT_EQ(got.errors.find("Unknown DCT marker"), std::string::npos) << got.errors;
  ASSERT_EQ(got.bytes.size(), want.bytes.size());
  // The first MCU row had its DC values before the damage; it is refined as usual.
  const size_t mcuRow = size_t(75) * 3 * 16;
  EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.begin() + mcuRow, want.bytes.begin()));

  // The first scan cut after its first restart interval, so the restart check meets the next
  // table segment instead of RST0: that segment is read whole and the later scans still run.
  size_t firstRst = findMarker(good.substr(firstScan), 0xD0) + firstScan;
  size_t nextHeader = findMarker(good.substr(firstScan + 2), 0xC4) + firstScan + 2;
  ASSERT_LT(firstRst, nextHeader);
  Decoded cut = decodeWithStream(good.substr(0, firstRst) + good.substr(nextHeader));
  EXPECT_NE(cut.errors.find("incorrect restart marker"), std::string::npos) << cut.errors;
  EXPECT_EQ(cut.errors.find('\n'), cut.errors.size() - 1) << cut.errors;
  ASSERT_EQ(cut.bytes.size(), want.bytes.size());
  EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.begin() + mcuRow, want.bytes.begin()));
}

// Scans beyond what a frame can need are skipped: twenty more copies of the last refinement scan
// push the coverage over its budget.
TEST(DCTStreamTest, RepeatedScansStopAtTheCoverageBudget) {
  std::string prog = fixture("prog_gray.jpg");
  size_t lastScan = prog.rfind("\xFF\xDA");
  ASSERT_NE(lastScan, std::string::npos);
  std::string scanBytes = prog.substr(lastScan, prog.size() - 2 - lastScan);
  std::string repeated = prog.substr(0, prog.size() - 2);
  for (int i = 0; i < 20; i++)
    repeated += scanBytes;
  repeated += "\xFF\xD9";
  Decoded d = decodeWithStream(repeated);
  EXPECT_EQ(d.bytes.size(), size_t(75 * 53));
  EXPECT_NE(d.errors.find("Bad DCT scan info block"), std::string::npos) << d.errors;
  EXPECT_EQ(decodeWithStream(prog).errors, "");
}

// Damaged data of every kind must end cleanly (the sanitizer build checks the memory side).
TEST(DCTStreamTest, CorruptedFilesNeverFail) {
  const char *files[] = {"q75_420.jpg", "prog_420.jpg", "prog_restart.jpg", "noninterleaved.jpg",
                         "q90_411.jpg"};
  unsigned seed = 12345;
  for (const char *name : files) {
    std::string good = fixture(name);
    for (int round = 0; round < 60; round++) {
      std::string bad = good;
      int flips = 1 + round % 5;
      for (int i = 0; i < flips; i++) {
        seed = seed * 1103515245 + 12345;
        size_t at = (seed >> 8) % bad.size();
        seed = seed * 1103515245 + 12345;
        bad[at] = char(seed >> 16);
      }
      Decoded d = decodeWithStream(bad);
      EXPECT_LE(d.bytes.size(), size_t(65535) * 4 * 64) << name;
    }
  }
}

TEST(DCTStreamTest, ReportsItselfAsDctAndKeepsItsSource) {
  std::string data = fixture("gray.jpg");
  MemStream *mem = new MemStream(data.data(), 0, unsigned(data.size()), nullptr);
  DCTStream stream(mem);
  EXPECT_EQ(stream.getKind(), StreamType::DCT);
  EXPECT_EQ(stream.getSource(), mem);
  EXPECT_TRUE(stream.producesBinary(false));
  EXPECT_EQ(stream.buildPsFilterText(1, ""), nullptr);
  DynString *ps = stream.buildPsFilterText(2, "  ");
  ASSERT_NE(ps, nullptr);
  EXPECT_STREQ(ps->text(), "  << >> /DCTDecode filter\n");
  delete ps;
  // A second reset starts over and frees what the first one allocated.
  stream.reset();
  stream.getChar();
  stream.reset();
  int count = 0;
  while (stream.getChar() >= 0)
    count++;
  EXPECT_EQ(count, 75 * 53);
}

// Every reset reads the data afresh: tables that a first pass met late in the data do not reach
// the scans before them on the second pass. Here the first scan's tables follow that scan.
TEST(DCTStreamTest, ASecondResetForgetsTheTablesOfTheFirst) {
  std::string good = fixture("prog_420.jpg");
  size_t firstDht = findMarker(good, 0xC4);
  size_t firstScan = findMarker(good, 0xDA);
  size_t afterScan = findMarker(good.substr(firstScan + 2), 0xC4) + firstScan + 2;
  ASSERT_LT(firstDht, firstScan);
  std::string late = good.substr(0, firstDht) + good.substr(firstScan, afterScan - firstScan) +
                     good.substr(firstDht, firstScan - firstDht) + good.substr(afterScan);
  ASSERT_EQ(late.size(), good.size());
  std::vector<unsigned char> passes[2];
  testing::internal::CaptureStderr();
  {
    DCTStream stream(new MemStream(late.data(), 0, unsigned(late.size()), nullptr));
    for (std::vector<unsigned char> &bytes : passes) {
      stream.reset();
      for (int c; (c = stream.getChar()) >= 0;)
        bytes.push_back(static_cast<unsigned char>(c));
      stream.close();
    }
  }
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Bad Huffman code in DCT stream"), std::string::npos) << errors;
  EXPECT_EQ(passes[0].size(), size_t(75 * 53 * 3));
  EXPECT_TRUE(passes[0] == passes[1]);
}

// The chain builds the decoder for both names and hands it the ColorTransform entry.
TEST(DCTStreamTest, FilterChainBuildsTheDecoder) {
  std::string data = fixture("q95_444.jpg");
  Decoded plain = decodeWithStream(data, 0);
  for (const char *filterName : {"DCTDecode", "DCT"}) {
    for (int transform : {-1, 0}) {
      PdfObject dict, value, params, entry;
      dict.initDict(nullptr);
      value.initName(filterName);
      dict.dictAdd(dupCString("Filter"), &value);
      if (transform >= 0) {
        params.initDict(nullptr);
        entry.initInt(transform);
        params.dictAdd(dupCString("ColorTransform"), &entry);
        dict.dictAdd(dupCString("DecodeParms"), &params);
      }
      Stream *base = new MemStream(data.data(), 0, unsigned(data.size()), nullptr);
      Stream *top = base->applyFilters(&dict);
      dict.free();
      ASSERT_EQ(top->getKind(), StreamType::DCT);
      std::vector<unsigned char> bytes;
      top->reset();
      for (int c; (c = top->getChar()) >= 0;)
        bytes.push_back((unsigned char)c);
      top->close();
      delete top;
      EXPECT_EQ(bytes == plain.bytes, transform == 0) << filterName;
    }
  }
}

TEST(DctTransformTest, BlocksAndColours) {
  uint16_t ones[64];
  for (uint16_t &q : ones)
    q = 1;
  int32_t coeffs[64] = {0};
  uint8_t out[64];
  dct::transformBlock(coeffs, ones, out, 8);
  for (uint8_t v : out)
    EXPECT_EQ(v, 128);
  coeffs[0] = 8; // rows (5793 x 8 + 512) >> 10 = 45, columns 16, sample 129
  dct::transformBlock(coeffs, ones, out, 8);
  for (uint8_t v : out)
    EXPECT_EQ(v, 129);
  EXPECT_EQ(dct::dcOnlySample(8, 1), 129);
  // Huge coefficients saturate to black or white, never wrap.
  for (int32_t big : {INT32_MAX, INT32_MIN, 1 << 20, -(1 << 20)}) {
    for (int i = 0; i < 64; i++)
      coeffs[i] = (i == 0 || i == 9) ? big : 0;
    uint16_t wide[64];
    for (uint16_t &q : wide)
      q = 65535;
    dct::transformBlock(coeffs, wide, out, 8);
    EXPECT_TRUE(out[0] == 0 || out[0] == 255);
    EXPECT_EQ(dct::dcOnlySample(big, 65535), big > 0 ? 255 : 0);
  }
  EXPECT_EQ(dct::clamp8(-100000), 0);
  EXPECT_EQ(dct::clamp8(100000), 255);
  EXPECT_EQ(dct::clamp8(77), 77);

  struct {
    uint8_t in[4];
    int comps;
    uint8_t want[4];
  } colours[] = {
      {{128, 128, 128}, 3, {128, 128, 128}},
      {{255, 128, 255}, 3, {255, 164, 255}},
      {{0, 128, 128, 77}, 4, {255, 255, 255, 77}},
  };
  for (auto &c : colours) {
    const uint8_t *rows[4] = {&c.in[0], &c.in[1], &c.in[2], &c.in[3]};
    uint8_t px[4];
    dct::convertRow(rows, c.comps, true, 1, px);
    for (int i = 0; i < c.comps; i++)
      EXPECT_EQ(px[i], c.want[i]) << i;
  }

  // Every Cb and Cr, with Y at the clamping ends and between: the rows convert as the formulas
  // on 32-bit values give, for YCbCr and YCCK.
  std::vector<uint8_t> y(65536), cb(65536), cr(65536), k(65536), pixels(4 * 65536);
  for (int i = 0; i < 65536; i++) {
    cb[i] = uint8_t(i >> 8);
    cr[i] = uint8_t(i);
    k[i] = uint8_t(i * 7);
  }
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  for (int luma : {0, 1, 37, 127, 128, 200, 254, 255}) {
    std::fill(y.begin(), y.end(), uint8_t(luma));
    const uint8_t *rows[4] = {y.data(), cb.data(), cr.data(), k.data()};
    for (int comps : {3, 4}) {
      dct::convertRow(rows, comps, true, 65536, pixels.data());
      for (int i = 0; i < 65536; i++) {
        int cbv = cb[i] - 128, crv = cr[i] - 128;
        int rgb[3] = {clamp(luma + ((91881 * crv + 32768) >> 16)),
                      clamp(luma + ((-22553 * cbv - 46802 * crv + 32768) >> 16)),
                      clamp(luma + ((116130 * cbv + 32768) >> 16))};
        for (int c = 0; c < 3; c++)
          ASSERT_EQ(pixels[comps * i + c], comps == 3 ? rgb[c] : 255 - rgb[c])
              << "Y " << luma << " Cb " << int(cb[i]) << " Cr " << int(cr[i]);
        if (comps == 4) {
          ASSERT_EQ(pixels[4 * i + 3], k[i]);
        }
      }
    }
  }
}

} // namespace
