// The adaptive binary arithmetic decoder (MQ decoder) shared by the JBIG2 and JPEG 2000
// decoders, with the integer and symbol-ID procedures of JBIG2 that sit directly on it. The
// probability states live in ArithContextTable objects apart from the decoder, so a caller can
// keep several tables, copy them, and keep one past the decoder's use.
#pragma once

#include <cstdint>

class Stream;

// The MQ state table, generated from data/arith/qe.tsv.
extern const uint32_t arithQe[47]; // Qe << 16
extern const uint8_t arithNmps[47];
extern const uint8_t arithNlps[47];
extern const uint8_t arithSwitch[47];

class ArithContextTable {
public:
  // `size` contexts (at least 1), every one in state 0 with MPS 0. Callers size tables from
  // bounded values (template bits, capped code lengths), never straight from a file.
  explicit ArithContextTable(int size);
  ~ArithContextTable();
  ArithContextTable(const ArithContextTable &) = delete;
  ArithContextTable &operator=(const ArithContextTable &) = delete;

  // A new table (the caller owns it) of the same size and states.
  ArithContextTable *clone() const;
  void clear();
  // Copies this table's size worth of states from `other`, which must be at least as large.
  void copyFrom(const ArithContextTable &other);
  // Context `cx` takes state `stateIndex` (0..46) with more probable symbol `mps` (0 or 1).
  void setState(int cx, int stateIndex, int mps) { cxTab[cx] = uint8_t(stateIndex << 1 | mps); }
  int getSize() const { return size; }

private:
  friend class ArithDecoder;
  uint8_t *cxTab; // per context: state index << 1 | MPS
  int size;
};

class ArithDecoder {
public:
  ArithDecoder();
  // Runs finish.
  ~ArithDecoder();
  ArithDecoder(const ArithDecoder &) = delete;
  ArithDecoder &operator=(const ArithDecoder &) = delete;

  // Bytes come from `s` (borrowed, never reset or closed here) until its end.
  void setStream(Stream *s);
  // Bytes come from `s` for `length` bytes; past them, and past the stream's end, the input reads
  // as 0xFF bytes.
  void setStream(Stream *s, int length);
  // Starts decoding at the stream's current byte; may be called again for a new coded stretch.
  void start();
  // Continues over a further contribution of `length` bytes, taking back the fill bytes read
  // past the old limit.
  void restart(int length);
  // With a limit, moves the stream to the end of the current contribution (or its own end).
  void finish();

  // One decision in context `cx` of `table` (cx must be below its size): 0 or 1.
  int decodeBit(unsigned cx, ArithContextTable *table) { return decide(*this, table->cxTab[cx]); }

  // Decisions of a tight loop (a region's pixels) with the code and interval registers held in
  // locals rather than in the decoder, so they stay in machine registers: the same decisions as
  // decodeBit. The decoder must not be used otherwise while a window is open; the window's
  // destructor gives the registers back.
  class Window {
  public:
    explicit Window(ArithDecoder &d) : d(d), a(d.a), c(d.c), ct(d.ct) {}
    ~Window() {
      d.a = a;
      d.c = c;
      d.ct = ct;
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    int decodeBit(unsigned cx, ArithContextTable *table) { return decide(*this, table->cxTab[cx]); }

  private:
    friend class ArithDecoder;
    void readNextByte() {
      d.c = c;
      d.ct = ct;
      d.readNextByte();
      c = d.c;
      ct = d.ct;
    }

    ArithDecoder &d;
    uint32_t a, c;
    int ct;
  };

  // Eight decisions in one context, most significant first: 0..255.
  int decodeByte(unsigned cx, ArithContextTable *table);
  // One integer, its contexts in `table` (512 of them). False for the out-of-band value, which
  // leaves *value untouched.
  bool decodeInt(int *value, ArithContextTable *table);
  // One symbol ID of `codeLen` bits (at most 30); `table` holds 2^codeLen contexts.
  unsigned decodeSymbolId(unsigned codeLen, ArithContextTable *table);

private:
  // One decision in `context` on the registers a, c and ct of `r` (this decoder or a window),
  // with its byte-in when ct runs out.
  template <class Registers> static int decide(Registers &r, uint8_t &context) {
    unsigned index = context >> 1;
    int mps = context & 1;
    uint32_t q = arithQe[index];
    r.a -= q;
    int bit;
    if (r.c < r.a) {
      if (r.a & 0x80000000u)
        return mps;
      // MPS exchange: the interval left for the MPS became the smaller one.
      if (r.a < q) {
        bit = 1 - mps;
        context = uint8_t(arithNlps[index] << 1 | (arithSwitch[index] ? 1 - mps : mps));
      } else {
        bit = mps;
        context = uint8_t(arithNmps[index] << 1 | mps);
      }
    } else {
      // LPS exchange.
      r.c -= r.a;
      if (r.a < q) {
        bit = mps;
        context = uint8_t(arithNmps[index] << 1 | mps);
      } else {
        bit = 1 - mps;
        context = uint8_t(arithNlps[index] << 1 | (arithSwitch[index] ? 1 - mps : mps));
      }
      r.a = q;
    }
    do {
      if (r.ct == 0)
        r.readNextByte();
      r.a <<= 1;
      r.c <<= 1;
      --r.ct;
    } while (!(r.a & 0x80000000u));
    return bit;
  }

  int readByte();
  void readNextByte();
  int decodeIntBit(ArithContextTable *table);

  uint32_t buf0;    // current input byte
  uint32_t buf1;    // look-ahead input byte
  uint32_t c;       // code register, inverted form
  uint32_t a;       // interval register, scaled by 2^16
  int ct;           // bits left before the next byte-in
  uint32_t prev;    // context of integer and symbol-ID decoding
  Stream *str;      // borrowed
  int dataLen;      // bytes left under the limit; negative once fill bytes were read past it
  bool limitStream; // the limit is in force
};
