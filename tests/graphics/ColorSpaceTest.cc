// Colour-space parsing (names, arrays, abbreviations, every failure message) and the spaces built
// on other spaces: ICCBased, Indexed, Separation, DeviceN and Pattern.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "graphics/GfxColorSpace.h"
#include "graphics/GfxSpecialColorSpace.h"
#include "support/PdfBuilder.h"
#include "support/PdfObjects.h"

using testobj::Obj;

namespace {

// Parses and gives the messages reported on the way.
std::string parseErrors(Obj obj, std::unique_ptr<GfxColorSpace> *space = nullptr) {
  // The capture covers just the parse, so the returned text holds nothing else. It redirects
  // stderr for the whole process and must be closed before another one starts, so calls of this
  // helper cannot be nested.
  testing::internal::CaptureStderr();
  std::unique_ptr<GfxColorSpace> cs(GfxColorSpace::parse(obj.get()));
  std::string errors = testing::internal::GetCapturedStderr();
  // The assignment also happens after a failed parse and then stores null. Tests that reuse one
  // variable rely on this to lose the space of the previous parse.
  if (space)
    *space = std::move(cs);
  return errors;
}

// An unexpected message is recorded as a failure but does not stop the test, and the result can
// still be null. Callers check it before use where a crash would hide the cause.
std::unique_ptr<GfxColorSpace> parseObj(Obj obj) {
  std::unique_ptr<GfxColorSpace> space;
  std::string errors = parseErrors(std::move(obj), &space);
  EXPECT_EQ(errors, "");
  return space;
}

std::unique_ptr<GfxColorSpace> parseText(const char *text) {
  return parseObj(testobj::parse(text));
}

// Components that are not listed stay 0, the default of ColorValue. The list must not be longer
// than the array in ColorValue, as nothing checks it here.
RgbValue rgbOf(const GfxColorSpace &space, std::initializer_list<ColorComponent> comps) {
  ColorValue color;
  int i = 0;
  for (ColorComponent c : comps)
    color.c[i++] = c;
  RgbValue rgb;
  space.toRgb(color, &rgb);
  return rgb;
}

// A macro rather than a function, so failures name the line of the calling test. The argument is
// evaluated once, and the do/while makes the whole a single statement that also works as the body
// of a loop without braces.
#define EXPECT_RGB(rgb, R, G, B)                                                                   \
  do {                                                                                             \
    RgbValue rgbValue = (rgb);                                                                     \
    EXPECT_EQ(rgbValue.r, R);                                                                      \
    EXPECT_EQ(rgbValue.g, G);                                                                      \
    EXPECT_EQ(rgbValue.b, B);                                                                      \
  } while (0)

// The data is filler, not a real profile: these tests expect the component count, the alternate
// and the ranges to come from the dictionary alone.
Obj iccStream(const char *dict) {
  return testobj::stream(dict, std::string(16, '\0'));
}

} // namespace

// Short names work both alone and as the first array element, and surplus elements after a device
// name are ignored, as in "[/G 1 2 3]". A Pattern space counts 0 components even with an
// underlying space.
TEST(ColorSpaceParseTest, NamesArraysAndAbbreviations) {
  struct Case {
    const char *text;
    ColorSpaceKind kind;
    int comps;
  } cases[] = {
      {"/DeviceGray", csDeviceGray, 1},
      {"/G", csDeviceGray, 1},
      {"/DeviceRGB", csDeviceRGB, 3},
      {"/RGB", csDeviceRGB, 3},
      {"/DeviceCMYK", csDeviceCMYK, 4},
      {"/CMYK", csDeviceCMYK, 4},
      {"/Pattern", csPattern, 0},
      {"[/DeviceRGB]", csDeviceRGB, 3},
      {"[/G 1 2 3]", csDeviceGray, 1},
      {"[/CMYK]", csDeviceCMYK, 4},
      {"[/CalGray << >>]", csCalGray, 1},
      {"[/CalRGB << /Gamma 2.2 >>]", csCalRGB, 3},
      {"[/Lab << >>]", csLab, 3},
      {"[/I /DeviceRGB 1 <ff000000ff00>]", csIndexed, 1},
      {"[/Indexed /G 0 <80>]", csIndexed, 1},
      {"[/Separation /Spot /DeviceGray /Identity]", csSeparation, 1},
      {"[/DeviceN [/A /B] /DeviceRGB /Identity << >>]", csDeviceN, 2},
      {"[/Pattern]", csPattern, 0},
      {"[/Pattern /DeviceRGB]", csPattern, 0},
  };
  for (const Case &c : cases) {
    std::unique_ptr<GfxColorSpace> space = parseText(c.text);
    ASSERT_TRUE(space) << c.text;
    EXPECT_EQ(space->getKind(), c.kind) << c.text;
    EXPECT_EQ(space->getComponentCount(), c.comps) << c.text;
    // The clone must report the same kind and count, so each row also covers the copying code of
    // its class.
    std::unique_ptr<GfxColorSpace> copy(space->clone());
    EXPECT_EQ(copy->getKind(), c.kind) << c.text;
    EXPECT_EQ(copy->getComponentCount(), c.comps) << c.text;
  }
  // Kinds are numbered from 0, so 11 is one past the last kind and has no name.
  EXPECT_EQ(GfxColorSpace::getKindCount(), 11);
  EXPECT_STREQ(GfxColorSpace::getKindName(csSeparation), "Separation");
  EXPECT_STREQ(GfxColorSpace::getKindName(csPattern), "Pattern");
  EXPECT_EQ(GfxColorSpace::getKindName(11), nullptr);
}

// When an inner space fails, its message comes first and the enclosing space adds its own, so
// those rows hold two lines. The loop puts "Error: " before the first line only, which is why the
// second line spells it out.
TEST(ColorSpaceParseTest, FailuresReportOneMessage) {
  struct Case {
    const char *text;
    const char *messages;
  } cases[] = {
      {"/CalGray", "Bad color space 'CalGray'"},
      {"/I", "Bad color space 'I'"},
      {"[]", "Bad color space"},
      {"[1 2]", "Bad color space"},
      {"[/Foo]", "Bad color space"},
      {"42", "Bad color space - expected name or array"},
      {"<< /DeviceRGB 1 >>", "Bad color space - expected name or array"},
      {"[/CalGray]", "Bad CalGray color space"},
      {"[/CalRGB 3]", "Bad CalRGB color space"},
      {"[/Lab [1 2 3]]", "Bad Lab color space"},
      {"[/ICCBased /DeviceRGB]", "Bad ICCBased color space (stream)"},
      {"[/Indexed /DeviceRGB 1]", "Bad Indexed color space"},
      {"[/Indexed /Foo 1 <00>]",
       "Bad color space 'Foo'\nError: Bad Indexed color space (base color space)"},
      {"[/Indexed /G 1.0 <0000>]", "Bad Indexed color space (hival)"},
      {"[/Indexed /G 256 <00>]", "Bad Indexed color space (invalid indexHigh value)"},
      {"[/Indexed /G -1 <00>]", "Bad Indexed color space (invalid indexHigh value)"},
      {"[/Indexed /RGB 1 <0000000000>]", "Bad Indexed color space (lookup table string too short)"},
      {"[/Indexed /RGB 1 /Table]", "Bad Indexed color space (lookup table)"},
      {"[/Separation /S /G]", "Bad Separation color space"},
      {"[/Separation (S) /G /Identity]", "Bad Separation color space (name)"},
      {"[/Separation /S /Nope /Identity]",
       "Bad color space 'Nope'\nError: Bad Separation color space (alternate color space)"},
      {"[/Separation /S /G 5]", "Expected function dictionary or stream"},
      {"[/DeviceN [/A] /G]", "Bad DeviceN color space"},
      {"[/DeviceN [/A] /G /Identity 1 2]", "Bad DeviceN color space"},
      {"[/DeviceN /A /G /Identity]", "Bad DeviceN color space (names)"},
      {"[/DeviceN [/A 3] /G /Identity]", "Bad DeviceN color space (names)"},
      {"[/DeviceN [/A] /X /Identity]",
       "Bad color space 'X'\nError: Bad DeviceN color space (alternate color space)"},
      {"[/DeviceN [/A] /G << /FunctionType 7 >>]", "Unimplemented function type (7)"},
      {"[/Pattern /G /G]", "Bad Pattern color space"},
      {"[/Pattern /X]",
       "Bad color space 'X'\nError: Bad Pattern color space (underlying color space)"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<GfxColorSpace> space;
    std::string errors = parseErrors(testobj::parse(c.text), &space);
    // A message alone is not enough: a rejected space must also come back as null, never as a
    // half-built object.
    EXPECT_FALSE(space) << c.text;
    EXPECT_EQ(errors, std::string("Error: ") + c.messages + "\n") << c.text;
  }
}

// Wraps DeviceRGB in Indexed spaces to find the depth limit: eight levels parse, nine do not.
// Without a limit, a deeply nested or self-referring file could exhaust the stack.
TEST(ColorSpaceParseTest, NestingIsBounded) {
  auto nested = [](int levels) {
    std::string text = "/DeviceRGB";
    // Three palette bytes are what the innermost level needs for one RGB entry. The outer levels
    // have a base with one component and need a single byte; a longer string is accepted.
    for (int i = 0; i < levels; ++i)
      text = "[/Indexed " + text + " 0 <000000>]";
    return text;
  };
  std::unique_ptr<GfxColorSpace> space;
  EXPECT_EQ(parseErrors(testobj::parse(nested(8).c_str()), &space), "");
  EXPECT_TRUE(space);
  std::string errors = parseErrors(testobj::parse(nested(9).c_str()), &space);
  EXPECT_FALSE(space);
  // Only the start is compared, because the innermost failure reports first and the enclosing
  // levels may add their messages after it.
  EXPECT_EQ(errors.find("Error: Bad color space\n"), 0u) << errors;
}

// A malformed entry costs only itself: the parse still succeeds without a message, and the other
// entries of the dictionary are kept.
TEST(ColorSpaceParseTest, CieParametersAreKeptWhenWellFormed) {
  std::unique_ptr<GfxColorSpace> space =
      parseText("[/CalRGB << /WhitePoint [0.9505 1 1.089] /BlackPoint [1 2] /Gamma 2.2 "
                "/Matrix [1 2 3 4 5 6 7 8 9] >>]");
  // The unchecked cast is valid because the text fixes the kind of space.
  auto *cal = static_cast<GfxCalRGBColorSpace *>(space.get());
  EXPECT_EQ(cal->getWhitePoint()[0], 0.9505);
  EXPECT_EQ(cal->getBlackPoint()[1], 0); // wrong length: default kept
  EXPECT_EQ(cal->getGamma()[0], 1);      // a single number: default kept
  EXPECT_EQ(cal->getMatrix()[8], 9);
  // The same form of Gamma that CalRGB ignored is right here, since CalGray has one component and
  // takes a single number.
  space = parseText("[/CalGray << /Gamma 1.8 /WhitePoint [0.9 1 1.1] >>]");
  auto *gray = static_cast<GfxCalGrayColorSpace *>(space.get());
  EXPECT_EQ(gray->getGamma(), 1.8);
  EXPECT_EQ(gray->getWhitePoint()[2], 1.1);
}

// The second array holds the width of each range, not its upper end: -128 to 127 gives low -128
// and width 255.
TEST(ColorSpaceParseTest, DefaultDecodeRanges) {
  double low[maxColorComponents], range[maxColorComponents];
  std::unique_ptr<GfxColorSpace> lab = parseText("[/Lab << /Range [-128 127 -128 127] >>]");
  lab->getDefaultDecodeRanges(low, range, 255);
  EXPECT_EQ(low[0], 0);
  EXPECT_EQ(range[0], 100);
  EXPECT_EQ(low[1], -128);
  EXPECT_EQ(range[1], 255);
  EXPECT_EQ(low[2], -128);
  EXPECT_EQ(range[2], 255);
  std::unique_ptr<GfxColorSpace> indexed = parseText("[/Indexed /G 3 <00112233>]");
  // For Indexed the width is the highest sample value, 15 for four-bit samples, so a sample maps
  // to itself as the index. The palette size of four entries plays no part.
  indexed->getDefaultDecodeRanges(low, range, 15);
  EXPECT_EQ(low[0], 0);
  EXPECT_EQ(range[0], 15);
  std::unique_ptr<GfxColorSpace> cmyk = parseText("/DeviceCMYK");
  cmyk->getDefaultDecodeRanges(low, range, 255);
  EXPECT_EQ(low[3], 0);
  EXPECT_EQ(range[3], 1);
}

// Without a usable Alternate the count picks the device space: 1 gives gray and 3 gives RGB, while
// 2 has no match and fails. A bad Alternate is reported but not fatal. N must be a positive
// integer, so even 3.0 is refused, and 40 is cut to 32 with a message.
TEST(ICCBasedColorSpaceTest, AlternateChosenByN) {
  struct Case {
    const char *dict;
    const char *messages; // empty for none
    int comps;            // 0: rejected
    ColorSpaceKind alternate;
  } cases[] = {
      {"/N 3", "", 3, csDeviceRGB},
      {"/N 1", "", 1, csDeviceGray},
      {"/N 4 /Alternate /DeviceCMYK", "", 4, csDeviceCMYK},
      {"/N 3 /Alternate /Foo", "Error: Bad color space 'Foo'\n", 3, csDeviceRGB},
      {"/N 1 /Alternate [/CalGray << >>]", "", 1, csCalGray},
      {"/N 2", "Error: Bad ICCBased color space - invalid N\n", 0, csDeviceGray},
      {"/N 3.0", "Error: Bad ICCBased color space (N)\n", 0, csDeviceGray},
      {"/Alternate /DeviceRGB", "Error: Bad ICCBased color space (N)\n", 0, csDeviceGray},
      {"/N 0 /Alternate /DeviceRGB", "Error: Bad ICCBased color space (N)\n", 0, csDeviceGray},
      {"/N -3 /Alternate /DeviceRGB", "Error: Bad ICCBased color space (N)\n", 0, csDeviceGray},
      {"/N 40 /Alternate /DeviceRGB",
       "Error: ICCBased color space with too many (40 > 32) components\n", 32, csDeviceRGB},
  };
  for (const Case &c : cases) {
    std::unique_ptr<GfxColorSpace> space;
    std::string errors =
        parseErrors(testobj::array(testobj::parse("/ICCBased"), iccStream(c.dict)), &space);
    EXPECT_EQ(errors, c.messages) << c.dict;
    // A count of 0 marks a row that must be rejected, so there is no space to look at further.
    if (!c.comps) {
      EXPECT_FALSE(space) << c.dict;
      continue;
    }
    ASSERT_TRUE(space) << c.dict;
    auto *icc = static_cast<GfxICCBasedColorSpace *>(space.get());
    EXPECT_EQ(icc->getComponentCount(), c.comps) << c.dict;
    EXPECT_EQ(icc->getAlternate()->getKind(), c.alternate) << c.dict;
    // The profile stream is written directly into the array and has no object number, so the
    // reference stays 0 0. A profile in a real file is checked in the last test.
    EXPECT_EQ(icc->getProfileRef().num, 0);
    EXPECT_EQ(icc->getProfileRef().gen, 0);
  }
}

TEST(ICCBasedColorSpaceTest, ConvertsThroughTheAlternateAndFillsEveryRange) {
  std::unique_ptr<GfxColorSpace> space =
      parseObj(testobj::array(testobj::parse("/ICCBased"), iccStream("/N 3")));
  // The components reach DeviceRGB unchanged and are clipped there: 70000 becomes 65536 and -5
  // becomes 0.
  EXPECT_RGB(rgbOf(*space, {70000, 1234, -5}), 65536, 1234, 0);
  ColorValue color;
  color.c[0] = 65536;
  ColorComponent gray;
  space->toGray(color, &gray);
  // Only red is set: 0.3 x 65536 = 19660.8, which rounds to 19661.
  EXPECT_EQ(gray, 19661);

  // N 5 over DeviceRGB: four Range pairs kept, all five components decode 0..1 by default.
  space = parseObj(
      testobj::array(testobj::parse("/ICCBased"),
                     iccStream("/N 5 /Alternate /DeviceRGB /Range [0 1 -1 1 0 2 0 3 0 4]")));
  ASSERT_TRUE(space);
  auto *icc = static_cast<GfxICCBasedColorSpace *>(space.get());
  EXPECT_EQ(icc->getRangeMin(1), -1);
  EXPECT_EQ(icc->getRangeMax(3), 3);
  double low[maxColorComponents], range[maxColorComponents];
  // The marker value shows which slots the call fills. The first five must be overwritten, and
  // slot 5 must still hold -99 afterwards.
  for (int i = 0; i < maxColorComponents; ++i)
    low[i] = range[i] = -99;
  space->getDefaultDecodeRanges(low, range, 255);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(low[i], 0) << i;
    EXPECT_EQ(range[i], 1) << i;
  }
  EXPECT_EQ(low[5], -99);
  // The clone has to carry the ranges as well as the component count.
  std::unique_ptr<GfxColorSpace> copy(space->clone());
  EXPECT_EQ(static_cast<GfxICCBasedColorSpace *>(copy.get())->getRangeMax(3), 3);
  EXPECT_EQ(copy->getComponentCount(), 5);
}

// The index is fixed point too and is rounded before the lookup: 98303 is just below 1.5 and gives
// entry 1, while 98304 gives entry 2. The result is then held within 0 to hival. INT_MAX is
// included because adding a half to it would overflow an int.
TEST(IndexedColorSpaceTest, PaletteLookupClipsTheIndex) {
  std::unique_ptr<GfxColorSpace> space =
      parseText("[/Indexed /DeviceRGB 3 <ff0000 00ff00 0000ff 808080>]");
  ASSERT_TRUE(space);
  struct Case {
    ColorComponent index;
    ColorComponent r, g, b;
  } cases[] = {
      {0, 65536, 0, 0},
      {65536, 0, 65536, 0},
      {2 * 65536 - 32769, 0, 65536, 0}, // 1.49998 rounds to 1
      {2 * 65536 - 32768, 0, 0, 65536}, // 1.5 rounds half up to 2
      {3 * 65536, 32896, 32896, 32896}, // 128/255
      {7 * 65536, 32896, 32896, 32896}, // beyond hival: the last entry
      {-65536, 65536, 0, 0},            // negative: the first entry
      {INT_MAX, 32896, 32896, 32896},
      {INT_MIN, 65536, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_RGB(rgbOf(*space, {c.index}), c.r, c.g, c.b);
  std::unique_ptr<GfxColorSpace> copy(space->clone());
  // Dropping the original first shows that the clone has its own palette and base; shared storage
  // would be read after it was freed.
  space.reset();
  EXPECT_RGB(rgbOf(*copy, {65536}), 0, 65536, 0);
  CmykValue cmyk;
  ColorValue color;
  // Entry 2 is pure blue. Cyan and magenta are 1 minus red and 1 minus green, both full, yellow is
  // 1 minus blue, and their smallest value, 0, becomes black.
  color.c[0] = 2 * 65536;
  copy->toCmyk(color, &cmyk);
  EXPECT_EQ(cmyk.c, 65536);
  EXPECT_EQ(cmyk.m, 65536);
  EXPECT_EQ(cmyk.y, 0);
  EXPECT_EQ(cmyk.k, 0);
}

TEST(IndexedColorSpaceTest, PaletteSources) {
  // hival 0: a one-entry palette; a string one byte longer than needed is fine.
  std::unique_ptr<GfxColorSpace> space = parseText("[/Indexed /DeviceGray 0 <4000>]");
  ASSERT_TRUE(space);
  ColorComponent gray;
  // A default ColorValue is all zeros, so this looks up entry 0.
  space->toGray(ColorValue(), &gray);
  EXPECT_EQ(gray, 16448); // 64/255
  auto *indexed = static_cast<GfxIndexedColorSpace *>(space.get());
  EXPECT_EQ(indexed->getIndexHigh(), 0);
  EXPECT_EQ(indexed->getPalette()[0], 0x40);

  // A stream palette, and one that ends early.
  space = parseObj(testobj::array(testobj::parse("/Indexed"), testobj::parse("/DeviceRGB"),
                                  testobj::parse("1"),
                                  testobj::stream("", std::string("\x01\x02\x03\x04\x05\x06", 6))));
  ASSERT_TRUE(space);
  // Index 1 selects bytes 4, 5 and 6 of the stream. Each is scaled by 65536 / 255 and truncated: 4
  // gives 1028.02, stored as 1028.
  EXPECT_RGB(rgbOf(*space, {65536}), 1028, 1285, 1542);
  // Two entries of three bytes need six, and this stream has five. The space is refused rather
  // than padded.
  std::string errors = parseErrors(
      testobj::array(testobj::parse("/Indexed"), testobj::parse("/DeviceRGB"), testobj::parse("1"),
                     testobj::stream("", std::string("\x01\x02\x03\x04\x05", 5))),
      &space);
  EXPECT_FALSE(space);
  EXPECT_EQ(errors, "Error: Bad Indexed color space (lookup table stream too short)\n");
}

TEST(IndexedColorSpaceTest, LabBaseUsesTheBaseRanges) {
  std::unique_ptr<GfxColorSpace> space =
      parseText("[/Indexed [/Lab << /Range [-100 100 -100 100] >>] 0 <ff8000>]");
  ASSERT_TRUE(space);
  ColorValue base;
  // Stops at the base colour, before Lab turns it into RGB, so the decoding of palette bytes is
  // visible: low end plus byte / 255 times the width of that component. Byte ff gives L = 100 and
  // byte 00 gives b = -100.
  static_cast<GfxIndexedColorSpace *>(space.get())->mapToBase(ColorValue(), &base);
  EXPECT_EQ(base.c[0], 100 * 65536);
  EXPECT_EQ(base.c[1], 25700); // (128/255 x 200 - 100) x 65536, truncated
  EXPECT_EQ(base.c[2], -100 * 65536);
  EXPECT_EQ(base.c[3], 0);
}

TEST(SeparationColorSpaceTest, TintTransformIntoTheAlternate) {
  std::unique_ptr<GfxColorSpace> space =
      parseText("[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                "/C1 [0.5 0.2 0.1 0.9] /N 1 >>]");
  ASSERT_TRUE(space);
  ColorValue color;
  // At tint 0.5 the function yields half of C1: 0.25, 0.1, 0.05 and 0.45. Conversion truncates, so
  // 0.1 x 65536 = 6553.6 becomes 6553.
  color.c[0] = 32768;
  CmykValue cmyk;
  space->toCmyk(color, &cmyk);
  EXPECT_EQ(cmyk.c, 16384);
  EXPECT_EQ(cmyk.m, 6553);
  EXPECT_EQ(cmyk.y, 3276);
  EXPECT_EQ(cmyk.k, 29491);
  auto *sep = static_cast<GfxSeparationColorSpace *>(space.get());
  EXPECT_EQ(sep->getColorantName()->compare("Spot"), 0);
  std::unique_ptr<GfxColorSpace> copy(space->clone());
  // The clone must keep working alone, with its own name, alternate space and tint function.
  space.reset();
  copy->toCmyk(color, &cmyk);
  EXPECT_EQ(cmyk.k, 29491);
  EXPECT_EQ(static_cast<GfxSeparationColorSpace *>(copy.get())->getColorantName()->compare("Spot"),
            0);

  // One output for three alternate components: the others are 0. Outputs far out of range
  // saturate instead of overflowing, and conversions clip them.
  space = parseText(
      "[/Separation /S /DeviceRGB << /FunctionType 2 /Domain [-1000000000 1000000000] /N 1 "
      "/C0 [0] /C1 [1000000000] >>]");
  ASSERT_TRUE(space);
  // Tint 1 produces 1000000000, far above what the fixed-point type holds. It saturates and is
  // then clipped to 65536, instead of wrapping to some other red.
  EXPECT_RGB(rgbOf(*space, {65536}), 65536, 0, 0);
  EXPECT_RGB(rgbOf(*space, {32768}), 65536, 0, 0);
  // The wide Domain lets the negative tint through to the function, whose large negative result
  // must clip to 0. A Domain of 0 to 1 would have cut the input first.
  EXPECT_RGB(rgbOf(*space, {-65536}), 0, 0, 0);
  EXPECT_RGB(rgbOf(*space, {0}), 0, 0, 0);
}

TEST(SeparationColorSpaceTest, TintFunctionWithMoreInputsReadsZeroPadding) {
  // Two inputs, one output: the value follows the first input; the second reads as 0.
  Obj func = testobj::stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] "
                             "/BitsPerSample 8",
                             std::string("\x00\xff\x00\x00", 4));
  std::unique_ptr<GfxColorSpace> space =
      parseObj(testobj::array(testobj::parse("/Separation"), testobj::parse("/S"),
                              testobj::parse("/DeviceGray"), std::move(func)));
  ASSERT_TRUE(space);
  ColorValue color;
  // The first input varies fastest, so the row for a second input of 0 holds 00 ff and tint 0.25
  // interpolates to 0.25 x 65536 = 16384. The other row is all zero, so a second input of 1 would
  // give 0.
  color.c[0] = 16384;
  ColorComponent gray;
  space->toGray(color, &gray);
  EXPECT_EQ(gray, 16384);
}

TEST(DeviceNColorSpaceTest, ComponentsRunThroughTheTintFunction) {
  std::unique_ptr<GfxColorSpace> space =
      parseText("[/DeviceN [/Red /Green /Blue] /DeviceRGB /Identity]");
  ASSERT_TRUE(space);
  // The smallest step, 1, must survive the way through the function's floating-point numbers and
  // back, so the conversion in both directions has to be exact.
  EXPECT_RGB(rgbOf(*space, {1, 32768, 65536}), 1, 32768, 65536);
  auto *devn = static_cast<GfxDeviceNColorSpace *>(space.get());
  // Names keep the order of the array, matching the order of the components.
  EXPECT_EQ(devn->getColorantName(2)->compare("Blue"), 0);
  std::unique_ptr<GfxColorSpace> copy(space->clone());
  space.reset();
  EXPECT_RGB(rgbOf(*copy, {1, 32768, 65536}), 1, 32768, 65536);
  EXPECT_EQ(static_cast<GfxDeviceNColorSpace *>(copy.get())->getColorantName(0)->compare("Red"), 0);
}

// An overlong name list is cut with a message instead of being rejected, which keeps the
// components within the fixed-size colour arrays. This is why the test expects both an error text
// and a usable space.
TEST(DeviceNColorSpaceTest, TooManyNamesKeepsThirtyTwo) {
  std::string names;
  for (int i = 0; i < 33; ++i)
    names += " /C" + std::to_string(i);
  std::string text = "[/DeviceN [" + names + "] /DeviceCMYK /Identity]";
  std::unique_ptr<GfxColorSpace> space;
  std::string errors = parseErrors(testobj::parse(text.c_str()), &space);
  EXPECT_EQ(errors, "Error: DeviceN color space with too many (33 > 32) components\n");
  ASSERT_TRUE(space);
  EXPECT_EQ(space->getComponentCount(), 32);
  // Identity passes the first eight inputs on; the CMYK alternate reads four of them.
  ColorValue color;
  // Each component gets its own value, so the result shows which input reached it: 1000 is the
  // first and 4000 the fourth.
  for (int i = 0; i < 32; ++i)
    color.c[i] = 1000 * (i + 1);
  CmykValue cmyk;
  space->toCmyk(color, &cmyk);
  EXPECT_EQ(cmyk.c, 1000);
  EXPECT_EQ(cmyk.k, 4000);
}

TEST(PatternColorSpaceTest, BlackInEveryFormWithOptionalUnderlyingSpace) {
  std::unique_ptr<GfxColorSpace> bare = parseText("[/Pattern]");
  // Without an underlying space the getter gives null, so callers have to test it.
  EXPECT_EQ(static_cast<GfxPatternColorSpace *>(bare.get())->getUnderlying(), nullptr);
  std::unique_ptr<GfxColorSpace> space = parseText("[/Pattern /DeviceRGB]");
  ASSERT_TRUE(space);
  auto *pattern = static_cast<GfxPatternColorSpace *>(space.get());
  ASSERT_TRUE(pattern->getUnderlying());
  EXPECT_EQ(pattern->getUnderlying()->getKind(), csDeviceRGB);
  ColorValue color;
  // A full component shows that the input is ignored: the result is black in every form. In CMYK
  // that means black ink alone, with the other three at 0.
  color.c[0] = 65536;
  // Starts at a value other than the expected 0, so a call that stores nothing is noticed.
  ColorComponent gray = 5;
  RgbValue rgb;
  CmykValue cmyk;
  space->toGray(color, &gray);
  space->toRgb(color, &rgb);
  space->toCmyk(color, &cmyk);
  EXPECT_EQ(gray, 0);
  EXPECT_RGB(rgb, 0, 0, 0);
  EXPECT_EQ(cmyk.c, 0);
  EXPECT_EQ(cmyk.m, 0);
  EXPECT_EQ(cmyk.y, 0);
  EXPECT_EQ(cmyk.k, 65536);
  std::unique_ptr<GfxColorSpace> copy(space->clone());
  space.reset();
  EXPECT_EQ(static_cast<GfxPatternColorSpace *>(copy.get())->getUnderlying()->getKind(),
            csDeviceRGB);
}

// Covers what needs a real document: spaces reached through object references, spaces that contain
// themselves, and the object number an ICCBased space keeps for its profile.
TEST(ColorSpaceFileTest, ReferencesCyclesAndProfileRefs) {
  testpdf::PdfBuilder pdf;
  int catalog = pdf.add("<< /Type /Catalog >>");
  // Reserving hands out the object number before the content exists, which lets an object refer to
  // itself. The same is needed for the pair below, where each object names the other.
  int selfIndexed = pdf.reserve();
  pdf.set(selfIndexed, "[/Indexed " + pdf.ref(selfIndexed) + " 1 <00ff>]");
  int profile = pdf.addStream("/N 3", std::string(32, 'p'));
  int icc = pdf.add("[/ICCBased " + pdf.ref(profile) + "]");
  int tint = pdf.addStream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [2] "
                           "/BitsPerSample 8",
                           std::string("\x00\x00\x00\xff\x80\x40", 6));
  int sep = pdf.add("[/Separation /Spot " + pdf.ref(icc) + " " + pdf.ref(tint) + "]");
  // A longer cycle: the alternate of the first space is the second, whose alternate is the first
  // again. Checking only for a direct self-reference would miss it.
  int altA = pdf.reserve(), altB = pdf.reserve();
  pdf.set(altA, "[/Separation /A " + pdf.ref(altB) + " /Identity]");
  pdf.set(altB, "[/DeviceN [/B] " + pdf.ref(altA) + " /Identity]");
  testobj::Document doc(pdf.finish(catalog));
  ASSERT_TRUE(doc.isOk());

  std::unique_ptr<GfxColorSpace> space;
  std::string errors = parseErrors(doc.fetch(selfIndexed), &space);
  EXPECT_FALSE(space);
  // The cycle must end in an error that begins like the one for nesting too deep, not in endless
  // recursion.
  EXPECT_EQ(errors.find("Error: Bad color space\n"), 0u) << errors;

  errors = parseErrors(doc.fetch(altA), &space);
  EXPECT_FALSE(space);
  EXPECT_EQ(errors.find("Error: Bad color space\n"), 0u) << errors;

  space = parseObj(doc.fetch(icc));
  ASSERT_TRUE(space);
  auto *iccSpace = static_cast<GfxICCBasedColorSpace *>(space.get());
  // The number is that of the stream object, not of the array holding it, so the reference has to
  // be noted before it is resolved.
  EXPECT_EQ(iccSpace->getProfileRef().num, profile);
  EXPECT_EQ(iccSpace->getProfileRef().gen, 0);
  std::unique_ptr<GfxColorSpace> copy(space->clone());
  EXPECT_EQ(static_cast<GfxICCBasedColorSpace *>(copy.get())->getProfileRef().num, profile);

  // A Separation over that ICCBased space with a sampled tint: tint 1 gives (1, 0.5, 0.25).
  space = parseObj(doc.fetch(sep));
  ASSERT_TRUE(space);
  // Tint 1 selects the second sample, bytes ff 80 40. Byte 80 is 128 / 255, slightly more than a
  // half, which gives 32896 rather than 32768.
  EXPECT_RGB(rgbOf(*space, {65536}), 65536, 32896, 16448);
  // Tint 0 selects the first sample, whose three bytes are all zero.
  EXPECT_RGB(rgbOf(*space, {0}), 0, 0, 0);
}
