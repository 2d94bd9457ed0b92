// The decoder of one JPEG 2000 code-block: the significance propagation, magnitude refinement
// and cleanup passes over the arithmetic decoder, from the most significant bit-plane down.
#pragma once

#include "stream/ArithDecoder.h"

#include <cstdint>
#include <vector>

class JPXCodeBlockDecoder {
public:
  JPXCodeBlockDecoder();

  // Decodes `passes` coding passes of a `width` x `height` code-block (1..1024 a side, at most
  // 4096 coefficients) from `data` (`length` bytes, borrowed for the call), the first pass being
  // the cleanup pass of bit-plane `topPlane`. `orientation`: 0 LL, 1 HL, 2 LH, 3 HH; `style` the
  // code-block style byte. Gives the coefficients row by row (row length `width`) as signed
  // values in units of half the lowest bit-plane, each at the middle of the range its decoded
  // bits leave open; null (nothing decoded, every coefficient 0) for a top plane out of 0..29.
  // The result stays valid until the next call. Damaged data gives wrong values, never an error.
  const int32_t *decode(const uint8_t *data, uint32_t length, int width, int height,
                        int orientation, int style, int topPlane, uint32_t passes);

private:
  void resetContexts();
  void significancePass(int plane);
  void refinementPass(int plane);
  void cleanupPass(int plane);
  void becomeSignificant(int flagIndex, int valueIndex, int plane, uint32_t signMask);

  ArithDecoder arith;
  ArithContextTable contexts;
  std::vector<uint32_t> flags; // (width + 2) x (height + 2): a border of never-significant cells
  std::vector<int32_t> values; // width x height magnitudes, then the signed result
  int width = 0, height = 0;
  int stride = 0;                        // of flags
  const uint8_t *significance = nullptr; // context table of the band
  bool causal = false;                   // contexts do not look into the next stripe
};
