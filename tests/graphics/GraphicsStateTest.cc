/*
 * Checks the drawing state of a page: its starting transform and defaults, the save and restore
 * chain, clipping, text positions and blend mode parsing. User coordinates pass through the
 * current transform into device space, where the clip box is kept. A save returns the state to use
 * from then on and a restore returns the one below, so the caller must store the returned pointer
 * each time. Saved states share colour spaces and dash arrays but each has its own path. Deleting
 * the top state also releases the ones saved under it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/PdfObject.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GraphicsState.h"

namespace {

// Compares the six entries of the transform in order, so the wanted vector must hold at least six
// values.
void expectCtm(const GraphicsState &state, const std::vector<double> &want) {
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(state.getCtm()[i], want[i]) << "entry " << i;
}

} // namespace

TEST(GraphicsState, InitialTransformFollowsRotationAndDirection) {
  struct Case {
    int rotate;
    bool upsideDown;
    std::vector<double> ctm;
    double width, height;
  };
  // Page box (10, 20, 110, 220) at 144 dpi across and 72 dpi down: kx = 2, ky = 1.
  const Case cases[] = {
      {0, false, {2, 0, 0, 1, -20, -20}, 200, 200},
      {0, true, {2, 0, 0, -1, -20, 220}, 200, 200},
      {45, true, {2, 0, 0, -1, -20, 220}, 200, 200}, // anything but 90/180/270 is 0
      {360, false, {2, 0, 0, 1, -20, -20}, 200, 200},
      {90, false, {0, -1, 2, 0, -40, 110}, 400, 100},
      {90, true, {0, 1, 2, 0, -40, -10}, 400, 100},
      {180, false, {-2, 0, 0, -1, 220, 220}, 200, 200},
      {180, true, {-2, 0, 0, 1, 220, -20}, 200, 200},
      {270, false, {0, 1, -2, 0, 440, -10}, 400, 100},
      {270, true, {0, -1, -2, 0, 440, 110}, 400, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " upsideDown " << c.upsideDown);
    GraphicsState state(144, 72, PdfRect(10, 20, 110, 220), c.rotate, c.upsideDown);
    expectCtm(state, c.ctm);
    // At 90 and 270 degrees the sides swap: the page is 100 by 200 units, so the width is 200 * 2
    // = 400 and the height 100 * 1 = 100. For 90 without the flip, corner (10, 20) maps to (2 * 20
    // - 40, -10 + 110) = (0, 100).
    EXPECT_DOUBLE_EQ(state.getPageWidth(), c.width);
    EXPECT_DOUBLE_EQ(state.getPageHeight(), c.height);
    EXPECT_EQ(state.getClipXMin(), 0);
    EXPECT_EQ(state.getClipYMin(), 0);
    EXPECT_DOUBLE_EQ(state.getClipXMax(), c.width);
    EXPECT_DOUBLE_EQ(state.getClipYMax(), c.height);
  }
}

TEST(GraphicsState, InitialValues) {
  // At 72 dpi one user unit is one device unit, and the box starts at the origin, so the transform
  // is the identity.
  GraphicsState state(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  expectCtm(state, {1, 0, 0, 1, 0, 0});
  EXPECT_EQ(state.getLineWidth(), 1);
  EXPECT_EQ(state.getMiterLimit(), 10);
  EXPECT_EQ(state.getFlatness(), 1);
  EXPECT_EQ(state.getHorizScaling(), 1);
  EXPECT_EQ(state.getFillOpacity(), 1);
  EXPECT_EQ(state.getBlendMode(), blendNormal);
  EXPECT_EQ(state.getLineDashLength(), 0);
  EXPECT_EQ(state.getFont(), nullptr);
  const double *t = state.getTextMatrix();
  EXPECT_EQ(t[0], 1);
  EXPECT_EQ(t[3], 1);
  EXPECT_EQ(t[4], 0);
  EXPECT_FALSE(state.isCurrentPointSet());
  EXPECT_FALSE(state.hasSaves());
}

TEST(GraphicsState, ColoursStartBlackInDeviceGrayAndSavesShareSpaces) {
  GraphicsState *state = new GraphicsState(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  ASSERT_NE(state->getFillColorSpace(), nullptr);
  EXPECT_EQ(state->getFillColorSpace()->getKind(), csDeviceGray);
  EXPECT_EQ(state->getStrokeColorSpace()->getKind(), csDeviceGray);
  EXPECT_NE(state->getFillColorSpace(), state->getStrokeColorSpace());
  // The OR of the two components is 0 only when both are 0, so one check covers fill and stroke.
  for (int i = 0; i < maxColorComponents; ++i)
    EXPECT_EQ(state->getFillColor().c[i] | state->getStrokeColor().c[i], 0);
  EXPECT_EQ(state->getFillPattern(), nullptr);

  // Kept only to compare identity. The bottom state still holds this space while the top one gets
  // another, so the pointer stays valid until the restore.
  GfxColorSpace *gray = state->getFillColorSpace();
  state = state->save();
  EXPECT_EQ(state->getFillColorSpace(), gray); // shared, not cloned
  state->setFillColorSpace(new GfxDeviceRGBColorSpace());
  ColorValue red;
  // Components are fixed point with 65536 standing for 1.0.
  red.c[0] = 65536;
  state->setFillColor(red);
  EXPECT_EQ(state->getFillColorSpace()->getKind(), csDeviceRGB);
  state = state->restore();
  EXPECT_EQ(state->getFillColorSpace(), gray);
  EXPECT_EQ(state->getFillColor().c[0], 0);
  delete state;
}

TEST(GraphicsState, SavesShareTheDashArray) {
  // Each "q" copying a long dash array would let a few bytes of content fill memory.
  GraphicsState *state = new GraphicsState(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  state->setLineDash(std::vector<double>(1000, 2), 1);
  // The address of the array, not its contents, shows whether a save shared it or made a copy.
  const double *lengths = state->getLineDash().data();
  state = state->save();
  EXPECT_EQ(state->getLineDash().data(), lengths);
  // Setting a dash on the top state must give it a new array and leave the shared one as it was,
  // which the checks after the restore confirm.
  state->setLineDash({4, 5}, 0);
  EXPECT_EQ(state->getLineDashLength(), 2);
  state = state->restore();
  EXPECT_EQ(state->getLineDash().data(), lengths);
  EXPECT_EQ(state->getLineDashLength(), 1000);
  EXPECT_EQ(state->getLineDashStart(), 1);
  state->setLineDash({}, 0);
  EXPECT_EQ(state->getLineDashLength(), 0);
  delete state;
}

TEST(GraphicsState, CtmEntriesAreClampedAfterConcat) {
  GraphicsState state(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  state.concatCtm(1e8, 0, 0, -1e8, 5, 5);
  // Products beyond 1e10 in size are clamped: 1e8 * 1e8 gives 1e16 and becomes 1e10, while 2 *
  // -1e8 = -2e8 and 3 * 1e8 = 3e8 fit and stay.
  state.concatCtm(1e8, 2, 3, 1e8, 0, 0);
  expectCtm(state, {1e10, -2e8, 3e8, -1e10, 5, 5});
  // An infinite operand times 0 is NaN, which no clamp would catch: it becomes 0.
  GraphicsState nan(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  // The first entry is infinite and clamps to 1e10; the second includes infinity * 0, which is the
  // NaN case.
  nan.concatCtm(HUGE_VAL, 0, 0, 1, 0, 0);
  expectCtm(nan, {1e10, 0, 0, 1, 0, 0});
  // The argument matrix applies first: translate then scale.
  GraphicsState other(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  other.concatCtm(2, 0, 0, 3, 0, 0);
  other.concatCtm(1, 0, 0, 1, 10, 20);
  // The shift (10, 20) goes through the earlier scale, giving 2 * 10 = 20 and 3 * 20 = 60. The
  // point (1, 1) then lands at (2 + 20, 3 + 60).
  expectCtm(other, {2, 0, 0, 3, 20, 60});
  double x, y;
  other.transform(1, 1, &x, &y);
  EXPECT_EQ(x, 22);
  EXPECT_EQ(y, 63);
}

TEST(GraphicsState, RestoreKeepsPathAndPointButNothingElse) {
  GraphicsState *state = new GraphicsState(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  // Remembered to check that restore hands back the very object that was saved, not a copy of it.
  GraphicsState *bottom = state;
  state = state->save();
  EXPECT_TRUE(state->hasSaves());
  state->setLineWidth(7);
  state->concatCtm(2, 0, 0, 2, 0, 0);
  state->setLineDash({3, 1}, 2);
  state->moveTo(1, 2);
  state->lineTo(30, 40);
  state = state->restore();
  EXPECT_EQ(state, bottom);
  EXPECT_EQ(state->getLineWidth(), 1);
  EXPECT_EQ(state->getCtm()[0], 1);
  EXPECT_EQ(state->getLineDashLength(), 0);
  // In PDF the current path is not part of the saved graphics state, so the path built above the
  // save must move down to the restored state, along with its current point.
  ASSERT_TRUE(state->hasPath());
  EXPECT_EQ(state->getPath()->getSubpath(0)->getPointCount(), 2);
  EXPECT_EQ(state->getCurX(), 30);
  EXPECT_EQ(state->getCurY(), 40);
  // Without a saved state restore changes nothing.
  EXPECT_EQ(state->restore(), state);
  EXPECT_EQ(state->getCurX(), 30);
  delete state;
}

TEST(GraphicsState, SavedStatesNeverShareAPath) {
  // Replacing the path on top while saved states exist, then unwinding and deleting: under the
  // sanitizer a shared path would show as a double free.
  GraphicsState *state = new GraphicsState(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  state->moveTo(0, 0);
  state->lineTo(1, 1);
  state = state->save();
  state->clearPath();
  state->moveTo(5, 5);
  state = state->save();
  // The new path is handed to the state and not deleted here; the state must release the path with
  // the point (5, 5) that it replaces.
  state->setPath(new GraphicsPath());
  state = state->restore();
  // Restore carries down the empty path just set, so neither (5, 5) nor the older (1, 1) remains
  // as current point.
  EXPECT_FALSE(state->isCurrentPointSet());
  state = state->save();
  delete state; // two saved states below
}

TEST(GraphicsState, DeepSaveChainIsDeletedWithoutRecursion) {
  GraphicsState *state = new GraphicsState(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  for (int i = 0; i < 200000; ++i)
    state = state->save();
  // A destructor that called itself for each saved state would nest 200000 deep here and could
  // exhaust the stack, so the chain has to be released in a loop.
  delete state;
}

TEST(GraphicsState, ClipToPathIntersectsInDeviceSpace) {
  GraphicsState state(72, 72, PdfRect(0, 0, 612, 792), 0, true);
  state.moveTo(100, 100);
  state.curveTo(50, 700, 200, 900, 300, 200); // control points count too
  // The path spans 50 to 300 across and, after the flip y' = 792 - y, from -108 to 692 down.
  // Intersecting with the page clip cuts -108 to 0.
  state.clipToPath();
  EXPECT_EQ(state.getClipXMin(), 50);
  EXPECT_EQ(state.getClipXMax(), 300);
  EXPECT_EQ(state.getClipYMin(), 0);   // 792 - 900 is below the page clip
  EXPECT_EQ(state.getClipYMax(), 692); // 792 - 100
  double xMin, yMin, xMax, yMax;
  // Maps the device box back to user space. The flip swaps the ends: device 692 becomes the lower
  // bound 100 and device 0 the upper bound 792.
  state.getUserClipBox(&xMin, &yMin, &xMax, &yMax);
  EXPECT_DOUBLE_EQ(xMin, 50);
  EXPECT_DOUBLE_EQ(xMax, 300);
  EXPECT_DOUBLE_EQ(yMin, 100);
  EXPECT_DOUBLE_EQ(yMax, 792);

  GraphicsState empty(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  // With no path points there is nothing to intersect, and the clip shrinks to an empty box at the
  // origin instead of staying at page size.
  empty.clipToPath();
  EXPECT_EQ(empty.getClipXMin(), 0);
  EXPECT_EQ(empty.getClipXMax(), 0);
  EXPECT_EQ(empty.getClipYMin(), 0);
  EXPECT_EQ(empty.getClipYMax(), 0);
}

TEST(GraphicsState, TextPointsAndMetrics) {
  GraphicsState state(72, 72, PdfRect(0, 0, 612, 792), 0, false);
  state.setTextMatrix(2, 0, 0, 3, 10, 20);
  // The line point is stored in text space, while the current point is its image under the text
  // matrix: (2 * 1 + 10, 3 * 1 + 20) = (12, 23).
  state.setTextLinePoint(1, 1);
  EXPECT_EQ(state.getLineX(), 1);
  EXPECT_EQ(state.getCurX(), 12);
  EXPECT_EQ(state.getCurY(), 23);
  // A text shift is scaled by the text matrix without its translation: (2 * 1, 3 * 2) = (2, 6) is
  // added to (12, 23).
  state.shiftTextPoint(1, 2);
  EXPECT_EQ(state.getCurX(), 14);
  EXPECT_EQ(state.getCurY(), 29);
  // This shift is added as it is, without the text matrix.
  state.shiftCurrentPoint(-4, 1);
  EXPECT_EQ(state.getCurX(), 10);
  EXPECT_EQ(state.getCurY(), 30);

  // The metrics below need only the size, so no font is given.
  state.setFont(nullptr, 10);
  state.concatCtm(0, 2, -2, 0, 0, 0); // a quarter turn scaled by 2
  // The text matrix stretches the vertical by 3 and the page transform by 2, so size 10 becomes 10
  // * 3 * 2 = 60. Horizontally it is 10 * 2 * 2 = 40, and the quarter turn moves both values off
  // the diagonal.
  EXPECT_DOUBLE_EQ(state.getDeviceFontSize(), 60);
  double m11, m12, m21, m22;
  state.getFontDeviceMatrix(&m11, &m12, &m21, &m22);
  EXPECT_DOUBLE_EQ(m11, 0);
  EXPECT_DOUBLE_EQ(m12, 40);
  EXPECT_DOUBLE_EQ(m21, -60);
  EXPECT_DOUBLE_EQ(m22, 0);
  EXPECT_DOUBLE_EQ(state.transformWidth(3), 6);
}

namespace {

// A name, an integer for a digit string, or an array of such items.
PdfObject blendValue(const std::vector<std::string> &items, bool array) {
  auto item = [](const std::string &text) {
    PdfObject obj;
    if (!text.empty() && text[0] >= '0' && text[0] <= '9')
      obj.initInt(std::stoi(text));
    else
      obj.initName(text.c_str());
    return obj;
  };
  // A single value uses items[0], so the list may be empty only when an array is asked for.
  if (!array)
    return item(items[0]);
  PdfObject obj;
  obj.initArray(nullptr);
  for (const std::string &text : items) {
    PdfObject element = item(text);
    obj.arrayAdd(&element);
  }
  return obj;
}

} // namespace

TEST(GraphicsState, ReadBlendMode) {
  struct Case {
    std::vector<std::string> items;
    bool array;
    bool ok;
    BlendMode mode;
  };
  // In an array the first known name wins and unknown names are skipped; if none is known the mode
  // is Normal. An element that is not a name fails the whole read when it is reached before a
  // match, as the 3 before Screen does. A single unknown name fails too.
  const Case cases[] = {
      {{"Compatible"}, false, true, blendNormal},
      {{"Luminosity"}, false, true, blendLuminosity},
      {{"Nope"}, false, false, blendHue},
      {{"5"}, false, false, blendHue},
      {{"Nope", "Screen"}, true, true, blendScreen},
      {{"Multiply", "Screen"}, true, true, blendMultiply},
      {{"Nope"}, true, true, blendNormal},
      {{}, true, true, blendNormal},
      {{"Nope", "3", "Screen"}, true, false, blendHue},
  };
  for (const Case &c : cases) {
    PdfObject obj = blendValue(c.items, c.array);
    // No successful case expects blendHue, so a mode that was wrongly left unset would show up.
    BlendMode mode = blendHue; // left alone on failure
    EXPECT_EQ(GraphicsState::readBlendMode(obj, &mode), c.ok) << obj.kindName();
    EXPECT_EQ(mode, c.mode);
    obj.free();
  }
}
