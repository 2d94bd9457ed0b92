/*
 * Holds the drawing parameters in force at one moment and maps points between user, text and
 * device space. The constructor builds the matrix from page box to device pixels and starts the
 * clip box as the whole page. States form a stack linked through `saved`: save() returns a copy on
 * top and restore() returns the one below, so callers must go on with the returned pointer. The
 * current path belongs to the top state alone and travels with it in both directions, which is why
 * the path methods may be called on the top state only. Path points stay in user space, while the
 * clip box is kept in device space.
 */
#include "graphics/GraphicsState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/PdfObject.h"
#include "graphics/GfxColorSpace.h"

namespace {

// CTM entries are held inside this range so that products of them stay finite.
constexpr double maxCtmEntry = 1e10;

// NaN (an infinite operand times 0) becomes 0: it would pass every comparison after this.
double clampCtmEntry(double value) {
  if (std::isnan(value))
    return 0;
  if (value > maxCtmEntry)
    return maxCtmEntry;
  if (value < -maxCtmEntry)
    return -maxCtmEntry;
  return value;
}

struct BlendModeName {
  const char *name;
  BlendMode mode;
};

// Names match exactly, including case, and "Compatible" is a second name for the normal mode.
const BlendModeName blendModeTable[] = {
    {"Normal", blendNormal},         {"Compatible", blendNormal},
    {"Multiply", blendMultiply},     {"Screen", blendScreen},
    {"Overlay", blendOverlay},       {"Darken", blendDarken},
    {"Lighten", blendLighten},       {"ColorDodge", blendColorDodge},
    {"ColorBurn", blendColorBurn},   {"HardLight", blendHardLight},
    {"SoftLight", blendSoftLight},   {"Difference", blendDifference},
    {"Exclusion", blendExclusion},   {"Hue", blendHue},
    {"Saturation", blendSaturation}, {"Color", blendColor},
    {"Luminosity", blendLuminosity},
};

// Leaves *mode untouched when the name is unknown, so a caller's earlier value survives a failed
// lookup.
bool findBlendMode(const char *name, BlendMode *mode) {
  for (const BlendModeName &row : blendModeTable) {
    if (std::strcmp(row.name, name) == 0) {
      *mode = row.mode;
      return true;
    }
  }
  return false;
}

} // namespace

// PDF user space has 72 units to the inch, hence the division. The translation entries move the
// page box so that it starts at device (0, 0), and upsideDown selects a device whose y grows
// downwards. At 144 dpi, unrotated and upside down, a box of 0 0 612 792 gives the matrix 2 0 0 -2
// 0 1584, which takes the top left corner (0, 792) to (0, 0).
GraphicsState::GraphicsState(double hDPI, double vDPI, const PdfRect &pageBox, int rotateIn,
                             bool upsideDown)
    : pageX1(pageBox.x1), pageY1(pageBox.y1), pageX2(pageBox.x2), pageY2(pageBox.y2),
      rotate(rotateIn), fillColorSpace(std::make_shared<GfxDeviceGrayColorSpace>()),
      strokeColorSpace(std::make_shared<GfxDeviceGrayColorSpace>()), blendMode(blendNormal),
      fillOpacity(1), strokeOpacity(1), fillOverprint(0), strokeOverprint(0), lineWidth(1),
      lineDashStart(0), flatness(1), lineJoin(0), lineCap(0), miterLimit(10), font(nullptr),
      fontSize(0), charSpacing(0), wordSpacing(0), horizScaling(1), leading(0), rise(0), render(0),
      path(new GraphicsPath()), curX(0), curY(0), lineX(0), lineY(0), saved(nullptr) {
  double kx = hDPI / 72.0;
  double ky = vDPI / 72.0;
  double x1 = pageX1, y1 = pageY1, x2 = pageX2, y2 = pageY2;
  // Quarter turns swap the axes: device x comes from page y, so width and height swap too, and a
  // 612 x 792 page at 72 dpi becomes 792 x 612. A rotation other than 90, 180 or 270 is treated as
  // none.
  if (rotate == 90) {
    ctm[0] = 0;
    ctm[1] = upsideDown ? ky : -ky;
    ctm[2] = kx;
    ctm[3] = 0;
    ctm[4] = -kx * y1;
    ctm[5] = upsideDown ? -ky * x1 : ky * x2;
    pageWidth = kx * (y2 - y1);
    pageHeight = ky * (x2 - x1);
  } else if (rotate == 180) {
    ctm[0] = -kx;
    ctm[1] = 0;
    ctm[2] = 0;
    ctm[3] = upsideDown ? ky : -ky;
    ctm[4] = kx * x2;
    ctm[5] = upsideDown ? -ky * y1 : ky * y2;
    pageWidth = kx * (x2 - x1);
    pageHeight = ky * (y2 - y1);
  } else if (rotate == 270) {
    ctm[0] = 0;
    ctm[1] = upsideDown ? -ky : ky;
    ctm[2] = -kx;
    ctm[3] = 0;
    ctm[4] = kx * y2;
    ctm[5] = upsideDown ? ky * x2 : -ky * x1;
    pageWidth = kx * (y2 - y1);
    pageHeight = ky * (x2 - x1);
  } else {
    ctm[0] = kx;
    ctm[1] = 0;
    ctm[2] = 0;
    ctm[3] = upsideDown ? -ky : ky;
    ctm[4] = -kx * x1;
    ctm[5] = upsideDown ? ky * y2 : -ky * y1;
    pageWidth = kx * (x2 - x1);
    pageHeight = ky * (y2 - y1);
  }
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  std::copy(identity, identity + 6, textMatrix);
  clipXMin = 0;
  clipYMin = 0;
  clipXMax = pageWidth;
  clipYMax = pageHeight;
}

// Leaves path and saved null on purpose: copying either pointer would give two states the same
// object to delete. save() fills both in afterwards.
GraphicsState::GraphicsState(const GraphicsState &other)
    : pageX1(other.pageX1), pageY1(other.pageY1), pageX2(other.pageX2), pageY2(other.pageY2),
      pageWidth(other.pageWidth), pageHeight(other.pageHeight), rotate(other.rotate),
      fillColorSpace(other.fillColorSpace), strokeColorSpace(other.strokeColorSpace),
      fillColor(other.fillColor), strokeColor(other.strokeColor), fillPattern(other.fillPattern),
      strokePattern(other.strokePattern), blendMode(other.blendMode),
      fillOpacity(other.fillOpacity), strokeOpacity(other.strokeOpacity),
      fillOverprint(other.fillOverprint), strokeOverprint(other.strokeOverprint),
      lineWidth(other.lineWidth), lineDash(other.lineDash), lineDashStart(other.lineDashStart),
      flatness(other.flatness), lineJoin(other.lineJoin), lineCap(other.lineCap),
      miterLimit(other.miterLimit), font(other.font), fontSize(other.fontSize),
      charSpacing(other.charSpacing), wordSpacing(other.wordSpacing),
      horizScaling(other.horizScaling), leading(other.leading), rise(other.rise),
      render(other.render), path(nullptr), curX(other.curX), curY(other.curY), lineX(other.lineX),
      lineY(other.lineY), clipXMin(other.clipXMin), clipYMin(other.clipYMin),
      clipXMax(other.clipXMax), clipYMax(other.clipYMax), saved(nullptr) {
  std::copy(other.ctm, other.ctm + 6, ctm);
  std::copy(other.textMatrix, other.textMatrix + 6, textMatrix);
}

GraphicsState::~GraphicsState() {
  delete path;
  // Deleted one by one: a chain of thousands of saves must not recurse.
  GraphicsState *below = saved;
  saved = nullptr;
  while (below) {
    GraphicsState *next = below->saved;
    // Unlinking first means the nested destructor finds no chain of its own and returns after
    // freeing one state.
    below->saved = nullptr;
    delete below;
    below = next;
  }
}

// This state stays alive below the copy but has no path until restore() hands one back.
GraphicsState *GraphicsState::save() {
  GraphicsState *copy = new GraphicsState(*this);
  // The path moves up with the copy, so exactly one state ever owns it.
  copy->path = path;
  path = nullptr;
  copy->saved = this;
  return copy;
}

// The path, current point and text line point are carried down instead of being rolled back;
// everything else returns to its saved value. At the bottom of the stack nothing happens and the
// same state is returned.
GraphicsState *GraphicsState::restore() {
  if (!saved)
    return this;
  GraphicsState *below = saved;
  delete below->path;
  below->path = path;
  below->curX = curX;
  below->curY = curY;
  below->lineX = lineX;
  below->lineY = lineY;
  // Both pointers are cleared before the delete, since the destructor would otherwise free the
  // path just handed over and the state about to be returned. The state must have come from new,
  // and old pointers to it are dead afterwards.
  path = nullptr;
  saved = nullptr;
  delete this;
  return below;
}

void GraphicsState::setCtm(double a, double b, double c, double d, double e, double f) {
  const double m[6] = {a, b, c, d, e, f};
  for (int i = 0; i < 6; ++i)
    ctm[i] = clampCtmEntry(m[i]);
}

// The new matrix is applied to a point first and the old CTM second. With a CTM that scales by 2,
// concatenating a shift of (10, 0) stores a shift of 20. `p` points at the live matrix, which
// works because the six sums are finished before setCtm writes any entry.
void GraphicsState::concatCtm(double a, double b, double c, double d, double e, double f) {
  const double *p = ctm;
  setCtm(a * p[0] + b * p[2], a * p[1] + b * p[3], c * p[0] + d * p[2], c * p[1] + d * p[3],
         e * p[0] + f * p[2] + p[4], e * p[1] + f * p[3] + p[5]);
}

void GraphicsState::transform(double x, double y, double *tx, double *ty) const {
  *tx = ctm[0] * x + ctm[2] * y + ctm[4];
  *ty = ctm[1] * x + ctm[3] * y + ctm[5];
}

// Leaves out the translation, as a distance or direction must not depend on where the origin lies.
void GraphicsState::transformDelta(double x, double y, double *tx, double *ty) const {
  *tx = ctm[0] * x + ctm[2] * y;
  *ty = ctm[1] * x + ctm[3] * y;
}

// A null lineDash means a solid line; the static vector gives the returned reference something
// lasting to refer to.
const std::vector<double> &GraphicsState::getLineDash() const {
  static const std::vector<double> solid;
  return lineDash ? *lineDash : solid;
}

// A new vector is made instead of editing the old one, so saved states that share the earlier
// pattern keep it.
void GraphicsState::setLineDash(std::vector<double> dash, double start) {
  if (dash.empty())
    lineDash.reset();
  else
    lineDash = std::make_shared<const std::vector<double>>(std::move(dash));
  lineDashStart = start;
}

void GraphicsState::setTextMatrix(double a, double b, double c, double d, double e, double f) {
  textMatrix[0] = a;
  textMatrix[1] = b;
  textMatrix[2] = c;
  textMatrix[3] = d;
  textMatrix[4] = e;
  textMatrix[5] = f;
}

// Takes ownership of newPath and frees the old path, so the path already held must not be passed
// in.
void GraphicsState::setPath(GraphicsPath *newPath) {
  delete path;
  path = newPath;
}

void GraphicsState::clearPath() {
  setPath(new GraphicsPath());
}

void GraphicsState::moveTo(double x, double y) {
  curX = x;
  curY = y;
  path->moveTo(x, y);
}

void GraphicsState::lineTo(double x, double y) {
  curX = x;
  curY = y;
  path->lineTo(x, y);
}

void GraphicsState::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  curX = x3;
  curY = y3;
  path->curveTo(x1, y1, x2, y2, x3, y3);
}

void GraphicsState::closePath() {
  path->close();
  // Closing brings the current point back to the start of the subpath. With no subpath there is no
  // last point to read, and the current point stays as it was.
  if (path->getSubpathCount() > 0) {
    curX = path->getLastX();
    curY = path->getLastY();
  }
}

void GraphicsState::shiftCurrentPoint(double dx, double dy) {
  curX += dx;
  curY += dy;
}

// Takes a text-space distance, such as a glyph advance, and moves the current point by its
// user-space equivalent. The text line point does not move.
void GraphicsState::shiftTextPoint(double tx, double ty) {
  double dx, dy;
  transformTextDelta(tx, ty, &dx, &dy);
  curX += dx;
  curY += dy;
}

// The line point is kept in text space, before the matrix, while the current point is kept after
// it. With text matrix 2 0 0 2 100 50, the point (10, 5) leaves the line at (10, 5) and sets the
// current point to (120, 60).
void GraphicsState::setTextLinePoint(double tx, double ty) {
  lineX = tx;
  lineY = ty;
  const double *t = textMatrix;
  curX = t[0] * tx + t[2] * ty + t[4];
  curY = t[1] * tx + t[3] * ty + t[5];
}

void GraphicsState::transformTextDelta(double dx, double dy, double *tx, double *ty) const {
  *tx = textMatrix[0] * dx + textMatrix[2] * dy;
  *ty = textMatrix[1] * dx + textMatrix[3] * dy;
}

// Narrows the clip to the device-space bounding box of the path, not to its outline. Control
// points are counted as well; a Bezier curve lies within the hull of its points, so the box may be
// larger than the curve but does not cut it.
void GraphicsState::clipToPath() {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool first = true;
  for (int i = 0; i < path->getSubpathCount(); ++i) {
    const GraphicsSubpath *sub = path->getSubpath(i);
    for (int j = 0; j < sub->getPointCount(); ++j) {
      double x, y;
      transform(sub->getX(j), sub->getY(j), &x, &y);
      if (first) {
        xMin = xMax = x;
        yMin = yMax = y;
        first = false;
      } else {
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
      }
    }
  }
  // Intersecting means the box can only shrink: a clip of 0..600 with a path over 100..700 becomes
  // 100..600. A larger clip comes back through restore().
  clipXMin = std::max(clipXMin, xMin);
  clipYMin = std::max(clipYMin, yMin);
  clipXMax = std::min(clipXMax, xMax);
  clipYMax = std::min(clipYMax, yMax);
}

void GraphicsState::getUserClipBox(double *xMin, double *yMin, double *xMax, double *yMax) const {
  const double *m = ctm;
  double det = 1 / (m[0] * m[3] - m[1] * m[2]);
  // `det` already holds the reciprocal of the determinant, so these are products. For the CTM 2 0
  // 0 -2 0 1584 it is -0.25 and the inverse is 0.5 0 0 -0.5 0 792, taking device (0, 0) back to
  // (0, 792).
  const double inv[6] = {m[3] * det,
                         -m[1] * det,
                         -m[2] * det,
                         m[0] * det,
                         (m[2] * m[5] - m[3] * m[4]) * det,
                         (m[1] * m[4] - m[0] * m[5]) * det};
  const double cx[4] = {clipXMin, clipXMin, clipXMax, clipXMax};
  const double cy[4] = {clipYMin, clipYMax, clipYMin, clipYMax};
  // All four corners are needed because under rotation or skew any of them may hold an extreme;
  // the result is the upright box around the turned one.
  for (int i = 0; i < 4; ++i) {
    double x = inv[0] * cx[i] + inv[2] * cy[i] + inv[4];
    double y = inv[1] * cx[i] + inv[3] * cy[i] + inv[5];
    if (i == 0) {
      *xMin = *xMax = x;
      *yMin = *yMax = y;
    } else {
      *xMin = std::min(*xMin, x);
      *xMax = std::max(*xMax, x);
      *yMin = std::min(*yMin, y);
      *yMax = std::max(*yMax, y);
    }
  }
}

// Measures the text-space vertical, scaled by the font size, after both matrices. An identity text
// matrix, size 12 and a CTM scaling by 2 give 24; horizScaling plays no part.
double GraphicsState::getDeviceFontSize() const {
  double x = textMatrix[2] * fontSize;
  double y = textMatrix[3] * fontSize;
  double dx, dy;
  transformDelta(x, y, &dx, &dy);
  return std::sqrt(dx * dx + dy * dy);
}

// Multiplies the linear part of the text matrix by that of the CTM, then by the font size.
// Translation, horizScaling and rise are left out, so a caller must apply those itself.
void GraphicsState::getFontDeviceMatrix(double *m11, double *m12, double *m21, double *m22) const {
  const double *t = textMatrix;
  *m11 = (t[0] * ctm[0] + t[1] * ctm[2]) * fontSize;
  *m12 = (t[0] * ctm[1] + t[1] * ctm[3]) * fontSize;
  *m21 = (t[2] * ctm[0] + t[3] * ctm[2]) * fontSize;
  *m22 = (t[2] * ctm[1] + t[3] * ctm[3]) * fontSize;
}

// Uses the length of the transformed diagonal (1, 1) divided by the square root of 2 as one scale
// for all directions. A uniform scale of 2 gives sqrt(8 / 2) = 2; scales of 2 and 4 give sqrt(20 /
// 2), about 3.16.
double GraphicsState::transformWidth(double width) const {
  double x = ctm[0] + ctm[2];
  double y = ctm[1] + ctm[3];
  return width * std::sqrt((x * x + y * y) / 2);
}

// A single name must be known. In an array the first known name wins and unknown ones before it
// are passed over, but a non-name reached before a match fails the whole read. An array without a
// known name, even an empty one, counts as success with the normal mode.
bool GraphicsState::readBlendMode(const PdfObject &object, BlendMode *mode) {
  if (object.isName())
    return findBlendMode(object.getName(), mode);
  if (!object.isArray())
    return false;
  PdfArray *array = object.getArray();
  for (int i = 0; i < array->getLength(); ++i) {
    PdfObject element;
    array->get(i, &element);
    bool isName = element.isName();
    bool found = isName && findBlendMode(element.getName(), mode);
    // The results are held in the two flags, so the element can be freed before either return.
    element.free();
    if (!isName)
      return false;
    if (found)
      return true;
  }
  *mode = blendNormal;
  return true;
}
