// The back end of the JPEG 2000 decoder: dequantisation of decoded code-blocks into a tile
// component's samples, the inverse 5-3 (integer) and 9-7 (floating point) wavelet transforms,
// the inverse component transforms and the DC level shift with clipping.
#pragma once

#include "stream/JPXCodestream.h"

#include <cstdint>

namespace jpx {

// Gives `tc` its samples, all 0, unless it has them or has no area.
void allocateSamples(JPXTileComponent &tc);

// Dequantises the `width` x `height` coefficients of one code-block of `band` (signed values
// with one fraction bit, as JPXCodeBlockDecoder gives them, row length `width`) into the samples
// of `tc` at column `x`, row `y`, where the band's coefficients wait for the inverse transform.
void placeCodeBlock(JPXTileComponent &tc, const JPXSubband &band, const int32_t *coeffs, int width,
                    int height, uint32_t x, uint32_t y);

// Runs every level of the inverse wavelet transform over the samples of `tc`, whose resolution
// bounds must still be set up.
void inverseTransform(JPXTileComponent &tc);

// The inverse component transform (when the tile asks for one), then per component the level
// shift and clipping to 0 .. 2^precision - 1 (signed components offset by 2^(precision - 1)):
// the samples become the final values as int32; a component without samples gets its `fill`.
// False when the component transform cannot be applied (fewer than three components or
// components of other sizes).
bool finishTile(JPXTile &tile, const JPXImageInfo &image);

} // namespace jpx
