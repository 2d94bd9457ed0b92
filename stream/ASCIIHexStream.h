// The ASCIIHexDecode filter: pairs of hexadecimal digits, white space ignored, '>' ends the data.
#pragma once

#include "stream/BufferedDecoder.h"

#include <cstdint>

class ASCIIHexStream final : public BufferedDecoder {
public:
  // Takes over `source`.
  explicit ASCIIHexStream(Stream *source);
  ~ASCIIHexStream() override;

  StreamType getKind() override { return StreamType::ASCIIHex; }
  void reset() override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override;
  bool producesBinary(bool last) override;

private:
  // One byte at a time: reading ahead could run past the data of an inline image.
  bool fillBuffer() override;

  uint8_t decoded; // the byte in the buffer
  bool atEnd;
};
