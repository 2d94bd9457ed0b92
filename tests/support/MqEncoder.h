// A test-side MQ encoder written from the encoder flow charts of the JBIG2 standard (INITENC,
// CODEMPS/CODELPS, RENORME, BYTEOUT with its 0xFF stuffing, FLUSH with the FF AC end), with the
// integer and symbol-ID procedures on top, so arithmetic-coded fixtures can be built without a
// packaged encoder. The state table is the decoder's (data/arith/qe.tsv); the encoder is checked
// against the coded test sequence of the standard.
#pragma once

#include <cstdint>
#include <vector>

#include "stream/ArithDecoder.h"

namespace mqtest {

class MqEncoder {
public:
  // Contexts are held here, one byte each as in ArithContextTable; tables grow on demand.
  MqEncoder() { reset(); }

  void reset() {
    a = 0x8000;
    c = 0;
    ct = 12;
    out.assign(1, 0); // the byte before the start; dropped by finish
  }

  // One decision `bit` in context `cx` of `table`.
  void encodeBit(std::vector<uint8_t> &table, unsigned cx, int bit) {
    if (cx >= table.size())
      table.resize(cx + 1, 0);
    uint8_t &context = table[cx];
    int index = context >> 1, mps = context & 1;
    uint32_t qe = arithQe[index] >> 16;
    if (bit == mps) {
      a -= qe;
      if ((a & 0x8000) == 0) {
        if (a < qe)
          a = qe;
        else
          c += qe;
        context = uint8_t(arithNmps[index] << 1 | mps);
        renormalise();
      } else {
        c += qe;
      }
    } else {
      a -= qe;
      if (a < qe)
        c += qe;
      else
        a = qe;
      context = uint8_t(arithNlps[index] << 1 | (arithSwitch[index] ? 1 - mps : mps));
      renormalise();
    }
  }

  // The integer procedure: `oob` codes the out-of-band value (sign 1, value 0).
  void encodeInt(std::vector<uint8_t> &table, int64_t value, bool oob = false) {
    prev = 1;
    int sign = value < 0 || oob;
    uint64_t magnitude = oob ? 0 : uint64_t(value < 0 ? -value : value);
    intBit(table, sign);
    struct Range {
      int prefixBits;
      uint32_t prefix;
      int bits;
      uint64_t offset;
    };
    static const Range ranges[] = {{1, 0, 2, 0},   {2, 2, 4, 4},     {3, 6, 6, 20},
                                   {4, 14, 8, 84}, {5, 30, 12, 340}, {5, 31, 32, 4436}};
    const Range *r = &ranges[5];
    for (const Range &range : ranges) {
      if (magnitude < range.offset + (uint64_t(1) << range.bits)) {
        r = &range;
        break;
      }
    }
    for (int i = r->prefixBits - 1; i >= 0; --i)
      intBit(table, (r->prefix >> i) & 1);
    uint64_t v = magnitude - r->offset;
    for (int i = r->bits - 1; i >= 0; --i)
      intBit(table, int((v >> i) & 1));
  }

  void encodeSymbolId(std::vector<uint8_t> &table, unsigned codeLen, unsigned id) {
    uint32_t p = 1;
    for (int i = int(codeLen) - 1; i >= 0; --i) {
      int bit = (id >> i) & 1;
      encodeBit(table, p, bit);
      p = p << 1 | unsigned(bit);
    }
  }

  // Flushes and gives the coded bytes, ending in the FF AC marker.
  std::vector<uint8_t> finish() {
    // SETBITS: as many 1 bits as the interval allows, so the decoder sees a short tail.
    uint32_t temp = c + a;
    c |= 0xffff;
    if (c >= temp)
      c -= 0x8000;
    c <<= ct;
    byteOut();
    c <<= ct;
    byteOut();
    if (out.back() != 0xff)
      out.push_back(0xff);
    out.push_back(0xac);
    std::vector<uint8_t> coded(out.begin() + 1, out.end());
    reset();
    return coded;
  }

private:
  void intBit(std::vector<uint8_t> &table, int bit) {
    encodeBit(table, prev, bit);
    if (prev < 256)
      prev = prev << 1 | unsigned(bit);
    else
      prev = ((prev << 1 | unsigned(bit)) & 0x1ff) | 0x100;
  }

  void renormalise() {
    do {
      a <<= 1;
      c <<= 1;
      if (--ct == 0)
        byteOut();
    } while ((a & 0x8000) == 0);
  }

  void byteOut() {
    if (out.back() == 0xff) {
      out.push_back(uint8_t(c >> 20));
      c &= 0xfffff;
      ct = 7;
    } else if (c < 0x8000000) {
      out.push_back(uint8_t(c >> 19));
      c &= 0x7ffff;
      ct = 8;
    } else {
      // A carry into the byte already written.
      ++out.back();
      if (out.back() == 0xff) {
        c &= 0x7ffffff;
        out.push_back(uint8_t(c >> 20));
        c &= 0xfffff;
        ct = 7;
      } else {
        out.push_back(uint8_t(c >> 19));
        c &= 0x7ffff;
        ct = 8;
      }
    }
  }

  uint32_t a, c;
  int ct;
  uint32_t prev = 1;
  std::vector<uint8_t> out;
};

} // namespace mqtest
