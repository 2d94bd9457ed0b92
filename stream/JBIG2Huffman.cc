/*
 * Decodes Huffman-coded integers from a byte stream and prepares the tables this needs.
 * readCodeTableRows turns the body of a code table segment into rows and passes them to
 * buildHuffmanCodes, which sorts them by prefix length and assigns their codes. decodeInt relies
 * on that order, because it lengthens one code while walking down the rows. Bits come through a
 * one-byte buffer shared by the read methods, so a reset is needed where data starts at a byte
 * boundary.
 */
#include "stream/JBIG2Huffman.h"

#include <algorithm>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

int JBIG2HuffmanReader::nextByte() {
  int c = str ? str->getChar() : -1;
  if (c < 0) {
    // Past the end every bit reads as 1.
    ended = true;
    return 0xff;
  }
  return c;
}

int JBIG2HuffmanReader::readBit() {
  if (bufLen == 0) {
    buf = uint32_t(nextByte());
    bufLen = 8;
  }
  --bufLen;
  return (buf >> bufLen) & 1;
}

uint32_t JBIG2HuffmanReader::readBits(unsigned n) {
  if (n == 0)
    return 0;
  if (n > 32)
    n = 32;
  uint64_t result;
  if (bufLen >= n) {
    bufLen -= n;
    return uint32_t((buf >> bufLen) & ((uint64_t(1) << n) - 1));
  }
  // The buffered bits first, then whole bytes, then the top bits of one more byte.
  result = buf & ((1u << bufLen) - 1);
  // With 3 bits buffered and n = 13, need is 10: one whole byte is taken, then the top 2 bits of
  // another, whose lower 6 stay buffered.
  unsigned need = n - bufLen;
  bufLen = 0;
  while (need >= 8) {
    result = result << 8 | uint64_t(nextByte());
    need -= 8;
  }
  if (need > 0) {
    buf = uint32_t(nextByte());
    bufLen = 8 - need;
    result = result << need | (buf >> bufLen);
  }
  return uint32_t(result);
}

bool JBIG2HuffmanReader::decodeInt(int *value, const JBIG2HuffmanEntry *table) {
  uint32_t code = 0, len = 0;
  for (const JBIG2HuffmanEntry *row = table; row->rangeLen != jbig2HuffEnd; ++row) {
    if (row->prefixLen == 0)
      continue;
    // Prefix lengths do not decrease from row to row, so the bits read so far are kept and
    // extended for a longer row; no bit has to be put back.
    while (len < row->prefixLen) {
      code = code << 1 | uint32_t(readBit());
      ++len;
    }
    if (code != row->code)
      continue;
    // Unsigned arithmetic: the 32-bit ranges wrap as a two's-complement value.
    uint32_t v;
    if (row->rangeLen == jbig2HuffOob)
      return false;
    if (row->rangeLen == jbig2HuffLower)
      v = uint32_t(row->val) - readBits(32);
    else if (row->rangeLen == 0)
      v = uint32_t(row->val);
    else
      v = uint32_t(row->val) + readBits(unsigned(row->rangeLen));
    *value = static_cast<int32_t>(v);
    return true;
  }
  return false;
}

void buildHuffmanCodes(JBIG2HuffmanEntry *table, int count) {
  // A stable sort over the rows that take part; the zero-length rows drop out behind them.
  JBIG2HuffmanEntry *end = std::stable_partition(
      table, table + count, [](const JBIG2HuffmanEntry &row) { return row.prefixLen != 0; });
  // Stability matters: rows of equal length get consecutive codes in their original order.
  std::stable_sort(table, end, [](const JBIG2HuffmanEntry &a, const JBIG2HuffmanEntry &b) {
    return a.prefixLen < b.prefixLen;
  });
  *end = table[count];
  end->rangeLen = jbig2HuffEnd;
  uint32_t code = 0;
  for (JBIG2HuffmanEntry *row = table; row < end; ++row) {
    // Lengths 1, 2, 3, 3 get the binary codes 0, 10, 110, 111: add one, then append a zero bit for
    // each extra bit of length.
    if (row == table)
      code = 0;
    else
      code = (code + 1) << (row->prefixLen - row[-1].prefixLen);
    row->code = code;
  }
}

JBIG2HuffmanEntry *readCodeTableRows(JBIG2HuffmanReader &reader, unsigned flags, int32_t lowest,
                                     int32_t highest, int64_t pos) {
  const bool oob = flags & 1;
  const unsigned prefixBits = ((flags >> 1) & 7) + 1;
  const unsigned rangeBits = ((flags >> 4) & 7) + 1;
  reader.reset();
  std::vector<JBIG2HuffmanEntry> rows;
  bool bad = false;
  // v in 64 bits: the ranges of the rows may cover all of the 32-bit values.
  for (int64_t v = lowest; v < highest;) {
    JBIG2HuffmanEntry row;
    row.val = int32_t(v);
    row.prefixLen = reader.readBits(prefixBits);
    uint32_t rangeLen = reader.readBits(rangeBits);
    row.rangeLen = int32_t(rangeLen);
    row.code = 0;
    if (reader.atEnd())
      break;
    // Tested before the shift below, since an 8-bit field can give a length of up to 255.
    if (rangeLen > 32 || row.prefixLen > 32 || rows.size() >= size_t(limits::maxJbig2TableRows)) {
      bad = true;
      break;
    }
    rows.push_back(row);
    // A row at 0 with 4 range bits covers 0 to 15, so the next one starts at 16.
    v += int64_t(1) << rangeLen;
  }
  // The lower, upper and out-of-band prefix lengths must be read in this order, which is that of
  // the data.
  JBIG2HuffmanEntry lower = {int32_t(int64_t(lowest) - 1), reader.readBits(prefixBits),
                             jbig2HuffLower, 0};
  JBIG2HuffmanEntry upper = {highest, reader.readBits(prefixBits), 32, 0};
  rows.push_back(lower);
  rows.push_back(upper);
  if (oob)
    rows.push_back({0, reader.readBits(prefixBits), jbig2HuffOob, 0});
  if (reader.atEnd()) {
    reportError(int(pos), "Unexpected EOF in JBIG2 stream");
    return nullptr;
  }
  for (const JBIG2HuffmanEntry &row : rows)
    bad = bad || row.prefixLen > 32;
  if (bad) {
    reportError(int(pos), "Bad code table in JBIG2 stream");
    return nullptr;
  }
  int count = int(rows.size());
  auto *table =
      static_cast<JBIG2HuffmanEntry *>(memAllocArray(count + 1, sizeof(JBIG2HuffmanEntry)));
  std::copy(rows.begin(), rows.end(), table);
  table[count] = {0, 0, jbig2HuffEnd, 0};
  buildHuffmanCodes(table, count);
  return table;
}
