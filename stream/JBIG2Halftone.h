// JBIG2 pattern dictionaries (equally sized patterns cut from one collective bitmap) and halftone
// regions (a grid of Gray-coded gray values, each cell drawn with the pattern it selects).
#pragma once

#include <cstdint>

#include "stream/JBIG2Bitmap.h"

class JBIG2Coders;

// A new dictionary (the caller owns it) of grayMax + 1 patterns of patternWidth x patternHeight,
// decoded with the generic region decoder (contexts prepared and the arithmetic decoder started
// by the caller, or MMR over `mmrDataLength` bytes). Null, after reporting, when the collective
// bitmap or the pattern count is beyond the limits.
JBIG2PatternDict *decodePatternDict(JBIG2Coders &coders, uint32_t segNum, bool mmr, unsigned templ,
                                    unsigned patternWidth, unsigned patternHeight, uint32_t grayMax,
                                    int64_t mmrDataLength);

struct JBIG2HalftoneParams {
  int64_t width = 0, height = 0; // of the region
  bool mmr = false;
  unsigned templ = 0;
  bool enableSkip = false;
  unsigned combOp = 0;
  int defPixel = 0;
  uint32_t gridWidth = 0, gridHeight = 0;
  int32_t gridX = 0, gridY = 0; // in 1/256 pixel
  unsigned stepX = 0, stepY = 0;
};

// A new region bitmap (segment number `segNum`, the caller owns it) drawn with the patterns of
// `patterns` (borrowed, at least one), the gray-value planes decoded from the data at the coders'
// position (contexts prepared by the caller). Null, after reporting, when the grid is too large.
JBIG2Bitmap *decodeHalftoneRegion(JBIG2Coders &coders, uint32_t segNum,
                                  const JBIG2HalftoneParams &p, const JBIG2PatternDict &patterns);
