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

int JBIG2MmrReader::getWhiteCode() {
  if (bufLen == 0)
    addByte();
  for (;;) {
    FaxCode code;
    if (bufLen >= 7 && topBits(7) == 0)
      code = faxWhiteCodesLong[topBits(12) & 0x1f];
    else
      code = faxWhiteCodesShort[topBits(9)];
    if (code.bits > 0 && uint32_t(code.bits) <= bufLen) {
      bufLen -= uint32_t(code.bits);
      return code.value;
    }
    if (bufLen >= 12)
      break;
    addByte();
  }
  reportError(str ? int(str->getPos()) : -1, "Bad white code in JBIG2 MMR stream");
  --bufLen;
  return 1;
}

int JBIG2MmrReader::getBlackCode() {
  if (bufLen == 0)
    addByte();
  for (;;) {
    FaxCode code;
    if (bufLen >= 6 && topBits(6) == 0)
      code = faxBlackCodesLong[topBits(13) & 0x7f];
    else if (bufLen >= 4 && topBits(4) == 0)
      code = faxBlackCodesMid[topBits(12) & 0xff];
    else
      code = faxBlackCodesShort[topBits(6)];
    if (code.bits > 0 && uint32_t(code.bits) <= bufLen) {
      bufLen -= uint32_t(code.bits);
      return code.value;
    }
    if (bufLen >= 13)
      break;
    addByte();
  }
  reportError(str ? int(str->getPos()) : -1, "Bad black code in JBIG2 MMR stream");
  --bufLen;
  return 1;
}

uint32_t JBIG2MmrReader::get24Bits() {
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
