#include "stream/CCITTFaxStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/FaxCodeTables.h"

namespace {

// Widths of the lookahead windows: the longest code of each kind.
constexpr int modeWidth = 7;
constexpr int whiteWidth = 12;
constexpr int blackWidth = 13;

// A run never needs to be longer than a row; keeping sums of make-up codes below this bound
// keeps every position far inside int range, whatever the data.
constexpr int maxRunSum = 1 << 26;

FaxCode lookupMode(uint32_t window) {
  return faxModeCodes[window];
}

FaxCode lookupWhite(uint32_t window) {
  if ((window >> 5) == 0)
    return faxWhiteCodesLong[window & 31];
  return faxWhiteCodesShort[window >> 3];
}

FaxCode lookupBlack(uint32_t window) {
  if ((window >> 7) == 0)
    return faxBlackCodesLong[window & 127];
  if ((window >> 9) == 0)
    return faxBlackCodesMid[(window >> 1) & 255];
  return faxBlackCodesShort[window >> 7];
}

} // namespace

CCITTFaxStream::CCITTFaxStream(Stream *source, int k, bool endOfLine, bool encodedByteAlign,
                               int columns, int rows, bool endOfBlock, bool blackIs1)
    : BufferedDecoder(source), kValue(k), eolExpected(endOfLine), byteAligned(encodedByteAlign),
      columnCount(columns < 1 ? 1 : columns), rowLimit(rows), eofbExpected(endOfBlock),
      blackIsOne(blackIs1), ok(true) {
  if (columnCount > limits::maxFaxColumns) {
    reportError(source->getPos(), "CCITTFax stream has too many columns (%d)", columnCount);
    ok = false;
    columnCount = 1;
  }
  // A row has at most columnCount + 1 changes after its leading 0 (a black first pixel gives an
  // empty white run); two spare entries let a horizontal code finish past the end.
  currentChanges = static_cast<int32_t *>(memAllocArray(columnCount + 3, sizeof(int32_t)));
  referenceChanges = static_cast<int32_t *>(memAllocArray(columnCount + 4, sizeof(int32_t)));
  rowByteCount = (columnCount + 7) / 8;
  rowBytes = static_cast<uint8_t *>(memAlloc(rowByteCount));
  resetState();
}

CCITTFaxStream::~CCITTFaxStream() {
  delete source;
  memFree(currentChanges);
  memFree(referenceChanges);
  memFree(rowBytes);
}

void CCITTFaxStream::resetState() {
  finished = !ok;
  next2D = kValue < 0;
  rowError = false;
  eolMet = false;
  rowIndex = 0;
  bitReservoir = 0;
  reservoirBits = 0;
  sourceEnded = false;
  currentChanges[0] = 0;
  currentChanges[1] = columnCount;
  referenceChanges[2] = columnCount;
  refPos = 0;
  curPos = 1;
  // The row is used up: the first byte asks for a row.
  bufNext = bufLimit = rowBytes;
}

void CCITTFaxStream::reset() {
  source->reset();
  resetState();
  if (!ok)
    return;
  // Skip fill bits and an EOL before the first row.
  if (skipFill() == 1) {
    eatBits(12);
    eolMet = true;
  }
  if (kValue > 0) {
    next2D = peekBits(1) == 0;
    eatBits(1);
  }
}

bool CCITTFaxStream::addSourceByte() {
  if (sourceEnded)
    return false;
  int c = source->getByte();
  if (c < 0) {
    sourceEnded = true;
    return false;
  }
  bitReservoir = (bitReservoir << 8) | uint32_t(c);
  reservoirBits += 8;
  return true;
}

// The next n bits (n <= 24), padded with 0 bits when the data ends inside them; -1 when no bits
// are left at all.
int CCITTFaxStream::peekBits(int n) {
  while (reservoirBits < n && addSourceByte()) {
  }
  if (reservoirBits == 0)
    return -1;
  return int(heldBits(n));
}

// The next n held bits, padded with 0 bits when fewer are held; takes nothing from the source.
uint32_t CCITTFaxStream::heldBits(int n) const {
  uint32_t mask = (uint32_t(1) << n) - 1;
  if (reservoirBits >= n)
    return (bitReservoir >> (reservoirBits - n)) & mask;
  return (bitReservoir << (n - reservoirBits)) & mask;
}

void CCITTFaxStream::eatBits(int n) {
  reservoirBits = std::max(0, reservoirBits - n);
}

// Reads one code of the kind given by `width` (mode, white or black). Gives false at the end of
// the data; otherwise the matched code (bits 0 when none matches) with its bits eaten, and the
// window it was looked up by. Only as many source bytes are taken as the code needs, unless an
// end-of-block marker bounds the data anyway.
bool CCITTFaxStream::readCode(int width, FaxCode *code, uint32_t *window) {
  FaxCode (*lookup)(uint32_t) = width == modeWidth    ? lookupMode
                                : width == whiteWidth ? lookupWhite
                                                      : lookupBlack;
  if (eofbExpected) {
    while (reservoirBits < width && addSourceByte()) {
    }
  }
  if (reservoirBits == 0 && !addSourceByte())
    return false;
  for (;;) {
    uint32_t bits = heldBits(width);
    FaxCode found = lookup(bits);
    // A code that lies within the held bits is final: the codes are prefix-free. Otherwise more
    // bits decide, unless the window is full or the data has ended (the padded match stands).
    if ((found.bits != 0 && found.bits <= reservoirBits) || reservoirBits >= width ||
        !addSourceByte()) {
      *code = found;
      *window = bits;
      eatBits(found.bits);
      return true;
    }
  }
}

// Reads a run: make-up codes summed up to the terminating code (or EOL, value -2). A bad code
// is reported and reads as 1 pixel after dropping one bit, so decoding always advances. Gives
// false at the end of the data.
bool CCITTFaxStream::readRun(bool white, int *run) {
  int width = white ? whiteWidth : blackWidth;
  int sum = 0;
  for (;;) {
    FaxCode code;
    uint32_t window;
    if (!readCode(width, &code, &window))
      return false;
    int value = code.value;
    if (code.bits == 0) {
      reportError(getPos(),
                  white ? "Bad white code (%04x) in CCITTFax stream"
                        : "Bad black code (%04x) in CCITTFax stream",
                  window);
      eatBits(1);
      rowError = true;
      value = 1;
    }
    sum = std::min(sum + value, maxRunSum);
    if (value < 64) {
      *run = sum;
      return true;
    }
  }
}

bool CCITTFaxStream::decode2DRow() {
  int32_t *cur = currentChanges;
  int32_t *ref = referenceChanges;
  // The previous row becomes the reference, ended by columnCount twice.
  int n = 0;
  while (cur[n] < columnCount)
    ref[n] = cur[n], ++n;
  ref[n] = ref[n + 1] = columnCount;

  // Highest index a change may be written to: the row's end must still fit after it.
  const int lastIndex = columnCount + 2;
  auto advance = [&](int32_t pos) {
    while (ref[refPos] <= pos && ref[refPos] < columnCount)
      refPos += 2;
  };
  refPos = 1;
  curPos = 0;
  cur[0] = 0;
  int32_t a0 = 0;
  while (cur[curPos] < columnCount) {
    FaxCode code;
    uint32_t window;
    if (!readCode(modeWidth, &code, &window))
      return false;
    if (code.bits == 0) {
      reportError(getPos(), "Bad two dim code (%04x) in CCITTFax stream", window);
      return false;
    }
    int mode = code.value;
    if (mode == faxPass) {
      if (ref[refPos] < columnCount) {
        a0 = ref[refPos + 1];
        refPos += 2;
      }
    } else if (mode == faxHorizontal) {
      if (curPos + 2 > lastIndex)
        break;
      bool whiteFirst = (curPos & 1) == 0;
      int run1, run2;
      if (!readRun(whiteFirst, &run1) || !readRun(!whiteFirst, &run2))
        return false;
      if (run1 != 0 || run2 != 0) {
        cur[curPos + 1] = a0 + run1;
        ++curPos;
        a0 = cur[curPos + 1] = cur[curPos] + run2;
        ++curPos;
        advance(a0);
      }
    } else if (mode == faxVertical0 || mode == faxVerticalR1 || mode == faxVerticalR2 ||
               mode == faxVerticalR3) {
      if (curPos + 1 > lastIndex)
        break;
      int d = mode == faxVertical0 ? 0 : mode == faxVerticalR1 ? 1 : mode == faxVerticalR2 ? 2 : 3;
      int32_t b1 = ref[refPos];
      ++curPos;
      a0 = cur[curPos] = b1 + d;
      if (b1 < columnCount) {
        ++refPos;
        advance(a0);
      }
    } else {
      int d = mode == faxVerticalL1 ? 1 : mode == faxVerticalL2 ? 2 : 3;
      // A code that would step back to or before a0 has no effect; only one that would move
      // to a position before the row's start is refused.
      if (curPos == 0 || ref[refPos] - d > a0) {
        if (ref[refPos] - d < 0) {
          reportError(getPos(), "Bad two dim code (%04x) in CCITTFax stream", window);
          return false;
        }
        if (curPos + 1 > lastIndex)
          break;
        ++curPos;
        a0 = cur[curPos] = ref[refPos] - d;
        // Only damaged data steps left of the reference row's start; keep b1's colour.
        refPos = refPos > 0 ? refPos - 1 : refPos + 1;
        advance(a0);
      }
    }
  }
  return true;
}

bool CCITTFaxStream::decode1DRow() {
  int32_t *cur = currentChanges;
  const int lastIndex = columnCount + 2;
  curPos = 0;
  cur[0] = 0;
  int32_t pos = 0;
  bool white = true;
  while (pos < columnCount && curPos < lastIndex) {
    int run;
    if (!readRun(white, &run))
      return false;
    pos += run;
    cur[++curPos] = pos;
    white = !white;
  }
  return true;
}

// Bits from here to the second byte boundary ahead form zero fill and an EOL that ends on that
// boundary (TIFF and PDF writers put fill bits before the EOL).
bool CCITTFaxStream::eolAtByteEnd() {
  int toBoundary = reservoirBits & 7;
  int n = toBoundary >= 4 ? toBoundary + 8 : toBoundary + 16;
  return peekBits(n) == 1;
}

// Skips zero bits while the next 12 bits are 0; gives the 12 bits after them (1 for an EOL,
// which is not eaten), or -1 at the end of the data.
int CCITTFaxStream::skipFill() {
  int bits = peekBits(12);
  while (bits == 0) {
    eatBits(1);
    bits = peekBits(12);
  }
  return bits;
}

// Packs changes 0 .. changeCount (a non-decreasing list that ends at columnCount) into
// rowBytes: white runs set bits.
void CCITTFaxStream::packRow(int changeCount) {
  uint8_t *row = rowBytes;
  std::memset(row, 0, size_t(rowByteCount));
  const int32_t *cur = currentChanges;
  for (int i = 0; i < changeCount; i += 2) {
    int start = cur[i], end = cur[i + 1];
    if (start >= end)
      continue;
    int first = start >> 3, last = (end - 1) >> 3;
    uint8_t firstMask = uint8_t(0xFF >> (start & 7));
    uint8_t lastMask = uint8_t(0xFF << (7 - ((end - 1) & 7)));
    if (first == last) {
      row[first] |= firstMask & lastMask;
    } else {
      row[first] |= firstMask;
      std::memset(row + first + 1, 0xFF, size_t(last - first - 1));
      row[last] |= lastMask;
    }
  }
  if (blackIsOne) {
    for (int i = 0; i < rowByteCount; ++i)
      row[i] = uint8_t(~row[i]);
  }
}

// Decodes the next row into rowBytes. Gives false (and ends the stream) when the data runs out
// inside the row, which is then dropped.
bool CCITTFaxStream::decodeRow() {
  rowError = false;
  bool decoded = next2D ? decode2DRow() : decode1DRow();
  if (!decoded) {
    finished = true;
    currentChanges[0] = columnCount;
    curPos = 0;
    return false;
  }
  return finishRow();
}

bool CCITTFaxStream::finishRow() {
  int32_t *cur = currentChanges;
  bool error = rowError;
  if (cur[curPos] != columnCount) {
    reportError(getPos(), "CCITTFax row is wrong length (%d)", cur[curPos]);
    if (cur[curPos] < columnCount) {
      if (curPos + 1 <= columnCount + 2)
        ++curPos;
    }
    cur[curPos] = columnCount;
    error = true;
  }
  // Damaged data can step backwards or past the end; the row handed on (and kept as the next
  // reference) is non-decreasing and ends at its first change that reaches columnCount.
  int count = curPos;
  for (int i = 1; i <= curPos; ++i) {
    cur[i] = std::min(std::max(cur[i], cur[i - 1]), int32_t(columnCount));
    if (cur[i] == columnCount) {
      count = i;
      break;
    }
  }
  curPos = count;

  if (byteAligned) {
    // An EOL after the fill keeps its zero bits; other rows start on the next byte.
    if (kValue < 0 || !(eolExpected || eolMet) || !eolAtByteEnd())
      eatBits(reservoirBits & 7);
  }

  bool eolSeen = false;
  if (!eofbExpected && rowIndex == int64_t(rowLimit) - 1) {
    finished = true;
  } else {
    int bits = skipFill();
    if (bits == 1) {
      eatBits(12);
      eolSeen = true;
      eolMet = true;
    } else if (bits < 0) {
      finished = true;
    }
  }

  if (!finished && kValue > 0) {
    next2D = peekBits(1) == 0;
    eatBits(1);
  }

  if (eofbExpected && eolSeen && skipFill() == 1) {
    // End of block: EOFB (two EOLs) for Group 4, RTC (six EOLs) for Group 3. Fill bits may
    // stand before each EOL, as between rows.
    eatBits(12);
    if (kValue > 0) {
      peekBits(1);
      eatBits(1);
    }
    if (kValue >= 0) {
      for (int i = 0; i < 4; ++i) {
        if (skipFill() != 1)
          reportError(getPos(), "Bad RTC code in CCITTFax stream");
        eatBits(12);
        if (kValue > 0) {
          peekBits(1);
          eatBits(1);
        }
      }
    }
    finished = true;
  } else if (error && eolExpected && !finished) {
    // Resynchronise on the next EOL.
    int bits;
    for (;;) {
      bits = peekBits(13);
      if (bits < 0) {
        finished = true;
        currentChanges[0] = columnCount;
        curPos = 0;
        return false;
      }
      if ((bits >> 1) == 1)
        break;
      eatBits(1);
    }
    eatBits(12);
    if (kValue > 0) {
      eatBits(1);
      next2D = (bits & 1) == 0;
    }
  }

  packRow(curPos);
  ++rowIndex;
  return true;
}

bool CCITTFaxStream::fillBuffer() {
  if (finished || !decodeRow())
    return false;
  bufNext = rowBytes;
  bufLimit = rowBytes + rowByteCount;
  return true;
}

DynString *CCITTFaxStream::buildPsFilterText(int psLevel, const char *indent) {
  if (psLevel < 2)
    return nullptr;
  DynString *text = source->buildPsFilterText(psLevel, indent);
  if (!text)
    return nullptr;
  char buf[64];
  text->append(indent);
  text->append("<< ");
  if (kValue != 0) {
    snprintf(buf, sizeof buf, "/K %d ", kValue);
    text->append(buf);
  }
  if (eolExpected)
    text->append("/EndOfLine true ");
  if (byteAligned)
    text->append("/EncodedByteAlign true ");
  snprintf(buf, sizeof buf, "/Columns %d ", columnCount);
  text->append(buf);
  if (rowLimit != 0) {
    snprintf(buf, sizeof buf, "/Rows %d ", rowLimit);
    text->append(buf);
  }
  if (!eofbExpected)
    text->append("/EndOfBlock false ");
  if (blackIsOne)
    text->append("/BlackIs1 true ");
  text->append(">> /CCITTFaxDecode filter\n");
  return text;
}

bool CCITTFaxStream::producesBinary(bool last) {
  return source->producesBinary(true);
}
