// Generic and refinement regions: bitmaps coded by the test-side encoder with every template,
// adaptive pixel placements, typical prediction and MMR decode to themselves, and jbig2dec
// decodes the same bytes to the same page.
#include <gtest/gtest.h>

#include <random>

#include "stream/JBIG2Coders.h"
#include "stream/JBIG2GenericRegion.h"
#include "support/JBIG2TestSupport.h"

using namespace jbig2test;

namespace {

Bitmap testImage(int w, int h, unsigned seed) {
  return typicalImage(w, h, seed);
}

TEST(JBIG2GenericRegion, EveryTemplateAndAdaptivePixelPlacementRoundTrips) {
  struct Case {
    int templ;
    std::vector<int> at;
  };
  const std::vector<Case> cases = {
      {0, nominalAt(0)},
      {1, nominalAt(1)},
      {2, nominalAt(2)},
      {3, nominalAt(3)},
      {0, {-1, -2, -4, 0, 4, -1, -3, -2}},
      {1, {-5, -1}},
      {2, {1, -3}},
      {3, {-2, 0}},
      // Far outside the region.
      {0, {-100, -1, 5, -2, 127, -128, -2, -2}},
      // To the right on the current row, which the format does not allow: not decoded yet, it
      // reads 0 (jbig2dec reads something else).
      {0, {3, 0, -3, -1, 2, -2, -2, -2}},
  };
  for (const Case &c : cases) {
    for (bool tpgdOn : {false, true}) {
      Bitmap image = testImage(133, 41, unsigned(c.templ * 10 + tpgdOn));
      std::string page = genericPage(image, c.templ, c.at, tpgdOn);
      Decoded d = decode(page);
      SCOPED_TRACE("template " + std::to_string(c.templ) + " at " + std::to_string(c.at[0]) + "," +
                   std::to_string(c.at[1]) + (tpgdOn ? " TPGDON" : ""));
      EXPECT_EQ(compare(d.bytes, image), "");
      EXPECT_EQ(d.errors, "");
      if (haveJbig2dec() && !(c.at[1] == 0 && c.at[0] >= 0)) {
        EXPECT_EQ(compare(d.bytes, jbig2dec(page)), "") << "jbig2dec differs";
      }
    }
  }
}

TEST(JBIG2GenericRegion, SkippedPixelsStayWhiteWithoutDecisions) {
  // A skip bitmap covers half the pixels; those are not coded and must come out 0.
  Bitmap image = testImage(40, 12, 3), skip = blank(40, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x)
      if ((x / 3 + y) % 2) {
        setPx(skip, x, y, true);
        setPx(image, x, y, false);
      }
  mqtest::MqEncoder mq;
  std::vector<uint8_t> contexts(1 << 16);
  encodeGeneric(mq, contexts, image, 0, nominalAt(0), true, &skip);
  std::vector<uint8_t> coded = mq.finish();
  std::string data(coded.begin(), coded.end());

  JBIG2Coders coders;
  MemStream source(data.data(), 0, unsigned(data.size()), nullptr);
  JBIG2Bitmap skipBitmap(0, 40, 12);
  skipBitmap.clearToZero();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x)
      if (skip.at(x, y))
        skipBitmap.setPixel(x, y);
  coders.attach(&source);
  coders.resetGenericContexts(0, nullptr);
  coders.arith.start();
  std::vector<int> at = nominalAt(0);
  int atx[4] = {at[0], at[2], at[4], at[6]}, aty[4] = {at[1], at[3], at[5], at[7]};
  JBIG2Bitmap *bitmap =
      decodeGenericRegion(coders, false, 40, 12, 0, true, &skipBitmap, atx, aty, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(bitmap->getPixel(x, y), int(image.at(x, y))) << x << "," << y;
  delete bitmap;
}

TEST(JBIG2GenericRegion, MmrRegionsOfKnownAndUnknownLength) {
  Bitmap image = testImage(517, 60, 9);
  for (bool unknown : {false, true}) {
    std::vector<uint8_t> coded = encodeMmr(image, unknown);
    std::string data = regionInfo(image.width, image.height, 0, 0) + std::string(1, '\1') +
                       std::string(coded.begin(), coded.end());
    // With a known length the reader skips to the data's end: a second region follows.
    std::string page =
        segment(0, 48, pageInfo(image.width, image.height)) + segment(1, 38, data, {}, unknown);
    if (!unknown)
      page += segment(2, 38, data);
    Decoded d = decode(page);
    EXPECT_EQ(compare(d.bytes, image), "") << (unknown ? "unknown length" : "known length");
    EXPECT_EQ(d.errors, "");
    if (haveJbig2dec() && !unknown) {
      EXPECT_EQ(compare(d.bytes, jbig2dec(page)), "") << "jbig2dec differs";
    }
  }
  // Unknown length without the end-of-block code is reported; the rows decoded stand.
  std::vector<uint8_t> coded = encodeMmr(image, false);
  std::string data = regionInfo(image.width, image.height, 0, 0) + std::string(1, '\1') +
                     std::string(coded.begin(), coded.end());
  Decoded d =
      decode(segment(0, 48, pageInfo(image.width, image.height)) + segment(1, 38, data, {}, true));
  EXPECT_EQ(compare(d.bytes, image), "");
  EXPECT_NE(d.errors.find("Missing EOFB in JBIG2 MMR bitmap data"), std::string::npos);
}

// A refinement segment's data: the region information, flags, adaptive pixels and the coded
// refinement of `reference` into `target`.
std::string refinementData(const Bitmap &target, const Bitmap &reference, int32_t x, int32_t y,
                           unsigned op, int templ, const std::vector<int> &at, bool tpgrOn) {
  mqtest::MqEncoder mq;
  std::vector<uint8_t> contexts(1 << 13);
  encodeRefinement(mq, contexts, target, reference, 0, 0, templ, at, tpgrOn);
  Bytes d;
  d.raw(regionInfo(target.width, target.height, x, y, op)).u8(unsigned(templ) | (tpgrOn ? 2 : 0));
  if (templ == 0)
    for (int v : at)
      d.u8(unsigned(v));
  return d.raw(mq.finish()).s;
}

// `image` with some of its pixels flipped: what a refinement corrects.
Bitmap roughCopy(const Bitmap &image, unsigned seed) {
  std::mt19937 random(seed);
  Bitmap rough = image;
  for (int i = 0; i < image.width * image.height / 30; ++i) {
    int x = int(random() % image.width), y = int(random() % image.height);
    setPx(rough, x, y, !rough.at(x, y));
  }
  return rough;
}

TEST(JBIG2RefinementRegion, RefinesAnIntermediateRegionAndThePage) {
  Bitmap image = testImage(70, 30, 21);
  Bitmap rough = roughCopy(image, 4);
  struct Case {
    int templ;
    std::vector<int> at;
    bool tpgrOn;
  };
  const std::vector<Case> cases = {{0, {-1, -1, -1, -1}, false},
                                   {1, {}, false},
                                   {0, {2, -1, -2, 1}, false},
                                   {0, {-1, -1, -1, -1}, true},
                                   {1, {}, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE("template " + std::to_string(c.templ) + (c.tpgrOn ? " TPGRON" : ""));
    // The rough bitmap as an intermediate region, refined into the page at the same place.
    std::string page =
        segment(0, 48, pageInfo(80, 40)) +
        segment(1, 36, genericRegionData(rough, 5, 6, 0, 0, nominalAt(0), false)) +
        segment(2, 42, refinementData(image, rough, 5, 6, 0, c.templ, c.at, c.tpgrOn), {1});
    Bitmap expected = blank(80, 40);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        setPx(expected, x + 5, y + 6, image.at(x, y));
    Decoded d = decode(page);
    // (jbig2dec does not decode intermediate generic regions.)
    EXPECT_EQ(compare(d.bytes, expected), "");
    EXPECT_EQ(d.errors, "");

    // No referred segment: the page area under the region is the reference, replaced.
    page = segment(0, 48, pageInfo(70, 30)) +
           segment(1, 38, genericRegionData(rough, 0, 0, 0, 0, nominalAt(0), false)) +
           segment(2, 42, refinementData(image, rough, 0, 0, 4, c.templ, c.at, c.tpgrOn));
    d = decode(page);
    EXPECT_EQ(compare(d.bytes, image), "");
    if (haveJbig2dec()) {
      EXPECT_EQ(compare(d.bytes, jbig2dec(page)), "") << "jbig2dec differs";
    }
  }
}

TEST(JBIG2RefinementRegion, BadReferencesDropTheSegment) {
  Bitmap image = testImage(20, 10, 2);
  std::string refine = refinementData(image, image, 0, 0, 0, 1, {}, false);
  struct Case {
    std::vector<uint32_t> refs;
    const char *message;
  };
  for (const Case &c : {Case{{1, 1}, "Bad reference in JBIG2 generic refinement segment"},
                        Case{{7}, "Bad bitmap reference in JBIG2 generic refinement segment"}}) {
    Decoded d = decode(segment(0, 48, pageInfo(20, 10)) +
                       segment(1, 36, genericRegionData(image, 0, 0, 0, 0, nominalAt(0), false)) +
                       segment(2, 42, refine, c.refs));
    EXPECT_EQ(compare(d.bytes, blank(20, 10)), "");
    EXPECT_NE(d.errors.find(c.message), std::string::npos) << d.errors;
  }
  // Refining the page before there is one: dropped, no page at all.
  Decoded d = decode(segment(2, 42, refine));
  EXPECT_TRUE(d.bytes.empty());
}

} // namespace
