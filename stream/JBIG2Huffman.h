// Huffman-coded integers of JBIG2 symbol dictionaries and text regions: the table format shared
// by the fifteen standard tables and the tables of code table segments, the bit reader that
// decodes with them, and the canonical code assignment.
#pragma once

#include <cstdint>

class Stream;

// One row of a table. Rows are ordered by increasing prefix length; the table ends with a row
// whose rangeLen is jbig2HuffEnd.
struct JBIG2HuffmanEntry {
  int32_t val;        // low end of the range; the high end for a lower-range row
  uint32_t prefixLen; // bits of the prefix code; rows of length 0 take no part in decoding
  int32_t rangeLen;   // range bits after the prefix, or one of the markers below
  uint32_t code;      // prefix code, right-aligned
};

constexpr int32_t jbig2HuffEnd = -1;   // end of the table
constexpr int32_t jbig2HuffOob = -2;   // the out-of-band value
constexpr int32_t jbig2HuffLower = -3; // lower range: val minus 32 range bits

// The standard tables B.1 to B.15 by their numbers (entry 0 is null); generated from
// data/jbig2/ by data/gen_jbig2_tables.py.
extern const JBIG2HuffmanEntry *const jbig2StandardTables[16];

class JBIG2HuffmanReader {
public:
  JBIG2HuffmanReader() : str(nullptr), buf(0), bufLen(0), ended(false) {}

  // Bits come from `s` (borrowed); clears the end-of-data flag.
  void setStream(Stream *s) {
    str = s;
    ended = false;
    reset();
  }
  // Drops the buffered bits: the next read starts at a byte boundary.
  void reset() { bufLen = 0; }
  // False for the out-of-band row and when no row matches (nothing stored then).
  bool decodeInt(int *value, const JBIG2HuffmanEntry *table);
  // `n` bits (0..32), most significant first; 0 reads nothing. Past the end of the data the bits
  // are 1s.
  uint32_t readBits(unsigned n);
  int readBit();
  // A byte was asked for past the end of the data.
  bool atEnd() const { return ended; }

private:
  int nextByte();

  Stream *str;     // borrowed
  uint32_t buf;    // the last byte read
  uint32_t bufLen; // bits of buf not used yet
  bool ended;      // the data ran out
};

// Orders rows [0, count) of `table` by increasing prefix length, stable, dropping rows of length
// 0 (the end row, at table[count], moves up behind the others), and assigns the canonical codes.
// Prefix lengths must be at most 32.
void buildHuffmanCodes(JBIG2HuffmanEntry *table, int count);

// The body of a code table segment after its header fields (flags, lowest and highest value):
// the rows, read from `reader` at its next byte boundary, coded, and closed by the end row, in a
// block from memAllocArray that the caller frees. Null, after reporting, when the data ends first
// or the table is malformed.
JBIG2HuffmanEntry *readCodeTableRows(JBIG2HuffmanReader &reader, unsigned flags, int32_t lowest,
                                     int32_t highest, int64_t pos);
