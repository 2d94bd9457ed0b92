// The FlateDecode filter: zlib-wrapped deflate data, with an optional row predictor.
#pragma once

#include "stream/BufferedDecoder.h"
#include "stream/RowPredictor.h"

#include <cstdint>

// A Huffman code's decoding table: a root of 2^rootBits entries indexed by the next input bits
// (least significant first), and subtables below root entries whose codes are longer. It maps
// every input as one direct table of 2^maxBits entries built from the code lengths would,
// damaged codes included (where codes collide the later one wins), and each entry tells all the
// decoder needs: the bits to drop, the kind, the literal, or a length or distance with its extra
// bits.
struct FlateCodeTable {
  const uint32_t *entries; // root, then the subtables
  int rootBits;
  int maxBits; // longest code: the input bits wanted before a lookup
};

class FlateStream final : public BufferedDecoder, public RawByteSource {
public:
  // Takes over `source`. A predictor other than 1 is undone after inflating when its
  // parameters are acceptable; otherwise the data passes without it.
  FlateStream(Stream *source, int predictor, int columns, int colors, int bitsPerComponent);
  ~FlateStream() override;

  StreamType getKind() override { return StreamType::Flate; }
  void reset() override;
  // The inflated byte before predictor undoing (the predictor's input).
  int getRawChar() override { return nextByte(); }
  int getRawChars(uint8_t *buf, int count) override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override;
  bool producesBinary(bool last) override;

  // Deflate refers back up to windowSize bytes; the ring holding the output is twice that, so
  // that a copy may write up to 15 bytes past its end where no distance can reach.
  static constexpr int windowSize = 32768;
  static constexpr int ringSize = 2 * windowSize;

private:
  int nextByte() {
    if (pending == 0 && !refill())
      return -1;
    int c = window[readPos];
    readPos = (readPos + 1) & (ringSize - 1);
    --pending;
    return c;
  }
  // A run of the window, or the rest of a predictor row.
  bool fillBuffer() override;
  bool refill();
  bool readBlockHeader();
  bool readDynamicTables();
  void readStored();
  void inflateCodes();
  // Both decode symbols until the block ends or is damaged or the window is full: the careful
  // way a byte of input at a time (until the source's buffer holds enough for the fast way),
  // and the fast way, eight bytes at a time from the source's buffer (until it runs short).
  void inflateCareful();
  void inflateFast();
  bool fastInputReady() const;
  // Copies `length` bytes from `distance` back to the output end at ring position `pos`,
  // repeating the pattern where they overlap; gives the new end.
  inline unsigned copyMatch(unsigned pos, unsigned distance, unsigned length);
  int readBits(int n);

  RowPredictor *rowPredictor;
  uint8_t window[ringSize]; // ring holding the output: the last 32 KiB and what waits
  int readPos;              // next byte to deliver
  int pending;              // decoded bytes waiting at readPos
  uint32_t bitBuf;          // input bits, taken from the least significant end
  int bitCount;
  int lengthsRead[288 + 30];
  FlateCodeTable litTable, distTable;
  uint32_t *litStore, *distStore;  // owned storage of dynamic tables
  int litStoreSize, distStoreSize; // their capacity in entries
  bool huffmanBlock;
  int storedLeft;
  bool blockDone;
  bool noMoreBlocks;
  // A damaged Huffman block found while decoding ahead is reported once the bytes before the
  // damage have been delivered, as if it had been found then.
  bool damagePending;
  int damagePos;
};
