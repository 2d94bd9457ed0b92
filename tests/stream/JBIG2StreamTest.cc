// The JBIG2 stream: segment headers in all their forms, the page and its striping, globals,
// lookups, the segment-end rule, repeated resets, bitmap combination, and the filter chain.
#include <gtest/gtest.h>

#include <random>

#include "stream/JBIG2Bitmap.h"
#include "support/JBIG2TestSupport.h"
#include "support/PdfBuilder.h"

using namespace jbig2test;

namespace {

Bitmap pattern(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  Bitmap b = blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      setPx(b, x, y, random() % 3 == 0);
  return b;
}

std::string generic(const Bitmap &b, int32_t x = 0, int32_t y = 0, unsigned op = 0) {
  return genericRegionData(b, x, y, op, 0, nominalAt(0), false);
}

Bitmap placed(const Bitmap &b, int w, int h, int x, int y, bool fill = false) {
  Bitmap out = blank(w, h);
  out.black.assign(out.black.size(), fill);
  for (int j = 0; j < b.height; ++j)
    for (int i = 0; i < b.width; ++i)
      if (x + i >= 0 && x + i < w && y + j >= 0 && y + j < h)
        setPx(out, x + i, y + j, b.at(i, j));
  return out;
}

TEST(JBIG2Stream, SegmentHeadersInEveryForm) {
  const Bitmap image = pattern(24, 9, 1);
  // Referred-segment numbers take one byte up to segment number 256, two up to 65536, four
  // above; a refinement that finds its reference shows the header was read right.
  for (uint32_t number : {5u, 256u, 257u, 65536u, 65537u}) {
    std::string page =
        segment(0, 48, pageInfo(24, 9)) + segment(3, 36, generic(pattern(24, 9, 2))) +
        segment(number, 42,
                [&] {
                  mqtest::MqEncoder mq;
                  std::vector<uint8_t> contexts(1 << 13);
                  encodeRefinement(mq, contexts, image, pattern(24, 9, 2), 0, 0, 1, {}, false);
                  return Bytes().raw(regionInfo(24, 9, 0, 0)).u8(1).raw(mq.finish()).s;
                }(),
                {3});
    Decoded d = decode(page);
    EXPECT_EQ(compare(d.bytes, image), "") << "segment " << number;
    EXPECT_EQ(d.errors, "") << "segment " << number;
  }
  // The long form of the referred-segment count, with one (7 references) and two (8) bytes of
  // retention flags, and a four-byte page association; then a region that must still be found.
  for (size_t refs : {7u, 8u, 20u}) {
    std::vector<uint32_t> numbers(refs, 1);
    std::string page = segment(0, 48, pageInfo(24, 9)) +
                       segment(9, 62, "extension data", numbers, false, 300) +
                       segment(10, 38, generic(image));
    Decoded d = decode(page);
    EXPECT_EQ(compare(d.bytes, image), "") << refs << " references";
    EXPECT_EQ(d.errors, "");
  }
}

TEST(JBIG2Stream, EndSegmentsAndUnknownTypes) {
  const Bitmap image = pattern(16, 4, 3);
  std::string page = segment(0, 48, pageInfo(16, 4)) + segment(1, 50, "\0\0\0\3") +
                     segment(2, 52, "profile") + segment(3, 49, "") + segment(4, 51, "") +
                     segment(5, 33, "xyz") + segment(6, 38, generic(image));
  Decoded d = decode(page);
  EXPECT_EQ(compare(d.bytes, image), "");
  // End of stripe, profiles and end of page pass quietly; end of file and type 33 do not.
  EXPECT_EQ(testfiles::messageLines(d.errors),
            (std::vector<std::string>{"Unknown segment type in JBIG2 stream",
                                      "Unknown segment type in JBIG2 stream"}));
  // An unknown segment whose data runs past the end stops reading with a message.
  d = decode(segment(0, 48, pageInfo(16, 4)) + segment(1, 33, "abc").substr(0, 12));
  EXPECT_NE(d.errors.find("Unexpected EOF in JBIG2 stream"), std::string::npos);
}

TEST(JBIG2Stream, StripedPagesGrowWithTheirRegions) {
  // Height unknown, stripes of at most 16 rows: the page starts with 16 rows and grows to the
  // bottom of the lowest immediate region, new rows in the default pixel.
  const Bitmap image = pattern(20, 20, 4);
  for (int defPixel : {0, 1}) {
    std::string page = segment(0, 48, pageInfo(20, 0xffffffffu, defPixel, 0x8010)) +
                       segment(1, 38, generic(image, 0, 10, 4)) + segment(2, 50, Bytes().u32(29).s);
    Decoded d = decode(page);
    EXPECT_EQ(compare(d.bytes, placed(image, 20, 30, 0, 10, defPixel)), "");
  }
  // A page of default pixel 1 and no region is all black: bytes 0x00.
  Decoded d = decode(segment(0, 48, pageInfo(12, 3, 1)));
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(6, 0x00));
}

TEST(JBIG2Stream, NoPageGivesNoBytes) {
  const Bitmap image = pattern(8, 8, 5);
  // Before the first reset, without a page, and for a region before any page information.
  const std::string regionOnly = segment(0, 38, generic(image));
  JBIG2Stream *stream = makeStream(regionOnly);
  EXPECT_EQ(stream->getChar(), -1);
  EXPECT_EQ(stream->peekChar(), -1);
  EXPECT_TRUE(readBytes(stream).empty());
  delete stream;
  // A page the size limits refuse: no data, no bytes, and the run goes on.
  Decoded d = decode(segment(0, 48, pageInfo(1u << 20, 1u << 20)) + segment(1, 38, generic(image)));
  EXPECT_TRUE(d.bytes.empty());
}

TEST(JBIG2Stream, TheImageSizeBoundsThePageRows) {
  // A page of a million rows under an image of 10: only the rows the image holds are made.
  const Bitmap image = pattern(30, 12, 6);
  std::string page = segment(0, 48, pageInfo(30, 1000000)) + segment(1, 38, generic(image));
  Decoded d = decode(page, "", 30, 10);
  Bitmap top = blank(30, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x)
      setPx(top, x, y, image.at(x, y));
  EXPECT_EQ(compare(d.bytes, top), "");
}

TEST(JBIG2Stream, SegmentsEndWhereTheirLengthSays) {
  // Bytes after the coded data of a segment (padding an encoder left) are skipped: the next
  // header is read at the declared end.
  const Bitmap a = pattern(16, 6, 7), b = pattern(16, 6, 8);
  std::string padded = generic(a) + std::string(5, '\0');
  std::string page =
      segment(0, 48, pageInfo(16, 12)) + segment(1, 38, padded) + segment(2, 38, generic(b, 0, 6));
  Decoded d = decode(page);
  Bitmap expected = placed(a, 16, 12, 0, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 16; ++x)
      setPx(expected, x, y + 6, b.at(x, y));
  EXPECT_EQ(compare(d.bytes, expected), "");
  EXPECT_EQ(d.errors, "");
}

TEST(JBIG2Stream, GlobalsAreFoundFirstAndSurviveResets) {
  // Segment 1 exists in the globals and on the page; the globals' one is used. The refinement
  // takes a global bitmap, which must still be there for the second reading.
  const Bitmap rough = pattern(16, 8, 9), fine = pattern(16, 8, 10), other = pattern(16, 8, 11);
  mqtest::MqEncoder mq;
  std::vector<uint8_t> contexts(1 << 13);
  encodeRefinement(mq, contexts, fine, rough, 0, 0, 1, {}, false);
  std::string refine = Bytes().raw(regionInfo(16, 8, 0, 0)).u8(1).raw(mq.finish()).s;
  std::string globals = segment(1, 36, generic(rough));
  std::string page = segment(0, 48, pageInfo(16, 8)) + segment(1, 36, generic(other)) +
                     segment(2, 42, refine, {1});
  JBIG2Stream *stream = makeStream(page, globals);
  testing::internal::CaptureStderr();
  std::vector<uint8_t> first = readBytes(stream), second = readBytes(stream);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(compare(first, fine), "");
  EXPECT_EQ(first, second);
  delete stream;
}

TEST(JBIG2Stream, WorkIsBoundedByThePage) {
  // Intermediate regions of 2^31 pixels each, from a few bytes of header: decoding stops at the
  // budget with one message instead of running for minutes.
  std::string page = segment(0, 48, pageInfo(64, 64));
  for (uint32_t i = 1; i <= 40; ++i)
    page += segment(
        i, 36, Bytes().raw(regionInfo(1u << 16, 1u << 15, 0, 0)).u8(0).s + std::string(8, '\0'));
  Decoded d = decode(page);
  EXPECT_EQ(d.bytes.size(), 64u * 8);
  EXPECT_EQ(testfiles::messageLines(d.errors),
            std::vector<std::string>{"Too many pixels to decode in JBIG2 stream"});
}

// A reference per-pixel combination.
bool combined(bool d, bool s, unsigned op) {
  switch (op) {
  case 0:
    return d || s;
  case 1:
    return d && s;
  case 2:
    return d != s;
  case 3:
    return d == s;
  case 4:
    return s;
  default:
    return d;
  }
}

TEST(JBIG2Bitmap, CombineTouchesExactlyTheOverlap) {
  std::mt19937 random(12);
  for (int round = 0; round < 400; ++round) {
    int dw = 1 + int(random() % 40), dh = 1 + int(random() % 6);
    int sw = 1 + int(random() % 40), sh = 1 + int(random() % 6);
    int64_t x = int64_t(random() % 100) - 50, y = int64_t(random() % 14) - 7;
    unsigned op = random() % 8;
    if (round == 0) { // the cases the format names: 10 wide at x -3 into 8 wide
      dw = 8, sw = 10, x = -3, y = 0, op = 4;
    }
    JBIG2Bitmap dest(0, dw, dh), src(0, sw, sh);
    dest.clearToZero();
    std::vector<bool> want(size_t(dw) * dh);
    for (int j = 0; j < dh; ++j)
      for (int i = 0; i < dw; ++i)
        if (random() % 2) {
          dest.setPixel(i, j);
          want[size_t(j) * dw + i] = true;
        }
    src.clearToZero();
    for (int j = 0; j < sh; ++j)
      for (int i = 0; i < sw; ++i)
        if (random() % 2)
          src.setPixel(i, j);
    for (int j = 0; j < dh; ++j)
      for (int i = 0; i < dw; ++i)
        if (i - x >= 0 && i - x < sw && j - y >= 0 && j - y < sh)
          want[size_t(j) * dw + i] =
              combined(want[size_t(j) * dw + i], src.getPixel(i - x, j - y), op);
    dest.combine(src, x, y, op);
    for (int j = 0; j < dh; ++j)
      for (int i = 0; i < dw; ++i)
        ASSERT_EQ(dest.getPixel(i, j), int(want[size_t(j) * dw + i]))
            << "round " << round << " pixel " << i << "," << j << " op " << op << " at " << x << ","
            << y;
  }
  // Far-off positions (from 32-bit fields and sums of them) neither overflow nor touch anything.
  JBIG2Bitmap dest(0, 8, 8), src(0, 8, 8);
  dest.clearToZero();
  src.clearToOne();
  for (int64_t far : {int64_t(INT32_MAX), int64_t(INT32_MIN), int64_t(1) << 40})
    dest.combine(src, far, far, 0);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(dest.getPixel(i, j), 0);
  // Bitmaps the limits refuse have no data; operations on them touch nothing.
  JBIG2Bitmap none(0, 0, 5), huge(0, int64_t(1) << 31, 2);
  EXPECT_FALSE(none.hasData());
  EXPECT_FALSE(huge.hasData());
  none.combine(src, 0, 0, 0);
  dest.combine(none, 0, 0, 4);
  huge.expand(10, 1);
  EXPECT_EQ(dest.getPixel(0, 0), 0);
}

TEST(JBIG2Stream, SelfReferringGlobalsInAFile) {
  // A JBIG2Globals stream that is itself JBIG2 data naming itself as its globals: the filter
  // chain takes the inner globals as absent instead of recursing, and the image is written.
  const Bitmap image = pattern(16, 4, 13);
  std::string page = segment(0, 48, pageInfo(16, 4)) + segment(1, 38, generic(image));
  testpdf::PdfBuilder pdf;
  int globals = pdf.reserve();
  pdf.set(globals, "<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " +
                       testpdf::PdfBuilder::ref(globals) + " >> /Length 0 >>\nstream\n\nendstream");
  int img = pdf.addStream("/Type /XObject /Subtype /Image /Width 16 /Height 4 /BitsPerComponent 1 "
                          "/ColorSpace /DeviceGray /Filter /JBIG2Decode /DecodeParms << "
                          "/JBIG2Globals " +
                              testpdf::PdfBuilder::ref(globals) + " >>",
                          page);
  std::string file =
      pdf.buildPages({"q 16 0 0 4 0 0 cm /Im Do Q"},
                     "<< /XObject << /Im " + testpdf::PdfBuilder::ref(img) + " >> >>");
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), file);
  testfiles::RunResult run =
      testfiles::runHarvel("-q '" + dir.path("in.pdf") + "' '" + dir.path("root") + "'");
  EXPECT_EQ(run.exitCode, 0);
  Bitmap written = faxtest::readPbm(testfiles::readFile(dir.path("root-000.pbm")));
  ASSERT_EQ(written.width, 16);
  // A one-bit gray image is written with its bytes inverted: black is 1 again.
  EXPECT_EQ(written.black, image.black);
}

} // namespace

namespace {

// Segment data patched at `offset` with a 32-bit value.
std::string patched(std::string data, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    data[offset + size_t(i)] = char(value >> (24 - 8 * i));
  return data;
}

// A halftone region of 8 x 8 over a grid of gw x gh cells one pixel apart, without plane data.
std::string halftoneHeader(uint32_t gw, uint32_t gh) {
  return Bytes().raw(regionInfo(8, 8, 0, 0)).u8(0).u32(gw).u32(gh).u32(0).u32(0).u16(256).u16(0).s;
}

std::vector<Bitmap> glyphs() {
  std::vector<Bitmap> out;
  for (int w : {4, 5, 7}) {
    Bitmap b = pattern(w, 6, unsigned(w));
    for (int y = 0; y < 6; ++y)
      setPx(b, 0, y, true);
    out.push_back(b);
  }
  return out;
}

TEST(JBIG2Stream, DamagedSegmentsAreDroppedWithTheirMessages) {
  SymbolDict dict;
  dict.symbols = glyphs();
  dict.exported = {true, true, true};
  const std::string dictData = symbolDictData(dict); // flags, 8 AT bytes, exported, new
  SymbolDict huffDict = dict;
  huffDict.huff = true;
  const std::string huffDictData = symbolDictData(huffDict); // flags, exported, new
  TextRegion r;
  r.symbols = dict.symbols;
  r.symCodeLen = 2;
  std::vector<Instance> one(1);
  one[0].id = 0;
  one[0].s = 1;
  one[0].t = 7;
  const std::string text = textRegionData(r, 16, 8, 0, 0, 0, one);

  // A dictionary whose aggregate refines a symbol that does not exist yet.
  mqtest::MqEncoder mq;
  std::vector<uint8_t> dh, dw, ai, rx, ry;
  mq.encodeInt(dh, 6);
  mq.encodeInt(dw, 4);
  std::vector<uint8_t> aggregates;
  mq.encodeInt(aggregates, 1);
  mq.encodeInt(rx, 0);
  mq.encodeInt(ry, 0);
  std::string badId =
      Bytes().u16(2 | 1 << 12).raw(dictData.substr(2, 8)).u32(1).u32(1).raw(mq.finish()).s;

  // Export runs of 0 and 0 make no progress.
  mqtest::MqEncoder runs;
  std::vector<uint8_t> c1, c2, c3;
  runs.encodeInt(c1, 6);
  runs.encodeInt(c2, 4);
  encodeGeneric(runs, c3, glyphs()[0], 0, nominalAt(0), false);
  runs.encodeInt(c2, 0, true);
  std::vector<uint8_t> ex;
  for (int i = 0; i < 4; ++i)
    runs.encodeInt(ex, 0);
  std::string zeroRuns =
      Bytes().u16(0).raw(dictData.substr(2, 8)).u32(1).u32(1).raw(runs.finish()).s;

  struct Case {
    const char *name;
    std::string page;
    const char *message;
  };
  const std::string pageInfoSeg = segment(0, 48, pageInfo(16, 8));
  const Case cases[] = {
      {"new symbol count 2^32 - 1", pageInfoSeg + segment(1, 0, patched(dictData, 14, 0xffffffff)),
       "Too many symbols in JBIG2 symbol dictionary"},
      {"the same dictionary referred to many times",
       pageInfoSeg + segment(1, 0, dictData) +
           segment(2, 6, text, std::vector<uint32_t>((1 << 20) / 3 + 1, 1)),
       "Too many symbols in JBIG2 text region"},
      {"aggregate of a symbol not decoded yet", pageInfoSeg + segment(1, 0, badId),
       "Invalid symbol number in JBIG2 symbol dictionary"},
      {"export runs without progress", pageInfoSeg + segment(1, 0, zeroRuns),
       "Bad exported symbol runs in JBIG2 symbol dictionary"},
      {"Huffman height classes past the end",
       pageInfoSeg + segment(1, 0, huffDictData.substr(0, 10) + std::string(4, '\xff')),
       "Unexpected EOF in JBIG2 stream"},
      {"collective bitmap cut short", pageInfoSeg + segment(1, 0, huffDictData.substr(0, 14)),
       "Unexpected EOF in JBIG2 stream"},
      {"text region referring to a missing segment", pageInfoSeg + segment(2, 6, text, {9}),
       "Invalid segment reference in JBIG2 text region"},
      {"pattern count 2^32",
       pageInfoSeg + segment(1, 16, Bytes().u8(0).u8(4).u8(4).u32(0xffffffff).s),
       "Bad pattern dictionary size in JBIG2 stream"},
      {"halftone without patterns", pageInfoSeg + segment(2, 22, halftoneHeader(2, 2)),
       "Bad symbol dictionary reference in JBIG2 halftone segment"},
      {"halftone grid of 2^31 cells",
       pageInfoSeg +
           segment(1, 16, patternDictData({pattern(2, 2, 1), pattern(2, 2, 2)}, 0, false)) +
           segment(2, 22, halftoneHeader(0x10000, 0x8000), {1}),
       "Bad grid size in JBIG2 halftone segment"},
      {"halftone grid of 2^28 cells",
       pageInfoSeg +
           segment(1, 16, patternDictData({pattern(2, 2, 1), pattern(2, 2, 2)}, 0, false)) +
           segment(2, 22, halftoneHeader(0x4000, 0x4000), {1}),
       "Too many pixels to decode in JBIG2 stream"},
      {"MMR data of zero bytes",
       pageInfoSeg +
           segment(1, 38, regionInfo(16, 8, 0, 0) + std::string(1, '\1') + std::string(6, '\0')),
       "Bad two dim code in JBIG2 MMR stream"},
  };
  for (const Case &c : cases) {
    Decoded d = decode(c.page);
    EXPECT_NE(d.errors.find(c.message), std::string::npos) << c.name << ": " << d.errors;
    EXPECT_EQ(d.bytes.size(), 16u) << c.name;
  }
}

TEST(JBIG2Stream, DamageThatStillDecodes) {
  // Exported count beyond the symbols: capped at what exists; every symbol still exports.
  SymbolDict dict;
  dict.symbols = glyphs();
  dict.exported = {true, true, true};
  std::string dictData = patched(symbolDictData(dict), 10, 0xffffffff);
  TextRegion r;
  r.symbols = dict.symbols;
  r.symCodeLen = 2;
  std::vector<Instance> instances(3);
  for (uint32_t i = 0; i < 3; ++i) {
    instances[i].id = i;
    instances[i].s = int64_t(i) * 9;
    instances[i].t = 7;
  }
  std::string page = segment(0, 48, pageInfo(30, 8)) + segment(1, 0, dictData) +
                     segment(2, 6, textRegionData(r, 30, 8, 0, 0, 0, instances), {1});
  Decoded d = decode(page);
  EXPECT_EQ(compare(d.bytes, drawInstances(r, 30, 8, instances)), "");
  EXPECT_EQ(d.errors, "");

  // Three entries announced, two exported: the empty third one draws nothing, with a message.
  dict.exported = {true, false, true};
  dictData = patched(symbolDictData(dict), 10, 3);
  std::vector<Bitmap> exported = {dict.symbols[0], dict.symbols[2]};
  r.symbols = {dict.symbols[0], dict.symbols[2], dict.symbols[1]};
  page = segment(0, 48, pageInfo(30, 8)) + segment(1, 0, dictData) +
         segment(2, 6, textRegionData(r, 30, 8, 0, 0, 0, instances), {1});
  d = decode(page);
  std::vector<Instance> drawn(instances.begin(), instances.begin() + 2);
  EXPECT_EQ(compare(d.bytes, drawInstances(r, 30, 8, drawn)), "");
  EXPECT_EQ(testfiles::messageLines(d.errors),
            std::vector<std::string>{"Invalid symbol number in JBIG2 text region"});

  // Retained contexts asked for with no dictionary to take them from: decoded from fresh ones.
  SymbolDict reuse;
  reuse.symbols = glyphs();
  reuse.exported = {true, true, true};
  reuse.useContexts = true;
  r.symbols = reuse.symbols;
  page = segment(0, 48, pageInfo(30, 8)) + segment(1, 0, symbolDictData(reuse)) +
         segment(2, 6, textRegionData(r, 30, 8, 0, 0, 0, instances), {1});
  d = decode(page);
  EXPECT_EQ(compare(d.bytes, drawInstances(r, 30, 8, instances)), "");

  // A gray value without a pattern (three patterns, two bits per value) draws nothing there.
  std::vector<Bitmap> patterns = {pattern(4, 4, 1), pattern(4, 4, 2), pattern(4, 4, 3)};
  Halftone ht;
  ht.gridWidth = 4;
  ht.gridHeight = 2;
  ht.stepX = 4 << 8;
  ht.gray = {0, 1, 2, 3, 3, 2, 1, 0};
  page = segment(0, 48, pageInfo(16, 8)) + segment(1, 16, patternDictData(patterns, 0, false)) +
         segment(2, 22, halftoneData(ht, 16, 8, 0, 0, 0, 3, 4, 4), {1});
  d = decode(page);
  EXPECT_EQ(compare(d.bytes, drawHalftone(ht, 16, 8, patterns)), "");
}

} // namespace

namespace {

TEST(JBIG2Stream, CorpusFilesJbig2decCannotDecodeGiveThePictureTheOthersGive) {
  // The shared corpus has one picture coded in many ways. jbig2dec decodes some (their
  // references are its output), not these: intermediate regions refined with typical prediction
  // and custom adaptive pixels, refinements of refinements, retained contexts, Huffman
  // aggregation. They must give the same picture as the ones it decodes.
  const std::string folder = testfiles::sharedFolder() + "/corpus/public/";
  if (!testfiles::fileExists(folder + "pdfjs-bitmap-tpgdon.pdf"))
    GTEST_SKIP() << "no shared corpus at " << folder;
  auto picture = [&](const std::string &name) {
    testfiles::ScratchDir dir;
    testfiles::RunResult run =
        testfiles::runHarvel("-q '" + folder + name + "' '" + dir.path("root") + "'");
    EXPECT_EQ(run.exitCode, 0) << name;
    return testfiles::readFile(dir.path("root-000.pbm"));
  };
  const std::string reference = picture("pdfjs-bitmap-tpgdon.pdf");
  ASSERT_FALSE(reference.empty());
  for (const char *name :
       {"pdfjs-bitmap-refine-tpgron.pdf", "pdfjs-bitmap-refine-customat-tpgron.pdf",
        "pdfjs-bitmap-refine-lossless.pdf", "pdfjs-bitmap-refine-refine.pdf",
        "pdfjs-bitmap-symbol-context-reuse.pdf", "pdfjs-bitmap-symbol-symhuffrefineseveral.pdf"})
    EXPECT_TRUE(picture(name) == reference) << name;
}

} // namespace
