/*
 * Rebuilds the coefficients of one code-block from arithmetic-coded decisions, one bit-plane at a
 * time. decode() sizes two grids shared by the passes: flags, which has a border cell on each
 * side, and values, which has none. becomeSignificant() is the one place where a coefficient turns
 * nonzero; it also pushes that fact into the eight neighbours' flags, so a pass finds its context
 * with a mask and a table lookup. Magnitudes stay positive while passes run, and decode() applies
 * the signs at the end.
 */
#include "stream/JPXCodeBlock.h"

#include "stream/JPXTables.h"
#include "stream/Stream.h"

#include <cstring>

namespace {

// Per coefficient flags: which of the eight neighbours are significant (the index bits of the
// significance table), which of the four direct ones are negative, and its own state.
constexpr uint32_t sigW = 1, sigE = 2, sigN = 4, sigS = 8;
constexpr uint32_t sigNW = 16, sigNE = 32, sigSW = 64, sigSE = 128;
constexpr uint32_t negW = 256, negE = 512, negN = 1024, negS = 2048;
constexpr uint32_t neighbours = 0xFF;
constexpr uint32_t significant = 1 << 12;
constexpr uint32_t visited = 1 << 13; // coded in the current bit-plane
constexpr uint32_t refined = 1 << 14; // its first refinement is done
constexpr uint32_t negative = 1 << 15;
// What the last row of a stripe ignores in vertically causal mode: the stripe below.
constexpr uint32_t belowStripe = sigS | sigSW | sigSE | negS;

// Contexts: 0-8 significance, 9-13 sign, 14-16 refinement, 17 run length, 18 uniform.
constexpr int contextCount = 19;
constexpr int refineFirst = 14, refineFirstWithNeighbours = 15, refineLater = 16;
constexpr int runContext = 17, uniformContext = 18;

// Code-block style bits.
constexpr int styleReset = 0x02, styleCausal = 0x08, styleSegmentSymbols = 0x20;

// The significance table of each orientation (LL, HL, LH, HH).
const uint8_t *bandTable(int orientation) {
  // LL and LH share table 1, HL uses table 0 and HH table 2; the mask keeps the index within the
  // four entries.
  static const int band[4] = {1, 0, 1, 2};
  return jpxSignificanceContexts[band[orientation & 3]];
}

// Packs the four direct neighbours into a byte: significance in the low half, sign in the high
// half. A negative west neighbour, flags 0x101, gives 0x01 | 0x10 = 0x11.
uint32_t signIndex(uint32_t f) {
  return (f & 0x0F) | ((f >> 4) & 0xF0);
}

} // namespace

JPXCodeBlockDecoder::JPXCodeBlockDecoder() : contexts(contextCount) {}

// Runs before the first pass and, with styleReset, after each pass. Three contexts get their own
// start states; the others keep what clear() leaves.
void JPXCodeBlockDecoder::resetContexts() {
  contexts.clear();
  contexts.setState(0, 4, 0);
  contexts.setState(runContext, 3, 0);
  contexts.setState(uniformContext, 46, 0);
}

const int32_t *JPXCodeBlockDecoder::decode(const uint8_t *data, uint32_t length, int w, int h,
                                           int orientation, int style, int topPlane,
                                           uint32_t passes) {
  // With plane at most 29, the largest start value, 3 << 29, still fits an int32_t; 3 << 30 would
  // not.
  if (topPlane < 0 || topPlane > 29 || w < 1 || h < 1)
    return nullptr;
  width = w;
  height = h;
  stride = w + 2;
  // The border lets becomeSignificant() write to all eight neighbours of an edge coefficient
  // without bounds tests.
  flags.assign(size_t(stride) * size_t(h + 2), 0);
  values.assign(size_t(w) * size_t(h), 0);
  significance = bandTable(orientation);
  causal = style & styleCausal;
  resetContexts();

  MemStream input(reinterpret_cast<const char *>(data), 0, data ? length : 0, nullptr);
  arith.setStream(&input, data ? int(length) : 0);
  arith.start();
  for (uint32_t pass = 0; pass < passes; ++pass) {
    // The first pass is a cleanup pass; then significance, refinement, cleanup per plane.
    int plane = topPlane - int((pass + 2) / 3);
    // Ends the loop when more passes are claimed than planes exist: with topPlane 1, pass 0 codes
    // plane 1, passes 1 to 3 code plane 0, and pass 4 stops here.
    if (plane < 0)
      break;
    int kind = pass == 0 ? 2 : int((pass - 1) % 3);
    if (kind == 0) {
      significancePass(plane);
    } else if (kind == 1) {
      refinementPass(plane);
    } else {
      cleanupPass(plane);
      // The four symbol decisions are dropped, but they must be decoded to keep the arithmetic
      // decoder in step with the data.
      if (style & styleSegmentSymbols)
        for (int i = 0; i < 4; ++i)
          arith.decodeBit(uniformContext, &contexts);
    }
    if (style & styleReset)
      resetContexts();
  }
  arith.finish();

  // Signs wait until here because refinementPass() adds and subtracts steps on positive
  // magnitudes.
  for (int y = 0; y < h; ++y) {
    const uint32_t *f = &flags[size_t(y + 1) * size_t(stride) + 1];
    int32_t *v = &values[size_t(y) * size_t(w)];
    for (int x = 0; x < w; ++x)
      if (f[x] & negative)
        v[x] = -v[x];
  }
  return values.data();
}

void JPXCodeBlockDecoder::becomeSignificant(int i, int valueIndex, int plane, uint32_t signMask) {
  uint32_t *f = &flags[size_t(i)];
  // The table entry holds the sign context above bit 0, and in bit 0 whether the decoded bit is
  // inverted.
  uint32_t entry = jpxSignContexts[signIndex(*f & signMask)];
  bool neg = (arith.decodeBit(entry >> 1, &contexts) ^ int(entry & 1)) != 0;
  // Bit `plane` plus half of the open range, in half units: at plane 2 the range 4 to 8 has middle
  // 6, stored as 12.
  values[size_t(valueIndex)] = int32_t(3) << plane;
  *f |= significant | (neg ? negative : 0);
  // Seen from the west neighbour this cell lies east, hence sigE. Diagonal cells get no sign flag,
  // as sign contexts use direct neighbours alone.
  f[-1] |= sigE | (neg ? negE : 0);
  f[1] |= sigW | (neg ? negW : 0);
  f[-stride] |= sigS | (neg ? negS : 0);
  f[stride] |= sigN | (neg ? negN : 0);
  f[-stride - 1] |= sigSE;
  f[-stride + 1] |= sigSW;
  f[stride - 1] |= sigNE;
  f[stride + 1] |= sigNW;
}

void JPXCodeBlockDecoder::significancePass(int plane) {
  for (int y0 = 0; y0 < height; y0 += 4) {
    int rows = height - y0 < 4 ? height - y0 : 4;
    for (int x = 0; x < width; ++x) {
      for (int r = 0; r < rows; ++r) {
        int i = (y0 + r + 1) * stride + x + 1;
        uint32_t mask = causal && r == 3 ? ~belowStripe : ~0u;
        uint32_t f = flags[size_t(i)];
        if ((f & significant) || !(f & neighbours & mask))
          continue;
        if (arith.decodeBit(significance[f & neighbours & mask], &contexts))
          becomeSignificant(i, (y0 + r) * width + x, plane, mask);
        // Set for a 0 decision too, so that the cleanup pass does not code this coefficient again
        // in the same plane.
        flags[size_t(i)] |= visited;
      }
    }
  }
}

void JPXCodeBlockDecoder::refinementPass(int plane) {
  int32_t step = int32_t(1) << plane;
  for (int y0 = 0; y0 < height; y0 += 4) {
    int rows = height - y0 < 4 ? height - y0 : 4;
    for (int x = 0; x < width; ++x) {
      for (int r = 0; r < rows; ++r) {
        int i = (y0 + r + 1) * stride + x + 1;
        uint32_t f = flags[size_t(i)];
        // Takes coefficients significant since an earlier plane; those found by this plane's
        // significance pass carry visited and are left out.
        if ((f & (significant | visited)) != significant)
          continue;
        uint32_t mask = causal && r == 3 ? ~belowStripe : ~0u;
        int context = (f & refined)                  ? refineLater
                      : (f & neighbours & mask) != 0 ? refineFirstWithNeighbours
                                                     : refineFirst;
        int32_t &v = values[size_t((y0 + r) * width + x)];
        // Moves to the middle of the chosen half: from 12 at plane 1, a 1 bit gives 14 and a 0 bit
        // gives 10.
        v += arith.decodeBit(unsigned(context), &contexts) ? step : -step;
        flags[size_t(i)] = f | refined | visited;
      }
    }
  }
}

void JPXCodeBlockDecoder::cleanupPass(int plane) {
  for (int y0 = 0; y0 < height; y0 += 4) {
    int rows = height - y0 < 4 ? height - y0 : 4;
    for (int x = 0; x < width; ++x) {
      int i = (y0 + 1) * stride + x + 1;
      int r = 0;
      if (rows == 4) {
        // Run mode: four untouched coefficients without a significant neighbour.
        uint32_t lastMask = causal ? ~belowStripe : ~0u;
        uint32_t any = flags[size_t(i)] | flags[size_t(i + stride)] |
                       flags[size_t(i + 2 * stride)] | (flags[size_t(i + 3 * stride)] & lastMask);
        if (!(any & (neighbours | significant | visited))) {
          // A 0 decision leaves the whole column insignificant, and none of its cells has a
          // visited flag to clear.
          if (!arith.decodeBit(runContext, &contexts))
            continue;
          // Two bits, high one first, give the row of the first significant coefficient; its
          // significance is implied, so just the sign is decoded, and normal coding resumes in the
          // row below.
          r = arith.decodeBit(uniformContext, &contexts) << 1;
          r |= arith.decodeBit(uniformContext, &contexts);
          becomeSignificant(i + r * stride, (y0 + r) * width + x, plane,
                            causal && r == 3 ? ~belowStripe : ~0u);
          ++r;
        }
      }
      for (; r < rows; ++r) {
        int at = i + r * stride;
        uint32_t f = flags[size_t(at)];
        if (!(f & (significant | visited))) {
          uint32_t mask = causal && r == 3 ? ~belowStripe : ~0u;
          if (arith.decodeBit(significance[f & neighbours & mask], &contexts))
            becomeSignificant(at, (y0 + r) * width + x, plane, mask);
        }
        // Clears the mark for the next bit-plane, whose significance pass starts with none set.
        flags[size_t(at)] &= ~visited;
      }
    }
  }
}
