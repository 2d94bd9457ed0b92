#include "stream/JBIG2GenericRegion.h"

#include <algorithm>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "stream/FaxCodeTables.h"
#include "stream/JBIG2Coders.h"

namespace {

// Context numbers of the generic templates: the rows from the top, each read left to right,
// the adaptive pixels in the places of the usual ones (template 0: AT4 and AT3 around row -2,
// AT2 and AT1 around row -1; the others: AT1 right of row -1), then the current row.
constexpr uint32_t genericTpContext[4] = {0x9b25, 0x0795, 0x00e5, 0x0195};
constexpr int nominalAtX[4][4] = {{3, -3, 2, -2}, {3}, {2}, {2}};
constexpr int nominalAtY[4][4] = {{-1, -1, -2, -2}, {-1}, {-1}, {-1}};

// Byte i of a row, 0 outside it (and for a missing row).
inline uint32_t rowByte(const uint8_t *row, int i, int line) {
  return row && i < line ? row[i] : 0;
}

// The rows of one arithmetic generic region. Each row above is read through a window that
// shifts by one bit per pixel and takes in a byte every eight, so that column x + j of the row
// always sits at bit 15 - j: every field of a context is one shift and mask. With the usual
// adaptive pixels (`Nominal`) those fields hold them too; other positions are read pixel by
// pixel into their places.
template <int Templ, bool Nominal>
void decodeArithRows(JBIG2Coders &coders, JBIG2Bitmap &bitmap, bool tpgdOn, const JBIG2Bitmap *skip,
                     const int *atx, const int *aty) {
  // The registers in locals for the whole region.
  ArithDecoder::Window arith(coders.arith);
  ArithContextTable *stats = coders.genericRegionStats;
  const int w = bitmap.getWidth(), h = bitmap.getHeight(), line = bitmap.getLineSize();
  auto at = [&](int a, int x, int y) {
    return uint32_t(bitmap.getPixel(int64_t(x) + atx[a], int64_t(y) + aty[a]));
  };
  int ltp = 0;
  for (int y = 0; y < h; ++y) {
    if (tpgdOn) {
      if (arith.decodeBit(genericTpContext[Templ], stats))
        ltp ^= 1;
      if (ltp) {
        if (y > 0)
          bitmap.duplicateRow(y, y - 1);
        continue;
      }
    }
    uint8_t *row0 = bitmap.getRow(y);
    const uint8_t *row1 = y >= 1 ? bitmap.getRow(y - 1) : nullptr;
    const uint8_t *row2 = y >= 2 ? bitmap.getRow(y - 2) : nullptr;
    uint32_t w1 = rowByte(row1, 0, line) << 8 | rowByte(row1, 1, line);
    uint32_t w2 = rowByte(row2, 0, line) << 8 | rowByte(row2, 1, line);
    uint32_t cur = 0; // the pixels decoded so far in this row, the last one lowest
    int x = 0;
    for (int i = 0; x < w; ++i) {
      if (i > 0) {
        // After eight shifts the window holds bytes i-1 and i: the next one comes in below.
        w1 = (w1 | rowByte(row1, i + 1, line)) & 0xffffff;
        w2 = (w2 | rowByte(row2, i + 1, line)) & 0xffffff;
      }
      const int kEnd = std::min(8, w - x);
      uint8_t out = 0;
      for (int k = 0; k < kEnd; ++k, ++x, w1 <<= 1, w2 <<= 1) {
        int bit = 0;
        if (!skip || !skip->getPixel(x, y)) {
          uint32_t cx;
          if (Templ == 0) {
            if (Nominal)
              cx = ((w2 >> 13) & 0x1f) << 11 | ((w1 >> 12) & 0x7f) << 4 | (cur & 0xf);
            else
              cx = at(3, x, y) << 15 | ((w2 >> 14) & 0x7) << 12 | at(2, x, y) << 11 |
                   at(1, x, y) << 10 | ((w1 >> 13) & 0x1f) << 5 | at(0, x, y) << 4 | (cur & 0xf);
          } else if (Templ == 1) {
            cx = ((w2 >> 13) & 0xf) << 9 | (cur & 0x7);
            cx |= Nominal ? ((w1 >> 12) & 0x3f) << 3 : ((w1 >> 13) & 0x1f) << 4 | at(0, x, y) << 3;
          } else if (Templ == 2) {
            cx = ((w2 >> 14) & 0x7) << 7 | (cur & 0x3);
            cx |= Nominal ? ((w1 >> 13) & 0x1f) << 2 : ((w1 >> 14) & 0xf) << 3 | at(0, x, y) << 2;
          } else {
            cx = cur & 0xf;
            cx |= Nominal ? ((w1 >> 13) & 0x3f) << 4 : ((w1 >> 14) & 0x1f) << 5 | at(0, x, y) << 4;
          }
          bit = arith.decodeBit(cx, stats);
          out = uint8_t(out | bit << (7 - k));
          // Adaptive pixels may look at this row's pixels to the left.
          if (!Nominal && bit)
            row0[i] = out;
        }
        cur = cur << 1 | uint32_t(bit);
      }
      row0[i] = out;
    }
  }
}

template <int Templ>
void decodeArithRegion(JBIG2Coders &coders, JBIG2Bitmap &bitmap, bool tpgdOn,
                       const JBIG2Bitmap *skip, const int *atx, const int *aty) {
  bool nominal = true;
  for (int a = 0; a < (Templ == 0 ? 4 : 1); ++a)
    nominal = nominal && atx[a] == nominalAtX[Templ][a] && aty[a] == nominalAtY[Templ][a];
  if (nominal)
    decodeArithRows<Templ, true>(coders, bitmap, tpgdOn, skip, atx, aty);
  else
    decodeArithRows<Templ, false>(coders, bitmap, tpgdOn, skip, atx, aty);
}

// A run is a sum of make-up codes ended by a terminating one; sums stay far inside int range.
constexpr int maxRunSum = 1 << 30;

int readRun(JBIG2MmrReader &mmr, bool white) {
  int sum = 0, code;
  do {
    code = white ? mmr.getWhiteCode() : mmr.getBlackCode();
    // An end-of-line code (-2) in place of a run counts as nothing.
    sum = std::min(sum + std::max(code, 0), maxRunSum);
  } while (code >= 64);
  return sum;
}

// T.6 two-dimensional coding with an imaginary white row above the first. Changes are clamped
// to [previous change, width] and the lists never grow past their capacity, so damaged codes can
// neither write outside them nor move backwards; an invalid mode code, or a pass code with no
// reference change left, ends the region.
void decodeMmrRegion(JBIG2Coders &coders, JBIG2Bitmap &bitmap, int64_t dataLength) {
  JBIG2MmrReader &mmr = coders.mmr;
  const int w = bitmap.getWidth(), h = bitmap.getHeight();
  // A row has at most w + 2 changes; the fax decoders' column bound keeps the lists of a very
  // wide bitmap at 4 MiB, which only a row of more than a million changes could overflow.
  const size_t capacity = size_t(std::min(w, limits::maxFaxColumns)) + 2;
  std::vector<int> ref(capacity + 2), cod(capacity + 2);
  size_t codN = 0;
  cod[codN++] = w;
  cod[codN++] = w;
  mmr.reset();
  bool damaged = false;
  for (int y = 0; y < h && !damaged; ++y) {
    size_t refN = 0;
    for (size_t i = 0; i < codN && cod[i] < w; ++i)
      ref[refN++] = cod[i];
    ref[refN++] = w;
    ref[refN++] = w;
    codN = 0;
    int a0 = 0;
    size_t b = 0;
    auto append = [&](int64_t change) {
      int low = codN ? cod[codN - 1] : 0;
      int clamped = int(std::min<int64_t>(std::max<int64_t>(change, low), w));
      if (codN < capacity)
        cod[codN++] = clamped;
      return clamped;
    };
    auto skipPast = [&]() {
      while (ref[b] <= a0 && ref[b] < w)
        b += 2;
    };
    while (a0 < w) {
      int mode = mmr.get2DCode();
      if (mode < 0) {
        damaged = true;
        break;
      }
      switch (mode) {
      case faxPass:
        if (ref[b] >= w) {
          // Nothing left to pass: the row cannot move on.
          damaged = true;
          break;
        }
        a0 = std::max(a0, ref[b + 1]);
        b += 2;
        break;
      case faxHorizontal: {
        bool white = (codN & 1) == 0;
        int run1 = readRun(mmr, white), run2 = readRun(mmr, !white);
        if (run1 > 0 || run2 > 0) {
          append(int64_t(a0) + run1);
          a0 = append(int64_t(a0) + run1 + run2);
          skipPast();
        }
        break;
      }
      case faxVertical0:
        a0 = append(ref[b]);
        if (ref[b] < w)
          ++b;
        break;
      case faxVerticalR1:
      case faxVerticalR2:
      case faxVerticalR3: {
        int k = mode == faxVerticalR1 ? 1 : mode == faxVerticalR2 ? 2 : 3;
        a0 = append(int64_t(ref[b]) + k);
        if (ref[b] < w) {
          ++b;
          skipPast();
        }
        break;
      }
      default: { // vertical left 1..3
        int k = mode == faxVerticalL1 ? 1 : mode == faxVerticalL2 ? 2 : 3;
        a0 = append(int64_t(ref[b]) - k);
        if (b > 0)
          --b;
        else
          ++b;
        skipPast();
        break;
      }
      }
      if (damaged)
        break;
    }
    if (codN < capacity + 2)
      cod[codN++] = w;
    // Black runs lie between an even entry and the next odd one.
    uint8_t *row = bitmap.getRow(y);
    for (size_t i = 0; i + 1 < codN; i += 2) {
      int from = std::max(cod[i], 0), to = std::min(cod[i + 1], w);
      for (int x = from; x < to; ++x)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
  if (dataLength >= 0) {
    mmr.skipTo(uint32_t(std::min<int64_t>(dataLength, UINT32_MAX)));
  } else if (mmr.get24Bits() != 0x001001) {
    reportError(int(coders.pos()), "Missing EOFB in JBIG2 MMR bitmap data");
  }
}

} // namespace

JBIG2Bitmap *decodeGenericRegion(JBIG2Coders &coders, bool mmr, int64_t width, int64_t height,
                                 unsigned templ, bool tpgdOn, const JBIG2Bitmap *skip,
                                 const int *atx, const int *aty, int64_t mmrDataLength) {
  JBIG2Bitmap *bitmap = coders.newBitmap(width, height);
  if (!bitmap->hasData()) {
    // MMR data of a known length is passed over all the same, so what follows stays in step.
    if (mmr && mmrDataLength >= 0) {
      coders.mmr.reset();
      coders.mmr.skipTo(uint32_t(std::min<int64_t>(mmrDataLength, UINT32_MAX)));
    }
    return bitmap;
  }
  bitmap->clearToZero();
  if (mmr) {
    decodeMmrRegion(coders, *bitmap, mmrDataLength);
    return bitmap;
  }
  switch (templ & 3) {
  case 0:
    decodeArithRegion<0>(coders, *bitmap, tpgdOn, skip, atx, aty);
    break;
  case 1:
    decodeArithRegion<1>(coders, *bitmap, tpgdOn, skip, atx, aty);
    break;
  case 2:
    decodeArithRegion<2>(coders, *bitmap, tpgdOn, skip, atx, aty);
    break;
  default:
    decodeArithRegion<3>(coders, *bitmap, tpgdOn, skip, atx, aty);
    break;
  }
  return bitmap;
}

namespace {

// Refinement contexts: the decoded bitmap's row above and current row, then the reference's rows
// -1, 0 and +1 around the reference pixel, then the adaptive pixels. Each row is a shift register
// of three pixels fed by a pixel cursor; bit 0 of a register is column x + 1 (of the decoded
// bitmap, or x - dx + 1 of the reference). The typical-prediction contexts are those whose only
// pixel set is the reference pixel itself (template 0) or the one right of it (template 1).
constexpr uint32_t refinementTpContext[2] = {0x0040, 0x0004};

template <int Templ, bool Nominal>
void decodeRefinementRows(JBIG2Coders &coders, JBIG2Bitmap &bitmap, bool tpgrOn,
                          const JBIG2Bitmap &reference, int64_t dx, int64_t dy, const int *atx,
                          const int *aty) {
  ArithDecoder::Window arith(coders.arith);
  ArithContextTable *stats = coders.refinementRegionStats;
  const int w = bitmap.getWidth(), h = bitmap.getHeight();
  int ltp = 0;
  for (int y = 0; y < h; ++y) {
    if (tpgrOn && arith.decodeBit(refinementTpContext[Templ], stats))
      ltp ^= 1;
    const int64_t ry = y - dy;
    // Registers hold columns x-1, x, x+1 (bits 2, 1, 0); the cursors are one column ahead.
    JBIG2PixelCursor up = bitmap.startPixelRun(-1, y - 1);
    JBIG2PixelCursor refUp = reference.startPixelRun(-1 - dx, ry - 1);
    JBIG2PixelCursor refMid = reference.startPixelRun(-1 - dx, ry);
    JBIG2PixelCursor refDown = reference.startPixelRun(-1 - dx, ry + 1);
    uint32_t d1 = 0, r0 = 0, r1 = 0, r2 = 0;
    for (int i = 0; i < 2; ++i) {
      d1 = d1 << 1 | uint32_t(up.next());
      r0 = r0 << 1 | uint32_t(refUp.next());
      r1 = r1 << 1 | uint32_t(refMid.next());
      r2 = r2 << 1 | uint32_t(refDown.next());
    }
    uint32_t cur = 0; // pixel x - 1 of this row
    uint8_t *row = bitmap.getRow(y);
    for (int x = 0; x < w; ++x) {
      d1 = (d1 << 1 | uint32_t(up.next())) & 7;
      r0 = (r0 << 1 | uint32_t(refUp.next())) & 7;
      r1 = (r1 << 1 | uint32_t(refMid.next())) & 7;
      r2 = (r2 << 1 | uint32_t(refDown.next())) & 7;
      int bit;
      if (ltp && ((r0 & r1 & r2) == 7 || (r0 | r1 | r2) == 0)) {
        bit = r1 & 1; // the whole neighbourhood agrees
      } else {
        uint32_t cx;
        if (Templ == 0) {
          cx = (d1 & 3) << 11 | cur << 10 | (r0 & 3) << 8 | r1 << 5 | r2 << 2;
          if (Nominal) {
            cx |= (d1 >> 2) << 1 | (r0 >> 2);
          } else {
            cx |= uint32_t(bitmap.getPixel(int64_t(x) + atx[0], int64_t(y) + aty[0])) << 1;
            cx |= uint32_t(reference.getPixel(x - dx + atx[1], ry + aty[1]));
          }
        } else {
          cx = d1 << 7 | cur << 6 | ((r0 >> 1) & 1) << 5 | r1 << 2 | (r2 & 3);
        }
        bit = arith.decodeBit(cx, stats);
      }
      if (bit)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      cur = uint32_t(bit);
    }
  }
}

} // namespace

JBIG2Bitmap *decodeRefinementRegion(JBIG2Coders &coders, int64_t width, int64_t height,
                                    unsigned templ, bool tpgrOn, const JBIG2Bitmap &reference,
                                    int64_t dx, int64_t dy, const int *atx, const int *aty) {
  JBIG2Bitmap *bitmap = coders.newBitmap(width, height);
  if (!bitmap->hasData())
    return bitmap;
  bitmap->clearToZero();
  // Offsets from the file: beyond these the reference cannot overlap the region at all.
  const int64_t far = int64_t(1) << 40;
  dx = std::min(std::max(dx, -far), far);
  dy = std::min(std::max(dy, -far), far);
  if (templ & 1) {
    decodeRefinementRows<1, true>(coders, *bitmap, tpgrOn, reference, dx, dy, atx, aty);
  } else if (atx[0] == -1 && aty[0] == -1 && atx[1] == -1 && aty[1] == -1) {
    decodeRefinementRows<0, true>(coders, *bitmap, tpgrOn, reference, dx, dy, atx, aty);
  } else {
    decodeRefinementRows<0, false>(coders, *bitmap, tpgrOn, reference, dx, dy, atx, aty);
  }
  return bitmap;
}
