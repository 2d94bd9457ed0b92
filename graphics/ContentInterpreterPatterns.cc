// Pattern fills and the "sh" operator: tiling cells run once per tile (or go to the device in one
// call), shading patterns and "sh" set up the clip, colour space and matrix for the shading fills.
#include "graphics/ContentInterpreter.h"

#include <cmath>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GfxPattern.h"
#include "graphics/GfxShading.h"
#include "graphics/GfxSpecialColorSpace.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"
#include "graphics/ResourceSet.h"

namespace {

bool allFinite(const double *v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i]))
      return false;
  return true;
}

// The inverse of `m` into `inv`; false when `m` is singular or the inverse is not finite.
bool invert(const double *m, double *inv) {
  double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || det == 0)
    return false;
  // A tiny determinant such as 1e-310 passes the test above but has an infinite reciprocal; the
  // final allFinite catches that, with `inv` already overwritten.
  det = 1 / det;
  inv[0] = m[3] * det;
  inv[1] = -m[1] * det;
  inv[2] = -m[2] * det;
  inv[3] = m[0] * det;
  // The translation is undone in the inverted axes: scale 2 with offset (10, 20) gives scale 0.5
  // with offset (-5, -10).
  inv[4] = (m[2] * m[5] - m[3] * m[4]) * det;
  inv[5] = (m[1] * m[4] - m[0] * m[5]) * det;
  return allFinite(inv, 6);
}

// a followed by b.
void concat(const double *a, const double *b, double *out) {
  // Entries are written while `a` and `b` are still being read, so `out` must be a separate array.
  out[0] = a[0] * b[0] + a[1] * b[2];
  out[1] = a[0] * b[1] + a[1] * b[3];
  out[2] = a[2] * b[0] + a[3] * b[2];
  out[3] = a[2] * b[1] + a[3] * b[3];
  out[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  out[5] = a[4] * b[1] + a[5] * b[3] + b[5];
}

} // namespace

// Called with the area to fill as the current path. Both kinds of fill put that path back, because
// the caller may still stroke it or clip to it. The type number decides the cast, so it must match
// the object's class.
void ContentInterpreter::fillWithPattern(bool evenOdd) {
  GfxPattern *pattern = state->getFillPattern();
  if (!device->wantsNonTextContent() || !pattern)
    return;
  if (pattern->getType() == 1)
    fillTilingPattern(static_cast<GfxTilingPattern *>(pattern), evenOdd);
  else if (pattern->getType() == 2)
    fillShadingPattern(static_cast<GfxShadingPattern *>(pattern), evenOdd);
  else
    reportError(getStreamPos(), "Unimplemented pattern type (%d) in fill", pattern->getType());
}

// `corners` holds four x, y pairs in outline order. The quadrilateral temporarily replaces the
// current path, so a path under construction survives the text fill.
void ContentInterpreter::fillTextWithPattern(const double *corners) {
  GraphicsPath *kept = new GraphicsPath(*state->getPath());
  state->clearPath();
  state->moveTo(corners[0], corners[1]);
  for (int i = 1; i < 4; ++i)
    state->lineTo(corners[2 * i], corners[2 * i + 1]);
  state->closePath();
  fillWithPattern(false);
  state->setPath(kept);
}

void ContentInterpreter::patternMatrices(const double *pm, double *m1, double *m) {
  // `m1` takes pattern space through the base matrix, independent of later CTM changes; `m`
  // expresses the same mapping relative to the current CTM. With an identity pattern matrix, base
  // scale 2 and CTM scale 4, `m1` scales by 2 and `m` by 0.5.
  concat(pm, baseMatrix, m1);
  double inverseCtm[6];
  if (!invert(state->getCtm(), inverseCtm)) {
    // A singular CTM has no way back to user space: what would be passed on is not finite.
    for (int i = 0; i < 6; ++i)
      m[i] = NAN;
    return;
  }
  concat(m1, inverseCtm, m);
}

void ContentInterpreter::fillTilingPattern(GfxTilingPattern *pattern, bool evenOdd) {
  double m1[6], m[6], inverseM1[6];
  patternMatrices(pattern->getMatrix(), m1, m);
  // The sign of a step does not change the grid, since tile indices run both ways. The comparisons
  // below are negated so that a NaN step is refused too.
  double xstep = std::fabs(pattern->getXStep()), ystep = std::fabs(pattern->getYStep());
  // Refused before anything reaches the device: a zero, tiny or non-finite step divides the clip
  // into no countable tiles, and a singular matrix has no pattern space to tile.
  if (!(xstep >= limits::minTilingStep) || !(ystep >= limits::minTilingStep) ||
      !std::isfinite(xstep) || !std::isfinite(ystep) || !invert(m1, inverseM1) ||
      !allFinite(m, 6)) {
    reportError(getStreamPos(), "Bad tiling pattern step or matrix; fill skipped");
    return;
  }
  // A cell's content can itself fill with a tiling pattern and come back here. The check precedes
  // pushState, so returning leaves the state stack balanced.
  if (tilingDepth >= limits::maxTilingDepth) {
    reportError(getStreamPos(), "Content streams nested too deeply");
    return;
  }

  GraphicsPath *kept = new GraphicsPath(*state->getPath());
  pushState();

  GfxColorSpace *space = state->getFillColorSpace();
  GfxColorSpace *underlying = space && space->getKind() == csPattern
                                  ? static_cast<GfxPatternColorSpace *>(space)->getUnderlying()
                                  : nullptr;
  if (pattern->getPaintType() == 2 && underlying) {
    state->setFillColorSpace(underlying->clone());
    device->syncFillColorSpace(state);
    state->setStrokeColorSpace(underlying->clone());
    device->syncStrokeColorSpace(state);
    state->setStrokeColor(state->getFillColor());
  } else {
    // Cells that bring their own colours, or have no underlying space to draw on, start from plain
    // gray rather than the caller's pattern space.
    state->setFillColorSpace(new GfxDeviceGrayColorSpace());
    device->syncFillColorSpace(state);
    state->setStrokeColorSpace(new GfxDeviceGrayColorSpace());
    device->syncStrokeColorSpace(state);
  }
  // With the pattern left in place, a fill inside the cell that sets no colour could pick up this
  // same pattern again.
  state->clearFillPattern();
  device->syncFillColor(state);
  state->clearStrokePattern();
  device->syncStrokeColor(state);
  state->setLineWidth(0);
  device->syncLineWidth(state);

  // The path becomes the clip that trims the tiles to the filled shape, so it can be cleared only
  // after both state and device have used it.
  state->clipToPath();
  if (evenOdd)
    device->clipPathEvenOdd(state);
  else
    device->clipPath(state);
  state->clearPath();

  // An empty clip has its minimum above its maximum; then no tile is drawn, but the restore at the
  // end still runs.
  if (state->getClipXMin() <= state->getClipXMax() &&
      state->getClipYMin() <= state->getClipYMax()) {
    const double cx[4] = {state->getClipXMin(), state->getClipXMin(), state->getClipXMax(),
                          state->getClipXMax()};
    const double cy[4] = {state->getClipYMin(), state->getClipYMax(), state->getClipYMin(),
                          state->getClipYMax()};
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    // All four clip corners are mapped back to pattern space, because under rotation or skew any
    // of them may be the extreme one. The first corner seeds the bounds.
    for (int i = 0; i < 4; ++i) {
      double x = inverseM1[0] * cx[i] + inverseM1[2] * cy[i] + inverseM1[4];
      double y = inverseM1[1] * cx[i] + inverseM1[3] * cy[i] + inverseM1[5];
      xMin = i == 0 || x < xMin ? x : xMin;
      xMax = i == 0 || x > xMax ? x : xMax;
      yMin = i == 0 || y < yMin ? y : yMin;
      yMax = i == 0 || y > yMax ? y : yMax;
    }
    // The upper index is exclusive. With a box starting at 0, step 10 and bounds 25 to 95, the
    // range is 2 to 10, so columns 2 to 9 run, starting at 20 to 90.
    const double *box = pattern->getBBox();
    // In double, and converted only once known to be finite and within the int range.
    double range[4] = {std::floor((xMin - box[0]) / xstep), std::floor((yMin - box[1]) / ystep),
                       std::ceil((xMax - box[0]) / xstep), std::ceil((yMax - box[1]) / ystep)};
    // Tile indices stay far inside the int range, so their products with the steps are exact
    // enough and no loop counter can overflow.
    constexpr double maxTileIndex = 1 << 30;
    bool countable = allFinite(range, 4);
    for (double v : range)
      countable = countable && std::fabs(v) <= maxTileIndex;
    // No early return here: the pushed state and the saved path must still be restored below.
    if (!countable) {
      reportError(getStreamPos(), "Bad tiling pattern step or matrix; fill skipped");
    } else if (device->fillsTilingPatterns()) {
      // The device takes the whole range in one call; the tile limit and depth count apply only to
      // the loop in the other branch.
      device->paintTilingPattern(state, pattern->getContentStream(), pattern->getPaintType(),
                                 pattern->getResourceDict(), m, box, int(range[0]), int(range[1]),
                                 int(range[2]), int(range[3]), xstep, ystep);
    } else {
      int xi0 = int(range[0]), yi0 = int(range[1]), xi1 = int(range[2]), yi1 = int(range[3]);
      int64_t tiles = 0;
      // Without this, an empty column range could still step through up to 2^31 rows, as the tile
      // limit counts only cells.
      bool stop = xi1 <= xi0; // no column: no tile in any row
      ++tilingDepth;
      for (int yi = yi0; yi < yi1 && !stop; ++yi) {
        for (int xi = xi0; xi < xi1 && !stop; ++xi) {
          // Exactly maxTilesPerFill cells may run. The break leaves only the inner loop; `stop`
          // ends the rows.
          if (++tiles > limits::maxTilesPerFill) {
            reportError(getStreamPos(),
                        "Too many tiles in tiling pattern fill; the rest are skipped");
            stop = true;
            break;
          }
          // Once the page's budget of nested runs is spent, the next run reports it and no cell
          // runs again.
          stop = nestedRuns >= limits::maxNestedRunsPerPage;
          // This is a shift by whole steps followed by `m`. With scale 2, offset (5, 7), steps 10
          // and 20, tile (3, 1) lands at (65, 47).
          double cell[6] = {m[0],
                            m[1],
                            m[2],
                            m[3],
                            xi * xstep * m[0] + yi * ystep * m[2] + m[4],
                            xi * xstep * m[1] + yi * ystep * m[3] + m[5]};
          runForm(pattern->getContentStream(), pattern->getResourceDict(), cell, box);
        }
      }
      --tilingDepth;
    }
  }

  popState();
  // Set after popState, so that the path goes to the restored state and not to the one being
  // dropped.
  state->setPath(kept);
}

// Leaves the current path empty with or without a box, so callers save their path first.
void ContentInterpreter::clipToShadingBox(GfxShading *shading) {
  if (shading->getHasBBox()) {
    const double *b = shading->getBBox();
    state->clearPath();
    state->moveTo(b[0], b[1]);
    state->lineTo(b[2], b[1]);
    state->lineTo(b[2], b[3]);
    state->lineTo(b[0], b[3]);
    state->closePath();
    state->clipToPath();
    device->clipPath(state);
  }
  state->clearPath();
}

void ContentInterpreter::fillShadingPattern(GfxShadingPattern *pattern, bool evenOdd) {
  GfxShading *shading = pattern->getShading();
  GraphicsPath *kept = new GraphicsPath(*state->getPath());
  pushState();

  if (shading->getHasBBox()) {
    clipToShadingBox(shading);
    // The box clip used up the current path, so a fresh copy is needed for the clip below; `kept`
    // itself is reserved for the final restore.
    state->setPath(new GraphicsPath(*kept));
  }
  state->clipToPath();
  if (evenOdd)
    device->clipPathEvenOdd(state);
  else
    device->clipPath(state);

  // The state receives its own clone, and the space is set before the background so that its
  // components are read in the right space.
  state->setFillColorSpace(shading->getColorSpace()->clone());
  device->syncFillColorSpace(state);
  if (shading->getHasBackground()) {
    state->setFillColor(shading->getBackground());
    device->syncFillColor(state);
    // The background needs the path, hence the clearing afterwards. A non-zero fill also serves
    // even-odd shapes, since the clip has already cut out their holes.
    device->fillPath(state);
  }
  state->clearPath();

  double m1[6], m[6];
  patternMatrices(pattern->getMatrix(), m1, m);
  // `m` is relative to the CTM, so concatenating it makes the CTM equal to `m1` and the shading is
  // painted in pattern space.
  state->concatCtm(m[0], m[1], m[2], m[3], m[4], m[5]);
  device->syncTransform(state, m[0], m[1], m[2], m[3], m[4], m[5]);

  fillShading(shading);

  popState();
  state->setPath(kept);
}

// Unlike a shading pattern, this clips to no path and adds no matrix: the shading covers the
// current clip, within its box if it has one, in current user space.
void ContentInterpreter::handleShadingFill(PdfObject *args, int numArgs) {
  GfxShading *shading = resources ? resources->lookupShading(args[0].getName()) : nullptr;
  if (!shading)
    return;
  GraphicsPath *kept = new GraphicsPath(*state->getPath());
  pushState();
  clipToShadingBox(shading);
  state->setFillColorSpace(shading->getColorSpace()->clone());
  device->syncFillColorSpace(state);
  fillShading(shading);
  popState();
  state->setPath(kept);
  // The looked-up shading belongs to this handler, whereas a shading pattern keeps its own.
  delete shading;
}
