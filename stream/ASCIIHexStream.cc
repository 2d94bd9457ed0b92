/*
 * Decodes hexadecimal text into bytes. Each fillBuffer call reads two characters past white space,
 * joins them into decoded and points the buffer at that byte. Once '>' or the end of the source
 * sets atEnd, later calls read nothing until reset.
 */
#include "stream/ASCIIHexStream.h"

#include "foundation/Error.h"
#include "foundation/HexDigit.h"

namespace {

int nextNonSpace(Stream *source) {
  int c;
  do {
    c = source->getByte();
  } while (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ');
  return c;
}

} // namespace

ASCIIHexStream::ASCIIHexStream(Stream *source)
    : BufferedDecoder(source), decoded(0), atEnd(false) {}

ASCIIHexStream::~ASCIIHexStream() {
  delete source;
}

void ASCIIHexStream::reset() {
  source->reset();
  bufNext = bufLimit = nullptr;
  atEnd = false;
}

bool ASCIIHexStream::fillBuffer() {
  if (atEnd)
    return false;
  int c1 = nextNonSpace(source);
  if (c1 == '>' || c1 < 0) {
    atEnd = true;
    return false;
  }
  int c2 = nextNonSpace(source);
  // An odd last digit counts as if 0 followed it: "7>" gives 0x70. That byte is still handed out;
  // atEnd stops the next call.
  if (c2 == '>') {
    atEnd = true;
    c2 = '0';
  }
  // A bad character is reported and counts as 0, so decoding goes on: "4G" gives 0x40.
  auto digit = [this](int c) {
    int value = hexDigitValue(c);
    if (value >= 0)
      return value;
    reportError(getPos(), "Illegal character <%02x> in ASCIIHex stream", c);
    return 0;
  };
  int byte = digit(c1) << 4;
  if (c2 < 0) {
    // An odd digit at the very end of the data stands for nothing.
    byte = 0;
    atEnd = true;
  } else {
    byte += digit(c2);
  }
  decoded = uint8_t(byte);
  bufNext = &decoded;
  bufLimit = bufNext + 1;
  return true;
}

DynString *ASCIIHexStream::buildPsFilterText(int psLevel, const char *indent) {
  if (psLevel < 2)
    return nullptr;
  return appendPsFilterLine(psLevel, indent, "/ASCIIHexDecode filter\n");
}

bool ASCIIHexStream::producesBinary(bool last) {
  return source->producesBinary(false);
}
