// The shape the decoders (and the encoders) share: their bytes are handed out through the
// stream's byte buffer, so readers (getByte, getChars) take them without a virtual call per byte.
#pragma once

#include "stream/Stream.h"

class BufferedDecoder : public FilterStream {
public:
  // Takes over `source`; the concrete decoder's destructor deletes it.
  explicit BufferedDecoder(Stream *source) : FilterStream(source) {}

  int getChar() final {
    if (bufNext < bufLimit || fillBuffer())
      return *bufNext++;
    return -1;
  }
  int peekChar() final {
    if (bufNext < bufLimit || fillBuffer())
      return *bufNext;
    return -1;
  }

protected:
  // Points [bufNext, bufLimit) at the next decoded bytes, at least one, which must stay in place
  // until the buffer is empty again. False at the end of the data.
  virtual bool fillBuffer() = 0;

  // The source's PostScript decode text followed by `indent` and `line`; null when the source
  // has none. The caller owns the result.
  DynString *appendPsFilterLine(int psLevel, const char *indent, const char *line);
};
