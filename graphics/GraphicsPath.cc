/*
 * Stores a path as a growing list of subpaths, which in turn keep their points in three parallel
 * arrays: x, y and a control-point flag. A move only records a pending start, and the next line,
 * curve or close turns it into a real subpath before passing the segment to the last subpath.
 * Arrays grow by doubling, and a request that would push a count past INT_MAX is dropped without
 * an error. A path owns its subpaths, so copying and appending duplicate them.
 */
#include "graphics/GraphicsPath.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// First capacity of a subpath and of a path's subpath array. Growth doubles from there, so a
// path of millions of points costs linear time rather than quadratic.
constexpr int initialCapacity = 16;

// Doubles in long long so the last step cannot overflow int: capacity 16 with 40 needed gives 64,
// while 2^30 with one more needed reaches 2^31 and is cut to INT_MAX. The starting capacity must
// be above zero or the loop would never end.
int grownCapacity(int capacity, int needed) {
  long long next = capacity;
  while (next < needed)
    next *= 2;
  return static_cast<int>(std::min<long long>(next, INT_MAX));
}

// Frees the old array, so the caller must store the result at once. Elements are moved bytewise,
// which suits the numbers and pointers used here; slots past oldCount stay uninitialised.
template <typename T> T *resized(T *old, int oldCount, int newCapacity) {
  T *fresh = new T[newCapacity];
  if (oldCount > 0)
    std::memcpy(fresh, old, sizeof(T) * oldCount);
  delete[] old;
  return fresh;
}

} // namespace

// A subpath starts with one point and nothing removes points, so count - 1 is a valid index
// everywhere.
GraphicsSubpath::GraphicsSubpath(double x, double y)
    : xs(new double[initialCapacity]), ys(new double[initialCapacity]),
      curveFlags(new int[initialCapacity]), count(1), capacity(initialCapacity), closed(0) {
  xs[0] = x;
  ys[0] = y;
  curveFlags[0] = 0;
}

GraphicsSubpath::GraphicsSubpath(const GraphicsSubpath &other)
    : xs(new double[other.capacity]), ys(new double[other.capacity]),
      curveFlags(new int[other.capacity]), count(other.count), capacity(other.capacity),
      closed(other.closed) {
  std::memcpy(xs, other.xs, sizeof(double) * count);
  std::memcpy(ys, other.ys, sizeof(double) * count);
  std::memcpy(curveFlags, other.curveFlags, sizeof(int) * count);
}

GraphicsSubpath::~GraphicsSubpath() {
  delete[] xs;
  delete[] ys;
  delete[] curveFlags;
}

// The test subtracts from INT_MAX because count + extra could itself overflow. The three arrays
// grow together and share one capacity.
bool GraphicsSubpath::reserveExtra(int extra) {
  if (count > INT_MAX - extra)
    return false;
  int needed = count + extra;
  if (needed <= capacity)
    return true;
  int next = grownCapacity(capacity, needed);
  xs = resized(xs, count, next);
  ys = resized(ys, count, next);
  curveFlags = resized(curveFlags, count, next);
  capacity = next;
  return true;
}

void GraphicsSubpath::lineTo(double x, double y) {
  if (!reserveExtra(1))
    return;
  xs[count] = x;
  ys[count] = y;
  curveFlags[count] = 0;
  ++count;
}

// Room for the three points is reserved before the first write, so a curve is stored whole or not
// at all.
void GraphicsSubpath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!reserveExtra(3))
    return;
  xs[count] = x1;
  ys[count] = y1;
  curveFlags[count] = 1;
  xs[count + 1] = x2;
  ys[count + 1] = y2;
  curveFlags[count + 1] = 1;
  xs[count + 2] = x3;
  ys[count + 2] = y3;
  curveFlags[count + 2] = 0;
  count += 3;
}

void GraphicsSubpath::close() {
  // The comparison is exact. Points (0,0), (10,0), (10,10) gain a fourth at (0,0); a subpath of
  // one point gains none and is just marked closed.
  if (xs[count - 1] != xs[0] || ys[count - 1] != ys[0])
    lineTo(xs[0], ys[0]);
  closed = 1;
}

void GraphicsSubpath::offset(double dx, double dy) {
  for (int i = 0; i < count; ++i) {
    xs[i] += dx;
    ys[i] += dy;
  }
}

GraphicsPath::GraphicsPath()
    : justMoved(0), startX(0), startY(0), subpaths(new GraphicsSubpath *[initialCapacity]),
      count(0), capacity(initialCapacity) {}

GraphicsPath::GraphicsPath(const GraphicsPath &other)
    : justMoved(other.justMoved), startX(other.startX), startY(other.startY),
      subpaths(new GraphicsSubpath *[other.capacity]), count(other.count),
      capacity(other.capacity) {
  for (int i = 0; i < count; ++i)
    subpaths[i] = new GraphicsSubpath(*other.subpaths[i]);
}

GraphicsPath::~GraphicsPath() {
  for (int i = 0; i < count; ++i)
    delete subpaths[i];
  delete[] subpaths;
}

void GraphicsPath::reserveSubpaths(int needed) {
  if (needed <= capacity)
    return;
  int next = grownCapacity(capacity, needed);
  subpaths = resized(subpaths, count, next);
  capacity = next;
}

// Opening is delayed until something is drawn, so of several moves in a row only the last leaves a
// subpath. Once the pending flag is cleared, further segments extend that same subpath.
void GraphicsPath::openPendingSubpath() {
  if (!justMoved)
    return;
  if (count == INT_MAX)
    return;
  reserveSubpaths(count + 1);
  subpaths[count++] = new GraphicsSubpath(startX, startY);
  justMoved = 0;
}

void GraphicsPath::moveTo(double x, double y) {
  justMoved = 1;
  startX = x;
  startY = y;
}

void GraphicsPath::lineTo(double x, double y) {
  openPendingSubpath();
  if (count > 0)
    subpaths[count - 1]->lineTo(x, y);
}

void GraphicsPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  openPendingSubpath();
  if (count > 0)
    subpaths[count - 1]->curveTo(x1, y1, x2, y2, x3, y3);
}

void GraphicsPath::close() {
  openPendingSubpath();
  if (count > 0)
    subpaths[count - 1]->close();
}

void GraphicsPath::append(const GraphicsPath &other) {
  int n = other.count; // fixed first: the other path may be this one
  if (n > INT_MAX - count)
    return;
  // The one place that grows to the exact size needed.
  if (count + n > capacity) {
    subpaths = resized(subpaths, count, count + n);
    capacity = count + n;
  }
  // The source array is read through `other` on every pass, so when a path is appended to itself
  // the loop sees the resized array, not the freed one.
  for (int i = 0; i < n; ++i)
    subpaths[count++] = new GraphicsSubpath(*other.subpaths[i]);
  justMoved = 0;
}

void GraphicsPath::offset(double dx, double dy) {
  for (int i = 0; i < count; ++i)
    subpaths[i]->offset(dx, dy);
}
