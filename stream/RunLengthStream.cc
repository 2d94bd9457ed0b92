/*
 * Expands one run per refill into runBuf and points the inherited buffer at it, so readers take
 * bytes from there until it is empty and fillBuffer runs again. The end of the data is remembered
 * in atEnd until reset.
 */
#include "stream/RunLengthStream.h"

#include <cstring>

RunLengthStream::RunLengthStream(Stream *source) : BufferedDecoder(source), atEnd(false) {}

RunLengthStream::~RunLengthStream() {
  delete source;
}

void RunLengthStream::reset() {
  source->reset();
  bufNext = bufLimit = nullptr;
  atEnd = false;
}

bool RunLengthStream::fillBuffer() {
  if (atEnd)
    return false;
  int length = source->getByte();
  if (length == 128 || length < 0) {
    atEnd = true;
    return false;
  }
  int count;
  if (length < 128) {
    count = length + 1;
    // A literal run cut short by the end of the data is filled with 255.
    int got = source->getChars(runBuf, count);
    std::memset(runBuf + got, 0xff, count - got);
  } else {
    // A length of 129 gives 128 copies and 255 gives 2, so the run fits runBuf.
    count = 257 - length;
    int c = source->getByte();
    std::memset(runBuf, c < 0 ? 0xff : c, count);
  }
  bufNext = runBuf;
  bufLimit = runBuf + count;
  return true;
}

DynString *RunLengthStream::buildPsFilterText(int psLevel, const char *indent) {
  if (psLevel < 2)
    return nullptr;
  return appendPsFilterLine(psLevel, indent, "/RunLengthDecode filter\n");
}

bool RunLengthStream::producesBinary(bool last) {
  return source->producesBinary(true);
}
