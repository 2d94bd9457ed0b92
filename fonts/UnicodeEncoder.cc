/*
 * Turns Unicode values into the bytes of an output encoding, using either a function or a sorted
 * range table with a list of longer codes beside it. readFromFile builds a table encoder line by
 * line: splitFields cuts the line, addLine checks it and appends a range or an extra entry, and a
 * final sort makes the ranges fit for the bisection in encode. The cache hands out encoders by
 * name and reads a file on a miss. Reference counts let an encoder live on with its callers after
 * it has left the cache.
 */
#include "fonts/UnicodeEncoder.h"

#include "fonts/EncodingFileFinder.h"
#include "fonts/RecentSlots.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/FileUtil.h"
#include "foundation/HexDigit.h"
#include "foundation/Memory.h"
#include "foundation/TextNumbers.h"

#include <algorithm>
#include <cstring>

// The kind set here is what makes the destructor free the range array, which starts out null and
// grows through appendRange.
UnicodeEncoder::UnicodeEncoder(DynString *encodingName)
    : encodingName(encodingName), kind(encoderFromFile), outputsUnicode(false), ranges(nullptr),
      outputFunction(nullptr), rangeCount(0), rangeCapacity(0), extraEntries(nullptr),
      extraCount(0), extraCapacity(0), refCount(1) {}

// The name is copied into a string the encoder owns, while the ranges are only pointed to. The
// destructor relies on the kind to leave them alone.
UnicodeEncoder::UnicodeEncoder(const char *encodingName, bool outputsUnicode,
                               const EncoderRange *ranges, int count)
    : encodingName(new DynString(encodingName)), kind(encoderResident),
      outputsUnicode(outputsUnicode), ranges(ranges), outputFunction(nullptr), rangeCount(count),
      rangeCapacity(0), extraEntries(nullptr), extraCount(0), extraCapacity(0), refCount(1) {}

UnicodeEncoder::UnicodeEncoder(const char *encodingName, bool outputsUnicode,
                               EncoderOutputFn function)
    : encodingName(new DynString(encodingName)), kind(encoderFunction),
      outputsUnicode(outputsUnicode), ranges(nullptr), outputFunction(function), rangeCount(0),
      rangeCapacity(0), extraEntries(nullptr), extraCount(0), extraCapacity(0), refCount(1) {}

UnicodeEncoder::~UnicodeEncoder() {
  delete encodingName;
  // Ranges of a resident encoder are constant tables that did not come from the allocator, so
  // freeing them would be an error.
  if (kind == encoderFromFile)
    memFree(const_cast<EncoderRange *>(ranges));
  memFree(extraEntries);
}

// The caller must not touch the encoder after giving up its reference, since this may have been
// the last one.
void UnicodeEncoder::release() {
  if (--refCount == 0)
    delete this;
}

bool UnicodeEncoder::matchesName(const DynString *name) const {
  return encodingName->compare(*name) == 0;
}

// The array is declared const because resident encoders share the field with constant tables. The
// casts here are valid only for an encoder read from a file, whose array is its own. Capacity goes
// 8, 16, 32 and so on.
void UnicodeEncoder::appendRange(const EncoderRange &range) {
  if (rangeCount == rangeCapacity) {
    rangeCapacity = rangeCapacity ? 2 * rangeCapacity : 8;
    ranges = static_cast<EncoderRange *>(
        memReallocArray(const_cast<EncoderRange *>(ranges), rangeCapacity, sizeof(EncoderRange)));
  }
  const_cast<EncoderRange *>(ranges)[rangeCount++] = range;
}

void UnicodeEncoder::appendExtra(const EncoderExtraEntry &entry) {
  if (extraCount == extraCapacity) {
    // Capacity goes 0, 16, 32, then doubles.
    extraCapacity = extraCapacity > 16 ? 2 * extraCapacity : extraCapacity + 16;
    extraEntries = static_cast<EncoderExtraEntry *>(
        memReallocArray(extraEntries, extraCapacity, sizeof(EncoderExtraEntry)));
  }
  extraEntries[extraCount++] = entry;
}

// Splits `line` in place at space, tab, CR and LF; at most `max` fields are kept.
static int splitFields(char *line, char **fields, int max) {
  int n = 0;
  for (char *p = line; *p;) {
    // Overwriting the separators with NUL ends the field before them, so the fields are C strings
    // inside the line and last only as long as its buffer.
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
      *p++ = '\0';
    if (!*p)
      break;
    if (n < max)
      fields[n] = p;
    // Fields beyond the maximum are counted but not stored, and the result is cut back to the
    // number stored: a line of five fields gives 3.
    ++n;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
      ++p;
  }
  return n < max ? n : max;
}

static bool isHexText(const char *text) {
  for (; *text; ++text)
    if (hexDigitValue(*text) < 0)
      return false;
  return true;
}

// Two fields are a value and its code, three are a range and the code of its first value. "3041
// 3093 A4A1" becomes the range 0x3041 to 0x3093 with code 0xA4A1 in 2 bytes. Nothing is appended
// unless the whole line is accepted.
bool UnicodeEncoder::addLine(char **fields, int n) {
  if (n < 2)
    return false;
  for (int i = 0; i < n; ++i)
    if (!isHexText(fields[i]))
      return false;
  // The value or range first, the code last.
  uint32_t first, last;
  if (!parseHexDigits(fields[0], static_cast<int>(std::strlen(fields[0])), &first))
    return false;
  // With two fields the range is the single value.
  last = first;
  if (n == 3 && !parseHexDigits(fields[1], static_cast<int>(std::strlen(fields[1])), &last))
    return false;
  const char *code = fields[n - 1];
  int digits = static_cast<int>(std::strlen(code));
  // Two hexadecimal digits make one byte, so codes of up to 8 digits fit the 32-bit code of a
  // range.
  int nBytes = digits / 2;
  if (nBytes <= 4) {
    uint32_t value;
    if (!parseHexDigits(code, digits, &value))
      return false;
    appendRange({first, last, value, nBytes});
    return true;
  }
  // Longer codes are single values only, and the entry holds 16 bytes.
  if (n == 3 || nBytes > 16)
    return false;
  EncoderExtraEntry entry;
  entry.unicode = first;
  entry.byteCount = nBytes;
  // Each pair of digits gives one byte, the high half first: "8F" is 8 << 4 | 15, or 0x8F.
  for (int i = 0; i < nBytes; ++i)
    entry.bytes[i] =
        static_cast<char>(hexDigitValue(code[2 * i]) << 4 | hexDigitValue(code[2 * i + 1]));
  appendExtra(entry);
  return true;
}

UnicodeEncoder *UnicodeEncoder::readFromFile(const DynString *encodingName,
                                             EncodingFileFinder *finder) {
  FILE *file = finder ? finder->openUnicodeMapFile(encodingName) : nullptr;
  if (!file) {
    reportError(-1, "Couldn't find unicodeMap file for the '%s' encoding", encodingName->text());
    return nullptr;
  }
  // The encoder deletes its name, so it gets a copy and the caller keeps its own string.
  UnicodeEncoder *encoder = new UnicodeEncoder(new DynString(*encodingName));
  char line[256];
  for (int lineNumber = 1; readLine(line, sizeof line, file); ++lineNumber) {
    char *fields[3];
    int n = splitFields(line, fields, 3);
    if (!encoder->addLine(fields, n))
      reportError(-1, "Bad line (%d) in unicodeMap file for the '%s' encoding", lineNumber,
                  encodingName->text());
  }
  std::fclose(file);
  // Lookups bisect on the first values; a file out of order must not hide its later ranges.
  EncoderRange *sorted = const_cast<EncoderRange *>(encoder->ranges);
  // The sort is stable, so ranges with the same first value stay in file order; the bisection then
  // settles on the last of them.
  std::stable_sort(sorted, sorted + encoder->rangeCount,
                   [](const EncoderRange &a, const EncoderRange &b) { return a.first < b.first; });
  return encoder;
}

int UnicodeEncoder::encode(uint32_t u, char *out, int size) const {
  if (kind == encoderFunction)
    return outputFunction(u, out, size);
  // This test sets up the bisection: the first value of range low is at most u from the start, and
  // stays so as the gap closes. The loop ends on the last range that starts at or below u, which
  // may still end before it.
  if (rangeCount > 0 && u >= ranges[0].first) {
    int low = 0, high = rangeCount;
    while (high - low > 1) {
      int mid = (low + high) / 2;
      if (ranges[mid].first <= u)
        low = mid;
      else
        high = mid;
    }
    if (u <= ranges[low].last) {
      int n = ranges[low].nBytes;
      // The room is checked before the first byte is written, so a code that does not fit leaves
      // the output untouched.
      if (size < n)
        return 0;
      // With the range 0x3041 to 0x3093 at code 0xA4A1, u = 0x3042 gives 0xA4A2. The loop fills
      // the bytes from the last back to the first: A2 into out[1], then A4 into out[0].
      uint32_t value = ranges[low].code + (u - ranges[low].first);
      for (int i = n - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<char>(value & 0xFF);
      return n;
    }
  }
  // Values below the first range or in a gap between ranges also get here. The entries are
  // unsorted, so they are searched in file order and the first match counts.
  for (int i = 0; i < extraCount; ++i) {
    if (extraEntries[i].unicode == u) {
      int n = extraEntries[i].byteCount;
      if (size < n)
        return 0;
      std::memcpy(out, extraEntries[i].bytes, n);
      return n;
    }
  }
  return 0;
}

UnicodeEncoderCache::UnicodeEncoderCache(EncodingFileFinder *finder) : slots{}, finder(finder) {}

UnicodeEncoderCache::~UnicodeEncoderCache() {
  // Releasing instead of deleting leaves an encoder alive while a caller still holds a reference.
  for (UnicodeEncoder *encoder : slots)
    if (encoder)
      encoder->release();
}

// A hit moves the encoder to the front, so the last slot holds the one unused for longest. A newly
// read encoder starts with the caller's reference, and pushToFront adds the cache's, making 2. A
// failed read is not remembered: the next call for that name tries the file again.
UnicodeEncoder *UnicodeEncoderCache::fetch(const DynString *encodingName) {
  for (int i = 0; i < slotCount; ++i)
    if (slots[i] && slots[i]->matchesName(encodingName))
      return takeFromSlot(slots, i);
  UnicodeEncoder *encoder = UnicodeEncoder::readFromFile(encodingName, finder);
  if (encoder)
    pushToFront(slots, slotCount, encoder);
  return encoder;
}
