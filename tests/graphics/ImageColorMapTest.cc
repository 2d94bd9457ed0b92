// The image colour map: Decode handling, Indexed and Separation tables, refused parameters, and
// the row fast paths checked against the per-pixel conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "foundation/DynString.h"
#include "graphics/Function.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GfxSpecialColorSpace.h"
#include "graphics/ImageColorMap.h"
#include "support/PdfObjects.h"

using testobj::Obj;

namespace {

// A map over the space written in `space`, with the Decode written in `decode` (null for none).
std::unique_ptr<ImageColorMap> makeMap(int bits, const char *space, const char *decode) {
  Obj spaceObj = testobj::parse(space);
  GfxColorSpace *cs = GfxColorSpace::parse(spaceObj.get());
  EXPECT_NE(cs, nullptr) << space;
  // The parsed objects are locals of this function while the map outlives it, so the map has to
  // take what it needs from the Decode pointer during construction.
  Obj decodeObj = decode ? testobj::parse(decode) : Obj();
  return std::unique_ptr<ImageColorMap>(
      new ImageColorMap(bits, decode ? decodeObj.get() : nullptr, cs));
}

// The pixel needs one byte for each component of the map, at 16 bits as well, because samples are
// passed as bytes.
RgbValue rgbOf(const ImageColorMap &map, std::vector<uint8_t> pixel) {
  RgbValue rgb;
  map.pixelToRgb(pixel.data(), &rgb);
  return rgb;
}

// x * 65536 truncated, as the tables hold it.
ColorComponent fixed(double x) {
  // For example, 128 / 255 gives 32896.5 and is held as 32896. Rounding here would make the exact
  // comparisons below fail.
  return ColorComponent(std::trunc(x * 65536.0));
}

// A macro, so that a failure is reported at the line of the test that used it. The colour is
// evaluated once into a local, and the loop form makes the whole expansion one statement.
#define EXPECT_RGB(rgb, R, G, B)                                                                   \
  do {                                                                                             \
    RgbValue rgbValue = (rgb);                                                                     \
    EXPECT_EQ(rgbValue.r, R);                                                                      \
    EXPECT_EQ(rgbValue.g, G);                                                                      \
    EXPECT_EQ(rgbValue.b, B);                                                                      \
  } while (0)

TEST(ImageColorMapTest, DecodeRangesOfDeviceSpaces) {
  auto rgb = makeMap(8, "/DeviceRGB", nullptr);
  ASSERT_TRUE(rgb->isOk());
  EXPECT_EQ(rgb->getComponentCount(), 3);
  EXPECT_EQ(rgb->getBits(), 8);
  EXPECT_RGB(rgbOf(*rgb, {255, 128, 0}), 65536, fixed(128 / 255.0), 0);

  auto inverted = makeMap(1, "/DeviceGray", "[1 0]");
  ASSERT_TRUE(inverted->isOk());
  // The reversed pair maps sample 0 to 1.0, which is white in DeviceGray, and sample 1 to black.
  EXPECT_RGB(rgbOf(*inverted, {0}), 65536, 65536, 65536);
  EXPECT_RGB(rgbOf(*inverted, {1}), 0, 0, 0);

  // 4 bits, Decode [0.2 0.8]: sample s decodes to 0.2 + s * 0.6 / 15.
  auto narrow = makeMap(4, "/DeviceGray", "[0.2 0.8]");
  ASSERT_TRUE(narrow->isOk());
  for (int s = 0; s < 16; ++s)
    EXPECT_EQ(rgbOf(*narrow, {uint8_t(s)}).r, fixed(0.2 + s * 0.6 / 15)) << s;

  // A trailing odd element is ignored.
  EXPECT_TRUE(makeMap(8, "/DeviceGray", "[0 1 7]")->isOk());
  // A reversed pair over DeviceCMYK: sample 0 is full ink.
  auto cmyk = makeMap(8, "/DeviceCMYK", "[1 0 0 1 0 1 0 1]");
  ASSERT_TRUE(cmyk->isOk());
  CmykValue ink;
  // Sample 0 through the reversed pair and sample 255 through a normal pair both decode to 1.0, so
  // cyan and magenta are full by different routes.
  uint8_t px[4] = {0, 255, 0, 0};
  cmyk->pixelToCmyk(px, &ink);
  EXPECT_EQ(ink.c, 65536);
  EXPECT_EQ(ink.m, 65536);
  EXPECT_EQ(ink.y, 0);
  EXPECT_EQ(ink.k, 0);
}

// A map is refused for an unsupported sample depth, a Pattern space, a Decode that is not an
// array, one whose number of whole pairs differs from the number of components, or one with an
// element that is not a number. Four elements are too many for DeviceGray, for instance, although
// three are accepted because the odd one is dropped.
TEST(ImageColorMapTest, RefusedParameters) {
  struct Case {
    int bits;
    const char *space;
    const char *decode;
  } cases[] = {
      {0, "/DeviceGray", nullptr},
      {3, "/DeviceGray", nullptr},
      {17, "/DeviceGray", nullptr},
      {32, "/DeviceGray", nullptr},
      {-8, "/DeviceGray", nullptr},
      {8, "/DeviceGray", "[0 1 0 1]"},
      {8, "/DeviceRGB", "[0 1]"},
      {8, "/DeviceGray", "<< /A 1 >>"},
      {8, "/DeviceGray", "[0 /One]"},
      {8, "/DeviceGray", "5"},
      {8, "/Pattern", nullptr},
      {8, "[/Pattern /DeviceRGB]", nullptr},
      {8, "/DeviceRGB", "[0 1 0 1 0 (x)]"},
  };
  // Each space here still parses, as makeMap checks, so the refusal comes from the map and must be
  // read through isOk before any conversion.
  for (const Case &c : cases) {
    auto map = makeMap(c.bits, c.space, c.decode);
    EXPECT_FALSE(map->isOk()) << c.bits << " " << c.space << " " << (c.decode ? c.decode : "");
    // A copy of a map that is not ok stays not ok (and owns no tables).
    ImageColorMap copy(*map);
    EXPECT_FALSE(copy.isOk());
  }
}

TEST(ImageColorMapTest, IndexedTables) {
  // hival 3 over DeviceRGB: samples above 3 all take entry 3.
  auto clipped = makeMap(8, "[/Indexed /DeviceRGB 3 <000000 ff0000 00ff00 0000ff>]", nullptr);
  ASSERT_TRUE(clipped->isOk());
  EXPECT_EQ(clipped->getComponentCount(), 1);
  EXPECT_RGB(rgbOf(*clipped, {1}), 65536, 0, 0);
  for (int s : {3, 4, 100, 255})
    EXPECT_RGB(rgbOf(*clipped, {uint8_t(s)}), 0, 0, 65536);

  // Decode [0 127]: sample s uses index trunc(s * 127 / 255 + 0.5); palette entry i is gray i.
  std::string palette = "<";
  for (int i = 0; i < 256; ++i) {
    // Two hex digits and the terminating zero.
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", i);
    palette += hex;
  }
  palette += ">";
  std::string space = "[/Indexed /DeviceGray 255 " + palette + "]";
  auto scaled = makeMap(8, space.c_str(), "[0 127]");
  ASSERT_TRUE(scaled->isOk());
  for (int s : {0, 1, 2, 128, 254, 255}) {
    // Adding 0.5 before truncating rounds to the nearest index: sample 128 gives 63.75 + 0.5 and
    // uses entry 64, while sample 1 gives 0.498 + 0.5 and stays at entry 0.
    int index = int(s * 127.0 / 255 + 0.5);
    EXPECT_EQ(rgbOf(*scaled, {uint8_t(s)}).g, fixed(index / 255.0)) << s;
  }

  // 4-bit samples over a red entry.
  auto red = makeMap(4, "[/Indexed /DeviceRGB 1 <000000 ff0000>]", nullptr);
  ASSERT_TRUE(red->isOk());
  EXPECT_RGB(rgbOf(*red, {1}), 65536, 0, 0);
  // Without a Decode the sample is itself the index, so 15 lies above the highest index 1 and
  // takes that entry.
  EXPECT_RGB(rgbOf(*red, {15}), 65536, 0, 0);

  // Decode values far outside any index range clip instead of overflowing.
  auto huge = makeMap(8, "[/Indexed /DeviceRGB 1 <000000 ff0000>]", "[0 1000000000000.0]");
  ASSERT_TRUE(huge->isOk());
  EXPECT_RGB(rgbOf(*huge, {0}), 0, 0, 0);
  // Sample 1 decodes to about 3.9e9, more than a 32-bit int holds, so the limit has to be applied
  // before the conversion to an integer.
  EXPECT_RGB(rgbOf(*huge, {1}), 65536, 0, 0);
  auto negative = makeMap(8, "[/Indexed /DeviceRGB 1 <ff0000 000000>]", "[-99999999999999.0 0]");
  ASSERT_TRUE(negative->isOk());
  // Sample 200 decodes to about -2e13 and is held at index 0, the red entry.
  EXPECT_RGB(rgbOf(*negative, {200}), 65536, 0, 0);
}

TEST(ImageColorMapTest, SeparationTintTables) {
  // Tint t gives (t, t/2, 0) in DeviceRGB.
  auto sep = makeMap(8,
                     "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] "
                     "/C1 [1 0.5 0] /N 1 >>]",
                     nullptr);
  ASSERT_TRUE(sep->isOk());
  EXPECT_EQ(sep->getComponentCount(), 1);
  // Sample 255 is tint 1, giving (1, 0.5, 0), and 0.5 is 32768 in fixed point. Sample 51 is tint
  // 51 / 255 = 0.2.
  EXPECT_RGB(rgbOf(*sep, {255}), 65536, 32768, 0);
  EXPECT_RGB(rgbOf(*sep, {51}), fixed(0.2), fixed(0.1), 0);
  // A function with fewer outputs than the alternate has components leaves the rest zero.
  auto shortFn = makeMap(8,
                         "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0] "
                         "/C1 [1] /N 1 >>]",
                         nullptr);
  ASSERT_TRUE(shortFn->isOk());
  // C0 and C1 have one element each, so the function yields only the red component.
  EXPECT_RGB(rgbOf(*shortFn, {255}), 65536, 0, 0);
}

TEST(ImageColorMapTest, SixteenBitSamplesUseTheirHighByte) {
  // The cast gives all list elements one type, without which the type of the braced list could not
  // be deduced.
  for (const char *decode : {(const char *)nullptr, "[1 0]", "[0.25 0.75]"}) {
    auto deep = makeMap(16, "/DeviceGray", decode);
    auto shallow = makeMap(8, "/DeviceGray", decode);
    ASSERT_TRUE(deep->isOk());
    EXPECT_EQ(deep->getBits(), 16);
    // Both maps get the same byte. At 16 bits it stands for the high byte of the sample, so the
    // colour must match the 8-bit one for every value and each Decode.
    for (int s = 0; s < 256; ++s)
      EXPECT_EQ(rgbOf(*deep, {uint8_t(s)}).r, rgbOf(*shallow, {uint8_t(s)}).r) << s;
  }
}

// Converts the same samples by row and by pixel and expects identical bytes, so any shortcut in
// the row code must clip, round and saturate just as pixelToRgb does. A new fast path should get a
// case here.
TEST(ImageColorMapTest, RowBytesMatchPixelConversion) {
  struct Case {
    int bits;
    const char *space;
    const char *decode;
  } cases[] = {
      {8, "/DeviceRGB", nullptr},
      {8, "/DeviceRGB", "[1 0 0.5 1 0 2]"},
      {16, "/DeviceRGB", nullptr},
      {4, "/DeviceRGB", nullptr},
      {8, "/DeviceGray", nullptr},
      {2, "/DeviceGray", "[1 0]"},
      {8, "/DeviceCMYK", nullptr},
      // Components far outside 0..1, reversed and infinite ones: the row conversion clips and
      // saturates as the pixel conversion does.
      {8, "/DeviceCMYK", "[1 0 -0.5 2 0 100000 -3 0.25]"},
      {16, "/DeviceCMYK", "[0 1 0 1 0 1 0 1]"},
      {8, "[/CalRGB << /WhitePoint [0.95 1 1.09] >>]", nullptr},
      {8, "[/Lab << /WhitePoint [0.95 1 1.09] >>]", nullptr},
      {8, "[/Lab << /WhitePoint [0.95 1 1.09] /Range [-128 127 -128 127] >>]",
       "[100 -50 -300 300 1000000 -1000000]"},
      {8, "[/Lab << /WhitePoint [0 0 -1] >>]", nullptr},
      {8, "[/Indexed /DeviceRGB 2 <ff0000 00ff00 0000ff>]", nullptr},
      {8, "[/Indexed /DeviceCMYK 1 <ff000000 00ff00ff>]", nullptr},
      {8,
       "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0.2 "
       "0.4 0.6 0.8] /N 1 >>]",
       nullptr},
      {8,
       "[/DeviceN [/A /B] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N "
       "1 >>]",
       nullptr},
      {4, "/DeviceCMYK", nullptr},
      {16,
       "[/DeviceN [/A /B] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 1] "
       "/N 2 >>]",
       "[1 0 0 1]"},
      {8,
       "[/DeviceN [/A /B /C] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 "
       "1] /N 1 >>]",
       nullptr},
  };
  // ICCBased spaces convert through their alternates, also a row at a time.
  std::vector<std::pair<std::unique_ptr<ImageColorMap>, int>> maps;
  for (const Case &c : cases)
    maps.emplace_back(makeMap(c.bits, c.space, c.decode), c.bits);
  for (const char *dict : {"/N 4 /Alternate /DeviceCMYK", "/N 3 /Alternate [/Lab << >>]"}) {
    Obj space = testobj::array(testobj::parse("/ICCBased"), testobj::stream(dict, ""));
    maps.emplace_back(new ImageColorMap(8, nullptr, GfxColorSpace::parse(space.get())), 8);
  }
  for (size_t m = 0; m < maps.size(); ++m) {
    ImageColorMap *map = maps[m].first.get();
    const int bits = maps[m].second;
    ASSERT_TRUE(map->isOk()) << "map " << m;
    int comps = map->getComponentCount();
    // Samples arrive one to a byte, so depths of 8 and 16 use 0 to 255, while 2 bits allow only 0
    // to 3.
    int maxSample = bits >= 8 ? 255 : (1 << bits) - 1;
    const int width = 300;
    std::vector<uint8_t> samples(width * comps);
    unsigned seed = 12345;
    for (int x = 0; x < width; ++x) {
      // Pixels with x % 7 below 3 copy the one before, so pixels 6 to 9 are equal, for instance.
      // This exercises code that reuses the last result. The x > 0 test keeps the first pixel from
      // reading before the buffer.
      for (int k = 0; k < comps; ++k) {
        // A fixed seed makes a failure repeatable. The unsigned product wraps by definition, and
        // the upper bits are used because the low bits of such a generator vary poorly.
        seed = seed * 1103515245 + 12345;
        // Runs of repeated pixels as well as changes.
        samples[x * comps + k] = x % 7 < 3 && x > 0 ? samples[(x - 1) * comps + k]
                                                    : uint8_t((seed >> 16) % (maxSample + 1));
      }
    }
    std::vector<uint8_t> row(3 * width);
    map->rowToRgbBytes(samples.data(), width, row.data());
    // Copied after the original has already converted a row, so the copy must work from whatever
    // state that use left behind and still give the same bytes.
    ImageColorMap copy(*map);
    std::vector<uint8_t> copyRow(3 * width);
    copy.rowToRgbBytes(samples.data(), width, copyRow.data());
    EXPECT_EQ(row, copyRow) << "map " << m;
    for (int x = 0; x < width; ++x) {
      RgbValue rgb;
      map->pixelToRgb(&samples[x * comps], &rgb);
      ColorComponent comp[3] = {rgb.r, rgb.g, rgb.b};
      // For example, 32768 gives (32768 * 255 + 32768) / 65536 = 128. The unsigned form is also
      // defined for negative or very large components, where a signed product could overflow.
      for (int k = 0; k < 3; ++k) {
        // (c * 255 + 32768) / 65536 in unsigned arithmetic, low 8 bits.
        uint8_t expected = uint8_t((uint32_t(comp[k]) * 255u + 32768u) / 65536u);
        ASSERT_EQ(row[3 * x + k], expected) << "map " << m << " pixel " << x;
      }
    }
  }
}

TEST(ImageColorMapTest, ComponentToByte) {
  EXPECT_EQ(ImageColorMap::componentToByte(65536), 255);
  EXPECT_EQ(ImageColorMap::componentToByte(32768), 128);
  EXPECT_EQ(ImageColorMap::componentToByte(0), 0);
  // The rounding step lies between these two: 128 * 255 + 32768 = 65408 is just below 65536 and
  // gives 0, while 129 gives 65663 and so 1.
  EXPECT_EQ(ImageColorMap::componentToByte(128), 0);
  EXPECT_EQ(ImageColorMap::componentToByte(129), 1);
}

} // namespace

namespace {

// Counts its evaluations; gives (in0, in1 / 2, 1 - in0).
class CountingTint : public Function {
public:
  explicit CountingTint(int *countIn) : count(countIn) {
    inputCount = 2;
    outputCount = 3;
  }
  // The clone gets the same counter, so evaluations are counted whether the map uses the function
  // it was given or a copy.
  Function *clone() const override { return new CountingTint(count); }
  int getFunctionType() const override { return 4; }
  // May be const although it counts, because only the integer behind the pointer changes.
  void evaluate(const double *in, double *out) const override {
    ++*count;
    out[0] = in[0];
    out[1] = in[1] / 2;
    out[2] = 1 - in[0];
  }
  bool isValid() const override { return true; }

private:
  // Belongs to the test and is not freed here; it must outlive this function and its clones.
  int *count;
};

} // namespace

TEST(ImageColorMapTest, TintTransformsRunOncePerSampleValue) {
  // Declared before the maps, so the counter is still alive when they and their functions are
  // destroyed.
  int evaluations = 0;
  {
    ImageColorMap sep(8, nullptr,
                      new GfxSeparationColorSpace(new DynString("Spot"),
                                                  new GfxDeviceRGBColorSpace(),
                                                  new CountingTint(&evaluations)));
    ASSERT_TRUE(sep.isOk());
    // One evaluation for each of the 256 values of an 8-bit sample.
    EXPECT_EQ(evaluations, 256); // the table, built once
    std::vector<uint8_t> samples(5000), row(3 * 5000);
    // Multiplying by the odd number 7 and keeping the low 8 bits runs through all 256 values, so
    // every table entry is used.
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = uint8_t(i * 7);
    sep.rowToRgbBytes(samples.data(), 5000, row.data());
    EXPECT_EQ(evaluations, 256);
  }

  for (int bits : {8, 16, 4}) {
    evaluations = 0;
    ImageColorMap devn(
        bits, nullptr,
        new GfxDeviceNColorSpace(2, new GfxDeviceRGBColorSpace(), new CountingTint(&evaluations)));
    ASSERT_TRUE(devn.isOk());
    // Reset again so that evaluations made while building the map do not count; only those of the
    // row conversions are compared.
    evaluations = 0;
    const int width = 4000, maxSample = bits == 4 ? 15 : 255;
    std::vector<uint8_t> samples(2 * width), row(3 * width);
    std::set<int> distinct;
    unsigned seed = 99;
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      samples[2 * x] = uint8_t((seed >> 16) % (maxSample + 1));
      // The second component has at most 40 values, or 16 at 4 bits, so that pairs repeat across
      // the row and a remembered result can be reused.
      samples[2 * x + 1] = uint8_t((seed >> 8) % (maxSample < 40 ? maxSample + 1 : 40));
      // Packs the two bytes into one key, such as 3 and 5 into 773, so different pairs cannot
      // collide.
      distinct.insert(samples[2 * x] << 8 | samples[2 * x + 1]);
    }
    // The second and third pass must find every pair already converted, so results have to last
    // between calls and not just within one row.
    for (int pass = 0; pass < 3; ++pass)
      devn.rowToRgbBytes(samples.data(), width, row.data());
    // Compared before the pixelToRgb calls below, which could evaluate the function again and
    // raise the count.
    EXPECT_EQ(evaluations, int(distinct.size())) << bits;
    // The bytes are those of the conversion itself.
    for (int x = 0; x < width; x += 97) {
      RgbValue rgb;
      devn.pixelToRgb(&samples[2 * x], &rgb);
      // Checks every 97th pixel, so a result remembered under the wrong pair of samples would show
      // as a wrong colour even when the count is right.
      EXPECT_EQ(row[3 * x], ImageColorMap::componentToByte(rgb.r));
      EXPECT_EQ(row[3 * x + 1], ImageColorMap::componentToByte(rgb.g));
      EXPECT_EQ(row[3 * x + 2], ImageColorMap::componentToByte(rgb.b));
    }
  }
}
