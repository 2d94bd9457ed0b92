/*
 * Checks how a path turns move, line, curve and close calls into subpaths. A move only records a
 * pending start point; the next drawing call or a close turns it into a real subpath. The tests
 * then follow the stored points through closing, array growth, copying, offsetting and appending.
 */
#include <gtest/gtest.h>

#include "graphics/GraphicsPath.h"

TEST(GraphicsPath, MoveThenCloseGivesOneClosedPoint) {
  GraphicsPath path;
  path.moveTo(3, 4);
  EXPECT_TRUE(path.hasCurrentPoint());
  EXPECT_EQ(path.getSubpathCount(), 0); // a pending start point is not a subpath yet
  // Closing with only a start point pending first creates the subpath from it, so the count goes
  // from 0 to 1.
  path.close();
  ASSERT_EQ(path.getSubpathCount(), 1);
  const GraphicsSubpath *sub = path.getSubpath(0);
  EXPECT_EQ(sub->getPointCount(), 1);
  EXPECT_TRUE(sub->isClosed());
  EXPECT_FALSE(path.isStartPending());
}

TEST(GraphicsPath, CloseAddsTheFirstPointOnlyWhenNeeded) {
  GraphicsPath open;
  open.moveTo(0, 0);
  open.lineTo(10, 0);
  open.lineTo(10, 10);
  open.close();
  open.close(); // closing twice adds nothing more
  // Three drawn points plus the copy of (0, 0) that the first close appends, since (10, 10)
  // differs from the start.
  EXPECT_EQ(open.getSubpath(0)->getPointCount(), 4);
  EXPECT_EQ(open.getLastX(), 0);
  EXPECT_EQ(open.getLastY(), 0);

  GraphicsPath back;
  back.moveTo(1, 2);
  back.lineTo(5, 5);
  back.lineTo(1, 2);
  back.close();
  // The last line already ends on the start (1, 2), so close only sets the closed flag.
  EXPECT_EQ(back.getSubpath(0)->getPointCount(), 3);
  EXPECT_TRUE(back.getSubpath(0)->isClosed());
}

TEST(GraphicsPath, SecondMoveReplacesThePendingPoint) {
  GraphicsPath path;
  path.moveTo(1, 1);
  path.moveTo(7, 8);
  path.lineTo(9, 9);
  ASSERT_EQ(path.getSubpathCount(), 1);
  const GraphicsSubpath *sub = path.getSubpath(0);
  ASSERT_EQ(sub->getPointCount(), 2);
  EXPECT_EQ(sub->getX(0), 7);
  EXPECT_EQ(sub->getY(0), 8);
}

TEST(GraphicsPath, CurveFlagsMarkTheControlPoints) {
  GraphicsPath path;
  path.moveTo(0, 0);
  path.curveTo(1, 2, 3, 4, 5, 6);
  const GraphicsSubpath *sub = path.getSubpath(0);
  // The start point plus the curve's two control points and its end.
  ASSERT_EQ(sub->getPointCount(), 4);
  const bool flags[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(sub->isCurvePoint(i), flags[i]) << i;
  EXPECT_EQ(path.getLastX(), 5);
  EXPECT_EQ(path.getLastY(), 6);
}

TEST(GraphicsPath, GrowthKeepsEveryPoint) {
  GraphicsPath path;
  path.moveTo(0, 0);
  for (int i = 1; i <= 17; ++i)
    path.lineTo(i, -i);
  const GraphicsSubpath *sub = path.getSubpath(0);
  EXPECT_EQ(sub->getPointCount(), 18);
  // The 18 points exceed 16, and the capacity is expected to be exactly 32.
  EXPECT_EQ(sub->getCapacity(), 32);

  // Many subpaths and points: every value survives the reallocations.
  GraphicsPath big;
  for (int s = 0; s < 100; ++s) {
    big.moveTo(s, 0);
    for (int i = 0; i < 1000; ++i)
      big.curveTo(s, i, s, i + 0.5, s, i + 1);
  }
  ASSERT_EQ(big.getSubpathCount(), 100);
  EXPECT_GE(big.getCapacity(), 100);
  const GraphicsSubpath *last = big.getSubpath(99);
  // One start point plus 1000 curves of three points. Index 3000 is the last end point and 2999
  // its second control point, at y = 999 + 0.5.
  ASSERT_EQ(last->getPointCount(), 3001);
  EXPECT_EQ(last->getY(3000), 1000);
  EXPECT_EQ(last->getY(2999), 999.5);
  EXPECT_TRUE(last->isCurvePoint(2999));
}

TEST(GraphicsPath, CopyAppendAndOffsetAreIndependent) {
  GraphicsPath path;
  path.moveTo(0, 0);
  path.lineTo(1, 1);
  path.moveTo(5, 5); // pending in the original
  GraphicsPath copy(path);
  EXPECT_TRUE(copy.isStartPending());
  copy.offset(10, 20);
  EXPECT_EQ(path.getSubpath(0)->getX(1), 1);
  EXPECT_EQ(copy.getSubpath(0)->getX(1), 11);
  EXPECT_EQ(copy.getSubpath(0)->getY(1), 21);

  path.append(copy);
  EXPECT_FALSE(path.isStartPending());
  // The pending point (5, 5) was dropped by the append, so there are two subpaths and not three.
  ASSERT_EQ(path.getSubpathCount(), 2);
  EXPECT_EQ(path.getSubpath(1)->getX(0), 10);
  path.append(path); // appending a path to itself doubles it
  EXPECT_EQ(path.getSubpathCount(), 4);
  EXPECT_EQ(path.getSubpath(3)->getY(1), 21);
}
