#include "stream/DctTransform.h"

// The transform's loops vectorise; the AVX2 copy runs its 32-bit multiplies eight lanes wide.
#include "foundation/VectorClones.h"
#define DCT_VECTOR_CLONES HARVEL_VECTOR_CLONES

namespace dct {

namespace {

// levelShiftClamp: w + 128, clamped to a byte.
inline uint8_t levelShiftClamp(int32_t w) {
  return clamp8(int64_t(w) + 128);
}

// One pass of the transform over 8 lines at once: in[k][i] is entry k of line i, and the results
// go to out[k][i] the same way. The row and column passes differ only in their rounding: the row
// pass keeps 4 more fraction bits (shift 8 and factor 16 on the odd inputs) than the column pass
// (shift 12). Lines whose entries 1..7 are all 0 take the short form; both forms are computed and
// one is selected, so the loop has no branches and the compiler can run the 8 lines side by side.
// With inputs within maxDequantised no intermediate leaves 32 bits: the largest, in the column
// pass, stays below 2^31 x 0.94.
template <bool rowPass> inline void transformLines(const int32_t (*in)[8], int32_t (*out)[8]) {
  constexpr int shift = rowPass ? 8 : 12;
  constexpr int32_t round = int32_t(1) << (shift - 1);
  constexpr int32_t oddScale = rowPass ? 16 : 1;
  for (int i = 0; i < 8; i++) {
    int32_t p0 = in[0][i], p1 = in[1][i], p2 = in[2][i], p3 = in[3][i], p4 = in[4][i],
            p5 = in[5][i], p6 = in[6][i], p7 = in[7][i];
    bool dcOnly = (p1 | p2 | p3 | p4 | p5 | p6 | p7) == 0;
    int32_t flat = rowPass ? (5793 * p0 + 512) >> 10 : (5793 * p0 + 8192) >> 14;

    int32_t a0 = (5793 * p0 + round) >> shift;
    int32_t a1 = (5793 * p4 + round) >> shift;
    int32_t a4 = (2896 * (p1 - p7) + round) >> shift;
    int32_t a7 = (2896 * (p1 + p7) + round) >> shift;
    int32_t a5 = oddScale * p3;
    int32_t a6 = oddScale * p5;

    int32_t b0 = (a0 + a1 + 1) >> 1;
    int32_t b1 = (a0 - a1 + 1) >> 1;
    int32_t b3 = (3784 * p2 + 1567 * p6 + round) >> shift;
    int32_t b2 = (1567 * p2 - 3784 * p6 + round) >> shift;
    int32_t b4 = (a4 + a6 + 1) >> 1;
    int32_t b6 = (a4 - a6 + 1) >> 1;
    int32_t b7 = (a7 + a5 + 1) >> 1;
    int32_t b5 = (a7 - a5 + 1) >> 1;

    int32_t d0 = (b0 + b3 + 1) >> 1;
    int32_t d3 = (b0 - b3 + 1) >> 1;
    int32_t d1 = (b1 + b2 + 1) >> 1;
    int32_t d2 = (b1 - b2 + 1) >> 1;
    int32_t d7 = (2276 * b4 + 3406 * b7 + 2048) >> 12;
    int32_t d4 = (3406 * b4 - 2276 * b7 + 2048) >> 12;
    int32_t d6 = (799 * b5 + 4017 * b6 + 2048) >> 12;
    int32_t d5 = (4017 * b5 - 799 * b6 + 2048) >> 12;

    out[0][i] = dcOnly ? flat : d0 + d7;
    out[7][i] = dcOnly ? flat : d0 - d7;
    out[1][i] = dcOnly ? flat : d1 + d6;
    out[6][i] = dcOnly ? flat : d1 - d6;
    out[2][i] = dcOnly ? flat : d2 + d5;
    out[5][i] = dcOnly ? flat : d2 - d5;
    out[3][i] = dcOnly ? flat : d3 + d4;
    out[4][i] = dcOnly ? flat : d3 - d4;
  }
}

} // namespace

// Rows run as the lines of the first pass and columns as those of the second; each pass wants
// its lines side by side, hence the column-by-column input and the transpose between the passes.
DCT_VECTOR_CLONES void transformPrepared(const int32_t *coeffs, uint8_t *out, int stride) {
  int32_t rowsOut[8][8], colsIn[8][8], colsOut[8][8];
  transformLines<true>(reinterpret_cast<const int32_t(*)[8]>(coeffs), rowsOut);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      colsIn[r][c] = rowsOut[c][r];
  transformLines<false>(colsIn, colsOut);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      out[r * stride + c] = levelShiftClamp((colsOut[r][c] + 8) >> 4);
}

DCT_VECTOR_CLONES void transformBlock(const int32_t *coeffs, const uint16_t *quant, uint8_t *out,
                                      int stride) {
  int32_t prepared[8][8];
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      prepared[c][r] = dequantise(coeffs[8 * r + c], quant[8 * r + c]);
  transformPrepared(&prepared[0][0], out, stride);
}

uint8_t dcOnlySample(int32_t dequantisedDc) {
  int32_t v = (5793 * dequantisedDc + 512) >> 10;
  v = (5793 * v + 8192) >> 14;
  return levelShiftClamp((v + 8) >> 4);
}

uint8_t dcOnlySample(int32_t dc, uint16_t quant0) {
  return dcOnlySample(dequantise(dc, quant0));
}

namespace {

// (a b + 32768) >> 16 of 16-bit a and b, in 16-bit arithmetic: the product's high half, plus one
// when its low half reaches 32768.
inline int16_t roundedHigh(int16_t a, int16_t b) {
  int16_t high = int16_t((int32_t(a) * b) >> 16);
  uint16_t low = uint16_t(int32_t(a) * b);
  return int16_t(high + (low >> 15));
}

// (a b + c d + 32768) >> 16 likewise: the high halves, plus the carries out of adding the low
// halves and 32768.
inline int16_t roundedHigh(int16_t a, int16_t b, int16_t c, int16_t d) {
  int16_t highAB = int16_t((int32_t(a) * b) >> 16), highCD = int16_t((int32_t(c) * d) >> 16);
  uint16_t lowAB = uint16_t(int32_t(a) * b), lowCD = uint16_t(int32_t(c) * d);
  uint16_t sum = uint16_t(lowAB + lowCD);
  uint16_t rounded = uint16_t(sum + 32768);
  return int16_t(highAB + highCD + (sum < lowAB) + (rounded < sum));
}

// Y x 65536 is a whole multiple of 65536 and comes out of the final shift unchanged, so
// R = Y + ((91881 Cr' + 32768) >> 16) exactly, and likewise G and B. With 91881 = 65536 + 26345,
// -46802 = -65536 + 18734 and 116130 = 2 x 65536 - 14942 each term is whole multiples of Cr' or
// Cb' plus a rounded product of 16-bit numbers, so the loops run in 16-bit lanes, many pixels
// side by side, with the bytes of the 32-bit formulas (a test checks every Cb and Cr).
template <bool cmyk>
DCT_VECTOR_CLONES void convertYcc(const uint8_t *const *rows, int count, uint8_t *out) {
  constexpr int comps = cmyk ? 4 : 3;
  const uint8_t *__restrict yRow = rows[0], *__restrict cbRow = rows[1],
                            *__restrict crRow = rows[2];
  const uint8_t *__restrict kRow = rows[cmyk ? 3 : 0];
  uint8_t *__restrict dest = out;
  for (int x = 0; x < count; x++) {
    int16_t y = yRow[x], cb = int16_t(cbRow[x] - 128), cr = int16_t(crRow[x] - 128);
    int16_t r = int16_t(y + cr + roundedHigh(cr, 26345));
    int16_t g = int16_t(y - cr + roundedHigh(cb, -22553, cr, 18734));
    int16_t b = int16_t(y + 2 * cb + roundedHigh(cb, -14942));
    r = r < 0 ? 0 : r > 255 ? 255 : r;
    g = g < 0 ? 0 : g > 255 ? 255 : g;
    b = b < 0 ? 0 : b > 255 ? 255 : b;
    dest[comps * x] = uint8_t(cmyk ? 255 - r : r);
    dest[comps * x + 1] = uint8_t(cmyk ? 255 - g : g);
    dest[comps * x + 2] = uint8_t(cmyk ? 255 - b : b);
    if (cmyk)
      dest[comps * x + 3] = kRow[x];
  }
}

} // namespace

DCT_VECTOR_CLONES void doubleRow(const uint8_t *__restrict row, int count,
                                 uint8_t *__restrict out) {
  // Written as pairs, which the compiler turns into byte interleaving.
  const int pairs = count / 2;
  for (int i = 0; i < pairs; i++) {
    out[2 * i] = row[i];
    out[2 * i + 1] = row[i];
  }
  if (count & 1)
    out[count - 1] = row[pairs];
}

void convertRow(const uint8_t *const *rows, int comps, bool transform, int count, uint8_t *out) {
  if (transform && comps == 3) {
    convertYcc<false>(rows, count, out);
  } else if (transform && comps == 4) {
    convertYcc<true>(rows, count, out);
  } else {
    for (int c = 0; c < comps; c++) {
      const uint8_t *row = rows[c];
      for (int x = 0; x < count; x++)
        out[x * comps + c] = row[x];
    }
  }
}

} // namespace dct
