// The reading state of one JBIG2 stream that every segment decoder works through: the counted
// source of segment data, the arithmetic decoder with its context tables, the Huffman and MMR
// readers, and the budget of pixels the region decoders may still decode.
#pragma once

#include <cstdint>

#include "stream/ArithDecoder.h"
#include "stream/JBIG2Bitmap.h"
#include "stream/JBIG2Huffman.h"
#include "stream/JBIG2MmrReader.h"
#include "stream/Stream.h"

// The stream segment data is read from (the globals, or the page data), borrowed. It counts the
// bytes taken and, while a segment of known length is read, ends at that segment's end, so no
// decoder can read into the next segment's header.
class JBIG2SegmentSource : public FilterStream {
public:
  JBIG2SegmentSource() : FilterStream(nullptr) {}
  // The source stays with its owner.
  ~JBIG2SegmentSource() override { source = nullptr; }

  // Reads from `s` (borrowed; null for nothing) from its current position.
  void attach(Stream *s);
  // Bytes taken so far.
  uint64_t consumed() const { return count; }
  // Reading ends once `end` bytes were taken in all.
  void setLimit(uint64_t end) {
    limited = true;
    limit = end;
    ended = false;
  }
  void clearLimit() {
    limited = false;
    ended = false;
  }
  // A read found the end of the data, or of the segment.
  bool atEnd() const { return ended; }
  // The last two bytes taken, the earlier one high.
  unsigned lastBytes() const { return lastTwo; }
  // Reads on (through the limit) until `end` bytes were taken, or the data ends.
  void skipTo(uint64_t end);

  StreamType getKind() override { return StreamType::Other; }
  void reset() override {}
  void close() override {}
  int getChar() override {
    int c = !source || (limited && count >= limit) ? -1 : source->getByte();
    if (c < 0) {
      ended = true;
      return -1;
    }
    ++count;
    lastTwo = (lastTwo << 8 | unsigned(c)) & 0xffff;
    return c;
  }
  int peekChar() override {
    if (!source || (limited && count >= limit))
      return -1;
    return source->peekByte();
  }
  int64_t getPos() override { return source ? source->getPos() : -1; }
  bool producesBinary(bool last = true) override { return last; }
  BaseStream *findBaseStream() override { return source ? source->findBaseStream() : nullptr; }
  PdfDict *getDict() override { return source ? source->getDict() : nullptr; }

private:
  uint64_t count = 0;
  bool limited = false;
  uint64_t limit = 0;
  bool ended = false;
  unsigned lastTwo = 0;
};

class JBIG2Coders {
public:
  JBIG2Coders();
  ~JBIG2Coders();
  JBIG2Coders(const JBIG2Coders &) = delete;
  JBIG2Coders &operator=(const JBIG2Coders &) = delete;

  // Points the source and all readers at `s` (borrowed), from its current position.
  void attach(Stream *s);
  int64_t pos() { return source.getPos(); }

  // Big-endian fields of segment data; false at the end of the data (bytes taken before it stay
  // consumed).
  bool readUByte(unsigned *x);
  bool readByte(int *x);
  bool readUWord(unsigned *x);
  bool readULong(uint32_t *x);
  bool readLong(int32_t *x);
  // `count` adaptive pixel positions as signed bytes x1, y1, x2, y2, ...
  bool readAdaptivePixels(int count, int *atx, int *aty);

  // Prepare the generic or refinement contexts of `templ` (templates 0-3, 0-1), from the states of
  // `retained` (borrowed, may be null) when it has the same size, else cleared.
  void resetGenericContexts(unsigned templ, const ArithContextTable *retained);
  void resetRefinementContexts(unsigned templ, const ArithContextTable *retained);
  // Clears the integer contexts and makes the symbol-ID contexts 2^(codeLen + 1) of them.
  void resetIntegerContexts(unsigned codeLen);

  // One integer, from the arithmetic decoder in `stats` when `huffTable` is null, else from the
  // Huffman reader; false for out-of-band (or no match), leaving *value untouched.
  bool decodeInt(int *value, ArithContextTable *stats, const JBIG2HuffmanEntry *huffTable) {
    return huffTable ? huff.decodeInt(value, huffTable) : arith.decodeInt(value, stats);
  }

  // The work budget of one reading of the data (the globals, or one reset): the region decoders
  // may decode `floor` pixels, raised to a multiple of the largest page area announced (limits
  // in foundation/Limits.h), so headers of a few bytes cannot ask for unbounded work.
  void startWork(int64_t floor);
  void setPageArea(int64_t pagePixels);
  // Takes `units` (pixels decoded, or bytes of pixels placed) from the budget; false, after one
  // message per reading, when it is spent: the caller drops what it was about to decode.
  bool chargeWork(int64_t units);
  // A new bitmap (segment number 0, the caller owns it) for a decoder to fill, its pixels
  // charged to the budget, which so bounds the memory of all bitmaps of a reading too. It has no
  // data when its size fails the limits or the budget is spent.
  JBIG2Bitmap *newBitmap(int64_t width, int64_t height);
  // The same holding the rectangle of `from` at (x, y); pixels outside `from` are 0.
  JBIG2Bitmap *newSlice(const JBIG2Bitmap &from, int64_t x, int64_t y, int64_t width,
                        int64_t height);

  JBIG2SegmentSource source;
  ArithDecoder arith;
  JBIG2HuffmanReader huff;
  JBIG2MmrReader mmr;
  ArithContextTable *genericRegionStats;
  ArithContextTable *refinementRegionStats;
  ArithContextTable *iadhStats, *iadwStats, *iaexStats, *iaaiStats, *iadtStats, *iaitStats,
      *iafsStats, *iadsStats, *iardxStats, *iardyStats, *iardwStats, *iardhStats, *iariStats;
  ArithContextTable *iaidStats;

private:
  int64_t workUsed;
  int64_t workAllowed;
  bool workReported;
};
