#include "stream/DctTransform.h"

namespace dct {

const uint8_t zigZagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// 0 for -256..-1, i for 0..255, 255 for 256..511, indexed by value + 256.
uint8_t clampTable[768];
bool clampTableReady = false;

// levelShiftClamp: w + 128, clamped to a byte.
inline uint8_t levelShiftClamp(int64_t w) {
  return clamp8(w + 128);
}

// One pass of the transform over 8 values `stride` apart. The row and column passes differ only
// in their rounding: the row pass keeps 4 more fraction bits (shift 8 and factor 16 on the odd
// inputs) than the column pass (shift 12).
template <bool rowPass> inline void transformLine(int64_t *p, int stride) {
  constexpr int shift = rowPass ? 8 : 12;
  constexpr int64_t round = int64_t(1) << (shift - 1);
  constexpr int64_t oddScale = rowPass ? 16 : 1;
  int64_t p0 = p[0], p1 = p[stride], p2 = p[2 * stride], p3 = p[3 * stride], p4 = p[4 * stride],
          p5 = p[5 * stride], p6 = p[6 * stride], p7 = p[7 * stride];
  if ((p1 | p2 | p3 | p4 | p5 | p6 | p7) == 0) {
    int64_t v = rowPass ? (5793 * p0 + 512) >> 10 : (5793 * p0 + 8192) >> 14;
    for (int i = 0; i < 8; i++)
      p[i * stride] = v;
    return;
  }
  int64_t a0 = (5793 * p0 + round) >> shift;
  int64_t a1 = (5793 * p4 + round) >> shift;
  int64_t a4 = (2896 * (p1 - p7) + round) >> shift;
  int64_t a7 = (2896 * (p1 + p7) + round) >> shift;
  int64_t a5 = oddScale * p3;
  int64_t a6 = oddScale * p5;

  int64_t b0 = (a0 + a1 + 1) >> 1;
  int64_t b1 = (a0 - a1 + 1) >> 1;
  int64_t b3 = (3784 * p2 + 1567 * p6 + round) >> shift;
  int64_t b2 = (1567 * p2 - 3784 * p6 + round) >> shift;
  int64_t b4 = (a4 + a6 + 1) >> 1;
  int64_t b6 = (a4 - a6 + 1) >> 1;
  int64_t b7 = (a7 + a5 + 1) >> 1;
  int64_t b5 = (a7 - a5 + 1) >> 1;

  int64_t d0 = (b0 + b3 + 1) >> 1;
  int64_t d3 = (b0 - b3 + 1) >> 1;
  int64_t d1 = (b1 + b2 + 1) >> 1;
  int64_t d2 = (b1 - b2 + 1) >> 1;
  int64_t d7 = (2276 * b4 + 3406 * b7 + 2048) >> 12;
  int64_t d4 = (3406 * b4 - 2276 * b7 + 2048) >> 12;
  int64_t d6 = (799 * b5 + 4017 * b6 + 2048) >> 12;
  int64_t d5 = (4017 * b5 - 799 * b6 + 2048) >> 12;

  p[0] = d0 + d7;
  p[7 * stride] = d0 - d7;
  p[stride] = d1 + d6;
  p[6 * stride] = d1 - d6;
  p[2 * stride] = d2 + d5;
  p[5 * stride] = d2 - d5;
  p[3 * stride] = d3 + d4;
  p[4 * stride] = d3 - d4;
}

inline int64_t dequantise(int32_t c, uint16_t q) {
  int64_t v = int64_t(c) * q;
  return v > maxDequantised ? maxDequantised : v < -maxDequantised ? -maxDequantised : v;
}

} // namespace

void initClampTable() {
  if (clampTableReady)
    return;
  for (int i = 0; i < 768; i++)
    clampTable[i] = uint8_t(i < 256 ? 0 : i < 512 ? i - 256 : 255);
  clampTableReady = true;
}

uint8_t clamp8(int64_t v) {
  // Out of the table's range the answer is the same as at its ends.
  if (v < -256)
    return 0;
  if (v > 511)
    return 255;
  return clampTable[v + 256];
}

void transformBlock(const int32_t *coeffs, const uint16_t *quant, uint8_t *out, int stride) {
  int64_t work[64];
  for (int i = 0; i < 64; i++)
    work[i] = dequantise(coeffs[i], quant[i]);
  for (int row = 0; row < 8; row++)
    transformLine<true>(work + 8 * row, 1);
  for (int col = 0; col < 8; col++)
    transformLine<false>(work + col, 8);
  for (int row = 0; row < 8; row++) {
    const int64_t *w = work + 8 * row;
    uint8_t *o = out + row * stride;
    for (int col = 0; col < 8; col++)
      o[col] = levelShiftClamp((w[col] + 8) >> 4);
  }
}

uint8_t dcOnlySample(int32_t dc, uint16_t quant0) {
  int64_t v = (5793 * dequantise(dc, quant0) + 512) >> 10;
  v = (5793 * v + 8192) >> 14;
  return levelShiftClamp((v + 8) >> 4);
}

namespace {

// The colour products by component value (16.16 fixed point), so a pixel costs three lookups.
struct YccTables {
  int32_t crToR[256], cbToG[256], crToG[256], cbToB[256];
  YccTables() {
    for (int i = 0; i < 256; i++) {
      int32_t c = i - 128;
      crToR[i] = 91881 * c + 32768;
      cbToG[i] = -22553 * c;
      crToG[i] = -46802 * c + 32768;
      cbToB[i] = 116130 * c + 32768;
    }
  }
};

const YccTables &yccTables() {
  static const YccTables tables;
  return tables;
}

} // namespace

void convertYccRow(uint8_t *pixels, int count, int comps) {
  const YccTables &t = yccTables();
  // Y x 65536 is a whole multiple of 65536, so it comes out of the shift unchanged: the sums
  // below equal the full 16.16 expressions. Every index stays within -256..511.
  const uint8_t *clamp = clampTable + 256;
  for (int i = 0; i < count; i++, pixels += comps) {
    int y = pixels[0], cb = pixels[1], cr = pixels[2];
    int r = clamp[y + (t.crToR[cr] >> 16)];
    int g = clamp[y + ((t.cbToG[cb] + t.crToG[cr]) >> 16)];
    int b = clamp[y + (t.cbToB[cb] >> 16)];
    if (comps == 4) {
      r = 255 - r;
      g = 255 - g;
      b = 255 - b;
    }
    pixels[0] = uint8_t(r);
    pixels[1] = uint8_t(g);
    pixels[2] = uint8_t(b);
  }
}

} // namespace dct
