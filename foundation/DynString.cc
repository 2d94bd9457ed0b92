/*
 * Keeps a byte string in one owned buffer. The growing methods work in a fixed order: compute the
 * new length, let resize provide the buffer, move the bytes, and only then update len, because
 * resize reads the old len to tell whether the rounded size changes and how many bytes to carry
 * over. Length sums are checked before use, so an overflow is fatal instead of wrapping. Since
 * growth can move the buffer, methods that take another DynString must also work when it is the
 * string itself.
 */
#include "foundation/DynString.h"

#include "foundation/Memory.h"

#include <cassert>
#include <climits>
#include <cstring>

int DynString::bufferSize(int n) {
  if (n < 0)
    exitBogusAllocationSize();
  // At least one byte more than n, leaving room for the NUL: 7 gives 8, 8 gives 16, 255 gives 256
  // and 256 gives 512. The large case is summed as long long, since n + 256 can pass INT_MAX.
  long long size = n < 256 ? (n + 8) & ~7LL : (static_cast<long long>(n) + 256) & ~255LL;
  if (size > INT_MAX)
    exitBogusAllocationSize();
  return static_cast<int>(size);
}

int DynString::grownLength(int k) const {
  if (k < 0 || k > INT_MAX - len)
    exitBogusAllocationSize();
  return len + k;
}

void DynString::resize(int newLength) {
  int newSize = bufferSize(newLength);
  if (!chars) {
    chars = new char[newSize];
    return;
  }
  // Compares rounded sizes, so growth within a step costs no allocation: going from 3 to 7 bytes
  // stays at 8. After erase the real buffer can be larger than bufferSize(len).
  if (newSize == bufferSize(len))
    return;
  char *grown = new char[newSize];
  if (newLength < len) {
    std::memcpy(grown, chars, newLength);
    grown[newLength] = '\0';
  } else {
    std::memcpy(grown, chars, len + 1);
  }
  delete[] chars;
  chars = grown;
}

DynString::DynString() : len(0), chars(nullptr) {
  resize(0);
  chars[0] = '\0';
}

DynString::DynString(const char *text) : DynString(text, static_cast<int>(std::strlen(text))) {}

DynString::DynString(const char *bytes, int count) : len(0), chars(nullptr) {
  resize(count);
  if (count > 0)
    std::memcpy(chars, bytes, count);
  len = count;
  chars[len] = '\0';
}

DynString::DynString(const DynString &other, int start, int count)
    : DynString(other.chars + start, count) {
  assert(start >= 0 && count >= 0 && start <= other.len && count <= other.len - start);
}

DynString::DynString(const DynString &other) : DynString(other.chars, other.len) {}

DynString::DynString(const DynString &first, const DynString &second) : len(0), chars(nullptr) {
  if (second.len > INT_MAX - first.len)
    exitBogusAllocationSize();
  int total = first.len + second.len;
  resize(total);
  std::memcpy(chars, first.chars, first.len);
  std::memcpy(chars + first.len, second.chars, second.len);
  len = total;
  chars[len] = '\0';
}

DynString &DynString::operator=(const DynString &other) {
  // Without this test clear() would empty the source before it is copied.
  if (this == &other)
    return *this;
  clear();
  return append(other);
}

DynString::~DynString() {
  delete[] chars;
}

DynString *DynString::fromInt(int value) {
  char digits[24];
  int pos = sizeof(digits);
  // Unsigned so that the most negative value has a magnitude.
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  // Fills from the end, and runs once even for 0. For -120 the digits go to indices 23, 22 and 21
  // and the sign to 20, giving 4 bytes.
  do {
    digits[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0)
    digits[--pos] = '-';
  return new DynString(digits + pos, static_cast<int>(sizeof(digits)) - pos);
}

char DynString::byteAt(int i) const {
  assert(i >= 0 && i < len);
  return chars[i];
}

DynString &DynString::clear() {
  // len drops first, so resize sees no change in size and keeps the buffer for reuse.
  len = 0;
  resize(0);
  chars[0] = '\0';
  return *this;
}

DynString &DynString::appendChar(char c) {
  int newLength = grownLength(1);
  resize(newLength);
  chars[len] = c;
  chars[newLength] = '\0';
  len = newLength;
  return *this;
}

DynString &DynString::append(const DynString &other) {
  // `other` may be this string: copy its length before the buffer moves.
  int count = other.len;
  int newLength = grownLength(count);
  resize(newLength);
  // other.chars is read after the resize, so a string appended to itself is copied from the new
  // buffer, not the freed one.
  std::memmove(chars + len, other.chars, count);
  len = newLength;
  chars[len] = '\0';
  return *this;
}

DynString &DynString::append(const char *text) {
  size_t count = std::strlen(text);
  if (count > static_cast<size_t>(INT_MAX))
    exitBogusAllocationSize();
  return append(text, static_cast<int>(count));
}

// A negative count is fatal in grownLength. `bytes` must not point into this string, as resize may
// free that buffer before the copy.
DynString &DynString::append(const char *bytes, int count) {
  int newLength = grownLength(count);
  resize(newLength);
  if (count > 0)
    std::memcpy(chars + len, bytes, count);
  len = newLength;
  chars[len] = '\0';
  return *this;
}

DynString &DynString::insert(int pos, char c) {
  assert(pos >= 0 && pos <= len);
  int newLength = grownLength(1);
  resize(newLength);
  std::memmove(chars + pos + 1, chars + pos, len - pos + 1);
  chars[pos] = c;
  len = newLength;
  return *this;
}

DynString &DynString::insert(int pos, const DynString &other) {
  if (&other == this) {
    // The pointer version may free the old buffer and shifts the tail before it reads its source,
    // so the source has to be a separate copy.
    DynString copy(other);
    return insert(pos, copy.chars, copy.len);
  }
  return insert(pos, other.chars, other.len);
}

DynString &DynString::insert(int pos, const char *text) {
  size_t count = std::strlen(text);
  if (count > static_cast<size_t>(INT_MAX))
    exitBogusAllocationSize();
  return insert(pos, text, static_cast<int>(count));
}

DynString &DynString::insert(int pos, const char *bytes, int count) {
  assert(pos >= 0 && pos <= len && count >= 0);
  int newLength = grownLength(count);
  resize(newLength);
  std::memmove(chars + pos + count, chars + pos, len - pos + 1);
  if (count > 0)
    std::memcpy(chars + pos, bytes, count);
  len = newLength;
  return *this;
}

DynString &DynString::erase(int pos, int count) {
  assert(pos >= 0 && pos <= len);
  if (count <= 0)
    return *this;
  // Compared as a difference so a huge count ("to the end") cannot overflow.
  if (count > len - pos)
    count = len - pos;
  // Takes the NUL along: erasing 100 bytes from position 1 of "hello" clips to 4 and moves just
  // the NUL, leaving "h".
  std::memmove(chars + pos, chars + pos + count, len - pos - count + 1);
  len -= count;
  resize(len);
  return *this;
}

DynString &DynString::toUpper() {
  for (int i = 0; i < len; ++i)
    if (chars[i] >= 'a' && chars[i] <= 'z')
      chars[i] = static_cast<char>(chars[i] - 'a' + 'A');
  return *this;
}

DynString &DynString::toLower() {
  for (int i = 0; i < len; ++i)
    if (chars[i] >= 'A' && chars[i] <= 'Z')
      chars[i] = static_cast<char>(chars[i] - 'A' + 'a');
  return *this;
}

static inline int signedByte(char c) {
  // Makes the order the same whether plain char is signed or not; byte 0xE9 counts as -23 and
  // sorts before "A".
  return static_cast<signed char>(c);
}

int DynString::compare(const DynString &other) const {
  int n = len < other.len ? len : other.len;
  for (int i = 0; i < n; ++i)
    if (chars[i] != other.chars[i])
      return signedByte(chars[i]) - signedByte(other.chars[i]);
  return len - other.len;
}

int DynString::compare(const char *text) const {
  for (int i = 0;; ++i) {
    // The end is known by len, not by a NUL, so a string holding "a", NUL, "b" compares greater
    // than the text "a".
    if (i == len)
      return text[i] == '\0' ? 0 : -1;
    if (text[i] == '\0')
      return 1;
    if (chars[i] != text[i])
      return signedByte(chars[i]) - signedByte(text[i]);
  }
}

int DynString::comparePrefix(const DynString &other, int n) const {
  int i = 0;
  for (; i < len && i < other.len && i < n; ++i)
    if (chars[i] != other.chars[i])
      return signedByte(chars[i]) - signedByte(other.chars[i]);
  // Here n bytes matched. Otherwise a string ended early and the lengths decide: "ab" against
  // "abcd" gives 0 for n = 2 and -2 for n = 3.
  if (i == n)
    return 0;
  return len - other.len;
}

int DynString::comparePrefix(const char *text, int n) const {
  int i = 0;
  for (; i < len && text[i] != '\0' && i < n; ++i)
    if (chars[i] != text[i])
      return signedByte(chars[i]) - signedByte(text[i]);
  if (i == n)
    return 0;
  if (i == len)
    return text[i] == '\0' ? 0 : -1;
  return 1;
}
