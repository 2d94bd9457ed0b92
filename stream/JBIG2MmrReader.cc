/*
 * Takes fax mode and run-length codes off a stream through a 32-bit buffer. The code getters make
 * sure of one buffered byte, look the leading bits up in a table, and fetch more bytes just while
 * a match needs more bits than are buffered. Past the end of the data, addByte supplies 1 bits.
 */
#include "stream/JBIG2MmrReader.h"

#include "foundation/Error.h"
#include "stream/FaxCodeTables.h"
#include "stream/Stream.h"

void JBIG2MmrReader::addByte() {
  int c = str ? str->getChar() : -1;
  if (c < 0) {
    ended = true;
    c = 0xff;
  }
  buf = buf << 8 | uint32_t(c);
  bufLen += 8;
  ++nBytesRead;
}

int JBIG2MmrReader::get2DCode() {
  if (bufLen == 0)
    addByte();
  FaxCode code = faxModeCodes[topBits(7)];
  // topBits pads a short buffer with zeros, so a match counts only if all its bits are really
  // buffered; otherwise one more byte settles it, a mode code being looked up by 7 bits.
  if (bufLen < 7 && (code.bits == 0 || uint32_t(code.bits) > bufLen)) {
    addByte();
    code = faxModeCodes[topBits(7)];
  }
  if (code.bits == 0 || uint32_t(code.bits) > bufLen) {
    reportError(str ? int(str->getPos()) : -1, "Bad two dim code in JBIG2 MMR stream");
    return -1;
  }
  bufLen -= uint32_t(code.bits);
  return code.value;
}

template <class Lookup>
int JBIG2MmrReader::getRunCode(Lookup lookup, uint32_t longest, const char *message) {
  if (bufLen == 0)
    addByte();
  for (;;) {
    FaxCode code = lookup();
    if (code.bits > 0 && uint32_t(code.bits) <= bufLen) {
      bufLen -= uint32_t(code.bits);
      return code.value;
    }
    if (bufLen >= longest)
      break;
    addByte();
  }
  reportError(str ? int(str->getPos()) : -1, "%s", message);
  // Dropping a bit lets the caller move forward through damaged data; at least `longest` bits are
  // buffered here, so the count cannot wrap.
  --bufLen;
  return 1;
}

int JBIG2MmrReader::getWhiteCode() {
  return getRunCode(
      [this] {
        if (bufLen >= 7 && topBits(7) == 0)
          return faxWhiteCodesLong[topBits(12) & 0x1f];
        return faxWhiteCodesShort[topBits(9)];
      },
      12, "Bad white code in JBIG2 MMR stream");
}

int JBIG2MmrReader::getBlackCode() {
  return getRunCode(
      [this] {
        if (bufLen >= 6 && topBits(6) == 0)
          return faxBlackCodesLong[topBits(13) & 0x7f];
        if (bufLen >= 4 && topBits(4) == 0)
          return faxBlackCodesMid[topBits(12) & 0xff];
        return faxBlackCodesShort[topBits(6)];
      },
      13, "Bad black code in JBIG2 MMR stream");
}

uint32_t JBIG2MmrReader::get24Bits() {
  // At most 31 bits are buffered afterwards, so they fit buf.
  while (bufLen < 24)
    addByte();
  return (buf >> (bufLen - 24)) & 0xffffff;
}

void JBIG2MmrReader::skipTo(uint32_t length) {
  while (nBytesRead < length && !ended) {
    int c = str ? str->getChar() : -1;
    if (c < 0) {
      ended = true;
      break;
    }
    ++nBytesRead;
  }
}
