// A test-side JBIG2 encoder, written from the format description, so fixtures of every segment
// kind can be built (no JBIG2 encoder is packaged): segment headers, page information, generic
// regions (arithmetic, every template, adaptive pixels, typical prediction, skip bitmaps),
// refinement regions, MMR bitmaps (T.6 two-dimensional coding), Huffman-coded integers with the
// standard tables read from data/jbig2/, symbol dictionaries, text regions, pattern dictionaries
// and halftone regions. jbig2dec decodes what it writes (see the JBIG2 tests).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/FaxTestSupport.h"
#include "support/MqEncoder.h"

namespace jbig2test {

using faxtest::Bitmap;

inline int px(const Bitmap &b, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < b.width && y < b.height && b.at(int(x), int(y));
}

inline Bitmap blank(int w, int h) {
  Bitmap b;
  b.width = w;
  b.height = h;
  b.black.assign(size_t(w) * h, false);
  return b;
}

inline void setPx(Bitmap &b, int x, int y, bool v) {
  b.black[size_t(y) * b.width + x] = v;
}

// Text-like rows with every fifth row repeated and a white first row, so typical prediction
// has rows to skip.
inline Bitmap typicalImage(int w, int h, unsigned seed) {
  std::mt19937 random(seed);
  Bitmap b = faxtest::randomImage(w, h, random);
  for (int y = 1; y < h; y += 5)
    for (int x = 0; x < w; ++x)
      setPx(b, x, y, b.at(x, y - 1));
  for (int x = 0; x < w; ++x)
    setPx(b, x, 0, false);
  return b;
}

// Big-endian fields.
class Bytes {
public:
  Bytes &u8(unsigned v) {
    s.push_back(char(v & 0xff));
    return *this;
  }
  Bytes &u16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes &u32(uint32_t v) { return u16(v >> 16).u16(v); }
  Bytes &raw(const std::string &d) {
    s += d;
    return *this;
  }
  Bytes &raw(const std::vector<uint8_t> &d) {
    s.append(d.begin(), d.end());
    return *this;
  }
  std::string s;
};

// A segment header and its data. Referred-segment numbers take 1, 2 or 4 bytes by this
// segment's number; more than four referred segments use the long form.
inline std::string segment(uint32_t number, unsigned type, const std::string &data,
                           const std::vector<uint32_t> &refs = {}, bool unknownLength = false,
                           uint32_t page = 1) {
  Bytes b;
  b.u32(number).u8(type | (page > 255 ? 0x40 : 0));
  if (refs.size() <= 4) {
    b.u8(unsigned(refs.size()) << 5);
  } else {
    b.u32(0xe0000000u | uint32_t(refs.size()));
    for (size_t i = 0; i < (refs.size() + 8) / 8; ++i)
      b.u8(0);
  }
  for (uint32_t ref : refs) {
    if (number <= 256)
      b.u8(ref);
    else if (number <= 65536)
      b.u16(ref);
    else
      b.u32(ref);
  }
  if (page > 255)
    b.u32(page);
  else
    b.u8(page);
  b.u32(unknownLength ? 0xffffffffu : uint32_t(data.size()));
  return b.s + data;
}

inline std::string pageInfo(uint32_t w, uint32_t h, int defPixel = 0, unsigned striping = 0) {
  return Bytes().u32(w).u32(h).u32(0).u32(0).u8(defPixel ? 4 : 0).u16(striping).s;
}

inline std::string regionInfo(uint32_t w, uint32_t h, int32_t x, int32_t y, unsigned op = 0) {
  return Bytes().u32(w).u32(h).u32(uint32_t(x)).u32(uint32_t(y)).u8(op).s;
}

// ---- Arithmetic coding ----

// The usual adaptive pixels of each generic template.
inline std::vector<int> nominalAt(int templ) {
  if (templ == 0)
    return {3, -1, -3, -1, 2, -2, -2, -2};
  return {templ == 1 ? 3 : 2, -1};
}

// The context of pixel (x, y): the rows of the template from the top, each left to right, with
// the adaptive pixels in the places of the usual ones (template 0: AT4 before and AT3 after row
// -2, AT2 before and AT1 after row -1; the others: AT1 after row -1), then the current row.
// Pixels not coded yet read as 0.
inline uint32_t genericContext(const Bitmap &b, int x, int y, int templ,
                               const std::vector<int> &at) {
  uint32_t cx = 0;
  auto take = [&](int dx, int dy) {
    bool coded = dy < 0 || (dy == 0 && dx < 0);
    cx = cx << 1 | uint32_t(coded && px(b, int64_t(x) + dx, int64_t(y) + dy));
  };
  auto row = [&](int dy, int from, int to) {
    for (int dx = from; dx <= to; ++dx)
      take(dx, dy);
  };
  auto adaptive = [&](int i) { take(at[2 * i], at[2 * i + 1]); };
  switch (templ) {
  case 0:
    adaptive(3);
    row(-2, -1, 1);
    adaptive(2);
    adaptive(1);
    row(-1, -2, 2);
    adaptive(0);
    row(0, -4, -1);
    break;
  case 1:
    row(-2, -1, 2);
    row(-1, -2, 2);
    adaptive(0);
    row(0, -3, -1);
    break;
  case 2:
    row(-2, -1, 1);
    row(-1, -2, 1);
    adaptive(0);
    row(0, -2, -1);
    break;
  default:
    row(-1, -3, 1);
    adaptive(0);
    row(0, -4, -1);
    break;
  }
  return cx;
}

// Typical-prediction contexts, in the same numbering.
inline uint32_t genericTpContext(int templ) {
  static const uint32_t contexts[4] = {0x9b25, 0x0795, 0x00e5, 0x0195};
  return contexts[templ];
}

// Codes `b` as a generic region into `mq` with `contexts` (carried on by the caller). Pixels
// where `skip` is 1 are not coded; they must be 0 in `b`.
inline void encodeGeneric(mqtest::MqEncoder &mq, std::vector<uint8_t> &contexts, const Bitmap &b,
                          int templ, const std::vector<int> &at, bool tpgdOn,
                          const Bitmap *skip = nullptr) {
  int ltp = 0;
  for (int y = 0; y < b.height; ++y) {
    if (tpgdOn) {
      bool typical = true;
      for (int x = 0; x < b.width && typical; ++x)
        typical = px(b, x, y) == px(b, x, y - 1);
      mq.encodeBit(contexts, genericTpContext(templ), int(typical) ^ ltp);
      ltp = typical;
      if (typical)
        continue;
    }
    for (int x = 0; x < b.width; ++x) {
      if (skip && px(*skip, x, y))
        continue;
      mq.encodeBit(contexts, genericContext(b, x, y, templ, at), px(b, x, y));
    }
  }
}

// The refinement context of pixel (x, y) refined from `ref` with offsets dx, dy: the decoded
// bitmap's row above and current row, then the reference rows -1, 0, +1 around (x - dx, y - dy),
// then the adaptive pixels (template 0: one in the decoded bitmap, one in the reference).
inline uint32_t refinementContext(const Bitmap &b, const Bitmap &ref, int x, int y, int dx, int dy,
                                  int templ, const std::vector<int> &at) {
  uint32_t cx = 0;
  const int64_t rx = int64_t(x) - dx, ry = int64_t(y) - dy;
  auto own = [&](int ox, int oy) {
    bool coded = oy < 0 || (oy == 0 && ox < 0);
    cx = cx << 1 | uint32_t(coded && px(b, int64_t(x) + ox, int64_t(y) + oy));
  };
  auto other = [&](int ox, int oy) { cx = cx << 1 | uint32_t(px(ref, rx + ox, ry + oy)); };
  if (templ == 0) {
    own(0, -1);
    own(1, -1);
    own(-1, 0);
    other(0, -1);
    other(1, -1);
    for (int oy = 0; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox)
        other(ox, oy);
    own(at[0], at[1]);
    other(at[2], at[3]);
  } else {
    own(-1, -1);
    own(0, -1);
    own(1, -1);
    own(-1, 0);
    other(0, -1);
    other(-1, 0);
    other(0, 0);
    other(1, 0);
    other(0, 1);
    other(1, 1);
  }
  return cx;
}

inline void encodeRefinement(mqtest::MqEncoder &mq, std::vector<uint8_t> &contexts, const Bitmap &b,
                             const Bitmap &ref, int dx, int dy, int templ,
                             const std::vector<int> &at, bool tpgrOn) {
  // The context whose only pixel set is the reference pixel under the one coded (template 0)
  // or the one right of it (template 1).
  const uint32_t tpContext = templ == 0 ? 0x0040 : 0x0004;
  auto uniform = [&](int x, int y, int *value) {
    int64_t rx = int64_t(x) - dx, ry = int64_t(y) - dy;
    int first = px(ref, rx - 1, ry - 1);
    for (int oy = -1; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox)
        if (px(ref, rx + ox, ry + oy) != first)
          return false;
    *value = first;
    return true;
  };
  int ltp = 0;
  for (int y = 0; y < b.height; ++y) {
    if (tpgrOn) {
      // A row is typical when every pixel with a uniform reference neighbourhood matches it.
      bool typical = true;
      for (int x = 0; x < b.width && typical; ++x) {
        int v;
        if (uniform(x, y, &v) && v != px(b, x, y))
          typical = false;
      }
      mq.encodeBit(contexts, tpContext, int(typical) ^ ltp);
      ltp = typical;
    }
    for (int x = 0; x < b.width; ++x) {
      int v;
      if (ltp && uniform(x, y, &v))
        continue;
      mq.encodeBit(contexts, refinementContext(b, ref, x, y, dx, dy, templ, at), px(b, x, y));
    }
  }
}

// The data of a generic region segment coded arithmetically.
inline std::string genericRegionData(const Bitmap &b, int32_t x, int32_t y, unsigned op, int templ,
                                     const std::vector<int> &at, bool tpgdOn) {
  mqtest::MqEncoder mq;
  std::vector<uint8_t> contexts(1 << 16);
  encodeGeneric(mq, contexts, b, templ, at, tpgdOn);
  Bytes d;
  d.raw(regionInfo(b.width, b.height, x, y, op)).u8(unsigned(templ) << 1 | (tpgdOn ? 8 : 0));
  for (int v : at)
    d.u8(unsigned(v));
  return d.raw(mq.finish()).s;
}

// ---- Bits, Huffman tables and MMR ----

class BitWriter {
public:
  void put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used % 8 == 0)
        out.push_back(0);
      if ((value >> i) & 1)
        out.back() = uint8_t(out.back() | (0x80 >> (used % 8)));
      ++used;
    }
  }
  void put(const std::string &code) {
    for (char c : code)
      put(c == '1', 1);
  }
  void align() { used = (used + 7) / 8 * 8; }
  std::vector<uint8_t> bytes() const { return out; }

private:
  std::vector<uint8_t> out;
  size_t used = 0;
};

// One row of a Huffman table as the data files list it.
struct HuffRow {
  int prefixLen, rangeLen;
  int64_t low;
  std::string kind, code;
};
using HuffTable = std::vector<HuffRow>;

inline HuffTable standardTable(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "B%02d.tsv", n);
  std::ifstream in(std::string(HARVEL_SOURCE_DIR) + "/data/jbig2/" + name);
  HuffTable rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    HuffRow r;
    if (f >> r.prefixLen >> r.rangeLen >> r.low >> r.kind >> r.code)
      rows.push_back(r);
  }
  return rows;
}

// Writes `value` (or out-of-band) with `table`; a value no row holds is a mistake of the test
// and ends it.
inline void huffPut(BitWriter &w, const HuffTable &table, int64_t value, bool oob = false) {
  for (const HuffRow &r : table) {
    if (oob != (r.kind == "oob"))
      continue;
    if (oob) {
      w.put(r.code);
      return;
    }
    if (r.kind == "lower") {
      if (value > r.low)
        continue;
      w.put(r.code);
      w.put(uint64_t(r.low - value), 32);
      return;
    }
    int64_t high =
        r.kind == "upper" ? r.low + 0xffffffffLL : r.low + (int64_t(1) << r.rangeLen) - 1;
    if (value < r.low || value > high)
      continue;
    w.put(r.code);
    w.put(uint64_t(value - r.low), r.rangeLen);
    return;
  }
  std::fprintf(stderr, "huffPut: %lld is in no row of the table\n", (long long)value);
  std::abort();
}

// Fax codes from data/ccitt/, by run length (white or black) or mode name.
inline const std::map<int, std::string> &faxRunCodes(bool white) {
  static std::map<int, std::string> tables[2];
  std::map<int, std::string> &t = tables[white ? 0 : 1];
  if (t.empty()) {
    std::ifstream in(std::string(HARVEL_SOURCE_DIR) + "/data/ccitt/" +
                     (white ? "white.tsv" : "black.tsv"));
    std::string line, bits;
    int length, run;
    std::getline(in, line);
    while (in >> bits >> length >> run)
      if (run >= 0)
        t[run] = bits;
  }
  return t;
}

inline void putRun(BitWriter &w, bool white, int run) {
  const std::map<int, std::string> &t = faxRunCodes(white);
  while (run >= 2560) {
    w.put(t.at(2560));
    run -= 2560;
  }
  if (run >= 64) {
    w.put(t.at(run / 64 * 64));
    run %= 64;
  }
  w.put(t.at(run));
}

// T.6 two-dimensional coding of `b` (an imaginary white row above the first), optionally
// ending with the end-of-block code, padded to a byte.
inline std::vector<uint8_t> encodeMmr(const Bitmap &b, bool eofb) {
  BitWriter w;
  const int width = b.width;
  // Changing elements of a row: columns where the colour differs from the one to the left
  // (white left of column 0).
  auto changes = [&](int y) {
    std::vector<int> c;
    int colour = 0;
    for (int x = 0; x < width; ++x) {
      int v = y < 0 ? 0 : px(b, x, y);
      if (v != colour) {
        c.push_back(x);
        colour = v;
      }
    }
    return c;
  };
  for (int y = 0; y < b.height; ++y) {
    std::vector<int> ref = changes(y - 1), cur = changes(y);
    // The next change right of `a` (strictly, or at 0 when a0 is the start) of colour
    // `colour` (a change to black has an even index).
    auto next = [&](const std::vector<int> &c, int a, bool start, int parity) {
      for (size_t i = 0; i < c.size(); ++i)
        if ((c[i] > a || (start && c[i] >= a)) && int(i % 2) == parity)
          return c[i];
      return width;
    };
    auto nextAny = [&](const std::vector<int> &c, int a, bool start) {
      for (int v : c)
        if (v > a || (start && v >= a))
          return v;
      return width;
    };
    int a0 = 0;
    bool start = true;
    int colour = 0; // of the run starting at a0
    while (a0 < width) {
      int a1 = nextAny(cur, a0, start);
      int a2 = a1 < width ? nextAny(cur, a1, false) : width;
      // b1: the first change of the reference row right of a0 whose colour is opposite to
      // a0's colour, that is a change into the colour `1 - colour`.
      int b1 = next(ref, a0, start, colour);
      int b2 = b1 < width ? nextAny(ref, b1, false) : width;
      if (b2 < a1) {
        w.put("0001"); // pass
        a0 = b2;
        start = false;
      } else if (std::abs(a1 - b1) <= 3) {
        static const char *vertical[7] = {"0000010", "000010", "010",    "1",
                                          "011",     "000011", "0000011"};
        w.put(vertical[a1 - b1 + 3]);
        a0 = a1;
        start = false;
        colour ^= 1;
      } else {
        w.put("001"); // horizontal
        putRun(w, colour == 0, a1 - a0);
        putRun(w, colour != 0, a2 - a1);
        a0 = a2;
        start = false;
      }
    }
  }
  if (eofb) {
    w.put("000000000001");
    w.put("000000000001");
  }
  return w.bytes();
}

// A table as a code table segment defines it: rows of values from `low` (each covering
// 2^rangeLen values) up to `high`, then the lower, upper and (optional) out-of-band rows, with
// canonical codes by increasing prefix length.
inline HuffTable userTable(int64_t low, const std::vector<std::pair<int, int>> &rows,
                           int lowerPrefix, int upperPrefix, int oobPrefix = 0) {
  HuffTable t;
  int64_t v = low;
  for (auto [prefix, range] : rows) {
    t.push_back({prefix, range, v, "normal", ""});
    v += int64_t(1) << range;
  }
  t.push_back({lowerPrefix, 32, low - 1, "lower", ""});
  t.push_back({upperPrefix, 32, v, "upper", ""});
  if (oobPrefix)
    t.push_back({oobPrefix, 0, 0, "oob", ""});
  std::vector<size_t> order;
  for (size_t i = 0; i < t.size(); ++i)
    order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return t[a].prefixLen < t[b].prefixLen; });
  uint32_t code = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    HuffRow &r = t[order[k]];
    code = k == 0 ? 0 : (code + 1) << (r.prefixLen - t[order[k - 1]].prefixLen);
    for (int bit = r.prefixLen - 1; bit >= 0; --bit)
      r.code += ((code >> bit) & 1) ? '1' : '0';
  }
  return t;
}

// The fields of a code table segment before its rows.
inline std::string codeTableHeader(bool oob, int prefixBits, int rangeBits, int64_t low,
                                   int64_t high) {
  return Bytes()
      .u8((oob ? 1 : 0) | unsigned(prefixBits - 1) << 1 | unsigned(rangeBits - 1) << 4)
      .u32(uint32_t(low))
      .u32(uint32_t(high))
      .s;
}

// The data of a code table segment for `t` (made by userTable).
inline std::string codeTableData(const HuffTable &t, int prefixBits, int rangeBits) {
  BitWriter w;
  bool oob = false;
  int64_t low = 0, high = 0;
  for (const HuffRow &r : t) {
    if (r.kind == "normal") {
      w.put(uint64_t(r.prefixLen), prefixBits);
      w.put(uint64_t(r.rangeLen), rangeBits);
    } else if (r.kind == "lower") {
      low = r.low + 1;
    } else if (r.kind == "upper") {
      high = r.low;
    } else {
      oob = true;
    }
  }
  for (const char *kind : {"lower", "upper", "oob"})
    for (const HuffRow &r : t)
      if (r.kind == kind)
        w.put(uint64_t(r.prefixLen), prefixBits);
  std::vector<uint8_t> bits = w.bytes();
  return codeTableHeader(oob, prefixBits, rangeBits, low, high) +
         std::string(bits.begin(), bits.end());
}

// ---- Symbol dictionaries and text regions ----

// Integer coding for either coder: arithmetic with its own contexts, or a Huffman table.
class IntCoder {
public:
  IntCoder(mqtest::MqEncoder *mq, BitWriter *bits) : mq(mq), bits(bits) {}
  void put(const std::string &name, const HuffTable *table, int64_t v, bool oob = false) {
    if (mq)
      mq->encodeInt(contexts[name], v, oob);
    else
      huffPut(*bits, *table, v, oob);
  }
  std::vector<uint8_t> &ctx(const std::string &name) { return contexts[name]; }

  mqtest::MqEncoder *mq;
  BitWriter *bits;
  std::map<std::string, std::vector<uint8_t>> contexts;
};

// One symbol instance of a text region. `s` is the instance's S coordinate (where its reference
// corner lies along the strip), `t` its T coordinate; `refine` carries a refined bitmap.
struct Instance {
  uint32_t id;
  int64_t s, t;
  bool refine = false;
  Bitmap refined; // the bitmap drawn when refine is set
  int rdx = 0, rdy = 0;
};

struct TextRegion {
  bool huff = false, refine = false;
  const HuffTable *userDeltaS = nullptr; // Huffman: a code table segment's table for delta S
  int logStrips = 0, refCorner = 1, sOffset = 0, combOp = 0, defPixel = 0;
  bool transposed = false;
  int refTemplate = 0;
  std::vector<int> refAt = {-1, -1, -1, -1};
  unsigned symCodeLen = 0;
  std::vector<Bitmap> symbols;     // the symbols the IDs index
  std::vector<unsigned> idLengths; // Huffman symbol-ID code lengths (empty: plain bits)
};

// The coded instances (strips in increasing T, each holding instances in increasing S as the
// caller orders them). Arithmetic data goes to `ints.mq`, Huffman to `ints.bits`.
inline void encodeInstances(IntCoder &ints, const TextRegion &r,
                            const std::vector<Instance> &instances) {
  const int strips = 1 << r.logStrips;
  static const HuffTable b6 = standardTable(6), b8 = standardTable(8), b11 = standardTable(11),
                         b15 = standardTable(15), b1 = standardTable(1), b14 = standardTable(14);
  // Canonical symbol-ID codes from the lengths, as the decoder assigns them.
  std::vector<std::string> idCodes;
  if (r.huff && !r.idLengths.empty()) {
    std::vector<std::pair<unsigned, size_t>> order;
    for (size_t i = 0; i < r.idLengths.size(); ++i)
      if (r.idLengths[i])
        order.push_back({r.idLengths[i], i});
    std::stable_sort(order.begin(), order.end(), [](auto a, auto b) { return a.first < b.first; });
    idCodes.resize(r.idLengths.size());
    uint32_t code = 0;
    unsigned prevLen = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      code = k == 0 ? 0 : (code + 1) << (order[k].first - prevLen);
      prevLen = order[k].first;
      std::string s;
      for (int bit = int(order[k].first) - 1; bit >= 0; --bit)
        s += ((code >> bit) & 1) ? '1' : '0';
      idCodes[order[k].second] = s;
    }
  }
  // T starts at -(first delta) x strips; each strip's delta moves it to the strip's base. Table
  // B.11 codes deltas from 1 up, so T starts one strip back and bases must grow.
  auto baseOf = [&](int64_t t) { return (t >= 0 ? t : t - strips + 1) / strips * strips; };
  ints.put("iadt", &b11, 1);
  int64_t decoderT = -strips, firstS = 0;
  size_t i = 0;
  while (i < instances.size()) {
    const int64_t base = baseOf(instances[i].t);
    ints.put("iadt", &b11, (base - decoderT) / strips);
    decoderT = base;
    ints.put("iafs", &b6, instances[i].s - firstS);
    firstS = instances[i].s;
    int64_t curS = firstS;
    for (;;) {
      const Instance &in = instances[i];
      if (strips > 1) {
        if (r.huff)
          ints.bits->put(uint64_t(in.t - base), r.logStrips);
        else
          ints.mq->encodeInt(ints.ctx("iait"), in.t - base);
      }
      if (!r.huff)
        ints.mq->encodeSymbolId(ints.ctx("iaid"), r.symCodeLen, in.id);
      else if (!idCodes.empty())
        ints.bits->put(idCodes[in.id]);
      else
        ints.bits->put(in.id, int(r.symCodeLen));
      const Bitmap *drawn = &r.symbols[in.id];
      if (r.refine) {
        if (r.huff)
          ints.bits->put(in.refine ? 1 : 0, 1);
        else
          ints.mq->encodeInt(ints.ctx("iari"), in.refine ? 1 : 0);
      }
      if (in.refine) {
        const Bitmap &sym = r.symbols[in.id];
        int rdw = in.refined.width - sym.width, rdh = in.refined.height - sym.height;
        ints.put("iardw", &b14, rdw);
        ints.put("iardh", &b14, rdh);
        ints.put("iardx", &b14, in.rdx);
        ints.put("iardy", &b14, in.rdy);
        auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
        int dx = half(rdw) + in.rdx, dy = half(rdh) + in.rdy;
        if (r.huff) {
          // Its own coded stretch, but the contexts go on from instance to instance.
          mqtest::MqEncoder own;
          encodeRefinement(own, ints.ctx("refinement"), in.refined, sym, dx, dy, r.refTemplate,
                           r.refAt, false);
          std::vector<uint8_t> data = own.finish();
          huffPut(*ints.bits, b1, int64_t(data.size()));
          ints.bits->align();
          for (uint8_t byte : data)
            ints.bits->put(byte, 8);
        } else {
          encodeRefinement(*ints.mq, ints.ctx("refinement"), in.refined, sym, dx, dy, r.refTemplate,
                           r.refAt, false);
        }
        drawn = &in.refined;
      }
      curS += (r.transposed ? drawn->height : drawn->width) - 1;
      ++i;
      const HuffTable *ds = r.userDeltaS ? r.userDeltaS : &b8;
      if (i == instances.size() || baseOf(instances[i].t) != base) {
        ints.put("iads", ds, 0, true);
        break;
      }
      ints.put("iads", ds, instances[i].s - curS - r.sOffset);
      curS = instances[i].s;
    }
  }
}

// Where the decoder draws `b` for an instance at (s, t), as the format places it.
inline void placeInstance(const TextRegion &r, const Bitmap &b, int64_t s, int64_t t, int64_t *x,
                          int64_t *y) {
  if (!r.transposed) {
    *x = s;
    *y = (r.refCorner == 1 || r.refCorner == 3) ? t : t - b.height + 1;
  } else {
    *x = (r.refCorner == 2 || r.refCorner == 3) ? t - b.width + 1 : t;
    *y = s;
  }
}

// The expected region: the instances drawn with the combination operator.
inline Bitmap drawInstances(const TextRegion &r, int w, int h,
                            const std::vector<Instance> &instances) {
  Bitmap out = blank(w, h);
  if (r.defPixel)
    out.black.assign(out.black.size(), true);
  for (const Instance &in : instances) {
    const Bitmap &b = in.refine ? in.refined : r.symbols[in.id];
    int64_t x0, y0;
    placeInstance(r, b, in.s, in.t, &x0, &y0);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        int64_t X = x0 + x, Y = y0 + y;
        if (X < 0 || Y < 0 || X >= w || Y >= h)
          continue;
        bool d = out.at(int(X), int(Y)), s = b.at(x, y), v;
        switch (r.combOp) {
        case 0:
          v = d || s;
          break;
        case 1:
          v = d && s;
          break;
        case 2:
          v = d != s;
          break;
        case 3:
          v = d == s;
          break;
        case 4:
          v = s;
          break;
        default:
          v = d;
          break;
        }
        setPx(out, int(X), int(Y), v);
      }
  }
  return out;
}

// The code length of `count` symbols: the smallest n with 2^n >= count.
inline unsigned symbolCodeLength(size_t count) {
  unsigned n = 0;
  while ((size_t(1) << n) < count)
    ++n;
  return n;
}

struct SymbolDict {
  bool huff = false, refAgg = false;
  int templ = 0;
  std::vector<int> at = nominalAt(0);
  int refTemplate = 0;
  std::vector<int> refAt = {-1, -1, -1, -1};
  bool mmrCollective = false; // Huffman: collective bitmaps coded with MMR, else plain
  bool useContexts = false, retainContexts = false;
  std::vector<Bitmap> inputs;  // symbols of the referred dictionaries
  std::vector<Bitmap> symbols; // the new ones; consecutive equal heights form a height class
  // With refinement/aggregation: per new symbol, the symbol (input or earlier new) it refines
  // with aggregate count 1 and offsets (rdx, rdy), or -1 for an aggregate of two instances of
  // `parts` side by side.
  std::vector<int> refinedFrom;
  std::vector<std::pair<int, int>> offsets;
  std::vector<std::pair<uint32_t, uint32_t>> parts;
  std::vector<bool> exported; // per input and new symbol
};

// A dictionary of `symbols`, all of them exported.
inline SymbolDict dictionaryOf(const std::vector<Bitmap> &symbols, bool huff) {
  SymbolDict d;
  d.huff = huff;
  d.symbols = symbols;
  d.exported.assign(symbols.size(), true);
  return d;
}

// A text region over `symbols`; with Huffman coding every symbol ID has a code of the same
// length, which callers may change.
inline TextRegion regionOver(const std::vector<Bitmap> &symbols, bool huff) {
  TextRegion r;
  r.huff = huff;
  r.symbols = symbols;
  r.symCodeLen = symbolCodeLength(symbols.size());
  if (huff)
    r.idLengths.assign(symbols.size(), std::max(1u, r.symCodeLen));
  return r;
}

// The data of a symbol dictionary segment. `genericContexts` carries the generic contexts across
// dictionaries that retain and reuse them (may be null).
inline std::string symbolDictData(const SymbolDict &d,
                                  std::vector<uint8_t> *genericContexts = nullptr) {
  static const HuffTable b1 = standardTable(1), b2 = standardTable(2), b4 = standardTable(4),
                         b15 = standardTable(15);
  mqtest::MqEncoder mq;
  BitWriter bits;
  IntCoder ints(d.huff ? nullptr : &mq, d.huff ? &bits : nullptr);
  std::vector<uint8_t> localGeneric(1 << 16);
  std::vector<uint8_t> &generic = genericContexts ? *genericContexts : localGeneric;
  if (!d.useContexts)
    generic.assign(1 << 16, 0);
  std::vector<Bitmap> all = d.inputs;
  const unsigned codeLen = symbolCodeLength(d.inputs.size() + d.symbols.size());
  int height = 0;
  size_t i = 0;
  while (i < d.symbols.size()) {
    const int h = d.symbols[i].height;
    ints.put("iadh", &b4, h - height);
    height = h;
    int width = 0;
    size_t classStart = i;
    for (; i < d.symbols.size() && d.symbols[i].height == h; ++i) {
      const Bitmap &sym = d.symbols[i];
      ints.put("iadw", &b2, sym.width - width);
      width = sym.width;
      if (d.refAgg) {
        int from = d.refinedFrom[i];
        if (from >= 0) {
          ints.put("iaai", &b1, 1);
          if (d.huff)
            bits.put(uint64_t(from), int(codeLen));
          else
            mq.encodeSymbolId(ints.ctx("iaid"), codeLen, uint32_t(from));
          ints.put("iardx", &b15, d.offsets[i].first);
          ints.put("iardy", &b15, d.offsets[i].second);
          if (d.huff) {
            mqtest::MqEncoder own;
            encodeRefinement(own, ints.ctx("refinement"), sym, all[from], d.offsets[i].first,
                             d.offsets[i].second, d.refTemplate, d.refAt, false);
            std::vector<uint8_t> data = own.finish();
            huffPut(bits, b1, int64_t(data.size()));
            bits.align();
            for (uint8_t byte : data)
              bits.put(byte, 8);
          } else {
            encodeRefinement(mq, ints.ctx("refinement"), sym, all[from], d.offsets[i].first,
                             d.offsets[i].second, d.refTemplate, d.refAt, false);
          }
        } else {
          // Two symbols side by side, top-aligned, as one text region of one strip.
          ints.put("iaai", &b1, 2);
          TextRegion r;
          r.huff = d.huff;
          r.refine = true;
          r.refTemplate = d.refTemplate;
          r.refAt = d.refAt;
          r.symCodeLen = codeLen;
          r.symbols = all;
          std::vector<Instance> instances(2);
          instances[0].id = d.parts[i].first;
          instances[1].id = d.parts[i].second;
          instances[0].s = instances[0].t = instances[1].t = 0;
          instances[1].s = all[d.parts[i].first].width;
          encodeInstances(ints, r, instances);
        }
      } else if (!d.huff) {
        encodeGeneric(mq, generic, sym, d.templ, d.at, false);
      }
      all.push_back(sym);
    }
    ints.put("iadw", &b2, 0, true);
    if (d.huff && !d.refAgg) {
      // The class's symbols side by side.
      int total = 0;
      for (size_t k = classStart; k < i; ++k)
        total += d.symbols[k].width;
      Bitmap collective = blank(total, h);
      int x0 = 0;
      for (size_t k = classStart; k < i; ++k) {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < d.symbols[k].width; ++x)
            setPx(collective, x0 + x, y, d.symbols[k].at(x, y));
        x0 += d.symbols[k].width;
      }
      std::vector<uint8_t> data;
      if (d.mmrCollective) {
        data = encodeMmr(collective, false);
        huffPut(bits, b1, int64_t(data.size()));
      } else {
        huffPut(bits, b1, 0);
        std::string pbm = faxtest::writePbm(collective);
        data.assign(pbm.end() - (total + 7) / 8 * h, pbm.end());
      }
      bits.align();
      for (uint8_t byte : data)
        bits.put(byte, 8);
    }
  }
  // Export runs, starting with a run of symbols not exported.
  bool state = false;
  size_t k = 0;
  while (k < d.exported.size()) {
    size_t run = 0;
    while (k < d.exported.size() && d.exported[k] == state) {
      ++run;
      ++k;
    }
    ints.put("iaex", &b1, int64_t(run));
    state = !state;
  }
  Bytes out;
  unsigned flags = (d.huff ? 1 : 0) | (d.refAgg ? 2 : 0) | (d.useContexts ? 0x100 : 0) |
                   (d.retainContexts ? 0x200 : 0) | unsigned(d.templ) << 10 |
                   unsigned(d.refTemplate) << 12;
  out.u16(flags);
  if (!d.huff)
    for (int v : d.at)
      out.u8(unsigned(v));
  if (d.refAgg && d.refTemplate == 0)
    for (int v : d.refAt)
      out.u8(unsigned(v));
  size_t numExported = 0;
  for (bool e : d.exported)
    numExported += e;
  out.u32(uint32_t(numExported)).u32(uint32_t(d.symbols.size()));
  if (d.huff)
    out.raw(bits.bytes());
  else
    out.raw(mq.finish());
  return out.s;
}

// The data of a text region segment over `r.symbols` (the referred dictionaries' exports).
inline std::string textRegionData(const TextRegion &r, int w, int h, int32_t x, int32_t y,
                                  unsigned op, const std::vector<Instance> &instances) {
  mqtest::MqEncoder mq;
  BitWriter bits;
  IntCoder ints(r.huff ? nullptr : &mq, r.huff ? &bits : nullptr);
  if (r.huff && !r.idLengths.empty()) {
    // The symbol-ID code lengths, run-length coded with a code of 35 six-bit prefixes: run code
    // i (i < 32) is the length i itself.
    for (int i = 0; i < 35; ++i)
      bits.put(6, 4);
    for (unsigned length : r.idLengths)
      bits.put(length, 6);
    bits.align();
  }
  encodeInstances(ints, r, instances);
  Bytes out;
  out.raw(regionInfo(w, h, x, y, op));
  unsigned flags = (r.huff ? 1 : 0) | (r.refine ? 2 : 0) | unsigned(r.logStrips) << 2 |
                   unsigned(r.refCorner) << 4 | (r.transposed ? 0x40 : 0) |
                   unsigned(r.combOp) << 7 | unsigned(r.defPixel) << 9 |
                   (unsigned(r.sOffset) & 0x1f) << 10 | unsigned(r.refTemplate) << 15;
  out.u16(flags);
  if (r.huff) // first S B.6, delta S B.8 (or the user table), delta T B.11, refinement B.14, B.1
    out.u16(r.userDeltaS ? 3 << 2 : 0);
  if (r.refine && r.refTemplate == 0)
    for (int v : r.refAt)
      out.u8(unsigned(v));
  out.u32(uint32_t(instances.size()));
  if (r.huff)
    out.raw(bits.bytes());
  else
    out.raw(mq.finish());
  return out.s;
}

// ---- Patterns and halftones ----

// The data of a pattern dictionary segment: patterns of one size side by side in one bitmap.
inline std::string patternDictData(const std::vector<Bitmap> &patterns, int templ, bool mmr) {
  const int pw = patterns[0].width, ph = patterns[0].height;
  Bitmap collective = blank(pw * int(patterns.size()), ph);
  for (size_t i = 0; i < patterns.size(); ++i)
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        setPx(collective, int(i) * pw + x, y, patterns[i].at(x, y));
  Bytes out;
  out.u8((mmr ? 1 : 0) | unsigned(templ) << 1).u8(pw).u8(ph).u32(uint32_t(patterns.size() - 1));
  if (mmr) {
    out.raw(encodeMmr(collective, false));
  } else {
    std::vector<int> at = {-pw, 0, -3, -1, 2, -2, -2, -2};
    if (templ != 0)
      at.resize(2);
    mqtest::MqEncoder mq;
    std::vector<uint8_t> contexts(1 << 16);
    encodeGeneric(mq, contexts, collective, templ, at, false);
    out.raw(mq.finish());
  }
  return out.s;
}

struct Halftone {
  int templ = 0;
  bool mmr = false, enableSkip = false;
  int combOp = 0, defPixel = 0;
  int gridWidth = 0, gridHeight = 0;
  int32_t gridX = 0, gridY = 0; // 1/256 pixel
  int stepX = 0, stepY = 0;
  std::vector<uint32_t> gray; // gridWidth x gridHeight, row by row
};

inline int64_t cellX(const Halftone &h, int64_t m, int64_t n) {
  return (h.gridX + m * h.stepY + n * h.stepX) >> 8;
}
inline int64_t cellY(const Halftone &h, int64_t m, int64_t n) {
  return (h.gridY + m * h.stepX - n * h.stepY) >> 8;
}

// The data of a halftone region segment of `w` x `h` over `patternCount` patterns of pw x ph.
inline std::string halftoneData(const Halftone &ht, int w, int h, int32_t x, int32_t y, unsigned op,
                                size_t patternCount, int pw, int ph) {
  const unsigned bpp = symbolCodeLength(patternCount);
  Bitmap skip = blank(ht.gridWidth, ht.gridHeight);
  if (ht.enableSkip)
    for (int m = 0; m < ht.gridHeight; ++m)
      for (int n = 0; n < ht.gridWidth; ++n) {
        int64_t cx = cellX(ht, m, n), cy = cellY(ht, m, n);
        if (cx + pw <= 0 || cx >= w || cy + ph <= 0 || cy >= h)
          setPx(skip, n, m, true);
      }
  std::vector<int> at = {ht.templ <= 1 ? 3 : 2, -1, -3, -1, 2, -2, -2, -2};
  if (ht.templ != 0)
    at.resize(2);
  mqtest::MqEncoder mq;
  std::vector<uint8_t> contexts(1 << 16);
  Bytes planes;
  for (int j = int(bpp) - 1; j >= 0; --j) {
    Bitmap plane = blank(ht.gridWidth, ht.gridHeight);
    for (int m = 0; m < ht.gridHeight; ++m)
      for (int n = 0; n < ht.gridWidth; ++n) {
        uint32_t g = ht.gray[size_t(m) * ht.gridWidth + n];
        bool bit = ((g ^ (g >> 1)) >> j) & 1; // Gray code
        setPx(plane, n, m, bit && !skip.at(n, m));
      }
    if (ht.mmr)
      planes.raw(encodeMmr(plane, true));
    else
      encodeGeneric(mq, contexts, plane, ht.templ, at, false, ht.enableSkip ? &skip : nullptr);
  }
  Bytes out;
  out.raw(regionInfo(w, h, x, y, op));
  out.u8((ht.mmr ? 1 : 0) | unsigned(ht.templ) << 1 | (ht.enableSkip ? 8 : 0) |
         unsigned(ht.combOp) << 4 | unsigned(ht.defPixel) << 7);
  out.u32(uint32_t(ht.gridWidth)).u32(uint32_t(ht.gridHeight));
  out.u32(uint32_t(ht.gridX))
      .u32(uint32_t(ht.gridY))
      .u16(unsigned(ht.stepX))
      .u16(unsigned(ht.stepY));
  if (ht.mmr)
    out.raw(planes.s);
  else if (bpp > 0)
    out.raw(mq.finish());
  return out.s;
}

// The expected halftone region: each cell's pattern drawn with the region's operator.
inline Bitmap drawHalftone(const Halftone &ht, int w, int h, const std::vector<Bitmap> &patterns) {
  TextRegion r;
  r.combOp = ht.combOp;
  r.defPixel = ht.defPixel;
  r.symbols = patterns;
  r.refCorner = 1;
  std::vector<Instance> cells;
  for (int m = 0; m < ht.gridHeight; ++m)
    for (int n = 0; n < ht.gridWidth; ++n) {
      Instance c;
      c.id = ht.gray[size_t(m) * ht.gridWidth + n];
      c.s = cellX(ht, m, n);
      c.t = cellY(ht, m, n);
      if (c.id < patterns.size())
        cells.push_back(c);
    }
  return drawInstances(r, w, h, cells);
}

} // namespace jbig2test
