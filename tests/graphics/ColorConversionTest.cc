// Fixed-point conversions of the device and CIE colour spaces against the tables that
// tests/data/graphics/colormodel.py derives from the formulas.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "graphics/GfxColorSpace.h"
#include "support/PdfObjects.h"

namespace {

// One row of an expected table: an input colour and its gray, RGB and CMYK results. Values are
// fixed point with 65536 for 1.0, and a space with fewer than four components uses just the first
// entries of in.
struct ColorCase {
  ColorComponent in[4];
  ColorComponent gray;
  ColorComponent rgb[3];
  ColorComponent cmyk[4];
};

#include "data/graphics/ColorExpected.inc"

// Taking the table by reference to an array lets the compiler deduce its row count, so the count
// cannot drift from the data.
template <size_t N>
void checkCases(const GfxColorSpace &space, const ColorCase (&cases)[N], const char *what) {
  for (const ColorCase &cc : cases) {
    ColorValue color;
    for (int i = 0; i < space.getComponentCount(); ++i)
      color.c[i] = cc.in[i];
    // No clipped result is negative, so a toGray that stores nothing fails the comparison.
    ColorComponent gray = -7;
    RgbValue rgb;
    CmykValue cmyk;
    space.toGray(color, &gray);
    space.toRgb(color, &rgb);
    space.toCmyk(color, &cmyk);
    // The trace adds the space and the input to every failure of this pass, since the expectations
    // below are shared by all rows.
    SCOPED_TRACE(testing::Message() << what << " input " << cc.in[0] << " " << cc.in[1] << " "
                                    << cc.in[2] << " " << cc.in[3]);
    EXPECT_EQ(gray, cc.gray);
    EXPECT_EQ(rgb.r, cc.rgb[0]);
    EXPECT_EQ(rgb.g, cc.rgb[1]);
    EXPECT_EQ(rgb.b, cc.rgb[2]);
    EXPECT_EQ(cmyk.c, cc.cmyk[0]);
    EXPECT_EQ(cmyk.m, cc.cmyk[1]);
    EXPECT_EQ(cmyk.y, cc.cmyk[2]);
    EXPECT_EQ(cmyk.k, cc.cmyk[3]);
  }
}

// The parsed object is gone when this returns, so the space must not point into it.
std::unique_ptr<GfxColorSpace> parseText(const char *text) {
  testobj::Obj obj = testobj::parse(text);
  return std::unique_ptr<GfxColorSpace>(GfxColorSpace::parse(obj.get()));
}

} // namespace

TEST(ColorComponentTest, ConversionsSaturateAndTruncateTowardZero) {
  EXPECT_EQ(toColorComponent(0.5), 32768);
  EXPECT_EQ(toColorComponent(1.0 / 3), 21845);
  // Truncation makes this the mirror image of the positive case; rounding down would give -21846.
  EXPECT_EQ(toColorComponent(-1.0 / 3), -21845);
  EXPECT_EQ(toColorComponent(32767.0), 2147418112);
  // The product is about 2147483647.34, so it truncates to INT_MAX without being clamped. The next
  // value really exceeds the range.
  EXPECT_EQ(toColorComponent(32767.99999), INT_MAX);
  EXPECT_EQ(toColorComponent(40000.0), INT_MAX);
  EXPECT_EQ(toColorComponent(-40000.0), INT_MIN);
  EXPECT_EQ(toColorComponent(INFINITY), INT_MAX);
  // Converting NaN to an integer is undefined in C++, so it needs a result of its own.
  EXPECT_EQ(toColorComponent(NAN), 0);
  EXPECT_EQ(fromColorComponent(98304), 1.5);
  EXPECT_EQ(clipColorComponent(-1), 0);
  EXPECT_EQ(clipColorComponent(65537), 65536);
  EXPECT_EQ(clipColorComponent(1234), 1234);
  ColorValue zero;
  for (ColorComponent c : zero.c)
    EXPECT_EQ(c, 0);
}

// Both spaces are checked against the same table: Gamma and WhitePoint of a CalGray space do not
// change its conversions.
TEST(ColorConversionTest, DeviceAndCalibratedGray) {
  checkCases(GfxDeviceGrayColorSpace(), grayCases, "DeviceGray");
  checkCases(*parseText("[/CalGray << /Gamma 2.2 /WhitePoint [0.9 1 1.1] >>]"), grayCases,
             "CalGray");
}

TEST(ColorConversionTest, DeviceAndCalibratedRgb) {
  checkCases(GfxDeviceRGBColorSpace(), rgbCases, "DeviceRGB");
  checkCases(*parseText("[/CalRGB << /WhitePoint [0.95 1 1.09] /Matrix [1 0 0 0 1 0 0 0 1] >>]"),
             calRgbCases, "CalRGB");
}

TEST(ColorConversionTest, DeviceCmyk) {
  checkCases(GfxDeviceCMYKColorSpace(), cmykCases, "CMYK");
}

TEST(ColorConversionTest, Lab) {
  checkCases(*parseText("[/Lab << /WhitePoint [1 1 1] >>]"), labDefaultCases, "Lab default");
  checkCases(*parseText("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]"),
             labD65Cases, "Lab D65");
}

TEST(ColorConversionTest, LabWithZeroDenominatorWhitePointStaysDefined) {
  // 3.240449 x - 1.537136 y - 0.498531 z = 0 for this white point: the red scale is infinite.
  auto space = parseText("[/Lab << /WhitePoint [1.537136 3.240449 0] >>]");
  ASSERT_TRUE(space);
  ColorValue color;
  RgbValue rgb;
  ColorComponent gray;
  // Black, middle and full lightness with a and b left at 0. Exact values would mean little with
  // an infinite scale, so only the legal range of 0 to 65536 is required.
  for (ColorComponent l : {0, 50 * 65536, 100 * 65536}) {
    color.c[0] = l;
    space->toRgb(color, &rgb);
    space->toGray(color, &gray);
    EXPECT_GE(rgb.r, 0);
    EXPECT_LE(rgb.r, 65536);
    EXPECT_GE(gray, 0);
    EXPECT_LE(gray, 65536);
  }
}
