#include "stream/JBIG2Halftone.h"

#include <memory>

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/JBIG2Coders.h"
#include "stream/JBIG2GenericRegion.h"

JBIG2PatternDict *decodePatternDict(JBIG2Coders &coders, uint32_t segNum, bool mmr, unsigned templ,
                                    unsigned patternWidth, unsigned patternHeight, uint32_t grayMax,
                                    int64_t mmrDataLength) {
  // 64 bits: gray maximum + 1 may not fit 32, nor the collective width.
  const int64_t count = int64_t(grayMax) + 1;
  const int64_t width = count * patternWidth;
  if (count > limits::maxJbig2Patterns || !JBIG2Bitmap::sizeAllowed(width, patternHeight)) {
    reportError(int(coders.pos()), "Bad pattern dictionary size in JBIG2 stream");
    return nullptr;
  }
  const int atx[4] = {-int(patternWidth), -3, 2, -2};
  const int aty[4] = {0, -1, -2, -2};
  std::unique_ptr<JBIG2Bitmap> collective(decodeGenericRegion(
      coders, mmr, width, patternHeight, templ, false, nullptr, atx, aty, mmrDataLength));
  JBIG2PatternDict *dict = new JBIG2PatternDict(segNum, uint32_t(count));
  for (int64_t i = 0; i < count; ++i)
    dict->setBitmap(uint32_t(i),
                    coders.newSlice(*collective, i * patternWidth, 0, patternWidth, patternHeight));
  return dict;
}

JBIG2Bitmap *decodeHalftoneRegion(JBIG2Coders &coders, uint32_t segNum,
                                  const JBIG2HalftoneParams &p, const JBIG2PatternDict &patterns) {
  const uint32_t count = patterns.getSize();
  const JBIG2Bitmap *first = patterns.getBitmap(0);
  const int64_t patternWidth = first->getWidth(), patternHeight = first->getHeight();
  const int64_t cells = int64_t(p.gridWidth) * p.gridHeight;
  // Every cell is visited a few times whatever the planes: the grid is charged up front.
  if (!coders.chargeWork(cells))
    return nullptr;
  // One gray value per cell.
  uint32_t *gray = static_cast<uint32_t *>(memTryAlloc(cells * int64_t(sizeof(uint32_t))));
  if (cells > 0 && !gray) {
    reportError(int(coders.pos()), "Bad grid size in JBIG2 halftone segment");
    return nullptr;
  }
  std::unique_ptr<uint32_t, void (*)(void *)> grayOwner(gray, memFree);
  for (int64_t i = 0; i < cells; ++i)
    gray[i] = 0;
  unsigned bpp = 0;
  while (bpp < 32 && (int64_t(1) << bpp) < count)
    ++bpp;

  JBIG2Bitmap *region = coders.newBitmap(p.width, p.height);
  region->setSegNum(segNum);
  if (p.defPixel)
    region->clearToOne();
  else
    region->clearToZero();
  // A grid of no cells (width 0, any height) has nothing to decode or draw, and no row of it
  // may be walked.
  if (cells == 0)
    return region;

  // Cell (n, m) lies at ((gridX + m stepY + n stepX) >> 8, (gridY + m stepX - n stepY) >> 8);
  // 64 bits hold every position the fields can give.
  auto cellX = [&](int64_t m, int64_t n) { return (p.gridX + m * p.stepY + n * p.stepX) >> 8; };
  auto cellY = [&](int64_t m, int64_t n) { return (p.gridY + m * p.stepX - n * p.stepY) >> 8; };

  std::unique_ptr<JBIG2Bitmap> skip;
  if (p.enableSkip) {
    skip.reset(coders.newBitmap(p.gridWidth, p.gridHeight));
    skip->clearToZero();
    if (skip->hasData()) {
      for (uint32_t m = 0; m < p.gridHeight; ++m) {
        for (uint32_t n = 0; n < p.gridWidth; ++n) {
          int64_t x = cellX(m, n), y = cellY(m, n);
          if (x + patternWidth <= 0 || x >= p.width || y + patternHeight <= 0 || y >= p.height)
            skip->setPixel(int(n), int(m));
        }
      }
    }
  }

  // Gray-coded bit planes, the most significant first.
  const int atx[4] = {p.templ <= 1 ? 3 : 2, -3, 2, -2};
  const int aty[4] = {-1, -1, -2, -2};
  for (int plane = int(bpp) - 1; plane >= 0; --plane) {
    std::unique_ptr<JBIG2Bitmap> bits(decodeGenericRegion(
        coders, p.mmr, p.gridWidth, p.gridHeight, p.templ, false, skip.get(), atx, aty, -1));
    int64_t i = 0;
    for (uint32_t m = 0; m < p.gridHeight; ++m) {
      for (uint32_t n = 0; n < p.gridWidth; ++n, ++i) {
        uint32_t bit = uint32_t(bits->getPixel(n, m));
        gray[i] = gray[i] << 1 | (bit ^ (gray[i] & 1));
      }
    }
  }

  int64_t i = 0;
  for (uint32_t m = 0; m < p.gridHeight; ++m) {
    for (uint32_t n = 0; n < p.gridWidth; ++n, ++i) {
      if (skip && skip->getPixel(n, m))
        continue;
      // A gray value without a pattern (damaged data) draws nothing.
      const JBIG2Bitmap *pattern = gray[i] < count ? patterns.getBitmap(gray[i]) : nullptr;
      if (!pattern)
        continue;
      if (!coders.chargeWork(1 + (patternWidth * patternHeight >> 3)))
        return region;
      region->combine(*pattern, cellX(m, n), cellY(m, n), p.combOp);
    }
  }
  return region;
}
