// The ASCII85Decode filter: groups of five base-85 digits give four bytes, 'z' four zeros, '~'
// ends the data.
#pragma once

#include "stream/BufferedDecoder.h"

#include <cstdint>

class ASCII85Stream final : public BufferedDecoder {
public:
  // Takes over `source`.
  explicit ASCII85Stream(Stream *source);
  ~ASCII85Stream() override;

  StreamType getKind() override { return StreamType::ASCII85; }
  void reset() override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override;
  bool producesBinary(bool last) override;

private:
  // The next group.
  bool fillBuffer() override;

  int digits[5];    // character codes of the current group
  uint8_t group[4]; // its decoded bytes, handed out through the buffer
  bool atEnd;
};
