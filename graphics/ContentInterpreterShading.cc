// Shading fills: each shading type cut into pieces of nearly constant colour, each piece filled as
// an ordinary path. Colour sums and differences are taken in 64 bits: mesh colours come from
// unclamped Decode ranges and may lie near the ends of the 32-bit range.
#include "graphics/ContentInterpreter.h"

#include <algorithm>
#include <cmath>

#include "graphics/GfxColor.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GfxMeshShading.h"
#include "graphics/GfxShading.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"

namespace {

// Two colours count as equal when no component of the first n differs by more than this.
constexpr int64_t colorTolerance = 256;
// Bounds a function shading to 4^6 = 4096 painted cells, a grid of 64 by 64 over the domain,
// however much the function varies.
constexpr int functionShadingDepth = 6;
constexpr int axialSplits = 256;
constexpr int radialSplits = 256;
// Limit for the circle parameter s on an extended side whose circles grow: -20 before the start,
// 20 past the end. Nearly equal radii would otherwise stretch the 256 splits over a huge range.
constexpr double radialExtension = 20;
constexpr int maxCircleSides = 200;
constexpr double circleFlatness = 0.1;
constexpr int triangleDepth = 4;
constexpr int patchDepth = 6;
constexpr double axisDegeneracy = 0.001;
constexpr double pi = 3.14159265358979323846;

// Closeness does not carry over from pair to pair: 0, 200 and 400 pass as neighbours, yet 0 and
// 400 fail. Callers that compare corners in a chain therefore accept some pairs up to 512 apart.
bool nearlyEqual(const ColorValue &a, const ColorValue &b, int n) {
  for (int k = 0; k < n; ++k) {
    int64_t d = int64_t(a.c[k]) - b.c[k];
    if (d > colorTolerance || d < -colorTolerance)
      return false;
  }
  return true;
}

// Per component (a + b) / 2, toward zero.
ColorValue average(const ColorValue &a, const ColorValue &b) {
  ColorValue m;
  for (int k = 0; k < maxColorComponents; ++k)
    m.c[k] = ColorComponent((int64_t(a.c[k]) + b.c[k]) / 2);
  return m;
}

// Capped so that loops over ColorValue::c stay inside the array.
int componentCount(GfxShading *shading) {
  int n = shading->getColorSpace()->getComponentCount();
  return n < maxColorComponents ? n : maxColorComponents;
}

bool allFinite(const double *v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i]))
      return false;
  return true;
}

// One half of a cubic Bezier split at 1/2 by de Casteljau: the half at p0 into a, at p3 into b.
void splitCurve(const double *p, double *a, double *b) {
  // For 0, 0, 8, 8 this gives a1 = 0, m = 4, a6 = 8, then a2 = 2, a5 = 6, a3 = 4, so a is 0, 0, 2,
  // 4 and b is 4, 6, 8, 8. Both halves hold a3 itself, so they meet without a gap.
  double a1 = (p[0] + p[1]) / 2, m = (p[1] + p[2]) / 2, a6 = (p[2] + p[3]) / 2;
  double a2 = (a1 + m) / 2, a5 = (m + a6) / 2, a3 = (a2 + a5) / 2;
  a[0] = p[0];
  a[1] = a1;
  a[2] = a2;
  a[3] = a3;
  b[0] = a3;
  b[1] = a5;
  b[2] = a6;
  b[3] = p[3];
}

// Splits one coordinate of a patch into the four quarter patches around its corners: p[0][0],
// p[3][0], p[0][3], p[3][3] in that order.
void splitPatch(const double (&p)[4][4], double (*quarter[4])[4]) {
  double left[4][4], right[4][4];
  for (int i = 0; i < 4; ++i)
    splitCurve(p[i], left[i], right[i]);
  for (int j = 0; j < 4; ++j) {
    double column[4], top[4], bottom[4];
    for (int half = 0; half < 2; ++half) {
      const double(*from)[4] = half ? right : left;
      for (int i = 0; i < 4; ++i)
        column[i] = from[i][j];
      splitCurve(column, top, bottom);
      for (int i = 0; i < 4; ++i) {
        // half picks the side along the second index, top or bottom the side along the first. This
        // fixes the corner order that fillPatch relies on when it hands out colours to the
        // quarters.
        quarter[2 * half][i][j] = top[i];
        quarter[2 * half + 1][i][j] = bottom[i];
      }
    }
  }
}

} // namespace

// Fetches the user-space clip box as xMin, yMin, xMax, yMax and returns false when the caller
// should draw nothing. After false, clip may be unset or hold non-finite values and must not be
// used.
bool ContentInterpreter::bandClipBox(GfxShading *shading, double *clip) {
  // Nothing would be seen, and nothing said.
  if (device->ignoresFills() && !shading->evaluationMayReport())
    return false;
  state->getUserClipBox(&clip[0], &clip[1], &clip[2], &clip[3]);
  // A singular CTM leaves no user space to cut into bands.
  return allFinite(clip, 4);
}

// Paints the path the caller has just built and empties it, so the next piece starts afresh. The
// state keeps this piece's colour afterwards, so a caller that needs the earlier fill colour must
// save it before the shading is filled.
void ContentInterpreter::fillPiece(const ColorValue &color, bool evenOdd) {
  state->setFillColor(color);
  device->syncFillColor(state);
  if (evenOdd)
    device->fillPathEvenOdd(state);
  else
    device->fillPath(state);
  state->clearPath();
}

// The casts are unchecked, so getType() must agree with the object's real class. Types 4 and 5
// both arrive as triangles and types 6 and 7 both as patches; any other number draws nothing.
void ContentInterpreter::fillShading(GfxShading *shading) {
  switch (shading->getType()) {
  case 1:
    fillFunctionShading(static_cast<GfxFunctionShading *>(shading));
    break;
  case 2:
    fillAxialShading(static_cast<GfxAxialShading *>(shading));
    break;
  case 3:
    fillRadialShading(static_cast<GfxRadialShading *>(shading));
    break;
  case 4:
  case 5:
    fillGouraudShading(static_cast<GfxGouraudTriangleShading *>(shading));
    break;
  case 6:
  case 7:
    fillPatchMeshShading(static_cast<GfxPatchMeshShading *>(shading));
    break;
  default:
    break;
  }
}

//------------------------------------------------------------------------ function-based

void ContentInterpreter::fillFunctionShading(GfxFunctionShading *shading) {
  if (device->fillsShadings()) {
    device->paintFunctionShading(state, shading);
    return;
  }
  // Nothing would be seen, and nothing said.
  if (device->ignoresFills() && !shading->evaluationMayReport())
    return;
  const double *d = shading->getDomain();
  ColorValue corners[4];
  shading->getColorAt(d[0], d[1], &corners[0]);
  shading->getColorAt(d[0], d[3], &corners[1]);
  shading->getColorAt(d[2], d[1], &corners[2]);
  shading->getColorAt(d[2], d[3], &corners[3]);
  fillFunctionShadingCell(shading, d[0], d[1], d[2], d[3], corners, 0);
}

void ContentInterpreter::fillFunctionShadingCell(GfxFunctionShading *shading, double xa, double ya,
                                                 double xb, double yb, const ColorValue *c,
                                                 int depth) {
  int n = componentCount(shading);
  // The second and fourth pairs are the cell's diagonals. The sides 0-2 and 1-3 are covered only
  // through them, so their ends may differ by up to 512.
  bool flat = nearlyEqual(c[0], c[1], n) && nearlyEqual(c[1], c[2], n) &&
              nearlyEqual(c[2], c[3], n) && nearlyEqual(c[3], c[0], n);
  double xM = (xa + xb) / 2, yM = (ya + yb) / 2;
  // The whole domain is split at least once, even with four equal corners, since a function may
  // vary inside and still agree at the corners. A finished cell takes the colour at its centre,
  // not a mean of its corners.
  if ((flat && depth > 0) || depth == functionShadingDepth) {
    ColorValue color;
    shading->getColorAt(xM, yM, &color);
    const double *m = shading->getMatrix();
    // These run round the cell, unlike the colour order, so the outline does not cross itself. The
    // shading matrix then carries the points from the domain to user space.
    const double px[4] = {xa, xb, xb, xa}, py[4] = {ya, ya, yb, yb};
    for (int i = 0; i < 4; ++i) {
      double x = m[0] * px[i] + m[2] * py[i] + m[4], y = m[1] * px[i] + m[3] * py[i] + m[5];
      if (i == 0)
        state->moveTo(x, y);
      else
        state->lineTo(x, y);
    }
    state->closePath();
    fillPiece(color, false);
    return;
  }
  // Corners of each cell in the order (xa, ya), (xa, yb), (xb, ya), (xb, yb).
  ColorValue leftMid, rightMid, bottomMid, topMid, centre;
  // Five new samples serve all four children: each child inherits one old corner, each side
  // midpoint is shared by two children and the centre by all four.
  shading->getColorAt(xa, yM, &leftMid);
  shading->getColorAt(xb, yM, &rightMid);
  shading->getColorAt(xM, ya, &bottomMid);
  shading->getColorAt(xM, yb, &topMid);
  shading->getColorAt(xM, yM, &centre);
  const ColorValue q0[4] = {c[0], leftMid, bottomMid, centre};
  const ColorValue q1[4] = {leftMid, c[1], centre, topMid};
  const ColorValue q2[4] = {bottomMid, centre, c[2], rightMid};
  const ColorValue q3[4] = {centre, topMid, rightMid, c[3]};
  fillFunctionShadingCell(shading, xa, ya, xM, yM, q0, depth + 1);
  fillFunctionShadingCell(shading, xa, yM, xM, yb, q1, depth + 1);
  fillFunctionShadingCell(shading, xM, ya, xb, yM, q2, depth + 1);
  fillFunctionShadingCell(shading, xM, yM, xb, yb, q3, depth + 1);
}

//------------------------------------------------------------------------ axial

void ContentInterpreter::fillAxialShading(GfxAxialShading *shading) {
  if (device->fillsShadings()) {
    device->paintAxialShading(state, shading);
    return;
  }
  double clip[4];
  if (!bandClipBox(shading, clip))
    return;
  double xMin = clip[0], yMin = clip[1], xMax = clip[2], yMax = clip[3];
  const double *c = shading->getCoords();
  double x0 = c[0], y0 = c[1], dx = c[2] - c[0], dy = c[3] - c[1];
  bool dxZero = std::fabs(dx) < axisDegeneracy, dyZero = std::fabs(dy) < axisDegeneracy;
  // End points that coincide give no axis: nothing to draw.
  if (dxZero && dyZero)
    return;
  // Dividing by the squared axis length makes t 0 at the start point and 1 at the end point. For
  // an axis from (0, 0) to (10, 0), a clip corner at x = 25 gives 250 / 100 = 2.5.
  double mul = 1 / (dx * dx + dy * dy);

  double tMin = 0, tMax = 0;
  const double cornerX[4] = {xMin, xMin, xMax, xMax}, cornerY[4] = {yMin, yMax, yMin, yMax};
  for (int i = 0; i < 4; ++i) {
    double t = ((cornerX[i] - x0) * dx + (cornerY[i] - y0) * dy) * mul;
    tMin = i == 0 || t < tMin ? t : tMin;
    tMax = i == 0 || t > tMax ? t : tMax;
  }
  // Without extension the bands stop at the end point: a clip range of -0.5 to 1.5 with only the
  // end extended becomes 0 to 1.5.
  if (tMin < 0 && !shading->getExtendStart())
    tMin = 0;
  if (tMax > 1 && !shading->getExtendEnd())
    tMax = 1;

  double t0 = shading->getT0(), t1 = shading->getT1();
  auto colorAt = [&](double s, ColorValue *color) {
    shading->getColorAt(s < 0 ? t0 : s > 1 ? t1 : t0 + (t1 - t0) * s, color);
  };
  // Finds where the line square to the axis at s crosses the clip box. Its points are (tx - q *
  // dy, ty + q * dx), and sMin and sMax are the values of q at the two ends.
  auto edgeAt = [&](double s, double *u, double *w) {
    double tx = x0 + s * dx, ty = y0 + s * dy, sMin, sMax;
    if (dxZero) {
      sMin = (xMin - tx) / -dy;
      sMax = (xMax - tx) / -dy;
      if (sMin > sMax)
        std::swap(sMin, sMax);
    } else if (dyZero) {
      sMin = (yMin - ty) / dx;
      sMax = (yMax - ty) / dx;
      if (sMin > sMax)
        std::swap(sMin, sMax);
    } else {
      // Crossings with the four side lines of the box; sorted, the middle two bound the part
      // inside. If the y sides give 0 and 4 and the x sides 1 and 3, the line is inside from 1 to
      // 3.
      double v[4] = {(yMin - ty) / dx, (yMax - ty) / dx, (xMin - tx) / -dy, (xMax - tx) / -dy};
      std::sort(v, v + 4);
      sMin = v[1];
      sMax = v[2];
    }
    u[0] = tx - sMin * dy;
    u[1] = ty + sMin * dx;
    w[0] = tx - sMax * dy;
    w[1] = ty + sMax * dx;
  };

  const int half = axialSplits / 2;
  // next links the split indexes in use into a list, and ta holds the axis parameter at each of
  // them. Other entries are unset and must not be read.
  double ta[axialSplits + 1];
  int next[axialSplits + 1];
  ta[0] = tMin;
  // The forced split in the middle keeps a shading whose ends match but whose centre differs from
  // being painted as one band.
  ta[half] = (tMin + tMax) / 2;
  ta[axialSplits] = tMax;
  next[0] = half;
  next[half] = axialSplits;
  ColorValue color0, color1;
  colorAt(ta[0], &color0);
  color1 = color0;
  double u0[2], w0[2], u1[2], w1[2];
  edgeAt(ta[0], u0, w0);
  int n = componentCount(shading);
  for (int i = 0; i < axialSplits;) {
    int j = next[i];
    while (j > i + 1) {
      colorAt(ta[j], &color1);
      if (nearlyEqual(color1, color0, n))
        break;
      // The colours differ too much, so the middle is linked in and tried as the new end. With i =
      // 0 and j = 128 this sets next[0] = 64 and next[64] = 128, and index 128 waits for a later
      // band.
      int k = (i + j) / 2;
      ta[k] = (ta[i] + ta[j]) / 2;
      next[i] = k;
      next[k] = j;
      j = k;
    }
    edgeAt(ta[j], u1, w1);
    state->moveTo(u0[0], u0[1]);
    state->lineTo(w0[0], w0[1]);
    state->lineTo(w1[0], w1[1]);
    state->lineTo(u1[0], u1[1]);
    state->closePath();
    fillPiece(average(color0, color1), false);
    color0 = color1;
    u0[0] = u1[0];
    u0[1] = u1[1];
    w0[0] = w1[0];
    w0[1] = w1[1];
    i = next[i];
  }
}

//------------------------------------------------------------------------ radial

void ContentInterpreter::fillRadialShading(GfxRadialShading *shading) {
  if (device->fillsShadings()) {
    device->paintRadialShading(state, shading);
    return;
  }
  double clip[4];
  if (!bandClipBox(shading, clip))
    return;
  double xMin = clip[0], yMin = clip[1], xMax = clip[2], yMax = clip[3];
  const double *c = shading->getCoords();
  double x0 = c[0], y0 = c[1], r0 = c[2], x1 = c[3], y1 = c[4], r1 = c[5];

  // The distance from a centre to the farthest corner of the clip box.
  auto farthest = [&](double x, double y) {
    double ddx = std::max((x - xMin) * (x - xMin), (x - xMax) * (x - xMax));
    double ddy = std::max((y - yMin) * (y - yMin), (y - yMax) * (y - yMax));
    return std::sqrt(ddx + ddy);
  };
  double sMin = 0, sMax = 1;
  if (shading->getExtendStart()) {
    if (r1 > r0) {
      // Going back from the start the circles shrink, so the extension ends where the radius is
      // zero: r0 = 10 and r1 = 30 give -0.5.
      sMin = -r0 / (r1 - r0);
    } else {
      // Here the circles grow backwards, and s is where the radius equals the distance to the
      // farthest clip corner: r0 = 30, r1 = 10 and a distance of 130 give 100 / -20 = -5.
      double s = (farthest(x0, y0) - r0) / (r1 - r0);
      // Equal radii give an infinite or undefined quotient: 0 or -20, never a non-number.
      sMin = s < -radialExtension ? -radialExtension : s <= 0 ? s : 0;
    }
  }
  if (shading->getExtendEnd()) {
    if (r1 < r0) {
      sMax = -r0 / (r1 - r0);
    } else if (r0 < r1) {
      double s = (farthest(x1, y1) - r0) / (r1 - r0);
      if (s > radialExtension)
        sMax = radialExtension;
      else if (s >= 1)
        sMax = s;
    }
  }

  // Sides of the circle polygons from the device scale, compared in double: a huge radius makes
  // the quotient infinite.
  const double *ctm = state->getCtm();
  double scale = std::max(std::max(std::fabs(ctm[0]), std::fabs(ctm[1])),
                          std::max(std::fabs(ctm[2]), std::fabs(ctm[3])));
  double rs = std::max(r0, r1) * scale;
  int sides = 3;
  if (rs >= 1) {
    // The chord of an n-sided polygon departs from its circle by r * (1 - cos(pi / n)). Solved for
    // a gap of circleFlatness, a device radius of 100 gives about 70.2, hence 70 sides.
    double q = pi / std::acos(1 - circleFlatness / rs);
    // The test is negated so that a non-number also takes the upper limit; converting one to int
    // would be undefined.
    sides = !(q <= maxCircleSides) ? maxCircleSides : int(q);
    if (sides <= 2)
      sides = 3;
  }

  double t0 = shading->getT0(), t1 = shading->getT1();
  auto colorAt = [&](double s, ColorValue *color) {
    double tt = t0 + (t1 - t0) * s;
    if (tt < t0)
      tt = t0;
    else if (tt > t1)
      tt = t1;
    shading->getColorAt(tt, color);
  };
  auto circle = [&](double s, double *cx, double *cy, double *r) {
    *cx = x0 + (x1 - x0) * s;
    *cy = y0 + (y1 - y0) * s;
    *r = r0 + (r1 - r0) * s;
  };
  auto addPolygon = [&](double cx, double cy, double r) {
    state->moveTo(cx + r, cy);
    for (int k = 1; k < sides; ++k)
      state->lineTo(cx + r * std::cos(2 * pi * k / sides), cy + r * std::sin(2 * pi * k / sides));
    state->closePath();
  };

  int n = componentCount(shading);
  int ia = 0;
  double xa, ya, ra;
  circle(sMin, &xa, &ya, &ra);
  ColorValue colorA, colorB;
  colorAt(sMin, &colorA);
  for (;;) {
    // Every band first tries the far end, and index 256 fails the test below even when the colours
    // match. A shading of one colour is thus cut at 128, 192, 224, 240, 248, 252, 254, 255 and
    // 256.
    int ib = radialSplits;
    double sb = sMax;
    colorAt(sb, &colorB);
    // The first band is always split at least once.
    while (ib - ia > 1) {
      if (nearlyEqual(colorB, colorA, n) && ib < radialSplits)
        break;
      ib = (ia + ib) / 2;
      sb = sMin + ib * (1.0 / radialSplits) * (sMax - sMin);
      colorAt(sb, &colorB);
    }
    double xb, yb, rb;
    circle(sb, &xb, &yb, &rb);
    // Both circles go into one path, and the even-odd rule fills what lies in exactly one of them:
    // a ring when one is inside the other.
    addPolygon(xa, ya, ra);
    addPolygon(xb, yb, rb);
    fillPiece(average(colorA, colorB), true);
    ia = ib;
    colorA = colorB;
    xa = xb;
    ya = yb;
    ra = rb;
    if (ib >= radialSplits)
      break;
  }
}

//------------------------------------------------------------------------ Gouraud meshes

void ContentInterpreter::fillGouraudShading(GfxGouraudTriangleShading *shading) {
  int n = componentCount(shading);
  // Without a visible result only colour functions that may report are still run.
  bool skip = device->ignoresFills();
  if (skip && !shading->evaluationMayReport())
    return;
  for (int i = 0; i < shading->getTriangleCount(); ++i) {
    double x[3], y[3];
    ColorValue colors[3];
    // Called even when skip is set, because fetching the colours is what may run the colour
    // functions.
    shading->getTriangle(i, &x[0], &y[0], &colors[0], &x[1], &y[1], &colors[1], &x[2], &y[2],
                         &colors[2]);
    if (!skip)
      fillGouraudTriangle(x, y, colors, n, 0);
  }
}

// Cuts the triangle into four until its vertex colours match or the depth limit is reached, at
// most 4^4 = 256 pieces. A finished piece is painted in the colour of its first vertex.
void ContentInterpreter::fillGouraudTriangle(const double *x, const double *y, const ColorValue *c,
                                             int nComps, int depth) {
  // c[0] and c[2] are not compared directly.
  if ((nearlyEqual(c[0], c[1], nComps) && nearlyEqual(c[1], c[2], nComps)) ||
      depth == triangleDepth) {
    state->moveTo(x[0], y[0]);
    state->lineTo(x[1], y[1]);
    state->lineTo(x[2], y[2]);
    state->closePath();
    fillPiece(c[0], false);
    return;
  }
  // Midpoints of the edges 0-1, 1-2 and 2-0.
  double mx[3], my[3];
  ColorValue mc[3];
  for (int e = 0; e < 3; ++e) {
    int f = (e + 1) % 3;
    mx[e] = (x[e] + x[f]) / 2;
    my[e] = (y[e] + y[f]) / 2;
    mc[e] = average(c[e], c[f]);
  }
  // Three of the children keep one old corner each; the one in cx, cy and cc consists of midpoints
  // only.
  const double ax[3] = {x[0], mx[0], mx[2]}, ay[3] = {y[0], my[0], my[2]};
  const ColorValue ac[3] = {c[0], mc[0], mc[2]};
  const double bx[3] = {mx[0], x[1], mx[1]}, by[3] = {my[0], y[1], my[1]};
  const ColorValue bc[3] = {mc[0], c[1], mc[1]};
  const double cx[3] = {mx[0], mx[1], mx[2]}, cy[3] = {my[0], my[1], my[2]};
  const ColorValue cc[3] = {mc[0], mc[1], mc[2]};
  const double dx[3] = {mx[2], mx[1], x[2]}, dy[3] = {my[2], my[1], y[2]};
  const ColorValue dc[3] = {mc[2], mc[1], c[2]};
  fillGouraudTriangle(ax, ay, ac, nComps, depth + 1);
  fillGouraudTriangle(bx, by, bc, nComps, depth + 1);
  fillGouraudTriangle(cx, cy, cc, nComps, depth + 1);
  fillGouraudTriangle(dx, dy, dc, nComps, depth + 1);
}

//------------------------------------------------------------------------ patch meshes

void ContentInterpreter::fillPatchMeshShading(GfxPatchMeshShading *shading) {
  // Patch colours are used as read, so nothing here can report.
  if (device->ignoresFills())
    return;
  int count = shading->getPatchCount();
  // Meshes with many patches start deeper and so are split less. Above 128 patches three levels
  // remain, at most 4^3 = 64 pieces a patch, against 4^6 = 4096 with 16 patches or fewer.
  int start = count > 128 ? 3 : count > 64 ? 2 : count > 16 ? 1 : 0;
  int n = componentCount(shading);
  for (int i = 0; i < count; ++i)
    fillPatch(shading->getPatch(i), n, start);
}

void ContentInterpreter::fillPatch(const MeshPatch &patch, int nComps, int depth) {
  const ColorValue &c00 = patch.color[0][0], &c01 = patch.color[0][1];
  const ColorValue &c10 = patch.color[1][0], &c11 = patch.color[1][1];
  if ((nearlyEqual(c00, c01, nComps) && nearlyEqual(c01, c11, nComps) &&
       nearlyEqual(c11, c10, nComps) && nearlyEqual(c10, c00, nComps)) ||
      depth == patchDepth) {
    const double(&x)[4][4] = patch.x;
    const double(&y)[4][4] = patch.y;
    // The outline follows the twelve outer control points. The four inner ones have no effect on
    // this piece, but they shape the quarters when a patch is split.
    state->moveTo(x[0][0], y[0][0]);
    state->curveTo(x[0][1], y[0][1], x[0][2], y[0][2], x[0][3], y[0][3]);
    state->curveTo(x[1][3], y[1][3], x[2][3], y[2][3], x[3][3], y[3][3]);
    state->curveTo(x[3][2], y[3][2], x[3][1], y[3][1], x[3][0], y[3][0]);
    state->curveTo(x[2][0], y[2][0], x[1][0], y[1][0], x[0][0], y[0][0]);
    state->closePath();
    fillPiece(c00, false);
    return;
  }
  MeshPatch quarters[4];
  double(*xs[4])[4] = {quarters[0].x, quarters[1].x, quarters[2].x, quarters[3].x};
  double(*ys[4])[4] = {quarters[0].y, quarters[1].y, quarters[2].y, quarters[3].y};
  splitPatch(patch.x, xs);
  splitPatch(patch.y, ys);
  ColorValue top = average(c00, c01), left = average(c00, c10);
  ColorValue right = average(c01, c11), bottom = average(c10, c11);
  ColorValue centre = average(left, right);
  // Each quarter's colours as its c00, c01, c10, c11: around p[0][0], p[3][0], p[0][3], p[3][3].
  const ColorValue *colors[4][4] = {{&c00, &top, &left, &centre},
                                    {&left, &centre, &c10, &bottom},
                                    {&top, &c01, &centre, &right},
                                    {&centre, &right, &bottom, &c11}};
  for (int q = 0; q < 4; ++q) {
    quarters[q].color[0][0] = *colors[q][0];
    quarters[q].color[0][1] = *colors[q][1];
    quarters[q].color[1][0] = *colors[q][2];
    quarters[q].color[1][1] = *colors[q][3];
    // Each level keeps its own four patches on the stack while it recurses, six levels at most
    // when starting from depth 0.
    fillPatch(quarters[q], nComps, depth + 1);
  }
}
