/*
 * Checks what the base output device does when a subclass overrides almost nothing: its capability
 * answers, the conversion between user and device coordinates, the order of state syncs, and its
 * fallbacks for images. A minimal subclass fills in the pure queries so the base code itself runs,
 * while a recording device or a small local subclass logs the calls that the base makes on itself.
 * The image tests build on each other, since the byte count of an inline image decides how much of
 * the content stream the base stencil mask consumes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "document/PdfObject.h"
#include "graphics/OutputDev.h"
#include "graphics/RecordingOutputDev.h"
#include "stream/Stream.h"

namespace {

// A device that keeps every default but the three pure queries.
class DefaultDev : public OutputDev {
public:
  bool isTopDown() override { return false; }
  bool wantsGlyphCalls() override { return false; }
  bool runsType3Glyphs() override { return false; }
};

} // namespace

TEST(OutputDev, BaseCapabilities) {
  DefaultDev dev;
  EXPECT_FALSE(dev.fillsTilingPatterns());
  EXPECT_FALSE(dev.fillsShadings());
  EXPECT_TRUE(dev.wantsNonTextContent());
  EXPECT_FALSE(dev.beginType3Glyph(nullptr, 0, 0, 0, 0, 65, nullptr, 0));
}

TEST(OutputDev, UserToDeviceRoundsHalfUpTowardZeroAndSaturates) {
  DefaultDev dev;
  const double ctm[6] = {1, 0, 0, -1, 0, 792};
  dev.setDefaultTransform(ctm);
  struct Case {
    double ux, uy;
    int dx, dy;
  };
  // The matrix flips y, so a user y of -1e300 lands at the top of the int range while an x of
  // -1e300 lands at the bottom.
  const Case cases[] = {
      {-0.7, 0, 0, 792},    // -0.2 truncates toward zero, not down to -1
      {-1.7, 791.6, -1, 0}, // -1.2 -> -1; 0.9 -> 0
      {10.5, 0.5, 11, 792}, // 11.0 and 792.0
      {1e300, -1e300, INT_MAX, INT_MAX},
      {-1e300, 1e300, INT_MIN, INT_MIN},
      {NAN, INFINITY, 0, 0}, // 0 * inf and NaN poison both sums
  };
  for (const Case &c : cases) {
    // No case expects 7, so an output left unwritten fails the check.
    int dx = 7, dy = 7;
    dev.userToDevice(c.ux, c.uy, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << c.ux;
    EXPECT_EQ(dy, c.dy) << c.uy;
  }
  double ux, uy;
  dev.deviceToUser(5, 700, &ux, &uy);
  EXPECT_DOUBLE_EQ(ux, 5);
  EXPECT_DOUBLE_EQ(uy, 92);

  const double scaled[6] = {0, 2, -4, 0, 10, 20}; // rotated and scaled
  dev.setDefaultTransform(scaled);
  // These are the device coordinates of user point (5, 3): x = -4 * 3 + 10 = -2 and y = 2 * 5 + 20
  // = 30. The inverse has to use the off-diagonal terms, as both diagonal ones are 0.
  dev.deviceToUser(10 - 4 * 3, 20 + 2 * 5, &ux, &uy);
  EXPECT_DOUBLE_EQ(ux, 5);
  EXPECT_DOUBLE_EQ(uy, 3);
}

TEST(OutputDev, SyncAllOrder) {
  testdev::RecordingOutputDev dev;
  dev.syncAll(nullptr);
  const std::vector<std::string> want = {
      "syncAll",         "syncLineDash",         "syncFlatness",      "syncLineJoin",
      "syncLineCap",     "syncMiterLimit",       "syncLineWidth",     "syncFillColorSpace",
      "syncFillColor",   "syncStrokeColorSpace", "syncStrokeColor",   "syncBlendMode",
      "syncFillOpacity", "syncStrokeOpacity",    "syncFillOverprint", "syncStrokeOverprint",
      "syncFont"};
  // Whole lists are compared, so an added, missing or moved sync fails. Each colour space comes
  // before its colour.
  EXPECT_EQ(dev.calls, want);
}

TEST(OutputDev, MaskedImagesBecomePlainSampledImages) {
  // Only drawSampledImage is overridden (by logging); the base forwards both masked forms to it
  // with no mask colours and not inline.
  class SampledOnly : public DefaultDev {
  public:
    std::vector<std::string> calls;
    void drawSampledImage(GraphicsState *, PdfObject *, Stream *, int width, int height,
                          ImageColorMap *, const int *maskColors, bool inlineImage) override {
      calls.push_back(std::to_string(width) + "x" + std::to_string(height) +
                      (maskColors ? " colors" : " none") + (inlineImage ? " inline" : " xobject"));
    }
  } dev;
  // The mask is 9x9, unlike either image, so passing on the mask's size by mistake would show in
  // the log.
  dev.drawImageWithMask(nullptr, nullptr, nullptr, 4, 5, nullptr, nullptr, 9, 9, true);
  dev.drawImageWithSoftMask(nullptr, nullptr, nullptr, 6, 7, nullptr, nullptr, 9, 9, nullptr);
  const std::vector<std::string> want = {"4x5 none xobject", "6x7 none xobject"};
  EXPECT_EQ(dev.calls, want);
}

TEST(OutputDev, InlineImageByteCounts) {
  struct Case {
    int width, height, comps, bits;
    int64_t bytes;
  };
  // Rows are padded to whole bytes before being multiplied by the height: 5 pixels of 3 components
  // at 8 bits give 15 bytes, times 2 rows is 30. Empty or negative sizes, zero bits and totals
  // beyond 64 bits give 0.
  const Case cases[] = {
      {9, 3, 1, 1, 6},                     // (9 + 7) / 8 = 2 per row
      {8, 2, 1, 1, 2},                     //
      {5, 2, 3, 8, 30},                    //
      {3, 1, 3, 4, 5},                     // 36 bits -> 5 bytes
      {2147483647, 1, 1, 1, 268435456},    // width + 7 would overflow an int
      {2147483647, 2147483647, 32, 16, 0}, // the total leaves 64 bits
      {1 << 24, 1 << 24, 32, 16, int64_t(1) << 54},
      {0, 5, 1, 8, 0},
      {-3, 5, 1, 8, 0},
      {5, 5, 1, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(OutputDev::inlineImageBytes(c.width, c.height, c.comps, c.bits), c.bytes)
        << c.width << "x" << c.height;
}

TEST(OutputDev, InlineStencilMaskConsumesExactlyItsData) {
  // 10 x 3 one-bit rows of 2 bytes: the base device reads 6 bytes and leaves the rest.
  struct Case {
    int width, height;
    bool inlineImage;
    int left; // bytes of the 10 still unread
  };
  // An XObject image leaves the stream untouched, and a negative width consumes nothing. The 200 x
  // 9 mask asks for 25 * 9 = 225 bytes, so the skip must stop at the end of the data.
  const Case cases[] = {
      {10, 3, true, 4}, {10, 3, false, 10}, {80, 1, true, 0}, {200, 9, true, 0}, {-5, 3, true, 10}};
  for (const Case &c : cases) {
    static const char data[] = "0123456789";
    PdfObject dict;
    dict.initNull();
    MemStream stream(data, 0, 10, &dict);
    stream.reset();
    DefaultDev dev;
    dev.drawStencilMask(nullptr, nullptr, &stream, c.width, c.height, false, c.inlineImage);
    int left = 0;
    // There is no reset before counting, so this sees just what the device left.
    while (stream.getChar() >= 0)
      ++left;
    EXPECT_EQ(left, c.left) << c.width << "x" << c.height;
  }
  // Data longer than one block of the skip: rows of 4500 bytes over 9001 bytes.
  const std::string big(9001, 'x');
  for (int rows = 1; rows <= 3; ++rows) {
    PdfObject dict;
    dict.initNull();
    MemStream stream(big.data(), 0, static_cast<unsigned>(big.size()), &dict);
    stream.reset();
    DefaultDev dev;
    dev.drawStencilMask(nullptr, nullptr, &stream, 8 * 4500, rows, false, true);
    int left = 0;
    while (stream.getChar() >= 0)
      ++left;
    // One row leaves 4501 bytes and two leave 1; three ask for 13500, more than there is, and
    // leave none.
    EXPECT_EQ(left, rows < 3 ? 9001 - 4500 * rows : 0) << rows;
  }
}
