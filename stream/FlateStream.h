// The FlateDecode filter: zlib-wrapped deflate data, with an optional row predictor.
#pragma once

#include "stream/BufferedDecoder.h"
#include "stream/RowPredictor.h"

#include <cstdint>

// One code: its length (0 marks an entry no code reaches) and symbol, packed into 16 bits so
// that the largest table (32768 entries) stays within 64 KiB of cache.
struct HuffLookupEntry {
  uint16_t packed; // bits << 9 | symbol

  static HuffLookupEntry make(int bits, int symbol) { return {uint16_t(bits << 9 | symbol)}; }
  int bits() const { return packed >> 9; }
  int symbol() const { return packed & 0x1ff; }
};

// Direct lookup by the next maxBits input bits, least significant bit first.
struct HuffLookupTable {
  const HuffLookupEntry *entries;
  int maxBits;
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

  static constexpr int windowSize = 32768;

private:
  int nextByte() {
    if (pending == 0 && !refill())
      return -1;
    int c = window[readPos];
    readPos = (readPos + 1) & (windowSize - 1);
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
  int readBits(int n);
  int decodeSymbol(const HuffLookupTable &table);
  void endData();

  RowPredictor *rowPredictor;
  uint8_t window[windowSize]; // ring holding the last 32 KiB of output
  int readPos;                // next byte to deliver
  int pending;                // decoded bytes waiting at readPos
  uint32_t bitBuf;            // input bits, taken from the least significant end
  int bitCount;
  int lengthsRead[288 + 30];
  HuffLookupTable litTable, distTable;
  HuffLookupEntry *litStore, *distStore; // owned storage of dynamic tables
  int litStoreBits, distStoreBits;       // their capacity as a table width
  bool huffmanBlock;
  int storedLeft;
  bool blockDone;
  bool noMoreBlocks;
  // A damaged Huffman block found while decoding ahead is reported once the bytes before the
  // damage have been delivered, as if it had been found then.
  bool damagePending;
  int damagePos;
};
