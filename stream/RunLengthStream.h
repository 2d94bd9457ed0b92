// The RunLengthDecode filter: literal runs and repeated bytes, 128 ends the data.
#pragma once

#include "stream/BufferedDecoder.h"

#include <cstdint>

class RunLengthStream final : public BufferedDecoder {
public:
  // Takes over `source`.
  explicit RunLengthStream(Stream *source);
  ~RunLengthStream() override;

  StreamType getKind() override { return StreamType::RunLength; }
  void reset() override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override;
  bool producesBinary(bool last) override;

private:
  // The next run.
  bool fillBuffer() override;

  uint8_t runBuf[128]; // the decoded run, handed out through the byte buffer
  bool atEnd;
};
