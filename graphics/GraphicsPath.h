// The current path of a graphics state: subpaths of user-space points, stored exactly as the path
// operators give them (no transformation, no flattening).
#pragma once

// One subpath: points marked as on-curve or as Bezier control points. A Bezier segment is two
// control points (flag true) followed by its end point (flag false).
class GraphicsSubpath {
public:
  // A subpath of the one point (x, y), not closed.
  GraphicsSubpath(double x, double y);
  GraphicsSubpath(const GraphicsSubpath &other);
  GraphicsSubpath &operator=(const GraphicsSubpath &) = delete;
  ~GraphicsSubpath();

  void lineTo(double x, double y);
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  // Adds a line back to the first point unless the last point already equals it; then marks the
  // subpath closed.
  void close();
  void offset(double dx, double dy);

  int getPointCount() const { return count; }
  int getCapacity() const { return capacity; }
  double getX(int i) const { return xs[i]; }
  double getY(int i) const { return ys[i]; }
  bool isCurvePoint(int i) const { return curveFlags[i] != 0; }
  bool isClosed() const { return closed != 0; }
  double getLastX() const { return xs[count - 1]; }
  double getLastY() const { return ys[count - 1]; }

private:
  // Makes room for `extra` more points; false when the arrays cannot grow any further.
  bool reserveExtra(int extra);

  double *xs;
  double *ys;
  int *curveFlags;
  int count;
  int capacity;
  int closed;
};

class GraphicsPath {
public:
  // An empty path without a pending start point.
  GraphicsPath();
  // Deep copy: the pending point and every subpath.
  GraphicsPath(const GraphicsPath &other);
  GraphicsPath &operator=(const GraphicsPath &) = delete;
  ~GraphicsPath();

  // Sets the pending start point; existing subpaths stay.
  void moveTo(double x, double y);
  // lineTo, curveTo and close need a current point (callers check it first); a pending start
  // point becomes a new subpath before the segment is added.
  void lineTo(double x, double y);
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void close();
  // Appends copies of the other path's subpaths and drops the pending point.
  void append(const GraphicsPath &other);
  void offset(double dx, double dy);

  bool isStartPending() const { return justMoved != 0; }
  // A current point exists once there is a subpath or a pending start point.
  bool hasCurrentPoint() const { return justMoved || count > 0; }
  int getSubpathCount() const { return count; }
  int getCapacity() const { return capacity; }
  const GraphicsSubpath *getSubpath(int i) const { return subpaths[i]; }
  // The last point of the last subpath; the path must have a subpath.
  double getLastX() const { return subpaths[count - 1]->getLastX(); }
  double getLastY() const { return subpaths[count - 1]->getLastY(); }

private:
  // Opens a subpath at the pending start point when one is pending.
  void openPendingSubpath();
  void reserveSubpaths(int needed);

  int justMoved;
  double startX, startY;
  GraphicsSubpath **subpaths;
  int count;
  int capacity;
};
