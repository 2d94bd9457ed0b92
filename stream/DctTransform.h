// The pixel pipeline of the DCT decoder: the fixed-point inverse transform of one 8 x 8 block,
// and the YCbCr / YCCK to RGB / CMYK conversion of one pixel row. The integer arithmetic is part
// of the output: every rounding step is fixed, so files decode identically everywhere.
#pragma once

#include <cstdint>

namespace dct {

// Dequantised coefficients are clamped to this magnitude before the transform. Valid 8-bit data
// stays far inside it (about 2^11), and with it no intermediate of the transform can overflow.
constexpr int64_t maxDequantised = int64_t(1) << 15;

// Zig-zag position to natural (row-major) index.
extern const uint8_t zigZagToNatural[64];

// Builds the shared clamp table; cheap and idempotent, called by every decoder constructor.
void initClampTable();

// The value v clamped to 0..255 (v + 256 in the shared table when it lies in -256..511).
uint8_t clamp8(int64_t v);

// Transforms one block: `coeffs` (64 values, natural order) dequantised with `quant` (natural
// order), into 8 rows of 8 samples at `out`, rows `stride` bytes apart. `coeffs` is not changed.
void transformBlock(const int32_t *coeffs, const uint16_t *quant, uint8_t *out, int stride);

// As transformBlock for a block whose only non-zero coefficient is the DC one: all 64 samples
// are the same, and this gives that one sample.
uint8_t dcOnlySample(int32_t dc, uint16_t quant0);

// Converts `count` pixels in place, `comps` (3 or 4) bytes each: YCbCr to RGB, or YCCK to CMYK.
void convertYccRow(uint8_t *pixels, int count, int comps);

} // namespace dct
