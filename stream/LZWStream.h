// The LZWDecode filter: variable-width LZW codes (9 to 12 bits, most significant bit first),
// with an optional row predictor.
#pragma once

#include "stream/BufferedDecoder.h"
#include "stream/RowPredictor.h"

#include <cstdint>

class LZWStream final : public BufferedDecoder, public RawByteSource {
public:
  // Takes over `source`. A predictor other than 1 is undone after decoding when its parameters
  // are acceptable; otherwise the data passes without it.
  LZWStream(Stream *source, int predictor, int columns, int colors, int bitsPerComponent,
            int earlyChange);
  ~LZWStream() override;

  StreamType getKind() override { return StreamType::LZW; }
  void reset() override;
  // The decoded byte before predictor undoing.
  int getRawChar() override { return nextByte(); }
  int getRawChars(uint8_t *buf, int count) override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override;
  bool producesBinary(bool last) override;

  static constexpr int maxCode = 4096;

private:
  struct CodeEntry {
    uint16_t seqLen;     // bytes in the code's sequence
    uint16_t prefixCode; // the code of the sequence without its last byte
    uint8_t lastByte;
  };

  int nextByte() {
    if (expansionPos >= expansionLen && !processNextCode())
      return -1;
    return expansion[expansionPos++];
  }
  // The rest of the current sequence, or of the current predictor row.
  bool fillBuffer() override;
  int readCode();
  bool processNextCode();
  void clearTable();

  RowPredictor *rowPredictor;
  int earlyChange;
  bool atEnd;
  uint32_t bitBuf; // codes are taken from the top of the bitCount bits held
  int bitCount;
  CodeEntry codeTable[maxCode + 1]; // entries 258..nextFree-1 are in use
  int nextFree;
  int codeWidth;
  int lastCode;
  uint8_t firstByte; // first byte of the current sequence
  uint8_t expansion[maxCode + 1];
  int expansionLen, expansionPos;
  bool afterClear; // the next code follows a clear: it adds no entry
};
