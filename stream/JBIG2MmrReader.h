// The bit reader of MMR-coded JBIG2 bitmaps: two-dimensional mode codes and white and black run
// lengths of the fax codes, looked up in the tables the CCITTFax decoder uses.
#pragma once

#include <cstdint>

class Stream;

class JBIG2MmrReader {
public:
  JBIG2MmrReader() : str(nullptr), buf(0), bufLen(0), nBytesRead(0), ended(false) {}

  // Bytes come from `s` (borrowed); clears the end-of-data flag.
  void setStream(Stream *s) {
    str = s;
    ended = false;
    reset();
  }
  // Empties the buffer and restarts the byte count.
  void reset() {
    buf = 0;
    bufLen = 0;
    nBytesRead = 0;
  }
  // The next mode (faxPass .. faxVerticalL3); -1 after reporting a code that matches none,
  // with no bits consumed.
  int get2DCode();
  // The next run length (terminating or make-up value, -2 for an end-of-line code); 1 after
  // reporting a code that matches none, with one bit dropped.
  int getWhiteCode();
  int getBlackCode();
  // The next 24 bits without consuming them.
  uint32_t get24Bits();
  // Reads and drops bytes until `length` bytes were taken since the reset, or the data ends.
  void skipTo(uint32_t length);
  // A byte was asked for past the end of the data.
  bool atEnd() const { return ended; }

private:
  void addByte();
  // A run code looked up by `lookup` in the buffered bits, reading bytes until a code matches or
  // `longest` bits are buffered; `message` and 1 with one bit dropped when none does.
  template <class Lookup> int getRunCode(Lookup lookup, uint32_t longest, const char *message);
  uint32_t topBits(unsigned n) const {
    return bufLen >= n ? (buf >> (bufLen - n)) & ((1u << n) - 1)
                       : (buf << (n - bufLen)) & ((1u << n) - 1);
  }

  Stream *str;         // borrowed
  uint32_t buf;        // bit buffer, newest byte in the low bits
  uint32_t bufLen;     // valid bits in buf
  uint32_t nBytesRead; // bytes taken since the reset
  bool ended;          // the data ran out
};
