// Context tables of the JPEG 2000 code-block decoder, generated from data/jpx/ by
// data/gen_jpx_tables.py. Both are indexed by neighbourhood masks (see the script).
#pragma once

#include <cstdint>

// Significance context 0..8 by [band: 0 HL, 1 LL and LH, 2 HH][significant neighbours: bit 0
// left, 1 right, 2 above, 3 below, 4 above left, 5 above right, 6 below left, 7 below right].
extern const uint8_t jpxSignificanceContexts[3][256];

// Sign context 9..13 << 1 | prediction bit, by [bits 0-3: left, right, above, below
// significant; bits 4-7: the same neighbours negative].
extern const uint8_t jpxSignContexts[256];
