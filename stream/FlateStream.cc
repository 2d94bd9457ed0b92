#include "stream/FlateStream.h"

#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "stream/RowPredictor.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr unsigned ringMask = FlateStream::ringSize - 1;
// Fast copies move 16 bytes at a time and may pass their end by this much.
constexpr unsigned copyOverrun = 15;
constexpr int longestCopy = 258;

struct CodeBase {
  uint16_t base;
  uint8_t extra; // extra bits after the symbol
};

// Base values and extra bits of the length symbols 257..287 and the distance symbols 0..29, as
// deflate defines them; 286 and 287 are not produced by encoders and copy 258 bytes.
struct CodeBaseTables {
  CodeBase length[31];
  CodeBase distance[30];
  CodeBaseTables() {
    int base = 3;
    for (int i = 0; i < 28; ++i) {
      int extra = i < 8 ? 0 : (i - 4) / 4;
      length[i] = {uint16_t(base), uint8_t(extra)};
      base += 1 << extra;
    }
    for (int i = 28; i < 31; ++i)
      length[i] = {258, 0};
    base = 1;
    for (int i = 0; i < 30; ++i) {
      int extra = i < 4 ? 0 : (i - 2) / 2;
      distance[i] = {uint16_t(base), uint8_t(extra)};
      base += 1 << extra;
    }
  }
};
const CodeBaseTables codeBases;

// The order in which a dynamic block sends its code-length code lengths.
const uint8_t codeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

int longestLength(const int *lengths, int n) {
  int maxBits = 0;
  for (int i = 0; i < n; ++i)
    if (lengths[i] > maxBits)
      maxBits = lengths[i];
  return maxBits;
}

// A direct lookup table entry of the code-length code: its length (0 marks an entry no code
// reaches) and symbol.
struct CodeLengthEntry {
  uint8_t bits;
  uint8_t symbol;
};

// The canonical code of `lengths` (each 0..15), in the order codes are assigned: by length,
// then by symbol. Calls emit(len, reversed code, symbol) for each code, the code's bits reversed
// since the input arrives least significant bit first.
template <class Emit> void forEachCode(const int *lengths, int n, int maxBits, Emit emit) {
  int count[16] = {0};
  for (int i = 0; i < n; ++i)
    ++count[lengths[i]];
  int next[16];
  next[1] = 0;
  for (int len = 1; len < 15; ++len)
    next[len + 1] = next[len] + count[len];
  uint16_t sorted[288 + 30];
  for (int i = 0; i < n; ++i)
    if (lengths[i] > 0)
      sorted[next[lengths[i]]++] = uint16_t(i);
  unsigned code = 0;
  int k = 0;
  for (int len = 1; len <= maxBits; ++len) {
    for (int j = 0; j < count[len]; ++j, ++code) {
      unsigned reversed = 0;
      for (int b = 0; b < len; ++b)
        reversed |= ((code >> b) & 1) << (len - 1 - b);
      emit(len, reversed, int(sorted[k++]));
    }
    code <<= 1;
  }
}

// The direct table (2^maxBits entries) of the code-length code. An over-subscribed set lets
// later codes overwrite earlier entries; entries of an incomplete set stay unused.
void fillCodeLengthTable(const int *lengths, int maxBits, CodeLengthEntry *entries) {
  const unsigned size = 1u << maxBits;
  std::memset(entries, 0, size * sizeof(CodeLengthEntry));
  forEachCode(lengths, 19, maxBits, [&](int len, unsigned reversed, int symbol) {
    for (unsigned r = reversed; r < size; r += 1u << len)
      entries[r] = {uint8_t(len), uint8_t(symbol)};
  });
}

// Table entries: bits 0-4 the input bits an entry consumes (its code, and for a length or a
// distance its extra bits too), bit 5 set when the entry stops the block (the end-of-block
// symbol, or no code at all, which has length 0), bit 6 set for a subtable, bits 8-11 the
// code's length (a subtable's width), 12-15 the extra bits, 16-30 the value (a literal byte, a
// base length or distance, where the subtable starts after the root), bit 31 set for a literal.
// The common tests are one bit each, and bits 0-5 of any entry that is consumed as it stands
// are its bit count, as a shift wants it.
constexpr uint32_t stopFlag = 1u << 5, subtableFlag = 1u << 6, literalFlag = 1u << 31;

constexpr uint32_t makeEntry(uint32_t flags, int codeBits, int extra, uint32_t value) {
  return flags | uint32_t(codeBits + extra) | uint32_t(codeBits) << 8 | uint32_t(extra) << 12 |
         value << 16;
}
constexpr uint32_t invalidEntry = makeEntry(stopFlag, 0, 0, 0);
inline bool isLiteral(uint32_t e) {
  return (e & literalFlag) != 0;
}
inline bool isSubtable(uint32_t e) {
  return (e & subtableFlag) != 0;
}
inline bool isStop(uint32_t e) {
  return (e & stopFlag) != 0;
}
inline int entryTotalBits(uint32_t e) {
  return int(e & 31);
}
inline int entryCodeBits(uint32_t e) {
  return int((e >> 8) & 15);
}
inline int entryExtraBits(uint32_t e) {
  return int((e >> 12) & 15);
}
inline unsigned entryValue(uint32_t e) {
  return (e >> 16) & 0x7fff;
}

// Root widths: the codes most symbols use resolve in one lookup, and a root stays in cache. A
// root always has this width (shorter codes repeat in it), so lookups mask with a constant.
constexpr int litRootBits = 11, distRootBits = 8;

// Entries a table for a code of `maxBits` needs at most: a root, and a subtable per root entry.
int tableCapacity(int maxBits, int rootBits) {
  return (1 << rootBits) + (maxBits > rootBits ? (1 << maxBits) : 0);
}

// The entry of `symbol` in a literal/length (`literals`) or distance table.
uint32_t symbolEntry(bool literals, int symbol, int codeBits) {
  if (literals) {
    if (symbol < 256)
      return makeEntry(literalFlag, codeBits, 0, uint32_t(symbol));
    if (symbol == 256)
      return makeEntry(stopFlag, codeBits, 0, 0);
    const CodeBase &base = codeBases.length[symbol - 257];
    return makeEntry(0, codeBits, base.extra, base.base);
  }
  // Symbols 30 and 31 exist only in the fixed code and have no distance: like an unused entry,
  // they end the data.
  if (symbol >= 30)
    return invalidEntry;
  const CodeBase &base = codeBases.distance[symbol];
  return makeEntry(0, codeBits, base.extra, base.base);
}

// Builds the table of the canonical code of `lengths` (n of them, each 0..15) into `entries`
// (tableCapacity entries). Codes up to the root width fill the root as a direct table would;
// each longer code reaches one root entry, which becomes a subtable holding until then that
// entry's old value in every place, so the table gives what the direct table gives for any
// input, also for over-subscribed or incomplete sets.
FlateCodeTable buildTable(const int *lengths, int n, bool literals, uint32_t *entries) {
  const int maxBits = longestLength(lengths, n);
  const int rootBits = literals ? litRootBits : distRootBits;
  const unsigned rootSize = 1u << rootBits;
  const int subBits = maxBits > rootBits ? maxBits - rootBits : 0;
  for (unsigned i = 0; i < rootSize; ++i)
    entries[i] = invalidEntry;
  unsigned used = 0; // subtable entries so far
  forEachCode(lengths, n, maxBits, [&](int len, unsigned reversed, int symbol) {
    uint32_t entry = symbolEntry(literals, symbol, len);
    if (len <= rootBits) {
      for (unsigned r = reversed; r < rootSize; r += 1u << len)
        entries[r] = entry;
      return;
    }
    uint32_t &root = entries[reversed & (rootSize - 1)];
    if (!isSubtable(root)) {
      for (unsigned k = 0; k < 1u << subBits; ++k)
        entries[rootSize + used + k] = root;
      root = makeEntry(subtableFlag, subBits, 0, used);
      used += 1u << subBits;
    }
    uint32_t *sub = entries + rootSize + entryValue(root);
    for (unsigned k = reversed >> rootBits; k < 1u << subBits; k += 1u << (len - rootBits))
      sub[k] = entry;
  });
  return {entries, rootBits, maxBits};
}

// The entry the table gives for the input `bits`.
inline uint32_t lookup(const uint32_t *entries, int rootBits, uint64_t bits) {
  uint32_t e = entries[bits & ((1u << rootBits) - 1)];
  if (isSubtable(e))
    e = entries[(1u << rootBits) + entryValue(e) +
                ((bits >> rootBits) & ((1u << entryCodeBits(e)) - 1))];
  return e;
}

// The two tables of fixed-code blocks, built once.
struct FixedTables {
  uint32_t lit[1 << litRootBits];
  uint32_t dist[1 << distRootBits];
  FlateCodeTable litTable, distTable;
  FixedTables() {
    int lengths[288];
    for (int i = 0; i < 288; ++i)
      lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    litTable = buildTable(lengths, 288, true, lit);
    for (int i = 0; i < 32; ++i)
      lengths[i] = 5;
    distTable = buildTable(lengths, 32, false, dist);
  }
};
const FixedTables fixedTables;

// Eight input bytes, the first as the least significant.
inline uint64_t loadInputWord(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Moves `n` bytes at `from` to `to` in pieces of N, writing up to N - 1 bytes past the end.
// With to - from >= N each piece reads only bytes that are final already, so a copy overlapping
// its own output repeats its pattern as a byte loop would.
template <int N> inline void copyPieces(uint8_t *to, const uint8_t *from, unsigned n) {
  uint8_t piece[N];
  for (unsigned i = 0; i < n; i += N) {
    std::memcpy(piece, from + i, N);
    std::memcpy(to + i, piece, N);
  }
}

} // namespace

FlateStream::FlateStream(Stream *source, int predictor, int columns, int colors,
                         int bitsPerComponent)
    : BufferedDecoder(source), rowPredictor(nullptr), readPos(0), pending(0), bitBuf(0),
      bitCount(0), litTable{nullptr, 0, 0}, distTable{nullptr, 0, 0}, litStore(nullptr),
      distStore(nullptr), litStoreSize(0), distStoreSize(0), huffmanBlock(false), storedLeft(0),
      blockDone(true), noMoreBlocks(true), damagePending(false), damagePos(0) {
  std::memset(window, 0, sizeof(window));
  rowPredictor = RowPredictor::create(this, predictor, columns, colors, bitsPerComponent);
}

FlateStream::~FlateStream() {
  memFree(litStore);
  memFree(distStore);
  delete rowPredictor;
  delete source;
}

void FlateStream::reset() {
  bufNext = bufLimit = nullptr;
  readPos = pending = 0;
  bitBuf = 0;
  bitCount = 0;
  huffmanBlock = false;
  blockDone = noMoreBlocks = true;
  damagePending = false;
  // Distances reaching before the start of the data read zeros, on every pass alike. Such
  // reads land in the ring's second half (the output starts at 0 and reaches back at most a
  // window), which the data has not reached yet; the first half is always written before read.
  std::memset(window + windowSize, 0, ringSize - windowSize);
  if (rowPredictor)
    rowPredictor->restart();
  source->reset();
  int cmf = source->getByte();
  int flg = source->getByte();
  if (cmf < 0 || flg < 0)
    return;
  if ((cmf & 0x0f) != 8)
    reportError(getPos(), "Unknown compression method in flate stream");
  else if ((cmf * 256 + flg) % 31 != 0)
    reportError(getPos(), "Bad FCHECK in flate stream");
  else if (flg & 0x20)
    reportError(getPos(), "FDICT bit set in flate stream");
  else
    noMoreBlocks = false;
}

bool FlateStream::fillBuffer() {
  if (rowPredictor)
    return rowPredictor->takeRow(&bufNext, &bufLimit);
  if (pending == 0 && !refill())
    return false;
  // Hand out the waiting bytes up to the end of the ring; they stay put until the next refill,
  // which only comes once they have all been read.
  int run = pending < ringSize - readPos ? pending : ringSize - readPos;
  bufNext = window + readPos;
  bufLimit = bufNext + run;
  readPos = (readPos + run) & ringMask;
  pending -= run;
  return true;
}

int FlateStream::getRawChars(uint8_t *buf, int count) {
  int done = 0;
  while (done < count && (pending > 0 || refill())) {
    int run = ringSize - readPos;
    if (run > pending)
      run = pending;
    if (run > count - done)
      run = count - done;
    std::memcpy(buf + done, window + readPos, size_t(run));
    readPos = (readPos + run) & ringMask;
    pending -= run;
    done += run;
  }
  return done;
}

DynString *FlateStream::buildPsFilterText(int psLevel, const char *indent) {
  if (psLevel < 3 || rowPredictor)
    return nullptr;
  return appendPsFilterLine(psLevel, indent, "<< >> /FlateDecode filter\n");
}

bool FlateStream::producesBinary(bool last) {
  return source->producesBinary(true);
}

bool FlateStream::refill() {
  while (pending == 0) {
    if (blockDone) {
      if (noMoreBlocks) {
        if (damagePending) {
          damagePending = false;
          reportError(damagePos, "Unexpected end of file in flate stream");
        }
        return false;
      }
      if (!readBlockHeader())
        continue;
    }
    if (huffmanBlock)
      inflateCodes();
    else
      readStored();
  }
  return true;
}

int FlateStream::readBits(int n) {
  while (bitCount < n) {
    int c = source->getByte();
    if (c < 0)
      return -1;
    bitBuf |= uint32_t(c) << bitCount;
    bitCount += 8;
  }
  int value = int(bitBuf & ((1u << n) - 1));
  bitBuf >>= n;
  bitCount -= n;
  return value;
}

bool FlateStream::readBlockHeader() {
  litTable = distTable = FlateCodeTable{nullptr, 0, 0};
  int header = readBits(3);
  bool ok = header >= 0;
  if (ok) {
    if (header & 1)
      noMoreBlocks = true;
    switch (header >> 1) {
    case 0: {
      // The stored header starts at the next byte boundary; whole bytes that the bit buffer
      // already holds are its first bytes.
      bitBuf >>= bitCount & 7;
      bitCount &= ~7;
      int bytes[4];
      for (int i = 0; i < 4 && ok; ++i) {
        if (bitCount >= 8) {
          bytes[i] = int(bitBuf & 0xff);
          bitBuf >>= 8;
          bitCount -= 8;
        } else {
          bytes[i] = source->getByte();
          ok = bytes[i] >= 0;
        }
      }
      if (!ok)
        break;
      int len = bytes[0] | (bytes[1] << 8);
      int nlen = bytes[2] | (bytes[3] << 8);
      if (nlen != (~len & 0xffff))
        reportError(getPos(), "Bad uncompressed block length in flate stream");
      storedLeft = len;
      break;
    }
    case 1:
      litTable = fixedTables.litTable;
      distTable = fixedTables.distTable;
      break;
    case 2:
      ok = readDynamicTables();
      break;
    default:
      ok = false;
      break;
    }
  }
  if (!ok) {
    reportError(getPos(), "Bad block header in flate stream");
    noMoreBlocks = blockDone = true;
    return false;
  }
  huffmanBlock = (header >> 1) != 0;
  blockDone = false;
  return true;
}

bool FlateStream::readDynamicTables() {
  int hlit = readBits(5);
  int hdist = hlit < 0 ? -1 : readBits(5);
  int hclen = hdist < 0 ? -1 : readBits(4);
  bool ok = hclen >= 0;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  ok = ok && hlit <= 288 && hdist <= 30;
  int codeLengths[19] = {0};
  for (int i = 0; i < hclen && ok; ++i) {
    int len = readBits(3);
    ok = len >= 0;
    codeLengths[codeLengthOrder[i]] = len;
  }
  if (ok) {
    CodeLengthEntry codeLengthEntries[128];
    const int clBits = longestLength(codeLengths, 19);
    fillCodeLengthTable(codeLengths, clBits, codeLengthEntries);
    // A code-length symbol: the input wanted first, then a direct lookup.
    auto decodeCodeLength = [&]() {
      while (bitCount < clBits) {
        int c = source->getByte();
        if (c < 0)
          break;
        bitBuf |= uint32_t(c) << bitCount;
        bitCount += 8;
      }
      CodeLengthEntry entry = codeLengthEntries[bitBuf & ((1u << clBits) - 1)];
      if (entry.bits == 0 || entry.bits > bitCount)
        return -1;
      bitBuf >>= entry.bits;
      bitCount -= entry.bits;
      return int(entry.symbol);
    };
    const int total = hlit + hdist;
    int last = 0;
    for (int i = 0; i < total && ok;) {
      int symbol = decodeCodeLength();
      int repeat = 0, value = 0;
      if (symbol < 0) {
        ok = false;
      } else if (symbol < 16) {
        lengthsRead[i++] = last = symbol;
      } else if (symbol == 16) {
        int extra = readBits(2);
        ok = extra >= 0;
        repeat = 3 + extra;
        value = last;
      } else {
        int extra = symbol == 17 ? readBits(3) : readBits(7);
        ok = extra >= 0;
        repeat = (symbol == 17 ? 3 : 11) + extra;
        last = 0;
      }
      if (ok && repeat > 0) {
        ok = i + repeat <= total;
        for (; ok && repeat > 0; --repeat)
          lengthsRead[i++] = value;
      }
    }
    if (ok) {
      int litSize = tableCapacity(longestLength(lengthsRead, hlit), litRootBits);
      int distSize = tableCapacity(longestLength(lengthsRead + hlit, hdist), distRootBits);
      if (litSize > litStoreSize) {
        memFree(litStore);
        litStore = static_cast<uint32_t *>(memAllocArray(litSize, sizeof(uint32_t)));
        litStoreSize = litSize;
      }
      if (distSize > distStoreSize) {
        memFree(distStore);
        distStore = static_cast<uint32_t *>(memAllocArray(distSize, sizeof(uint32_t)));
        distStoreSize = distSize;
      }
      litTable = buildTable(lengthsRead, hlit, true, litStore);
      distTable = buildTable(lengthsRead + hlit, hdist, false, distStore);
    }
  }
  if (!ok)
    reportError(getPos(), "Bad dynamic code table in flate stream");
  return ok;
}

void FlateStream::readStored() {
  int n = storedLeft < windowSize - pending ? storedLeft : windowSize - pending;
  unsigned pos = unsigned(readPos + pending) & ringMask;
  int got = 0;
  for (; got < n && bitCount >= 8; ++got) {
    window[pos] = uint8_t(bitBuf);
    pos = (pos + 1) & ringMask;
    bitBuf >>= 8;
    bitCount -= 8;
  }
  while (got < n) {
    int chunk = n - got < int(ringSize - pos) ? n - got : int(ringSize - pos);
    int read = source->getChars(window + pos, chunk);
    got += read;
    pos = (pos + unsigned(read)) & ringMask;
    if (read < chunk) {
      noMoreBlocks = blockDone = true;
      break;
    }
  }
  pending += got;
  storedLeft -= n;
  if (storedLeft == 0)
    blockDone = true;
}

// The decoding of a Huffman block gives the source back exactly what a decoder taking input a
// byte at a time, and only when the next code needs it, would have taken: no byte after the
// data is consumed (an inline image's content continues there), and messages report the same
// positions. That careful decoder is inflateOneSymbol; inflateFast reads eight bytes at a time
// from the source's buffer and works out at its end how many of them the careful one would
// have taken by then.
unsigned FlateStream::copyMatch(unsigned pos, unsigned distance, unsigned length) {
  unsigned from = (pos - distance) & ringMask;
  if (pos + length + copyOverrun >= ringSize || from + length + copyOverrun >= ringSize) {
    // Near the end of the ring: byte by byte, wrapping.
    for (unsigned i = 0; i < length; ++i) {
      window[pos] = window[from];
      pos = (pos + 1) & ringMask;
      from = (from + 1) & ringMask;
    }
    return pos;
  }
  uint8_t *to = window + pos;
  const uint8_t *source = window + from;
  if (distance >= 16)
    copyPieces<16>(to, source, length);
  else if (distance >= 8)
    copyPieces<8>(to, source, length);
  else if (distance == 1)
    std::memset(to, *source, length);
  else
    for (unsigned i = 0; i < length; ++i)
      to[i] = source[i];
  return pos + length;
}

void FlateStream::inflateCodes() {
  // Stop while there is room for the longest copy, so no byte still waiting is overwritten.
  while (!blockDone && pending <= windowSize - longestCopy) {
    if (fastInputReady() && pending <= windowSize - longestCopy - 4)
      inflateFast();
    else
      inflateCareful();
  }
}

bool FlateStream::fastInputReady() const {
  size_t available;
  source->bufferedBytes(&available);
  return available >= 16;
}

void FlateStream::inflateCareful() {
  // State in locals; input taken a byte at a time, only when the next code needs it. Runs until
  // the block ends, the window is full, or the source's buffer holds enough for inflateFast.
  uint32_t bits = bitBuf;
  int held = bitCount;
  Stream *const src = source;
  unsigned pos = unsigned(readPos + pending) & ringMask;
  int out = pending;
  bool damaged = false;
  unsigned symbols = 0;
  auto need = [&](int n) {
    while (held < n) {
      int c = src->getByte();
      if (c < 0)
        return false;
      bits |= uint32_t(c) << held;
      held += 8;
    }
    return true;
  };
  auto take = [&](int n) {
    unsigned v = bits & ((1u << n) - 1);
    bits >>= n;
    held -= n;
    return v;
  };
  // The value of a length or distance entry with its extra bits; false when they are missing.
  auto withExtra = [&](uint32_t e, unsigned *value) {
    *value = entryValue(e);
    int extra = entryExtraBits(e);
    if (extra == 0)
      return true;
    if (!need(extra))
      return false;
    *value += take(extra);
    return true;
  };
  while (out <= windowSize - longestCopy) {
    // Symbols are looked up once maxBits bits are there, or the input has ended.
    need(litTable.maxBits);
    uint32_t entry = lookup(litTable.entries, litTable.rootBits, bits);
    if (entryCodeBits(entry) == 0 || entryCodeBits(entry) > held) {
      damaged = true;
      break;
    }
    take(entryCodeBits(entry));
    if (isLiteral(entry)) {
      window[pos] = uint8_t(entryValue(entry));
      pos = (pos + 1) & ringMask;
      ++out;
    } else if (isStop(entry)) {
      blockDone = true;
      break;
    } else {
      unsigned length, distance;
      if (!withExtra(entry, &length)) {
        damaged = true;
        break;
      }
      need(distTable.maxBits);
      entry = lookup(distTable.entries, distTable.rootBits, bits);
      if (entryCodeBits(entry) == 0 || entryCodeBits(entry) > held) {
        damaged = true;
        break;
      }
      take(entryCodeBits(entry));
      if (!withExtra(entry, &distance)) {
        damaged = true;
        break;
      }
      pos = copyMatch(pos, distance, length);
      out += int(length);
    }
    // Now and then: has the source's buffer filled again?
    if ((++symbols & 7) == 0 && fastInputReady())
      break;
  }
  bitBuf = bits;
  bitCount = held;
  pending = out;
  if (damaged) {
    noMoreBlocks = blockDone = true;
    damagePending = true;
    damagePos = getPos();
  }
}

void FlateStream::inflateFast() {
  size_t available;
  const uint8_t *const in = source->bufferedBytes(&available);
  // Input positions are counted in bits from the start of the buffer; the careful decoder's
  // bits from earlier bytes lie before it. `next` is the next byte to load, `held` the bits the
  // word holds.
  const uint8_t *next = in;
  const uint8_t *const lastRound = in + available - 16;
  uint64_t bits = bitBuf;
  unsigned held = unsigned(bitCount);
  auto consumed = [&]() { return int64_t(next - in) * 8 - int64_t(held); };
  auto refillWord = [&]() {
    bits |= loadInputWord(next) << held;
    next += (63 - held) >> 3;
    held |= 56;
  };
  const uint32_t *const lit = litTable.entries;
  const uint32_t *const dist = distTable.entries;
  auto lookupIn = [&](const uint32_t *table, int rootBits) {
    return lookup(table, rootBits, bits);
  };
  // Drops the bits of a literal, length or distance entry.
  auto consume = [&](uint32_t e) {
    bits >>= e & 63;
    held -= e & 63;
  };
  auto extraValue = [&](uint32_t e) {
    return unsigned((bits >> entryCodeBits(e)) & ((1u << entryExtraBits(e)) - 1));
  };

  uint8_t *const win = window;
  // The output waiting since `base` ends at `pos`: (pos - base) & ringMask bytes.
  const unsigned base = unsigned(readPos);
  unsigned pos = unsigned(readPos + pending) & ringMask;
  constexpr unsigned outLimit = windowSize - longestCopy;
  // The careful decoder takes the byte holding input bit b once it wants b: each literal/length
  // lookup wants litTable.maxBits bits, each distance lookup distTable.maxBits. The last lookup
  // of each kind wants the furthest; only when distance codes are longer can an earlier distance
  // lookup want further than the literal/length lookup after it, and then all are kept.
  const bool distMayLead = distTable.maxBits > litTable.maxBits + 1;
  int64_t distWant = INT64_MIN / 2;
  uint32_t litEntry = 0, distEntry = 0;
  bool damaged = false;
  int64_t litStart = 0, distStart = INT64_MIN / 2; // where the last lookups began, once known

  // A round reads a word (at least 56 bits), then up to five literals, or a length and, after
  // a second word, its distance. A round starts with room for five literals before the window
  // counts as full, so the careful decoder would decode them all too. inflateCodes calls only
  // when the first round can run.
  refillWord();
  do {
    // Each round starts with at least 11 bits held, the root's width: its entry is looked up
    // before the word is read, which leaves those bits as they are.
    litEntry = lit[bits & ((1u << litRootBits) - 1)];
    refillWord();
    if (isSubtable(litEntry))
      litEntry = lookupIn(lit, litRootBits);
    auto literal = [&]() {
      consume(litEntry);
      win[pos] = uint8_t(entryValue(litEntry));
      pos = (pos + 1) & ringMask;
    };
    if (isLiteral(litEntry)) {
      literal();
      litEntry = lookupIn(lit, litRootBits);
      if (isLiteral(litEntry)) {
        literal();
        litEntry = lookupIn(lit, litRootBits);
        if (isLiteral(litEntry)) {
          literal();
          // Short codes leave room for more: a literal or a length with its extra bits takes
          // at most 20 bits, and a round ends with 11 left.
          if (held < 31)
            continue;
          litEntry = lookupIn(lit, litRootBits);
          if (isLiteral(litEntry)) {
            literal();
            if (held < 31)
              continue;
            litEntry = lookupIn(lit, litRootBits);
            if (isLiteral(litEntry)) {
              literal();
              continue;
            }
          }
        }
      }
    }
    if (isStop(litEntry)) {
      litStart = consumed();
      if (entryCodeBits(litEntry) > 0) {
        bits >>= entryTotalBits(litEntry);
        held -= entryTotalBits(litEntry);
        blockDone = true;
      } else {
        damaged = true;
      }
      break;
    }
    unsigned length = entryValue(litEntry) + extraValue(litEntry);
    consume(litEntry);
    refillWord();
    if (distMayLead) {
      int64_t want = consumed() + distTable.maxBits;
      distWant = want > distWant ? want : distWant;
    }
    distEntry = lookupIn(dist, distRootBits);
    if (isStop(distEntry)) {
      distStart = consumed();
      litStart = distStart - entryTotalBits(litEntry);
      damaged = true;
      break;
    }
    unsigned distance = entryValue(distEntry) + extraValue(distEntry);
    consume(distEntry);

    pos = copyMatch(pos, distance, length);
  } while (next <= lastRound && ((pos - base) & ringMask) <= outLimit - 4);

  // What the careful decoder would have taken and would hold now.
  const int64_t end = consumed();
  if (!blockDone && !damaged) {
    // Stopped before a round: the last symbol was a literal, or a length and distance.
    if (isLiteral(litEntry)) {
      litStart = end - entryTotalBits(litEntry);
    } else {
      distStart = end - entryTotalBits(distEntry);
      litStart = distStart - entryTotalBits(litEntry);
    }
  }
  int64_t wanted = end;
  for (int64_t want : {litStart + litTable.maxBits, distStart + distTable.maxBits, distWant})
    wanted = want > wanted ? want : wanted;
  int64_t taken = wanted > 0 ? (wanted + 7) >> 3 : 0;
  const int keep = int(taken * 8 - end);
  source->skipBuffered(size_t(taken));
  bitBuf = uint32_t(bits & ((uint64_t(1) << keep) - 1));
  bitCount = keep;
  pending = int((pos - base) & ringMask);
  if (damaged) {
    noMoreBlocks = blockDone = true;
    damagePending = true;
    damagePos = getPos();
  }
}
