/*
 * Expands LZW codes into bytes, one code's sequence at a time, and delivers them directly or
 * through a row predictor. processNextCode takes a code from readCode, writes its sequence into
 * expansion and, except after a clear, stores one table entry built on the previous sequence.
 * fillBuffer and getRawChars both drain expansion through the shared expansionPos. With a
 * predictor, fillBuffer asks it for a row, and the predictor pulls its input back through
 * getRawChars.
 */
#include "stream/LZWStream.h"

#include "foundation/Error.h"
#include "stream/RowPredictor.h"

#include <cstring>

LZWStream::LZWStream(Stream *source, int predictor, int columns, int colors, int bitsPerComponent,
                     int earlyChange)
    : BufferedDecoder(source), rowPredictor(nullptr), earlyChange(earlyChange), atEnd(false),
      bitBuf(0), bitCount(0), nextFree(258), codeWidth(9), lastCode(0), firstByte(0),
      expansionLen(0), expansionPos(0), afterClear(true) {
  std::memset(codeTable, 0, sizeof(codeTable));
  std::memset(expansion, 0, sizeof(expansion));
  // Null for predictor 1 or unacceptable parameters; the decoded bytes are then delivered
  // directly.
  rowPredictor = RowPredictor::create(this, predictor, columns, colors, bitsPerComponent);
  clearTable();
}

LZWStream::~LZWStream() {
  delete rowPredictor;
  delete source;
}

void LZWStream::reset() {
  bufNext = bufLimit = nullptr;
  source->reset();
  if (rowPredictor)
    rowPredictor->restart();
  atEnd = false;
  bitBuf = 0;
  bitCount = 0;
  lastCode = 0;
  firstByte = 0;
  clearTable();
}

void LZWStream::clearTable() {
  nextFree = 258;
  codeWidth = 9;
  expansionLen = expansionPos = 0;
  afterClear = true;
}

bool LZWStream::fillBuffer() {
  if (rowPredictor)
    return rowPredictor->takeRow(&bufNext, &bufLimit);
  if (expansionPos >= expansionLen && !processNextCode())
    return false;
  // The sequence stays in place until the next code is processed, which needs it read first.
  bufNext = expansion + expansionPos;
  bufLimit = expansion + expansionLen;
  expansionPos = expansionLen;
  return true;
}

// Returns fewer than count bytes only when decoding has ended, so the predictor can take 0 as the
// end of the data.
int LZWStream::getRawChars(uint8_t *buf, int count) {
  int done = 0;
  while (done < count && (expansionPos < expansionLen || processNextCode())) {
    int run = expansionLen - expansionPos;
    if (run > count - done)
      run = count - done;
    std::memcpy(buf + done, expansion + expansionPos, size_t(run));
    expansionPos += run;
    done += run;
  }
  return done;
}

int LZWStream::readCode() {
  while (bitCount < codeWidth) {
    int c = source->getByte();
    if (c < 0)
      return -1;
    bitBuf = (bitBuf << 8) | uint32_t(c);
    bitCount += 8;
  }
  // At width 9, the bytes 0x80 0x0B give 16 bits: the code is 256, and the low 7 bits (0x0B) stay
  // for the next one.
  bitCount -= codeWidth;
  int code = int((bitBuf >> bitCount) & ((1u << codeWidth) - 1));
  bitBuf &= (1u << bitCount) - 1;
  return code;
}

bool LZWStream::processNextCode() {
  if (atEnd)
    return false;
  int code;
  for (;;) {
    code = readCode();
    if (code < 0 || code == 257) {
      atEnd = true;
      return false;
    }
    if (code != 256)
      break;
    clearTable();
  }
  // Storing entry 4096 fills the table and leaves nextFree at 4097; only a clear or end code is
  // accepted silently then.
  if (nextFree > maxCode) {
    reportError(getPos(), "Bad LZW stream - expected clear-table code");
    clearTable();
  }
  const int previousLen = expansionLen;
  if (code < 256) {
    expansion[0] = uint8_t(code);
    expansionLen = 1;
  } else if (code < nextFree) {
    // Fill from the end along the prefix links; the walk is bounded by the sequence length.
    int len = codeTable[code].seqLen;
    int at = len - 1;
    int c = code;
    while (at > 0 && c >= 256) {
      expansion[at--] = codeTable[c].lastByte;
      c = codeTable[c].prefixCode;
    }
    expansion[at] = uint8_t(c);
    expansionLen = len;
  } else if (code == nextFree && !afterClear && previousLen > 0) {
    // The sequence being defined: the previous one followed by its own first byte.
    expansion[previousLen] = firstByte;
    expansionLen = previousLen + 1;
  } else {
    // Includes a code equal to nextFree with no previous sequence to build it from.
    reportError(getPos(), "Bad LZW stream - unexpected code");
    atEnd = true;
    return false;
  }
  firstByte = expansion[0];
  if (afterClear) {
    afterClear = false;
  } else {
    // If 65 is followed by the still undefined 258, that expands to 65 65, and entry 258 gets
    // length 2, prefix 65 and last byte 65.
    codeTable[nextFree] = {uint16_t(previousLen + 1), uint16_t(lastCode), firstByte};
    ++nextFree;
    // With earlyChange 1 the width becomes 10 once entry 510 is stored (nextFree 511); with 0, one
    // entry later.
    int64_t switchPoint = int64_t(nextFree) + earlyChange;
    if (switchPoint == 512)
      codeWidth = 10;
    else if (switchPoint == 1024)
      codeWidth = 11;
    else if (switchPoint == 2048)
      codeWidth = 12;
  }
  lastCode = code;
  expansionPos = 0;
  return true;
}

DynString *LZWStream::buildPsFilterText(int psLevel, const char *indent) {
  // The text names only the LZW filter, which cannot express the predictor step.
  if (psLevel < 2 || rowPredictor)
    return nullptr;
  return appendPsFilterLine(psLevel, indent,
                            earlyChange == 0 ? "<< /EarlyChange 0 >> /LZWDecode filter\n"
                                             : "<< >> /LZWDecode filter\n");
}

bool LZWStream::producesBinary(bool last) {
  return source->producesBinary(true);
}
