// JBIG2 text regions, which draw instances of numbered symbols (optionally refined), and symbol
// dictionaries, which define those symbols and decode some of them as small text regions.
#pragma once

#include <cstdint>

#include "stream/JBIG2Bitmap.h"

class JBIG2Coders;
struct JBIG2HuffmanEntry;

struct JBIG2TextRegionParams {
  bool huff = false;   // Huffman coding, else arithmetic
  bool refine = false; // instances may be refined
  int64_t width = 0, height = 0;
  uint32_t numInstances = 0;
  unsigned logStrips = 0;
  JBIG2Bitmap *const *syms = nullptr; // borrowed; entries may be null
  uint32_t numSyms = 0;
  const JBIG2HuffmanEntry *symCodeTable = nullptr; // Huffman symbol IDs; null: plain bits
  unsigned symCodeLen = 0;
  int defPixel = 0;
  unsigned combOp = 0;
  bool transposed = false;
  unsigned refCorner = 0; // 0 bottom left, 1 top left, 2 bottom right, 3 top right
  int sOffset = 0;
  // Huffman tables (unused with arithmetic coding).
  const JBIG2HuffmanEntry *fsTable = nullptr, *dsTable = nullptr, *dtTable = nullptr;
  const JBIG2HuffmanEntry *rdwTable = nullptr, *rdhTable = nullptr, *rdxTable = nullptr,
                          *rdyTable = nullptr, *rsizeTable = nullptr;
  unsigned refTemplate = 0;
  int refAtx[2] = {0, 0}, refAty[2] = {0, 0};
};

// A new bitmap (segment number 0, the caller owns it) of the region, decoded from the data at
// the coders' position; the caller has prepared the contexts (and started the arithmetic
// decoder) or the Huffman reader. Without data when the size fails or the work budget is spent.
JBIG2Bitmap *decodeTextRegion(JBIG2Coders &coders, const JBIG2TextRegionParams &p);

// The symbol-ID code of a Huffman text region over `numSyms` symbols, read at the Huffman
// reader's next byte boundary: rows closed by the end row, from memAllocArray (the caller frees).
// Null, after reporting, when the code lengths are damaged or the data ends.
JBIG2HuffmanEntry *readSymbolIdTable(JBIG2Coders &coders, uint32_t numSyms);

struct JBIG2SymbolDictParams {
  bool huff = false;
  bool refAgg = false; // refinement or aggregate coding
  unsigned templ = 0, refTemplate = 0;
  int atx[4] = {}, aty[4] = {}, refAtx[2] = {}, refAty[2] = {};
  const JBIG2HuffmanEntry *dhTable = nullptr, *dwTable = nullptr, *bmSizeTable = nullptr,
                          *aggInstTable = nullptr;
  uint32_t numExSyms = 0, numNewSyms = 0;
  JBIG2Bitmap *const *inputSyms = nullptr; // borrowed; entries may be null
  uint32_t numInputSyms = 0;
  unsigned symCodeLen = 0;
};

// A new dictionary (the caller owns it) of the exported symbols, decoded from the data at the
// coders' position, with contexts and readers prepared by the caller; null after reporting when
// the data is damaged or runs out.
JBIG2SymbolDict *decodeSymbolDict(JBIG2Coders &coders, const JBIG2SymbolDictParams &p,
                                  uint32_t segNum);
