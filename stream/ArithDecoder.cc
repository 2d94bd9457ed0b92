/*
 * Undoes adaptive binary arithmetic coding, as used in JBIG2, and builds bytes, integers and
 * symbol numbers from the bits. setStream comes first, then start fills the registers; the
 * decoding calls work on context tables passed in by the caller. With a length limit, finish skips
 * the unread rest and restart sets a new length while keeping the coding state.
 */
#include "stream/ArithDecoder.h"

#include <cassert>
#include <cstring>

#include "foundation/Memory.h"
#include "stream/Stream.h"

ArithContextTable::ArithContextTable(int size) : size(size < 1 ? 1 : size) {
  cxTab = static_cast<uint8_t *>(memAllocArray(this->size, 1));
  clear();
}

ArithContextTable::~ArithContextTable() {
  memFree(cxTab);
}

ArithContextTable *ArithContextTable::clone() const {
  ArithContextTable *copy = new ArithContextTable(size);
  std::memcpy(copy->cxTab, cxTab, size_t(size));
  return copy;
}

void ArithContextTable::clear() {
  std::memset(cxTab, 0, size_t(size));
}

void ArithContextTable::copyFrom(const ArithContextTable &other) {
  assert(other.size >= size);
  std::memcpy(cxTab, other.cxTab, size_t(size));
}

ArithDecoder::ArithDecoder()
    : buf0(0), buf1(0), c(0), a(0), ct(0), prev(0), str(nullptr), dataLen(0), limitStream(false) {}

ArithDecoder::~ArithDecoder() {
  // With a length limit this may still read from str, which must therefore outlive the decoder.
  finish();
}

void ArithDecoder::setStream(Stream *s) {
  str = s;
  dataLen = 0;
  limitStream = false;
}

void ArithDecoder::setStream(Stream *s, int length) {
  str = s;
  dataLen = length;
  limitStream = true;
}

int ArithDecoder::readByte() {
  if (limitStream) {
    // dataLen goes on below zero, so restart can tell how many 0xff bytes were made up because of
    // the limit.
    --dataLen;
    if (dataLen < 0)
      return 0xff;
  }
  int byte = str ? str->getByte() : -1;
  return byte < 0 ? 0xff : byte;
}

void ArithDecoder::readNextByte() {
  if (buf0 == 0xff) {
    if (buf1 > 0x8f) {
      // A marker: input stops here for good.
      ct = 8;
    } else {
      buf0 = buf1;
      buf1 = uint32_t(readByte());
      // After 0xff the encoder stuffs a bit, so only 7 new bits come in. c holds the complement of
      // the data, hence the subtraction.
      c = c + 0xfe00 - (buf0 << 9);
      ct = 7;
    }
  } else {
    buf0 = buf1;
    buf1 = uint32_t(readByte());
    c = c + 0xff00 - (buf0 << 8);
    ct = 8;
  }
}

void ArithDecoder::start() {
  buf0 = uint32_t(readByte());
  buf1 = uint32_t(readByte());
  c = (buf0 ^ 0xff) << 16;
  readNextByte();
  c <<= 7;
  ct -= 7;
  a = 0x80000000u;
}

void ArithDecoder::restart(int length) {
  int old = dataLen;
  dataLen = length;
  // At -1 only buf1 was made up, at -2 buf0 was too; real bytes under the new length replace them.
  if (old == -1) {
    buf1 = uint32_t(readByte());
  } else if (old <= -2) {
    buf0 = uint32_t(readByte());
    buf1 = uint32_t(readByte());
  }
}

void ArithDecoder::finish() {
  if (!limitStream || !str)
    return;
  // A huge contribution length must not turn into billions of reads at the end of the source.
  while (dataLen > 0) {
    int byte = str->getByte();
    if (byte < 0)
      break;
    --dataLen;
    buf0 = buf1;
    buf1 = uint32_t(byte);
  }
}

int ArithDecoder::decodeByte(unsigned cx, ArithContextTable *table) {
  int byte = 0;
  for (int i = 0; i < 8; ++i)
    byte = byte << 1 | decodeBit(cx, table);
  return byte;
}

int ArithDecoder::decodeIntBit(ArithContextTable *table) {
  int bit = decodeBit(prev, table);
  // prev is a leading 1 followed by at most the last eight bits, so it stays below 512: 0x12b with
  // bit 1 gives 0x157.
  if (prev < 256)
    prev = prev << 1 | unsigned(bit);
  else
    prev = ((prev << 1 | unsigned(bit)) & 0x1ff) | 0x100;
  return bit;
}

bool ArithDecoder::decodeInt(int *value, ArithContextTable *table) {
  prev = 1;
  int sign = decodeIntBit(table);
  int bits;
  uint32_t offset;
  // The prefix picks width and offset: after the sign, bits 1, 0 choose 4 bits from 4 up, so 0101
  // gives 5 + 4 = 9.
  if (!decodeIntBit(table)) {
    bits = 2;
    offset = 0;
  } else if (!decodeIntBit(table)) {
    bits = 4;
    offset = 4;
  } else if (!decodeIntBit(table)) {
    bits = 6;
    offset = 20;
  } else if (!decodeIntBit(table)) {
    bits = 8;
    offset = 84;
  } else if (!decodeIntBit(table)) {
    bits = 12;
    offset = 340;
  } else {
    bits = 32;
    offset = 4436;
  }
  // Unsigned arithmetic: the 32-bit case wraps modulo 2^32 as the format intends.
  uint32_t v = 0;
  for (int i = 0; i < bits; ++i)
    v = v << 1 | uint32_t(decodeIntBit(table));
  v += offset;
  // Minus zero serves as a signal instead of a number; *value stays untouched.
  if (sign && v == 0)
    return false;
  *value = static_cast<int32_t>(sign ? 0u - v : v);
  return true;
}

unsigned ArithDecoder::decodeSymbolId(unsigned codeLen, ArithContextTable *table) {
  assert(codeLen <= 30);
  prev = 1;
  for (unsigned i = 0; i < codeLen; ++i)
    prev = prev << 1 | unsigned(decodeBit(prev, table));
  // Takes off the leading 1: bits 1, 0, 1 move prev through 3, 6 and 13, and 13 - 8 gives 5.
  return prev - (1u << codeLen);
}
