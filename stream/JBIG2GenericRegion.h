// The two bitmap coders every JBIG2 region and dictionary is built from: generic region decoding
// (arithmetic templates 0-3 with adaptive pixels and typical prediction, or MMR) and generic
// refinement (templates 0-1, refining a reference bitmap).
#pragma once

#include <cstdint>

#include "stream/JBIG2Bitmap.h"

class JBIG2Coders;

// A new bitmap (segment number 0, the caller owns it) of width x height, decoded from the data
// at the coders' current position. Arithmetic: the caller has prepared genericRegionStats and
// started the arithmetic decoder; `atx`/`aty` hold the adaptive pixels (four for template 0, one
// otherwise). MMR: `mmrDataLength` bytes from the MMR reader's reset, or when negative up to an
// end-of-block code (checked, not consumed). Pixels where `skip` (borrowed, may be null) is 1
// stay 0 without a decision. The result has no data, undecoded, when its size fails the limits or
// the work budget is spent (reported).
JBIG2Bitmap *decodeGenericRegion(JBIG2Coders &coders, bool mmr, int64_t width, int64_t height,
                                 unsigned templ, bool tpgdOn, const JBIG2Bitmap *skip,
                                 const int *atx, const int *aty, int64_t mmrDataLength);

// A new bitmap (the caller owns it) refined from `reference` (borrowed), whose pixel (x - dx,
// y - dy) lies under pixel (x, y). The caller has prepared refinementRegionStats and started the
// arithmetic decoder; `atx`/`aty` hold two adaptive pixels for template 0 (the second relative
// to the reference). No data, undecoded, as for decodeGenericRegion.
JBIG2Bitmap *decodeRefinementRegion(JBIG2Coders &coders, int64_t width, int64_t height,
                                    unsigned templ, bool tpgrOn, const JBIG2Bitmap &reference,
                                    int64_t dx, int64_t dy, const int *atx, const int *aty);
