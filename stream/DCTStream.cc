#include "stream/DCTStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/DctTransform.h"

namespace {

constexpr int markerSof0 = 0xC0, markerSof1 = 0xC1, markerSof2 = 0xC2, markerDht = 0xC4;
constexpr int markerRst0 = 0xD0, markerRst7 = 0xD7, markerSoi = 0xD8, markerEoi = 0xD9;
constexpr int markerSos = 0xDA, markerDqt = 0xDB, markerDri = 0xDD;
constexpr int markerApp0 = 0xE0, markerApp14 = 0xEE;

// T.81 F.2.2.1 EXTEND: the s-bit value v as a signed coefficient.
inline int extend(int v, int s) {
  return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

inline int32_t saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

inline int ceilDiv(int64_t a, int64_t b) {
  return int((a + b - 1) / b);
}

} // namespace

DCTStream::DCTStream(Stream *source, int colorTransformParam)
    : BufferedDecoder(source), colorTransformParam(colorTransformParam) {
  clearState();
}

// Forgets all an earlier reading found in the data; its buffers are freed (or none were made).
void DCTStream::clearState() {
  isProgressive = interleavedScan = framePath = frameSeen = false;
  width = height = 0;
  mcuPixelWidth = mcuPixelHeight = mcusWide = mcuRows = 0;
  maxHFactor = maxVFactor = 0;
  std::memset(components, 0, sizeof components);
  std::memset(&scan, 0, sizeof scan);
  componentCount = 0;
  colorTransform = 0;
  sawJfif = sawAdobe = false;
  restartEvery = 0;
  scansRead = 0;
  coverageLeft = 0;
  std::memset(quantMatrix, 0, sizeof quantMatrix);
  std::memset(dcTables, 0, sizeof dcTables);
  std::memset(acTables, 0, sizeof acTables);
  lineBuf = upsampleBuf = nullptr;
  outY = outRowInMcu = mcuRowIndex = 0;
  restartsLeft = 0;
  expectedRestart = markerRst0;
  bandEobRun = 0;
  bitBuf = 0;
  bitCount = 0;
  inputStopped = false;
  pendingMarker = -1;
}

DCTStream::~DCTStream() {
  freeBuffers();
  delete source;
}

void DCTStream::freeBuffers() {
  for (DctComponent &comp : components) {
    memFree(comp.coeffPlane);
    comp.coeffPlane = nullptr;
    memFree(comp.nonzeroMasks);
    comp.nonzeroMasks = nullptr;
    memFree(comp.dcPlane);
    comp.dcPlane = nullptr;
    memFree(comp.samples);
    comp.samples = nullptr;
  }
  memFree(lineBuf);
  lineBuf = nullptr;
  memFree(upsampleBuf);
  upsampleBuf = nullptr;
  bufNext = bufLimit = nullptr;
}

DynString *DCTStream::buildPsFilterText(int psLevel, const char *indent) {
  if (psLevel < 2)
    return nullptr;
  return appendPsFilterLine(psLevel, indent, "<< >> /DCTDecode filter\n");
}

void DCTStream::reset() {
  // Whatever an earlier reset allocated goes first, whichever path it took.
  freeBuffers();
  source->reset();
  // All, tables included, comes from this pass's data only: a table defined late in the data
  // must not reach earlier scans on a second reading.
  clearState();

  if (!readHeaders() || !setUpGeometry()) {
    freeBuffers();
    outY = height;
    return;
  }
  outRowInMcu = mcuPixelHeight; // the first read produces the first MCU row
  expectedRestart = markerRst0;
  restartEntropy();
  if (!framePath)
    return;
  do {
    expectedRestart = markerRst0;
    restartEntropy();
    decodeScan();
  } while (readHeaders());
}

// Sizes the frame from the first frame and scan headers, picks the decoding path and allocates
// its buffers. False (after a message) when the frame is too large.
bool DCTStream::setUpGeometry() {
  if (componentCount == 1)
    components[0].hFactor = components[0].vFactor = 1;
  maxHFactor = maxVFactor = 1;
  for (int c = 0; c < componentCount; c++) {
    if (components[c].hFactor > maxHFactor)
      maxHFactor = components[c].hFactor;
    if (components[c].vFactor > maxVFactor)
      maxVFactor = components[c].vFactor;
  }
  mcuPixelWidth = 8 * maxHFactor;
  mcuPixelHeight = 8 * maxVFactor;
  mcusWide = ceilDiv(width, mcuPixelWidth);
  mcuRows = ceilDiv(height, mcuPixelHeight);

  if (!sawAdobe) {
    if (colorTransformParam >= 0 && (componentCount == 3 || componentCount == 4))
      colorTransform = colorTransformParam;
    else if (componentCount == 3)
      colorTransform = (!sawJfif && components[0].componentId == 'R' &&
                        components[1].componentId == 'G' && components[2].componentId == 'B')
                           ? 0
                           : 1;
    else
      colorTransform = 0;
  }

  framePath = isProgressive || !interleavedScan;
  int64_t planeBytes = 0;
  for (int c = 0; c < componentCount; c++) {
    DctComponent &comp = components[c];
    comp.blocksWide = mcusWide * comp.hFactor;
    comp.blocksHigh = mcuRows * comp.vFactor;
    // T.81 A.2.2: a component alone in a scan covers ceil(ceil(side x factor / max) / 8) blocks.
    comp.scanBlocksWide = ceilDiv(ceilDiv(int64_t(width) * comp.hFactor, maxHFactor), 8);
    comp.scanBlocksHigh = ceilDiv(ceilDiv(int64_t(height) * comp.vFactor, maxVFactor), 8);
    planeBytes += int64_t(comp.blocksWide) * comp.blocksHigh * 64 * int64_t(sizeof(int32_t));
  }
  if (framePath && planeBytes > limits::maxDctCoefficientBytes) {
    reportError(getPos(), "Bad DCT header");
    return false;
  }
  coverageLeft = planeBytes / int64_t(sizeof(int32_t)) * limits::maxDctCoverage;
  for (int c = 0; c < componentCount; c++) {
    DctComponent &comp = components[c];
    comp.samples = static_cast<uint8_t *>(memAllocArray(comp.blocksWide * 8, 8 * comp.vFactor));
    // Only non-integral sampling ratios leave samples unwritten; keep those defined.
    std::memset(comp.samples, 0, size_t(comp.blocksWide) * 64 * comp.vFactor);
    if (framePath) {
      int count = comp.blocksWide * comp.blocksHigh;
      comp.coeffPlane = static_cast<int32_t *>(memAllocArray(count, 64 * sizeof(int32_t)));
      std::memset(comp.coeffPlane, 0, size_t(count) * 64 * sizeof(int32_t));
      comp.dcPlane = static_cast<int32_t *>(memAllocArray(count, sizeof(int32_t)));
      std::memset(comp.dcPlane, 0, size_t(count) * sizeof(int32_t));
      comp.nonzeroMasks = static_cast<uint64_t *>(memAllocArray(count, sizeof(uint64_t)));
      std::memset(comp.nonzeroMasks, 0, size_t(count) * sizeof(uint64_t));
    }
  }
  lineBuf = static_cast<uint8_t *>(memAllocArray(width, componentCount));
  upsampleBuf = static_cast<uint8_t *>(memAllocArray(width, componentCount));
  return true;
}

//------------------------------------------------------------------------------------------------
// Headers

int DCTStream::findNextMarker() {
  if (pendingMarker >= 0) {
    int m = pendingMarker;
    pendingMarker = -1;
    return m;
  }
  for (;;) {
    int c = readByte();
    while (c != 0xFF && c >= 0)
      c = readByte();
    while (c == 0xFF)
      c = readByte();
    if (c != 0x00)
      return c; // a marker code, or -1 at the end of data
  }
}

int DCTStream::read16() {
  int hi = readByte();
  int lo = readByte();
  if (hi < 0 || lo < 0)
    return -1;
  return (hi << 8) | lo;
}

// Reads segments up to and including the next scan header. False at EOI, after an error (with
// its message) and at the end of the data.
bool DCTStream::readHeaders() {
  for (;;) {
    int marker = findNextMarker();
    bool ok = true;
    switch (marker) {
    case markerSof0:
    case markerSof1:
    case markerSof2:
      // One frame per image: a second frame header ends the frame's headers, as EOI does.
      if (frameSeen) {
        if (scansRead == 0)
          reportError(getPos(), "Bad DCT header");
        return false;
      }
      ok = readFrameHeader(marker == markerSof2);
      break;
    case markerDht:
      ok = readHuffTables();
      break;
    case markerSoi:
      break;
    case markerRst0 + 0:
    case markerRst0 + 1:
    case markerRst0 + 2:
    case markerRst0 + 3:
    case markerRst0 + 4:
    case markerRst0 + 5:
    case markerRst0 + 6:
    case markerRst7:
      // Left over from a scan that was abandoned part way; the next scan may still be whole.
      break;
    case markerEoi:
      return false;
    case markerSos:
      return readScanHeader();
    case markerDqt:
      ok = readQuantTables();
      break;
    case markerDri:
      ok = readRestartInterval();
      break;
    case markerApp0:
      ok = readJfifSegment();
      break;
    case markerApp14:
      ok = readAdobeSegment();
      break;
    case -1:
      reportError(getPos(), "Bad DCT header");
      return false;
    default:
      if (marker < 0xE0) {
        reportError(getPos(), "Unknown DCT marker <%02x>", marker);
        return false;
      }
      skipSegment();
    }
    if (!ok)
      return false;
  }
}

void DCTStream::skipSegment() {
  readBytes(nullptr, read16() - 2);
}

// Reads `n` bytes into `buf`, or skips them when `buf` is null; false at the end of data.
bool DCTStream::readBytes(uint8_t *buf, int n) {
  for (int i = 0; i < n; i++) {
    int c = readByte();
    if (c < 0)
      return false;
    if (buf)
      buf[i] = uint8_t(c);
  }
  return true;
}

bool DCTStream::readFrameHeader(bool progressive) {
  read16(); // length
  int precision = readByte();
  int h = read16();
  int w = read16();
  int count = readByte();
  if (count < 1 || count > 4) {
    reportError(getPos(), "Bad number of components in DCT stream");
    componentCount = 0;
    return false;
  }
  if (precision != 8) {
    reportError(getPos(), "Bad DCT precision %d", precision);
    return false;
  }
  // Height 0 would need a DNL marker, which is not supported.
  if (h <= 0 || w <= 0) {
    reportError(getPos(), "Bad DCT header");
    return false;
  }
  for (int c = 0; c < count; c++) {
    DctComponent &comp = components[c];
    int id = readByte();
    int factors = readByte();
    int quant = readByte();
    comp.componentId = id;
    comp.hFactor = factors >> 4;
    comp.vFactor = factors & 15;
    comp.quantIndex = quant;
    if (quant < 0 || quant > 3 || factors < 0 || comp.hFactor < 1 || comp.hFactor > 4 ||
        comp.vFactor < 1 || comp.vFactor > 4) {
      reportError(getPos(), "Bad DCT header");
      return false;
    }
  }
  height = h;
  width = w;
  componentCount = count;
  isProgressive = progressive;
  frameSeen = true;
  return true;
}

bool DCTStream::readScanHeader() {
  int length = read16();
  int n = readByte();
  if (n < 1 || n > 4 || n > componentCount) {
    reportError(getPos(), "Bad number of components in DCT stream");
    return false;
  }
  if (length != 2 * n + 6) {
    reportError(getPos(), "Bad DCT scan info block");
    return false;
  }
  if (++scansRead > limits::maxDctScans) {
    reportError(getPos(), "Bad DCT scan info block");
    return false;
  }
  scan.scanComponents = n;
  for (int c = 0; c < 4; c++)
    scan.inScan[c] = false;
  for (int i = 0; i < n; i++) {
    int id = readByte();
    int c = -1;
    if (i < componentCount && components[i].componentId == id) {
      c = i;
    } else {
      for (int j = 0; j < componentCount && c < 0; j++)
        if (components[j].componentId == id)
          c = j;
    }
    if (c < 0 || id < 0) {
      reportError(getPos(), "Bad DCT component ID in scan info block");
      return false;
    }
    int tables = readByte();
    if (tables < 0 || (tables >> 4) > 3 || (tables & 15) > 3) {
      reportError(getPos(), "Bad DCT scan info block");
      return false;
    }
    scan.inScan[c] = true;
    scan.dcTableIndex[c] = tables >> 4;
    scan.acTableIndex[c] = tables & 15;
  }
  int ss = readByte();
  int se = readByte();
  int approx = readByte();
  if (ss < 0 || se < 0 || approx < 0) {
    reportError(getPos(), "Bad DCT scan info block");
    return false;
  }
  scan.spectralStart = ss;
  scan.spectralEnd = se > 63 ? 63 : se;
  scan.approxHigh = approx >> 4;
  scan.approxLow = approx & 15;
  if (scansRead == 1) {
    interleavedScan = true;
    for (int c = 0; c < componentCount; c++)
      interleavedScan = interleavedScan && scan.inScan[c];
  }
  return true;
}

bool DCTStream::readQuantTables() {
  int remaining = read16() - 2;
  while (remaining > 0) {
    int b = readByte();
    int precision = b >> 4, index = b & 15;
    if (b < 0 || precision > 1 || index > 3) {
      reportError(getPos(), "Bad DCT quantization table");
      return false;
    }
    for (int i = 0; i < 64; i++) {
      int v = precision ? read16() : readByte();
      if (v < 0) {
        reportError(getPos(), "Bad DCT quantization table");
        return false;
      }
      quantMatrix[index][dct::zigZagToNatural[i]] = uint16_t(v);
    }
    remaining -= precision ? 129 : 65;
  }
  return true;
}

namespace {

// Lookahead entries simulate the bit-by-bit canonical decode on every prefix, so both give the
// same symbol and length for any table, also one whose counts overrun the code space. Where the
// prefix also holds the value bits that follow the code, the withValue entry has them read and
// extended: a DC symbol is their count, an AC symbol's low four bits are.
void buildLookahead(DctHuffTable &t, bool ac) {
  constexpr int bits = DCTStream::lookaheadBits;
  for (int prefix = 0; prefix < (1 << bits); prefix++) {
    uint16_t entry = 0;
    for (int len = 1; len <= bits && !entry; len++) {
      int d = (prefix >> (bits - len)) - t.firstCodeOfLength[len];
      if (d >= 0 && d < t.countOfLength[len])
        entry = uint16_t(len << 8 | t.symbols[t.firstSymbolIndex[len] + d]);
    }
    t.lookahead[prefix] = entry;
    t.withValue[prefix] = 0;
    int len = entry >> 8, symbol = entry & 0xFF;
    int size = ac ? symbol & 15 : symbol;
    if (!entry || (ac && symbol == 0xF0) || (!ac && symbol > 15) || len + size > bits)
      continue;
    int valueBits = (prefix >> (bits - len - size)) & ((1 << size) - 1);
    int value = size ? extend(valueBits, size) : 0;
    t.withValue[prefix] = uint32_t(value) << 16 | uint32_t(symbol) << 8 | uint32_t(len + size);
  }
}

} // namespace

bool DCTStream::readHuffTables() {
  int remaining = read16() - 2;
  while (remaining > 0) {
    int b = readByte();
    if (b < 0 || (b & 15) > 3) {
      reportError(getPos(), "Bad DCT Huffman table");
      return false;
    }
    DctHuffTable &t = (b & 0x10) ? acTables[b & 15] : dcTables[b & 15];
    int code = 0, total = 0;
    for (int len = 1; len <= 16; len++) {
      int count = readByte();
      if (count < 0) {
        reportError(getPos(), "Bad DCT Huffman table");
        return false;
      }
      t.firstSymbolIndex[len] = total;
      t.firstCodeOfLength[len] = code;
      t.countOfLength[len] = count;
      total += count;
      code = (code + count) * 2;
    }
    // Codes index 256 symbols at most; a larger total is a damaged table, not one to wrap.
    if (total > 256) {
      std::memset(&t, 0, sizeof t);
      reportError(getPos(), "Bad DCT Huffman table");
      return false;
    }
    for (int i = 0; i < total; i++) {
      int s = readByte();
      if (s < 0) {
        std::memset(&t, 0, sizeof t);
        reportError(getPos(), "Bad DCT Huffman table");
        return false;
      }
      t.symbols[i] = uint8_t(s);
    }
    t.symbolCount = total;
    buildLookahead(t, (b & 0x10) != 0);
    remaining -= 17 + total;
  }
  return true;
}

bool DCTStream::readRestartInterval() {
  int length = read16();
  int interval = length == 4 ? read16() : -1;
  if (interval < 0) {
    reportError(getPos(), "Bad DCT restart interval");
    return false;
  }
  restartEvery = interval;
  return true;
}

bool DCTStream::readJfifSegment() {
  int n = read16() - 2;
  uint8_t buf[5];
  if (n >= 5) {
    if (!readBytes(buf, 5)) {
      reportError(getPos(), "Bad DCT APP0 marker");
      return false;
    }
    if (std::memcmp(buf, "JFIF\0", 5) == 0)
      sawJfif = true;
    n -= 5;
  }
  if (!readBytes(nullptr, n)) {
    reportError(getPos(), "Bad DCT APP0 marker");
    return false;
  }
  return true;
}

bool DCTStream::readAdobeSegment() {
  int length = read16();
  uint8_t buf[12];
  if (length < 14 || !readBytes(buf, 12) || std::memcmp(buf, "Adobe", 5) != 0) {
    reportError(getPos(), "Bad DCT Adobe APP14 marker");
    return false;
  }
  colorTransform = int8_t(buf[11]);
  sawAdobe = true;
  if (!readBytes(nullptr, length - 14)) {
    reportError(getPos(), "Bad DCT Adobe APP14 marker");
    return false;
  }
  return true;
}

//------------------------------------------------------------------------------------------------
// Entropy-coded data

void DCTStream::restartEntropy() {
  bitBuf = 0;
  bitCount = 0;
  inputStopped = false;
  restartsLeft = restartEvery;
  for (DctComponent &comp : components)
    comp.dcPredictor = 0;
  bandEobRun = 0;
}

// Tops the bit buffer up to at least 57 bits while data lasts. Stuffed 0xFF 0x00 pairs give
// 0xFF; a marker stops the input without being consumed, so restart handling and the next
// header read find it.
void DCTStream::fillBits() {
  if (bitCount > 56 || inputStopped)
    return;
  // The bytes the loop below would take, at once, when the next eight the source holds have no
  // 0xFF among them.
  size_t available;
  const uint8_t *next = source->bufferedBytes(&available);
  if (available >= 8) {
    uint64_t word = 0;
    for (int i = 0; i < 8; i++)
      word = word << 8 | next[i];
    uint64_t inverse = ~word;
    if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
      const int count = (64 - bitCount) >> 3;
      bitBuf |= (word >> (64 - 8 * count)) << (64 - bitCount - 8 * count);
      bitCount += 8 * count;
      source->skipBuffered(size_t(count));
      return;
    }
  }
  while (bitCount <= 56 && !inputStopped) {
    int c = source->getByte();
    if (c < 0) {
      inputStopped = true;
      return;
    }
    if (c == 0xFF) {
      int next = source->peekByte();
      while (next == 0xFF) {
        source->getByte();
        next = source->peekByte();
      }
      if (next != 0x00) {
        inputStopped = true;
        if (next >= 0)
          pendingMarker = source->getByte();
        return;
      }
      source->getByte();
    }
    bitBuf |= uint64_t(c) << (56 - bitCount);
    bitCount += 8;
  }
}

// A read needed bits that are not there: at the end of data silently, at a marker with a message.
bool DCTStream::inputFailure() {
  if (pendingMarker >= 0)
    reportError(getPos(), "Bad DCT data: missing 00 after ff");
  return false;
}

int DCTStream::readBits(int n) {
  if (n == 0)
    return 0;
  if (bitCount < n) {
    fillBits();
    if (bitCount < n)
      return inputFailure(), -1;
  }
  int v = int(bitBuf >> (64 - n));
  bitBuf <<= n;
  bitCount -= n;
  return v;
}

// The next symbol, or -1 after a bad code or a failed read.
int DCTStream::decodeHuffman(const DctHuffTable &table) {
  if (bitCount < 16)
    fillBits();
  uint16_t entry = table.lookahead[bitBuf >> (64 - lookaheadBits)];
  if (entry) {
    int len = entry >> 8;
    if (len > bitCount)
      return inputFailure(), -1;
    bitBuf <<= len;
    bitCount -= len;
    return entry & 0xFF;
  }
  for (int len = lookaheadBits + 1; len <= 16; len++) {
    int d = int(bitBuf >> (64 - len)) - table.firstCodeOfLength[len];
    if (d >= 0 && d < table.countOfLength[len]) {
      if (len > bitCount)
        return inputFailure(), -1;
      bitBuf <<= len;
      bitCount -= len;
      return table.symbols[table.firstSymbolIndex[len] + d];
    }
  }
  if (bitCount < 16)
    return inputFailure(), -1;
  reportError(getPos(), "Bad Huffman code in DCT stream");
  return -1;
}

bool DCTStream::checkRestart() {
  if (restartEvery == 0 || restartsLeft != 0)
    return true;
  int marker = findNextMarker();
  if (marker != expectedRestart) {
    reportError(getPos(), "Bad DCT data: incorrect restart marker");
    if (marker >= 0)
      pendingMarker = marker; // a header may follow: leave it to the next header read
    return false;
  }
  expectedRestart = expectedRestart == markerRst7 ? markerRst0 : expectedRestart + 1;
  restartEntropy();
  return true;
}

// The next DC difference, added to the component's predictor. A category above 15 cannot be
// extended (T.81 uses at most 11) and fails like a bad code.
bool DCTStream::readDcValue(DctComponent &comp, int dcTable) {
  // Most categories come with their value bits in one lookup, as the two reads below give them
  // (decodeHuffman would top the buffer up first too; readBits would then need no input).
  if (bitCount < 16)
    fillBits();
  uint32_t entry = dcTables[dcTable].withValue[bitBuf >> (64 - lookaheadBits)];
  if (entry && int(entry & 0xFF) <= bitCount) {
    bitBuf <<= entry & 0xFF;
    bitCount -= entry & 0xFF;
    comp.dcPredictor = saturate32(int64_t(comp.dcPredictor) + (int32_t(entry) >> 16));
    return true;
  }
  int s = decodeHuffman(dcTables[dcTable]);
  if (s < 0)
    return false;
  if (s > 15) {
    reportError(getPos(), "Bad Huffman code in DCT stream");
    return false;
  }
  int diff = 0;
  if (s) {
    int v = readBits(s);
    if (v < 0)
      return false;
    diff = extend(v, s);
  }
  comp.dcPredictor = saturate32(int64_t(comp.dcPredictor) + diff);
  return true;
}

// One block of a sequential scan of the frame path: its AC coefficients into `coeffs` (zig-zag
// order), with `nonzero` telling which are not 0, and its DC one into `dc`.
bool DCTStream::readSequentialBlock(DctComponent &comp, int dcTable, int acTable, int32_t *coeffs,
                                    int32_t *dc, uint64_t *nonzero) {
  std::memset(coeffs, 0, 64 * sizeof(int32_t));
  uint64_t mask = 0;
  bool dcOnly;
  bool ok = decodeBlock(
      comp, dcTable, acTable, [&](int value) { *dc = value; },
      [&](int k, int value) {
        coeffs[k] = value;
        mask |= uint64_t(value != 0) << k;
      },
      &dcOnly);
  *nonzero = mask;
  return ok;
}

template <class StoreDc, class Store>
bool DCTStream::decodeBlock(DctComponent &comp, int dcTable, int acTable, StoreDc storeDc,
                            Store store, bool *dcOnly) {
  // The bit buffer in locals while symbols come with their value bits in one lookup, as the
  // reads of the careful way would give them: decodeHuffman tops the buffer up first, and
  // readBits then needs no input.
  uint64_t bits = bitBuf;
  int count = bitCount;
  if (count < 16) {
    fillBits();
    bits = bitBuf;
    count = bitCount;
  }
  uint32_t dcEntry = dcTables[dcTable].withValue[bits >> (64 - lookaheadBits)];
  if (dcEntry && int(dcEntry & 0xFF) <= count) {
    bits <<= dcEntry & 0xFF;
    count -= dcEntry & 0xFF;
    comp.dcPredictor = saturate32(int64_t(comp.dcPredictor) + (int32_t(dcEntry) >> 16));
  } else {
    if (!readDcValue(comp, dcTable))
      return false;
    bits = bitBuf;
    count = bitCount;
  }
  storeDc(comp.dcPredictor);

  const DctHuffTable &ac = acTables[acTable];
  bool anyAc = false;
  int k = 1;
  while (k < 64) {
    if (count < 16) {
      bitBuf = bits;
      bitCount = count;
      fillBits();
      bits = bitBuf;
      count = bitCount;
    }
    uint32_t entry = ac.withValue[bits >> (64 - lookaheadBits)];
    if (entry && int(entry & 0xFF) <= count) {
      bits <<= entry & 0xFF;
      count -= entry & 0xFF;
      int symbol = (entry >> 8) & 0xFF;
      if (symbol == 0)
        break;
      int value = int32_t(entry) >> 16;
      k += symbol >> 4;
      if (k > 63)
        break;
      store(k, value);
      anyAc |= value != 0;
      k++;
      continue;
    }
    bitBuf = bits;
    bitCount = count;
    int run = 0;
    int symbol = decodeHuffman(ac);
    // Up to three runs of 16 zeros; a fourth 0xF0 counts as an ordinary symbol.
    while (symbol == 0xF0 && run < 48) {
      run += 16;
      symbol = decodeHuffman(ac);
    }
    if (symbol < 0)
      return false;
    if (symbol == 0)
      return *dcOnly = !anyAc, true;
    int size = symbol & 15;
    int value = 0;
    if (size) {
      int v = readBits(size);
      if (v < 0)
        return false;
      value = extend(v, size);
    }
    bits = bitBuf;
    count = bitCount;
    k += run + (symbol >> 4);
    if (k > 63)
      break;
    store(k, value);
    anyAc |= value != 0;
    k++;
  }
  bitBuf = bits;
  bitCount = count;
  *dcOnly = !anyAc;
  return true;
}

namespace {

// Bits from..to (inclusive) set; none when from > to.
inline uint64_t bandBits(int from, int to) {
  return from > to ? 0 : (~uint64_t(0) << from) & (~uint64_t(0) >> (63 - to));
}

// The position of the n-th (from 1) set bit of m, or 64 when it has fewer.
inline int nthSetBit(uint64_t m, int n) {
  while (--n > 0 && m)
    m &= m - 1;
  return m ? __builtin_ctzll(m) : 64;
}

} // namespace

// One block of a progressive scan, updating the coefficients already in `coeffs` (zig-zag
// order); `nonzero` has bit k set where coefficient k (1..63) is not 0, and is kept so.
bool DCTStream::readProgressiveBlock(DctComponent &comp, int dcTable, int acTable, int32_t *coeffs,
                                     int32_t *dc, uint64_t *nonzero) {
  const int se = scan.spectralEnd;
  const int64_t scale = int64_t(1) << scan.approxLow;
  int k = scan.spectralStart;
  if (k == 0) {
    if (scan.approxHigh == 0) {
      if (!readDcValue(comp, dcTable))
        return false;
      *dc = saturate32(*dc + comp.dcPredictor * scale);
    } else {
      int b = readBits(1);
      if (b < 0)
        return false;
      *dc = saturate32(*dc + b * scale);
    }
    k = 1;
  }
  if (se == 0)
    return true;

  // The bit buffer in locals, out of reach of the coefficient stores, around the correction
  // bits; the member functions that read bits find it in place.
  uint64_t bits = bitBuf;
  int count = bitCount;
  auto store = [&] {
    bitBuf = bits;
    bitCount = count;
  };
  auto load = [&] {
    bits = bitBuf;
    count = bitCount;
  };
  const int32_t p1 = int32_t(1) << scan.approxLow;
  uint64_t nz = *nonzero;
  // Correction bits, in order, for the non-zero coefficients among positions `band`: each
  // refines the magnitude, so a negative coefficient moves down.
  auto refine = [&](uint64_t band) {
    for (uint64_t m = nz & band; m; m &= m - 1) {
      if (count < 1) {
        store();
        fillBits();
        load();
        if (count < 1)
          return inputFailure();
      }
      const int32_t b = int32_t(bits >> 63);
      bits <<= 1;
      count--;
      // Without branches: the bits are as good as random.
      int32_t *c = coeffs + __builtin_ctzll(m);
      const int32_t v = *c;
      const int32_t apply = -(b & int32_t((v & p1) == 0));
      *c = v + ((v >= 0 ? p1 : -p1) & apply);
    }
    return true;
  };
  auto finish = [&](bool ok) {
    store();
    return ok;
  };
  // Inside an end-of-band run: only the coefficients already non-zero get their bits.
  auto endBand = [&] {
    if (!refine(bandBits(k, se)))
      return finish(false);
    bandEobRun--;
    return finish(true);
  };

  if (bandEobRun > 0)
    return endBand();

  const DctHuffTable &ac = acTables[acTable];
  while (k <= se) {
    // The symbol, with its value bits when it has some: in one lookup where the bits are there,
    // as decodeHuffman and readBits would give them (decodeHuffman tops the buffer up first).
    int symbol, value = 0;
    if (count < 16) {
      store();
      fillBits();
      load();
    }
    uint32_t entry = ac.withValue[bits >> (64 - lookaheadBits)];
    if (entry && int(entry & 0xFF) <= count) {
      bits <<= entry & 0xFF;
      count -= entry & 0xFF;
      symbol = (entry >> 8) & 0xFF;
      value = int32_t(entry) >> 16;
    } else {
      store();
      symbol = decodeHuffman(ac);
      if (symbol < 0)
        return false;
      if (int size = symbol & 15) {
        int v = readBits(size);
        if (v < 0)
          return false;
        value = extend(v, size);
      }
      load();
    }
    int r = symbol >> 4, size = symbol & 15;
    if (symbol == 0xF0) {
      // Sixteen zero-history coefficients pass; non-zero ones on the way are refined.
      int p = nthSetBit(~nz & bandBits(k, se), 16);
      if (!refine(bandBits(k, p < se ? p : se)))
        return finish(false);
      k = p < se ? p + 1 : se + 1;
    } else if (size == 0) {
      store();
      int extra = readBits(r);
      if (extra < 0)
        return false;
      load();
      bandEobRun = (1 << r) + extra;
      return endBand();
    } else {
      // The value lands on the (r + 1)-th zero-history coefficient.
      int p = nthSetBit(~nz & bandBits(k, se), r + 1);
      if (!refine(bandBits(k, p <= se ? p - 1 : se)))
        return finish(false);
      if (p > se)
        break;
      coeffs[p] = saturate32(value * scale);
      nz |= uint64_t(1) << p;
      *nonzero = nz;
      k = p + 1;
    }
  }
  return finish(true);
}

// Sequential interleaved path: entropy-decodes and transforms one MCU row into the component
// sample rows. False when the data ended or is damaged.
bool DCTStream::decodeMcuRow() {
  DctPreparedBlock block;
  for (int mx = 0; mx < mcusWide; mx++) {
    if (!checkRestart())
      return false;
    for (int c = 0; c < componentCount; c++) {
      DctComponent &comp = components[c];
      for (int j = 0; j < comp.vFactor; j++) {
        for (int i = 0; i < comp.hFactor; i++) {
          // Dequantised and stored column by column, as the transform reads them.
          const uint16_t *quant = quantMatrix[comp.quantIndex];
          bool dcOnly;
          bool ok = decodeBlock(
              comp, scan.dcTableIndex[c], scan.acTableIndex[c],
              [&](int value) { block.coeffs[0] = dct::dequantise(value, quant[0]); },
              [&](int k, int value) {
                const int index = dct::zigZagToTransposed[k];
                block.coeffs[index] = dct::dequantise(value, quant[dct::zigZagToNatural[k]]);
                block.set[block.setCount++] = uint8_t(index);
              },
              &dcOnly);
          if (!ok)
            return false;
          placeBlock(comp, block.coeffs, dcOnly, mx * comp.hFactor + i, j);
          block.clear();
        }
      }
    }
    restartsLeft--;
  }
  return true;
}

// Frame path: one scan into the coefficient planes. A failure abandons the rest of the scan;
// what was decoded stays.
void DCTStream::decodeScan() {
  // A band that ends before it starts holds nothing.
  if (isProgressive && scan.spectralStart > scan.spectralEnd)
    return;
  int inScanCount = 0, only = 0;
  int64_t coverage = 0;
  const int band = isProgressive ? scan.spectralEnd - scan.spectralStart + 1 : 64;
  for (int c = 0; c < componentCount; c++) {
    if (scan.inScan[c]) {
      inScanCount++;
      only = c;
      coverage += int64_t(components[c].blocksWide) * components[c].blocksHigh * band;
    }
  }
  if (coverage > coverageLeft) {
    reportError(getPos(), "Bad DCT scan info block");
    return;
  }
  coverageLeft -= coverage;
  auto readBlock = [this](int c, int bx, int by) {
    DctComponent &comp = components[c];
    int64_t block = int64_t(by) * comp.blocksWide + bx;
    int32_t *coeffs = comp.coeffPlane + block * 64;
    if (isProgressive)
      return readProgressiveBlock(comp, scan.dcTableIndex[c], scan.acTableIndex[c], coeffs,
                                  comp.dcPlane + block, comp.nonzeroMasks + block);
    return readSequentialBlock(comp, scan.dcTableIndex[c], scan.acTableIndex[c], coeffs,
                               comp.dcPlane + block, comp.nonzeroMasks + block);
  };
  if (inScanCount == 1) {
    // Non-interleaved: every block is an MCU of its own. The blocks a few ahead are fetched
    // into the cache meanwhile: a scan over a large plane waits on memory otherwise.
    const DctComponent &comp = components[only];
    const int64_t lastBlock = int64_t(comp.blocksWide) * comp.blocksHigh - 1;
    for (int by = 0; by < comp.scanBlocksHigh; by++) {
      for (int bx = 0; bx < comp.scanBlocksWide; bx++) {
        int64_t ahead = std::min(int64_t(by) * comp.blocksWide + bx + 4, lastBlock);
        for (int line = 0; line < 4; line++)
          __builtin_prefetch(comp.coeffPlane + ahead * 64 + 16 * line, 1);
        if (!checkRestart() || !readBlock(only, bx, by))
          return;
        restartsLeft--;
      }
    }
    return;
  }
  for (int my = 0; my < mcuRows; my++) {
    for (int mx = 0; mx < mcusWide; mx++) {
      if (!checkRestart())
        return;
      for (int c = 0; c < componentCount; c++) {
        if (!scan.inScan[c])
          continue;
        const DctComponent &comp = components[c];
        for (int j = 0; j < comp.vFactor; j++)
          for (int i = 0; i < comp.hFactor; i++)
            if (!readBlock(c, mx * comp.hFactor + i, my * comp.vFactor + j))
              return;
      }
      restartsLeft--;
    }
  }
}

// Frame path: transforms the blocks of the next MCU row from the planes. Only the coefficients
// that are not 0 are read, dequantised into a prepared block.
void DCTStream::transformMcuRow() {
  DctPreparedBlock block;
  for (int c = 0; c < componentCount; c++) {
    DctComponent &comp = components[c];
    const uint16_t *quant = quantMatrix[comp.quantIndex];
    for (int j = 0; j < comp.vFactor; j++) {
      int64_t first = int64_t(mcuRowIndex * comp.vFactor + j) * comp.blocksWide;
      for (int bx = 0; bx < comp.blocksWide; bx++) {
        const int32_t *coeffs = comp.coeffPlane + (first + bx) * 64;
        block.coeffs[0] = dct::dequantise(comp.dcPlane[first + bx], quant[0]);
        for (uint64_t m = comp.nonzeroMasks[first + bx]; m; m &= m - 1) {
          int k = __builtin_ctzll(m);
          int index = dct::zigZagToTransposed[k];
          block.coeffs[index] = dct::dequantise(coeffs[k], quant[dct::zigZagToNatural[k]]);
          block.set[block.setCount++] = uint8_t(index);
        }
        placeBlock(comp, block.coeffs, block.setCount == 0, bx, j);
        block.clear();
      }
    }
  }
}

void DCTStream::placeBlock(DctComponent &comp, const int32_t *coeffs, bool dcOnly, int bx,
                           int row) {
  const int stride = comp.blocksWide * 8;
  uint8_t *out = comp.samples + row * 8 * stride + bx * 8;
  if (dcOnly) {
    // Common in smooth areas: the transform of a lone DC coefficient is flat.
    uint8_t v = dct::dcOnlySample(coeffs[0]);
    for (int r = 0; r < 8; r++)
      std::memset(out + r * stride, v, 8);
    return;
  }
  dct::transformPrepared(coeffs, out, stride);
}

//------------------------------------------------------------------------------------------------
// Output

// Builds the next pixel row into the stream buffer once the current one is used up; false at the
// end of the image.
bool DCTStream::fillBuffer() {
  if (outY >= height)
    return false;
  if (outRowInMcu >= mcuPixelHeight) {
    if (framePath) {
      transformMcuRow();
    } else if (!decodeMcuRow()) {
      outY = height;
      return false;
    }
    mcuRowIndex++;
    outRowInMcu = 0;
  }
  bufNext = buildLine(outRowInMcu);
  bufLimit = bufNext + size_t(width) * componentCount;
  outRowInMcu++;
  outY++;
  if (outY == height && !framePath)
    readTrailer();
  return true;
}

// Upsamples (by replication) and interleaves row `rowInMcu` of the current MCU row, with the
// colour transform; gives the start of the pixel row, which is lineBuf unless a single
// full-resolution component can be delivered from its sample row as it stands.
const uint8_t *DCTStream::buildLine(int rowInMcu) {
  const int comps = componentCount;
  const uint8_t *rows[4];
  for (int c = 0; c < comps; c++) {
    const DctComponent &comp = components[c];
    const int h = comp.hFactor;
    rows[c] = comp.samples + (rowInMcu * comp.vFactor / maxVFactor) * (comp.blocksWide * 8);
    if (h == maxHFactor)
      continue;
    const uint8_t *src = rows[c];
    uint8_t *up = upsampleBuf + size_t(c) * width;
    if (2 * h == maxHFactor) {
      dct::doubleRow(src, width, up);
    } else {
      for (int x = 0; x < width; x++)
        up[x] = src[x * h / maxHFactor];
    }
    rows[c] = up;
  }
  if (comps == 1)
    return rows[0];
  dct::convertRow(rows, comps, colorTransform != 0 && comps >= 3, width, lineBuf);
  return lineBuf;
}

// After the last row of a sequential image the data should end with EOI. Only a marker that
// follows at once is read, so a missing EOI in an inline image cannot swallow the content after
// it.
void DCTStream::readTrailer() {
  int marker = -1;
  if (pendingMarker >= 0 || source->peekByte() == 0xFF)
    marker = findNextMarker();
  if (marker != markerEoi)
    reportError(getPos(), "Bad DCT trailer");
}
