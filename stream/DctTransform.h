// The pixel pipeline of the DCT decoder: the fixed-point inverse transform of one 8 x 8 block,
// and the YCbCr / YCCK to RGB / CMYK conversion of one pixel row. The integer arithmetic is part
// of the output: every rounding step is fixed, so files decode identically everywhere.
#pragma once

#include <array>
#include <cstdint>

namespace dct {

// Dequantised coefficients are clamped to this magnitude before the transform, which keeps every
// intermediate inside 32 bits. Encoder output stays far inside it: an 8-bit coefficient is at
// most about 1100, and quantisation can at most double that.
constexpr int32_t maxDequantised = int32_t(1) << 13;

// Zig-zag position to natural (row-major) index.
inline constexpr uint8_t zigZagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The value v clamped to 0..255.
inline uint8_t clamp8(int64_t v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Zig-zag position to the index of the coefficient in a block stored column by column (the
// coefficient of row r, column c at 8c + r), the layout transformPrepared reads.
inline constexpr std::array<uint8_t, 64> zigZagToTransposed = [] {
  std::array<uint8_t, 64> order{};
  for (int k = 0; k < 64; k++)
    order[k] = uint8_t(zigZagToNatural[k] % 8 * 8 + zigZagToNatural[k] / 8);
  return order;
}();

// c x q clamped to maxDequantised, in 32 bits: clamping c first changes nothing, since any |c|
// above the bound gives a product above it too (or 0 with q = 0).
inline int32_t dequantise(int32_t c, uint16_t q) {
  c = c > maxDequantised ? maxDequantised : c < -maxDequantised ? -maxDequantised : c;
  int32_t v = c * int32_t(q);
  return v > maxDequantised ? maxDequantised : v < -maxDequantised ? -maxDequantised : v;
}

// Transforms one block: `coeffs` (64 values, natural order) dequantised with `quant` (natural
// order), into 8 rows of 8 samples at `out`, rows `stride` bytes apart. `coeffs` is not changed.
void transformBlock(const int32_t *coeffs, const uint16_t *quant, uint8_t *out, int stride);
// As transformBlock for coefficients already dequantised and stored column by column.
void transformPrepared(const int32_t *coeffs, uint8_t *out, int stride);

// As transformBlock for a block whose only non-zero coefficient is the DC one: all 64 samples
// are the same, and this gives that one sample. The second form takes the DC dequantised.
uint8_t dcOnlySample(int32_t dc, uint16_t quant0);
uint8_t dcOnlySample(int32_t dequantisedDc);

// The first `count` samples of a row of half the resolution across, each sample repeated
// twice: out[x] = row[x / 2].
void doubleRow(const uint8_t *row, int count, uint8_t *out);

// Interleaves `count` pixels of `comps` bytes at `out` from full-resolution planar rows. With
// `transform`, three components are converted from YCbCr to RGB and four from YCCK to CMYK.
void convertRow(const uint8_t *const *rows, int comps, bool transform, int count, uint8_t *out);

} // namespace dct
