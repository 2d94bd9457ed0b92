#include "stream/FlateStream.h"

#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "stream/RowPredictor.h"

#include <cstring>

namespace {

constexpr unsigned windowMask = FlateStream::windowSize - 1;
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

// Fills the 2^maxBits entries of a lookup table for the canonical code of `lengths` (each
// 0..15). Codes are assigned by length, then by symbol; an over-subscribed set lets later codes
// overwrite earlier entries, and entries of an incomplete set that no code reaches stay unused.
void fillTable(const int *lengths, int n, int maxBits, HuffLookupEntry *entries) {
  const unsigned size = 1u << maxBits;
  int count[16] = {0};
  for (int i = 0; i < n; ++i)
    ++count[lengths[i]];
  uint64_t covered = 0;
  for (int len = 1; len <= maxBits; ++len)
    covered += uint64_t(count[len]) << (maxBits - len);
  // A complete code writes every entry, so only other codes need the table cleared first.
  if (covered != size)
    std::memset(entries, 0, size * sizeof(HuffLookupEntry));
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
      HuffLookupEntry entry = HuffLookupEntry::make(len, sorted[k++]);
      for (unsigned r = reversed; r < size; r += 1u << len)
        entries[r] = entry;
    }
    code <<= 1;
  }
}

// The two tables of fixed-code blocks, built once.
struct FixedTables {
  HuffLookupEntry lit[512];
  HuffLookupEntry dist[32];
  FixedTables() {
    int lengths[288];
    for (int i = 0; i < 288; ++i)
      lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    fillTable(lengths, 288, 9, lit);
    for (int i = 0; i < 32; ++i)
      lengths[i] = 5;
    fillTable(lengths, 32, 5, dist);
  }
};
const FixedTables fixedTables;

} // namespace

FlateStream::FlateStream(Stream *source, int predictor, int columns, int colors,
                         int bitsPerComponent)
    : BufferedDecoder(source), rowPredictor(nullptr), readPos(0), pending(0), bitBuf(0),
      bitCount(0), litTable{nullptr, 0}, distTable{nullptr, 0}, litStore(nullptr),
      distStore(nullptr), litStoreBits(-1), distStoreBits(-1), huffmanBlock(false), storedLeft(0),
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
  // Distances reaching before the start of the data read zeros, on every pass alike.
  std::memset(window, 0, sizeof(window));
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
  int run = pending < windowSize - readPos ? pending : windowSize - readPos;
  bufNext = window + readPos;
  bufLimit = bufNext + run;
  readPos = (readPos + run) & windowMask;
  pending -= run;
  return true;
}

int FlateStream::getRawChars(uint8_t *buf, int count) {
  int done = 0;
  while (done < count && (pending > 0 || refill())) {
    int run = windowSize - readPos;
    if (run > pending)
      run = pending;
    if (run > count - done)
      run = count - done;
    std::memcpy(buf + done, window + readPos, size_t(run));
    readPos = (readPos + run) & windowMask;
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

int FlateStream::decodeSymbol(const HuffLookupTable &table) {
  while (bitCount < table.maxBits) {
    int c = source->getByte();
    if (c < 0)
      break;
    bitBuf |= uint32_t(c) << bitCount;
    bitCount += 8;
  }
  HuffLookupEntry entry = table.entries[bitBuf & ((1u << table.maxBits) - 1)];
  if (entry.bits() == 0 || entry.bits() > bitCount)
    return -1;
  bitBuf >>= entry.bits();
  bitCount -= entry.bits();
  return entry.symbol();
}

bool FlateStream::readBlockHeader() {
  litTable = distTable = HuffLookupTable{nullptr, 0};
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
      litTable = {fixedTables.lit, 9};
      distTable = {fixedTables.dist, 5};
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
    HuffLookupEntry codeLengthEntries[128];
    int clBits = longestLength(codeLengths, 19);
    fillTable(codeLengths, 19, clBits, codeLengthEntries);
    HuffLookupTable codeLengthTable = {codeLengthEntries, clBits};
    const int total = hlit + hdist;
    int last = 0;
    for (int i = 0; i < total && ok;) {
      int symbol = decodeSymbol(codeLengthTable);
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
      int litBits = longestLength(lengthsRead, hlit);
      int distBits = longestLength(lengthsRead + hlit, hdist);
      if (litBits > litStoreBits) {
        memFree(litStore);
        litStore =
            static_cast<HuffLookupEntry *>(memAllocArray(1 << litBits, sizeof(HuffLookupEntry)));
        litStoreBits = litBits;
      }
      if (distBits > distStoreBits) {
        memFree(distStore);
        distStore =
            static_cast<HuffLookupEntry *>(memAllocArray(1 << distBits, sizeof(HuffLookupEntry)));
        distStoreBits = distBits;
      }
      fillTable(lengthsRead, hlit, litBits, litStore);
      fillTable(lengthsRead + hlit, hdist, distBits, distStore);
      litTable = {litStore, litBits};
      distTable = {distStore, distBits};
    }
  }
  if (!ok)
    reportError(getPos(), "Bad dynamic code table in flate stream");
  return ok;
}

void FlateStream::readStored() {
  int n = storedLeft < windowSize - pending ? storedLeft : windowSize - pending;
  unsigned pos = unsigned(readPos + pending) & windowMask;
  int got = 0;
  for (; got < n && bitCount >= 8; ++got) {
    window[pos] = uint8_t(bitBuf);
    pos = (pos + 1) & windowMask;
    bitBuf >>= 8;
    bitCount -= 8;
  }
  while (got < n) {
    int chunk = n - got < int(windowSize - pos) ? n - got : int(windowSize - pos);
    int read = source->getChars(window + pos, chunk);
    got += read;
    pos = (pos + unsigned(read)) & windowMask;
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

void FlateStream::inflateCodes() {
  // The hot loop: state in locals, one table lookup per symbol, input taken a byte at a time
  // only when the next code needs it (so no byte after the data is consumed early).
  uint32_t bits = bitBuf;
  int held = bitCount;
  Stream *const src = source;
  const HuffLookupEntry *const lit = litTable.entries;
  const int litBits = litTable.maxBits;
  const uint32_t litMask = (1u << litBits) - 1;
  const HuffLookupEntry *const dist = distTable.entries;
  const int distBits = distTable.maxBits;
  const uint32_t distMask = (1u << distBits) - 1;
  uint8_t *const win = window;
  unsigned pos = unsigned(readPos + pending) & windowMask;
  int out = pending;
  bool damaged = false;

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

  // Stop while there is room for the longest copy, so no byte still waiting is overwritten.
  while (out <= windowSize - longestCopy) {
    while (held < litBits) {
      int c = src->getByte();
      if (c < 0)
        break;
      bits |= uint32_t(c) << held;
      held += 8;
    }
    HuffLookupEntry entry = lit[bits & litMask];
    const int codeBits = entry.bits();
    if (codeBits == 0 || codeBits > held) {
      damaged = true;
      break;
    }
    bits >>= codeBits;
    held -= codeBits;
    unsigned symbol = unsigned(entry.symbol());
    if (symbol < 256) {
      win[pos] = uint8_t(symbol);
      pos = (pos + 1) & windowMask;
      ++out;
      continue;
    }
    if (symbol == 256) {
      blockDone = true;
      break;
    }
    const CodeBase &lengthCode = codeBases.length[symbol - 257];
    unsigned length = lengthCode.base;
    if (lengthCode.extra) {
      if (!need(lengthCode.extra)) {
        damaged = true;
        break;
      }
      length += bits & ((1u << lengthCode.extra) - 1);
      bits >>= lengthCode.extra;
      held -= lengthCode.extra;
    }
    while (held < distBits) {
      int c = src->getByte();
      if (c < 0)
        break;
      bits |= uint32_t(c) << held;
      held += 8;
    }
    entry = dist[bits & distMask];
    // Symbols 30 and 31 exist only in the fixed code and have no distance.
    const int distCodeBits = entry.bits();
    if (distCodeBits == 0 || distCodeBits > held || entry.symbol() >= 30) {
      damaged = true;
      break;
    }
    bits >>= distCodeBits;
    held -= distCodeBits;
    const CodeBase &distCode = codeBases.distance[entry.symbol()];
    unsigned distance = distCode.base;
    if (distCode.extra) {
      if (!need(distCode.extra)) {
        damaged = true;
        break;
      }
      distance += bits & ((1u << distCode.extra) - 1);
      bits >>= distCode.extra;
      held -= distCode.extra;
    }
    unsigned from = (pos - distance) & windowMask;
    if (pos + length <= windowSize && from + length <= windowSize && distance >= length) {
      // No wrap and no overlap with the bytes being written.
      std::memmove(win + pos, win + from, length);
      pos = (pos + length) & windowMask;
    } else {
      // Overlapping copies repeat the pattern, byte by byte.
      for (unsigned i = 0; i < length; ++i) {
        win[pos] = win[from];
        pos = (pos + 1) & windowMask;
        from = (from + 1) & windowMask;
      }
    }
    out += int(length);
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
