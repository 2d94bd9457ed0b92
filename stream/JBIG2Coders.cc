/*
 * Feeds the JBIG2 segment decoders from one counted byte source and rations the pixels they may
 * decode. The arithmetic, Huffman and MMR readers all pull through `source`, so its byte count and
 * segment limit hold whichever of them is reading. A reading attaches a stream and starts a work
 * budget; contexts are then sized for the template or code length in use before region data is
 * decoded. New bitmaps and slices draw on that budget before their pixels are allocated.
 */
#include "stream/JBIG2Coders.h"

#include <algorithm>

#include "foundation/Error.h"
#include "foundation/Limits.h"

// The count restarts at 0 here, so the ends given to setLimit and skipTo are measured from the
// stream's position at this call.
void JBIG2SegmentSource::attach(Stream *s) {
  source = s;
  count = 0;
  limited = false;
  ended = false;
  lastTwo = 0;
}

// Reads the underlying stream directly, so `ended` and `lastTwo` keep their values. An `end`
// already passed does nothing. With 10 bytes taken and an end of 5000, full reads take 4096 bytes
// and then 894.
void JBIG2SegmentSource::skipTo(uint64_t end) {
  bool wasLimited = limited;
  limited = false;
  unsigned char block[4096];
  while (source && count < end) {
    int n = source->getChars(block, int(std::min<uint64_t>(end - count, sizeof block)));
    if (n <= 0)
      break;
    count += uint64_t(n);
  }
  limited = wasLimited;
}

// The tables of size 2 are placeholders that the reset methods replace once the template or code
// length is known; the integer tables keep their 512 contexts.
JBIG2Coders::JBIG2Coders()
    : genericRegionStats(new ArithContextTable(2)), refinementRegionStats(new ArithContextTable(2)),
      iadhStats(new ArithContextTable(512)), iadwStats(new ArithContextTable(512)),
      iaexStats(new ArithContextTable(512)), iaaiStats(new ArithContextTable(512)),
      iadtStats(new ArithContextTable(512)), iaitStats(new ArithContextTable(512)),
      iafsStats(new ArithContextTable(512)), iadsStats(new ArithContextTable(512)),
      iardxStats(new ArithContextTable(512)), iardyStats(new ArithContextTable(512)),
      iardwStats(new ArithContextTable(512)), iardhStats(new ArithContextTable(512)),
      iariStats(new ArithContextTable(512)), iaidStats(new ArithContextTable(2)) {
  startWork(limits::minJbig2PageWork);
}

JBIG2Coders::~JBIG2Coders() {
  for (ArithContextTable *table :
       {genericRegionStats, refinementRegionStats, iadhStats, iadwStats, iaexStats, iaaiStats,
        iadtStats, iaitStats, iafsStats, iadsStats, iardxStats, iardyStats, iardwStats, iardhStats,
        iariStats, iaidStats})
    delete table;
}

void JBIG2Coders::attach(Stream *s) {
  source.attach(s);
  arith.setStream(&source);
  // The readers get the address of `source`, not `s`, so a limit set later binds them too.
  huff.setStream(&source);
  mmr.setStream(&source);
}

bool JBIG2Coders::readUByte(unsigned *x) {
  int c = source.getChar();
  if (c < 0)
    return false;
  *x = unsigned(c);
  return true;
}

// Sign-extends: 0xff gives -1 and 0x80 gives -128, so the end of data has to be told by the
// result, not the value.
bool JBIG2Coders::readByte(int *x) {
  int c = source.getChar();
  if (c < 0)
    return false;
  *x = int(int8_t(uint8_t(c)));
  return true;
}

bool JBIG2Coders::readUWord(unsigned *x) {
  int c0 = source.getChar();
  if (c0 < 0)
    return false;
  // A separate statement, because the operands of `|` have no fixed evaluation order and the high
  // byte must be taken first.
  int c1 = source.getChar();
  if (c1 < 0)
    return false;
  *x = unsigned(c0) << 8 | unsigned(c1);
  return true;
}

bool JBIG2Coders::readULong(uint32_t *x) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    int c = source.getChar();
    if (c < 0)
      return false;
    v = v << 8 | uint32_t(c);
  }
  *x = v;
  return true;
}

bool JBIG2Coders::readLong(int32_t *x) {
  uint32_t v;
  if (!readULong(&v))
    return false;
  *x = static_cast<int32_t>(v);
  return true;
}

bool JBIG2Coders::readAdaptivePixels(int count, int *atx, int *aty) {
  for (int i = 0; i < count; ++i)
    if (!readByte(&atx[i]) || !readByte(&aty[i]))
      return false;
  return true;
}

namespace {

// The table `*stats` made ready for 2^bits contexts: from `retained` when it has that size.
void resetContexts(ArithContextTable **stats, int bits, const ArithContextTable *retained) {
  // A retained table is copied or cloned, never adopted, so its owner can still delete it. One of
  // another size counts as none.
  int size = 1 << bits;
  if (retained && retained->getSize() == size) {
    if ((*stats)->getSize() == size) {
      (*stats)->copyFrom(*retained);
    } else {
      delete *stats;
      *stats = retained->clone();
    }
  } else if ((*stats)->getSize() == size) {
    (*stats)->clear();
  } else {
    delete *stats;
    *stats = new ArithContextTable(size);
  }
}

} // namespace

void JBIG2Coders::resetGenericContexts(unsigned templ, const ArithContextTable *retained) {
  // Each exponent is the number of bits in that template's context, so every context number falls
  // inside the table.
  static const int bits[4] = {16, 13, 10, 10};
  resetContexts(&genericRegionStats, bits[templ & 3], retained);
}

void JBIG2Coders::resetRefinementContexts(unsigned templ, const ArithContextTable *retained) {
  static const int bits[2] = {13, 10};
  resetContexts(&refinementRegionStats, bits[templ & 1], retained);
}

void JBIG2Coders::resetIntegerContexts(unsigned codeLen) {
  for (ArithContextTable *table :
       {iadhStats, iadwStats, iaexStats, iaaiStats, iadtStats, iaitStats, iafsStats, iadsStats,
        iardxStats, iardyStats, iardwStats, iardhStats, iariStats})
    table->clear();
  // A code length of 4 gives 32 contexts. The length must stay below 30 for the shift to fit an
  // int.
  resetContexts(&iaidStats, int(codeLen) + 1, nullptr);
}

void JBIG2Coders::startWork(int64_t floor) {
  workUsed = 0;
  workAllowed = floor;
  workReported = false;
}

void JBIG2Coders::setPageArea(int64_t pagePixels) {
  // A page of data is at most 2^31 pixels; anything larger has no data and earns nothing.
  if (pagePixels > 0 && pagePixels <= limits::maxJbig2BitmapBytes * 8)
    workAllowed = std::max(workAllowed, pagePixels * limits::jbig2WorkPerPagePixel);
}

bool JBIG2Coders::chargeWork(int64_t units) {
  // Subtracting keeps the test from overflowing, as `workUsed` never exceeds `workAllowed`.
  if (units >= 0 && units <= workAllowed - workUsed) {
    workUsed += units;
    return true;
  }
  // A refusal forfeits what was left: with 900 of 1000 used, a request for 150 fails, and so does
  // a later one for 50.
  workUsed = workAllowed;
  if (!workReported) {
    reportError(int(pos()), "Too many pixels to decode in JBIG2 stream");
    workReported = true;
  }
  return false;
}

JBIG2Bitmap *JBIG2Coders::newBitmap(int64_t width, int64_t height) {
  // Both sides are at most 2^31 when the size is allowed, so the product fits.
  bool allowed = JBIG2Bitmap::sizeAllowed(width, height) && chargeWork(width * height);
  return new JBIG2Bitmap(0, width, height, allowed);
}

JBIG2Bitmap *JBIG2Coders::newSlice(const JBIG2Bitmap &from, int64_t x, int64_t y, int64_t width,
                                   int64_t height) {
  if (JBIG2Bitmap::sizeAllowed(width, height) && chargeWork(width * height))
    return from.getSlice(x, y, width, height);
  return new JBIG2Bitmap(0, width, height, false);
}
