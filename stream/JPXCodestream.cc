/*
 * Parses a JPEG 2000 codestream and turns its tiles into samples. decode() reads the main header
 * into `main` and `image`, then the tile-parts: a tile's first part builds its geometry and packet
 * order, and packets merely record where each code-block's bytes lie. Entropy decoding and the
 * wavelet transform start once the end marker is reached, so the input bytes must stay in place
 * until decode() returns. The readers share the cursor `cur` and the limit `end`, which some
 * narrow to their segment for a while. readSize() is a shorter way in that stops at the image
 * size.
 */
#include "stream/JPXCodestream.h"

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "foundation/SafeMath.h"
#include "stream/JPXCodeBlock.h"
#include "stream/JPXReconstruction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Ends a code-block's chain of data segments, and stands in firstSegment and lastSegment while the
// block has no data.
constexpr uint32_t noSegment = 0xFFFFFFFF;

constexpr int markerSOC = 0x4F, markerSIZ = 0x51, markerCOD = 0x52, markerCOC = 0x53;
constexpr int markerTLM = 0x55, markerPLM = 0x57, markerPLT = 0x58, markerQCD = 0x5C;
constexpr int markerQCC = 0x5D, markerRGN = 0x5E, markerPOC = 0x5F, markerPPM = 0x60;
constexpr int markerPPT = 0x61, markerCRG = 0x63, markerCOM = 0x64, markerSOT = 0x90;
constexpr int markerSOP = 0x91, markerEPH = 0x92, markerSOD = 0x93, markerEOC = 0xD9;

// Code-block styles decoded: probabilities reset after each pass (bit 1), vertically causal
// contexts (bit 3), predictable termination (bit 4) and segmentation symbols (bit 5). Arithmetic
// bypass (bit 0), a termination after every pass (bit 2) and the high-throughput coder (bit 6)
// split the data differently and are not.
constexpr uint8_t supportedBlockStyles = 0x02 | 0x08 | 0x10 | 0x20;

// Zero bit-plane counts above this are damage (no band has more than 37 bit-planes); the bound
// also ends a tag tree read over a run of 0 bits.
constexpr uint32_t maxZeroBitPlanes = 255;

// ceil(a / 2^s) for any sign of a; s at most 62.
int64_t ceilShift(int64_t a, int s) {
  // Relies on the right shift of a negative number rounding down: ceilShift(5, 2) is -(-5 >> 2) =
  // 2, and ceilShift(-5, 2) is -(5 >> 2) = -1. Band origins need the negative case.
  return -((-a) >> s);
}

int64_t ceilDiv(int64_t a, int64_t b) {
  // Holds for a >= 0 and b >= 1, which the callers keep: ceilDiv(17, 8) = 24 / 8 = 3.
  return (a + b - 1) / b;
}

// The cells of a grid of 2^e anchored at 0 that [lo, hi) touches: the first one's index (in
// *first) and their count (0 for an empty range).
int64_t gridCells(uint32_t lo, uint32_t hi, int e, bool empty, uint32_t *first) {
  *first = lo >> e;
  // For lo 5, hi 17 and e 3 the first cell is 0 and the count ceil(17 / 8) - 0 = 3. An empty range
  // needs its own case, since its ends could still straddle a cell.
  return empty ? 0 : ceilShift(hi, e) - *first;
}

// The position of the highest set bit, counted from 1, and 0 for 0: bitsOf(5) = 3. For v >= 1,
// bitsOf(v) - 1 is the whole part of log2(v), which the packet length field uses.
int bitsOf(uint32_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// The lines for features that are read over: straight to the error stream, so they show even
// when messages are silenced.
void writeFeatureLine(const char *line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

// Segments read over, with the line written for each feature that is not applied and the
// message of a cut segment.
struct SkippedSegment {
  int marker;
  bool inTilePart; // allowed in a tile-part header (else in the main header)
  const char *line;
  const char *message;
};

// Looked up by marker and place together, so RGN, POC and COM have a row for each kind of header.
const SkippedSegment skippedSegments[] = {
    {markerTLM, false, nullptr, "Error in JPX TLM marker segment"},
    {markerPLM, false, nullptr, "Error in JPX PLM marker segment"},
    {markerPPM, false, "PPM\n", "Error in JPX PPM marker segment"},
    {markerCRG, false, nullptr, "Error in JPX CRG marker segment"},
    {markerRGN, false, "RGN\n", "Error in JPX RGN marker segment"},
    {markerPOC, false, "POC\n", "Error in JPX POC marker segment"},
    {markerCOM, false, nullptr, "Error in JPX COM marker segment"},
    {markerPLT, true, nullptr, "Error in JPX PLT marker segment"},
    {markerPPT, true, "PPT\n", "Error in JPX PPT marker segment"},
    {markerRGN, true, "RGN\n", "Error in JPX RGN marker segment"},
    {markerPOC, true, "POC\n", "Error in JPX POC marker segment"},
    {markerCOM, true, nullptr, "Error in JPX COM marker segment"},
};

// Null also for a known marker in the wrong kind of header; the callers then report it as unknown
// and move on.
const SkippedSegment *skippedSegment(int marker, bool inTilePart) {
  for (const SkippedSegment &s : skippedSegments)
    if (s.marker == marker && s.inTilePart == inTilePart)
      return &s;
  return nullptr;
}

// Sort key of a precinct in the position-driven progressions: where the format's loop over the
// reference grid meets it first.
struct PositionedPrecinct {
  // Reference grid coordinates. They are 64 bits wide because a precinct corner scaled back by
  // resolution and subsampling can pass 32 bits.
  uint64_t y, x;
  JPXPrecinctRef ref;
};

} // namespace

void JPXTagTree::init(int leavesAcross, int leavesDown) {
  across = uint16_t(leavesAcross);
  down = uint16_t(leavesDown);
  // Enough levels for halving, rounded up, to reach a single root: 5 leaves across give 1 +
  // bitsOf(4) = 4 levels, 5, 3, 2 and 1 wide. One leaf gives one level.
  levels = uint8_t(1 + bitsOf(uint32_t(std::max(leavesAcross, leavesDown) - 1)));
  int total = 0;
  for (int l = 0; l < levels; ++l)
    total += levelSize(l);
  // Every node starts with lower bound 0 and not known; the packet headers raise and fix the
  // values as they are read.
  nodes.assign(size_t(total), Node{0, false});
}

JPXCodestream::JPXCodestream() = default;

JPXCodestream::~JPXCodestream() {
  for (JPXTile &tile : tiles)
    freeTile(tile);
}

// Gives back what the tile holds through raw pointers; the vectors look after themselves. The
// pointers are cleared, so a second call finds nothing to free.
void JPXCodestream::freeTile(JPXTile &tile) {
  for (JPXTileComponent &tc : tile.components) {
    memFree(tc.samples);
    tc.samples = nullptr;
  }
  delete tile.own;
  tile.own = nullptr;
}

// Null for an index outside the grid, a tile whose first tile-part was not set up, or one that
// failed to decode.
const JPXTile *JPXCodestream::decodedTile(int index) const {
  if (index < 0 || size_t(index) >= tiles.size())
    return nullptr;
  const JPXTile &tile = tiles[size_t(index)];
  return tile.setUp && !tile.failed ? &tile : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Byte input

int JPXCodestream::pos() const {
  // basePos places the codestream within the caller's data, so messages give positions there; the
  // result is capped because it is an int.
  int64_t p = basePos + int64_t(cur - start);
  return p > INT_MAX ? INT_MAX : int(p);
}

bool JPXCodestream::readByte(uint8_t *v) {
  if (cur >= end)
    return false;
  *v = *cur++;
  return true;
}

// Big-endian, like readLong(). On failure the cursor and *v are left as they were, so a caller may
// report the position at which data ran out.
bool JPXCodestream::readWord(uint16_t *v) {
  if (end - cur < 2)
    return false;
  *v = uint16_t(cur[0] << 8 | cur[1]);
  cur += 2;
  return true;
}

bool JPXCodestream::readLong(uint32_t *v) {
  if (end - cur < 4)
    return false;
  *v = uint32_t(cur[0]) << 24 | uint32_t(cur[1]) << 16 | uint32_t(cur[2]) << 8 | cur[3];
  cur += 4;
  return true;
}

// Finds the next marker, passing over stray bytes, runs of 0xFF used as fill, and FF 00, which is
// no marker. The bytes 12 FF FF 52 00 0C give marker 0x52 and segment length 12 - 2 = 10, with the
// cursor on the first content byte.
bool JPXCodestream::readMarker(int *marker, uint32_t *segmentLength) {
  int code;
  for (;;) {
    while (cur < end && *cur != 0xFF)
      ++cur;
    while (cur < end && *cur == 0xFF)
      ++cur;
    if (cur >= end)
      return false;
    code = *cur++;
    if (code != 0x00)
      break;
  }
  *marker = code;
  // These markers stand alone. Reading a length after them would swallow the bytes of whatever
  // follows.
  if ((code >= 0x30 && code <= 0x3F) || code == markerSOC || code == markerEPH ||
      code == markerSOD || code == markerEOC) {
    *segmentLength = 0;
    return true;
  }
  uint16_t length;
  // The length counts its own two bytes.
  if (!readWord(&length) || length < 2)
    return false;
  *segmentLength = uint32_t(length - 2);
  return true;
}

// On a cut segment the cursor goes to the end of the data, so nothing more is read from it; a null
// message keeps the failure quiet for readSize().
bool JPXCodestream::skipSegment(uint32_t length, const char *message) {
  if (uint32_t(end - cur) < length) {
    cur = end;
    if (message)
      reportError(pos(), "%s", message);
    return false;
  }
  cur += length;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Main header

bool JPXCodestream::readSize(const uint8_t *data, size_t size) {
  // Looks for SIZ without reporting errors or making tiles. readSiz() sets haveSiz and refuses a
  // second SIZ while it is set, so this is not a step to run before decode() on the same object.
  start = cur = data;
  end = data + size;
  basePos = 0;
  for (;;) {
    int marker;
    uint32_t length;
    if (!readMarker(&marker, &length))
      return false;
    if (marker == markerSIZ)
      return readSiz(length, false);
    // SIZ has to come before the first tile-part. Markers without a segment, such as SOC, have
    // length 0 and pass through skipSegment().
    if (marker == markerSOT || marker == markerEOC || !skipSegment(length, nullptr))
      return false;
  }
}

bool JPXCodestream::decode(const uint8_t *data, size_t size, int64_t position,
                           int expectedComponentCount) {
  // Sets the cursor state that the other readers share. A negative expectedComponentCount accepts
  // whatever count SIZ gives.
  start = cur = data;
  end = data + size;
  basePos = position;
  expectedComponents = expectedComponentCount;
  int marker;
  uint32_t length;
  if (!readMainHeader(&marker, &length))
    return false;
  while (marker == markerSOT) {
    // The tile-part length counts from the first byte of the SOT marker.
    size_t sotPos = size_t(cur - start) - 4;
    // The content of SOT is fixed: tile index (2 bytes), part length (4), part index (1) and part
    // count (1), eight bytes after the length field.
    if (length != 8) {
      reportError(pos(), "Error in JPX SOT marker segment");
      return false;
    }
    if (!readTilePart(sotPos))
      return false;
    if (!readMarker(&marker, &length)) {
      reportError(pos(), "Error in JPX codestream");
      return false;
    }
  }
  if (marker != markerEOC) {
    reportError(pos(), "Missing EOC marker in JPX codestream");
    return false;
  }
  // Waits for the whole codestream, because a tile's parts may be spread among those of other
  // tiles and a code-block may gain data in each of them.
  return decodeTiles();
}

bool JPXCodestream::hasDecodedTile() const {
  for (const JPXTile &tile : tiles)
    if (tile.setUp && !tile.failed)
      return true;
  return false;
}

bool JPXCodestream::decodeTiles() {
  bool ok = true;
  for (JPXTile &tile : tiles) {
    // A tile that fails is marked and the loop goes on, so the other tiles still get their samples
    // although the result is false.
    if (tile.setUp && !tile.failed && !decodeTile(tile)) {
      tile.failed = true;
      ok = false;
    }
  }
  return ok;
}

bool JPXCodestream::readMainHeader(int *marker, uint32_t *length) {
  bool haveCod = false, haveQcd = false;
  for (;;) {
    if (!readMarker(marker, length)) {
      reportError(pos(), "Error in JPX codestream");
      return false;
    }
    // Leaves the cursor just past the SOT length field, which is where decode() and readTilePart()
    // expect it.
    if (*marker == markerSOT)
      break;
    // The cursor is set to this point after the switch, so contents a reader left over, or an
    // unknown segment, are passed over. It is held to the end of the data when the length claims
    // more.
    const uint8_t *segmentEnd = uint32_t(end - cur) > *length ? cur + *length : end;
    bool ok = true;
    switch (*marker) {
    case markerSOC:
      break;
    case markerSIZ:
      ok = readSiz(*length, true);
      break;
    case markerCOD:
      ok = readCod(*length, main);
      haveCod = haveCod || ok;
      break;
    case markerCOC:
      // COC overrides the COD defaults for one component, and QCC does the same for QCD, so both
      // are refused until the defaults have been read.
      if (!haveCod) {
        reportError(pos(), "JPX COC marker segment before COD segment");
        return false;
      }
      ok = readCoc(*length, main);
      break;
    case markerQCD:
      // readQuant() serves QCD and QCC and reports nothing itself; its callers name the segment in
      // the message.
      ok = readQuant(*length, main.qcd);
      if (!ok)
        reportError(pos(), "Error in JPX QCD marker segment");
      haveQcd = haveQcd || ok;
      break;
    case markerQCC:
      if (!haveQcd) {
        reportError(pos(), "JPX QCC marker segment before QCD segment");
        return false;
      }
      ok = readQcc(*length, main);
      break;
    default:
      if (const SkippedSegment *skip = skippedSegment(*marker, false)) {
        if (skip->line)
          writeFeatureLine(skip->line);
        ok = skipSegment(*length, skip->message);
      } else {
        // Reported but not fatal: ok stays true, and the segment is stepped over below.
        reportError(pos(), "Unknown marker segment %02x in JPX stream", *marker);
      }
      break;
    }
    if (!ok)
      return false;
    cur = segmentEnd;
  }
  const char *missing = !haveSiz   ? "Missing SIZ marker segment in JPX stream"
                        : !haveCod ? "Missing COD marker segment in JPX stream"
                        : !haveQcd ? "Missing QCD marker segment in JPX stream"
                                   : nullptr;
  if (missing) {
    reportError(pos(), "%s", missing);
    return false;
  }
  return true;
}

bool JPXCodestream::readSiz(uint32_t length, bool report) {
  // `end` is narrowed to the segment while the fields are read, so a short SIZ fails instead of
  // taking bytes from the next segment. It must be restored before the function returns.
  const uint8_t *segmentEnd = uint32_t(end - cur) > length ? cur + length : end;
  const uint8_t *saveEnd = end;
  end = segmentEnd;
  uint16_t capabilities = 0, count = 0;
  JPXImageInfo &im = image;
  // The && chain stops at the first field that cannot be read. haveSiz makes a second SIZ an
  // error, as it would change a grid that tiles are already built on.
  bool ok = !haveSiz && readWord(&capabilities) && readLong(&im.width) && readLong(&im.height) &&
            readLong(&im.xOffset) && readLong(&im.yOffset) && readLong(&im.tileWidth) &&
            readLong(&im.tileHeight) && readLong(&im.tileXOffset) && readLong(&im.tileYOffset) &&
            readWord(&count);
  // The rules of the format for a consistent grid: a non-empty image, tiles that start at or
  // before it and cover its first sample, and no zero sizes or subsampling factors.
  ok = ok && im.width > im.xOffset && im.height > im.yOffset && im.tileXOffset <= im.xOffset &&
       im.tileYOffset <= im.yOffset && im.tileWidth >= 1 && im.tileHeight >= 1 &&
       uint64_t(im.tileXOffset) + im.tileWidth > im.xOffset &&
       uint64_t(im.tileYOffset) + im.tileHeight > im.yOffset && count >= 1 &&
       count <= limits::maxJpxComponents && im.width - im.xOffset <= limits::maxImageSide &&
       im.height - im.yOffset <= limits::maxImageSide;
  if (ok) {
    im.componentCount = count;
    im.precision.assign(count, 0);
    im.isSigned.assign(count, 0);
    im.xSubsampling.assign(count, 0);
    im.ySubsampling.assign(count, 0);
    for (int c = 0; ok && c < count; ++c) {
      uint8_t ssiz = 0, dx = 0, dy = 0;
      ok = readByte(&ssiz) && readByte(&dx) && readByte(&dy);
      // Precisions above 16 bits are not delivered; a zero subsampling factor has no grid.
      ok = ok && (ssiz & 0x7F) < 16 && dx >= 1 && dy >= 1;
      // The top bit is the sign flag and the low seven bits are the precision less one: 0x87 means
      // signed, 8 bits.
      im.isSigned[size_t(c)] = ssiz >> 7;
      im.precision[size_t(c)] = uint8_t((ssiz & 0x7F) + 1);
      im.xSubsampling[size_t(c)] = dx;
      im.ySubsampling[size_t(c)] = dy;
    }
  }
  end = saveEnd;
  if (!ok) {
    if (report)
      reportError(pos(), "Error in JPX SIZ marker segment");
    return false;
  }
  if (expectedComponents >= 0 && count != expectedComponents) {
    if (report)
      reportError(pos(), "Different number of components in JPX SIZ marker segment");
    return false;
  }
  // Tiles are counted from the tile grid's origin, not the image's: width 1000 with offset 0 and
  // tile width 256 gives ceil(1000 / 256) = 4 across, the last one partly filled.
  int64_t across = ceilDiv(int64_t(im.width) - im.tileXOffset, im.tileWidth);
  int64_t down = ceilDiv(int64_t(im.height) - im.tileYOffset, im.tileHeight);
  int64_t tileCount;
  // The product is checked for overflow and against the limit before anything is sized by it.
  if (!checkedMul(across, down, &tileCount) || tileCount > limits::maxJpxTiles) {
    if (report)
      reportError(pos(), "Bad tile count in JPX SIZ marker segment");
    return false;
  }
  im.tilesAcross = int(across);
  im.tilesDown = int(down);
  haveSiz = true;
  // `report` also tells the two uses apart: just the full decode needs the tile array, so
  // readSize() does not allocate it.
  if (report) {
    tiles.resize(size_t(tileCount));
  }
  return true;
}

bool JPXCodestream::readComponentCoding(const uint8_t *segmentEnd, bool precinctsGiven,
                                        JPXComponentCoding &coding) {
  // Reads the part that COD and COC have in common. The caller hands over the segment's end, and
  // `end` is narrowed to it until the fields are read.
  const uint8_t *saveEnd = end;
  end = segmentEnd;
  uint8_t levels = 0, cbw = 0, cbh = 0, style = 0, wavelet = 0;
  bool ok = readByte(&levels) && readByte(&cbw) && readByte(&cbh) && readByte(&style) &&
            readByte(&wavelet);
  // The format's bounds: at most 32 levels, code-blocks of at most 2^10 a side and 2^12 in all,
  // one of the two wavelets.
  ok = ok && levels <= limits::maxJpxLevels && cbw <= 8 && cbh <= 8 && cbw + cbh <= 8 &&
       wavelet <= 1;
  coding.precinctsGiven = precinctsGiven;
  coding.levels = levels;
  // The stored exponents are offset by 2: a byte of 4 means 2^6 = 64 samples. With cbw + cbh at
  // most 8 the exponents add up to at most 12, the 4096 coefficients JPXCodeBlockDecoder allows.
  coding.blockWidthExp = uint8_t(cbw + 2);
  coding.blockHeightExp = uint8_t(cbh + 2);
  coding.blockStyle = style;
  coding.wavelet = wavelet;
  // One byte per resolution, width exponent in the low half and height exponent in the high half;
  // without precincts 0xFF stands for 2^15 both ways. Above resolution 0 a zero exponent must be
  // refused, because setUpResolution() takes one off it for the subbands.
  for (int r = 0; ok && r <= levels; ++r) {
    uint8_t size = 0xFF;
    if (precinctsGiven)
      ok = readByte(&size);
    // Only the lowest resolution may have precincts of one sample.
    ok = ok && (r == 0 || ((size & 0x0F) != 0 && (size >> 4) != 0));
    coding.precinctSizes[r] = precinctsGiven ? size : 0xFF;
  }
  end = saveEnd;
  // setUpComponent() looks at this flag before using the coding, so a half-read one is not picked
  // up.
  coding.set = ok;
  return ok;
}

bool JPXCodestream::readCod(uint32_t length, JPXCodingSegments &into) {
  const uint8_t *segmentEnd = uint32_t(end - cur) > length ? cur + length : end;
  uint8_t style = 0, order = 0, transform = 0;
  uint16_t layers = 0;
  bool ok = segmentEnd - cur >= 5 && readByte(&style) && readByte(&order) && readWord(&layers) &&
            readByte(&transform);
  // Style bit 0 says that precinct sizes follow; bits 1 and 2, kept below, are the SOP and EPH
  // flags. Order runs from 0 to 4, and zero layers are refused.
  ok = ok && order <= 4 && layers >= 1 && transform <= 1 &&
       readComponentCoding(segmentEnd, style & 1, into.cod);
  if (!ok) {
    reportError(pos(), "Error in JPX COD marker segment");
    return false;
  }
  // Filled after the component part has been read too, so the tile-wide values are set together or
  // not at all.
  into.tile.set = true;
  into.tile.order = order;
  into.tile.layers = layers;
  into.tile.transform = transform;
  into.tile.sopMarkers = style & 2;
  into.tile.ephMarkers = style & 4;
  return true;
}

bool JPXCodestream::readComponentIndex(int *c) {
  // The index takes one byte for up to 256 components (0 to 255) and two beyond that, so SIZ must
  // have been read before.
  if (image.componentCount <= 256) {
    uint8_t index;
    if (!readByte(&index))
      return false;
    *c = index;
  } else {
    uint16_t index;
    if (!readWord(&index))
      return false;
    *c = index;
  }
  // An index past the last component is refused here, before the callers use it as a map key.
  return *c < image.componentCount;
}

bool JPXCodestream::readCoc(uint32_t length, JPXCodingSegments &into) {
  const uint8_t *segmentEnd = uint32_t(end - cur) > length ? cur + length : end;
  const uint8_t *saveEnd = end;
  end = segmentEnd;
  int c = 0;
  uint8_t style = 0;
  bool ok = readComponentIndex(&c) && readByte(&style);
  // Restored at once, as readComponentCoding() narrows `end` by itself. The && on the next step
  // keeps a bad index from creating a map entry.
  end = saveEnd;
  ok = ok && readComponentCoding(segmentEnd, style & 1, into.coc[c]);
  if (!ok) {
    reportError(pos(), "Error in JPX COC marker segment");
    return false;
  }
  return true;
}

bool JPXCodestream::readQuant(uint32_t length, JPXQuantisation &q) {
  // `length` counts the style byte and the values.
  if (length < 1 || uint32_t(end - cur) < length)
    return false;
  const uint8_t *segmentEnd = cur + length;
  uint8_t style = *cur++;
  // The low five bits choose the style and the top three are the guard bits: 0x42 is style 2 with
  // 2 guard bits.
  q.style = style & 0x1F;
  q.guard = style >> 5;
  // Style 0 has one byte per band, style 1 a single two-byte value for the LL band from which the
  // others are derived, and style 2 two bytes per band. In style 2 a length of 33 gives (33 - 1) /
  // 2 = 16 values, enough for five levels.
  uint32_t count;
  if (q.style == 0)
    count = length - 1;
  else if (q.style == 1)
    count = 1;
  else if (q.style == 2)
    count = (length - 1) / 2;
  else
    return false;
  if (q.style != 0 && uint32_t(segmentEnd - cur) < 2 * count)
    return false;
  // More values than bands of 32 levels mean nothing; they are read over.
  q.count = uint16_t(std::min<uint32_t>(count, sizeof q.steps / sizeof q.steps[0]));
  for (uint32_t i = 0; i < q.count; ++i) {
    if (q.style == 0) {
      q.steps[i] = cur[0];
      cur += 1;
    } else {
      q.steps[i] = uint16_t(cur[0] << 8 | cur[1]);
      cur += 2;
    }
  }
  // Also passes over values beyond the array's size and an odd byte at the end.
  cur = segmentEnd;
  q.set = true;
  return true;
}

bool JPXCodestream::readQcc(uint32_t length, JPXCodingSegments &into) {
  const uint8_t *segmentEnd = uint32_t(end - cur) > length ? cur + length : end;
  const uint8_t *indexStart = cur;
  int c = 0;
  // The index is read without narrowing `end`, so the cursor is compared with the segment's end;
  // otherwise the length left for readQuant() could wrap below zero.
  bool ok = readComponentIndex(&c) && cur <= segmentEnd;
  ok = ok && readQuant(length - uint32_t(cur - indexStart), into.qcc[c]);
  if (!ok) {
    reportError(pos(), "Error in JPX QCC marker segment");
    return false;
  }
  // Remembered so that setUpComponent() can name the right segment when the values turn out too
  // few for the component's levels.
  into.qcc[c].fromQcc = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Tile-parts

bool JPXCodestream::readTilePart(size_t sotPos) {
  // Entered with the cursor on the first content byte of SOT; sotPos is the offset of the SOT
  // marker itself, from which the part length counts.
  uint16_t index;
  uint32_t partLength;
  uint8_t partIndex, partCount;
  if (!readWord(&index) || !readLong(&partLength) || !readByte(&partIndex) ||
      !readByte(&partCount)) {
    reportError(pos(), "Error in JPX SOT marker segment");
    return false;
  }
  if (index >= tiles.size()) {
    reportError(pos(), "Weird tile index in JPX stream");
    return false;
  }
  // A length of 0 runs to the end of the codestream; any other must hold SOT and SOD.
  bool toEnd = partLength == 0;
  // The SOT marker with its segment takes 12 bytes and the SOD marker 2, which makes 14 the
  // shortest part.
  if (!toEnd && partLength < 14) {
    reportError(pos(), "Error in JPX SOT marker segment");
    return false;
  }
  // A length that reaches past the data is cut to its end rather than refused, so the packets that
  // are there can still be read.
  const uint8_t *partEnd =
      toEnd || partLength > size_t(end - start) - sotPos ? end : start + sotPos + partLength;
  JPXTile &tile = tiles[index];
  // Coding segments count only in the first tile-part, before the tile is built.
  bool first = partIndex == 0 && !tile.setUp;
  for (;;) {
    int marker;
    uint32_t length;
    // readMarker() knows `end` but not partEnd, so the cursor is compared again after the call,
    // and the segment must also fit in what the part has left.
    if (cur >= partEnd || !readMarker(&marker, &length) || cur > partEnd ||
        uint32_t(partEnd - cur) < length) {
      reportError(pos(), "Error in JPX tile-part codestream");
      return false;
    }
    if (marker == markerSOD)
      break;
    const uint8_t *segmentEnd = cur + length;
    bool coding =
        marker == markerCOD || marker == markerCOC || marker == markerQCD || marker == markerQCC;
    bool ok = true;
    if (coding && first) {
      // Created on the first coding segment, so a tile that uses the main header's settings
      // carries no copy.
      if (!tile.own)
        tile.own = new JPXCodingSegments;
      if (marker == markerCOD) {
        ok = readCod(length, *tile.own);
      } else if (marker == markerCOC) {
        ok = readCoc(length, *tile.own);
      } else if (marker == markerQCD) {
        ok = readQuant(length, tile.own->qcd);
        if (!ok)
          reportError(pos(), "Error in JPX QCD marker segment");
      } else {
        ok = readQcc(length, *tile.own);
      }
    } else if (const SkippedSegment *skip = skippedSegment(marker, true)) {
      if (skip->line)
        writeFeatureLine(skip->line);
      ok = skipSegment(length, skip->message);
    } else {
      // Includes coding segments of a later tile-part: the tile is built already.
      reportError(pos(), "Unknown marker segment %02x in JPX tile-part stream", marker);
    }
    if (!ok)
      return false;
    cur = segmentEnd;
  }
  // Set up when SOD is reached, because until then another coding segment could still change the
  // geometry.
  if (partIndex == 0 && !tile.setUp && !setUpTile(int(index)))
    return false;
  // A tile whose first tile-part did not come first, or came twice, is not touched.
  if (tile.setUp && !tile.failed && (partIndex != 0 || first)) {
    // The packet cursor is kept in the tile, so a later part goes on with the packet after the
    // last one read.
    if (!readPackets(tile, partEnd, toEnd))
      return false;
  }
  // Jumps to the stated end even if the packets ran out earlier. Without a stated length the
  // cursor stays where the packets stopped and decode() looks for the next marker from there.
  if (!toEnd)
    cur = partEnd;
  return true;
}

bool JPXCodestream::setUpTile(int index) {
  JPXTile &tile = tiles[size_t(index)];
  const JPXImageInfo &im = image;
  // The tile's own COD replaces the progression, layer count and marker flags as a whole; the
  // per-component settings are merged in setUpComponent().
  tile.coding = tile.own && tile.own->tile.set ? tile.own->tile : main.tile;
  // Column and row in the tile grid. The rectangle is then clipped to the image, in 64 bits
  // because the unclipped edge may pass 32: with tile width 256, column 3 of a 1000 wide image
  // covers 768 to 1000, not 1024.
  int p = index % im.tilesAcross, q = index / im.tilesAcross;
  tile.x0 =
      uint32_t(std::max<int64_t>(int64_t(im.tileXOffset) + int64_t(p) * im.tileWidth, im.xOffset));
  tile.y0 =
      uint32_t(std::max<int64_t>(int64_t(im.tileYOffset) + int64_t(q) * im.tileHeight, im.yOffset));
  tile.x1 = uint32_t(
      std::min<int64_t>(int64_t(im.tileXOffset) + int64_t(p + 1) * im.tileWidth, im.width));
  tile.y1 = uint32_t(
      std::min<int64_t>(int64_t(im.tileYOffset) + int64_t(q + 1) * im.tileHeight, im.height));
  // A running total over the tiles, tested before the components are allocated, since many tiles
  // times many components can be large where neither number is.
  tileComponentsUsed += im.componentCount;
  if (tileComponentsUsed > limits::maxJpxTileComponents) {
    reportError(pos(), "Bad tile count in JPX SIZ marker segment");
    return false;
  }
  tile.components.resize(size_t(im.componentCount));
  for (int c = 0; c < im.componentCount; ++c) {
    if (!setUpComponent(tile, c))
      return false;
  }
  if (!buildSequence(tile))
    return false;
  // Set last, so a tile whose setup broke off is neither given packets nor decoded.
  tile.setUp = true;
  return true;
}

bool JPXCodestream::setUpComponent(JPXTile &tile, int c) {
  JPXTileComponent &tc = tile.components[size_t(c)];
  const JPXCodingSegments *own = tile.own;
  // Precedence: the tile's COC, the tile's COD, the main header's COC, its COD.
  auto coc = [c](const JPXCodingSegments *from) -> const JPXComponentCoding * {
    auto it = from ? from->coc.find(c) : std::map<int, JPXComponentCoding>::const_iterator();
    return from && it != from->coc.end() && it->second.set ? &it->second : nullptr;
  };
  auto qcc = [c](const JPXCodingSegments *from) -> const JPXQuantisation * {
    auto it = from ? from->qcc.find(c) : std::map<int, JPXQuantisation>::const_iterator();
    return from && it != from->qcc.end() && it->second.set ? &it->second : nullptr;
  };
  // Applied from the weakest source to the strongest, each replacing the whole struct. The tile's
  // COD therefore beats a main header COC for the same component, and the order of these steps
  // must stay; quantisation follows the same pattern.
  tc.coding = main.cod;
  if (const JPXComponentCoding *given = coc(&main))
    tc.coding = *given;
  if (own && own->cod.set)
    tc.coding = own->cod;
  if (const JPXComponentCoding *given = coc(own))
    tc.coding = *given;
  tc.quant = main.qcd;
  if (const JPXQuantisation *given = qcc(&main))
    tc.quant = *given;
  if (own && own->qcd.set)
    tc.quant = own->qcd;
  if (const JPXQuantisation *given = qcc(own))
    tc.quant = *given;

  // Refused before any geometry is built: decoding such a block's data as a single run of passes
  // would give wrong coefficients.
  if (tc.coding.blockStyle & ~supportedBlockStyles) {
    reportError(pos(), "JPX code-block style %02x is not supported", tc.coding.blockStyle);
    return false;
  }
  int levels = tc.coding.levels;
  // One value for LL and three for each level, so 16 at five levels. The test keeps stepIndex in
  // setUpResolution() within the values that were read.
  uint32_t needed = tc.quant.style == 1 ? 1 : uint32_t(3 * levels + 1);
  if (tc.quant.count < needed) {
    reportError(pos(), tc.quant.fromQcc ? "Error in JPX QCC marker segment"
                                        : "Error in JPX QCD marker segment");
    return false;
  }

  int dx = image.xSubsampling[size_t(c)], dy = image.ySubsampling[size_t(c)];
  // Component samples sit at multiples of the subsampling factors, so edges round up: with dx 2, a
  // tile ending at 999 ends at 500 here. Neighbouring tiles share the rounded edge and neither
  // overlap nor leave a gap.
  tc.x0 = uint32_t(ceilDiv(tile.x0, dx));
  tc.y0 = uint32_t(ceilDiv(tile.y0, dy));
  tc.x1 = uint32_t(ceilDiv(tile.x1, dx));
  tc.y1 = uint32_t(ceilDiv(tile.y1, dy));
  int64_t area = int64_t(tc.x1 - tc.x0) * (tc.y1 - tc.y0);
  // Four bytes a sample, summed over the components of all tiles set up so far. Testing the sum
  // here refuses an oversized image before its samples are allocated.
  sampleBytesUsed += area * 4;
  if (sampleBytesUsed > limits::maxJpxSampleBytes) {
    reportError(pos(), "Error in JPX SIZ marker segment");
    return false;
  }
  tc.resolutions.resize(size_t(levels + 1));
  for (int r = 0; r <= levels; ++r) {
    if (!setUpResolution(tc, r, image.precision[size_t(c)]))
      return false;
  }
  return true;
}

bool JPXCodestream::setUpResolution(JPXTileComponent &tc, int r, int precision) {
  const JPXComponentCoding &coding = tc.coding;
  const JPXQuantisation &quant = tc.quant;
  JPXResolution &res = tc.resolutions[size_t(r)];
  int levels = coding.levels;
  // The number of halvings between this resolution and full size: with five levels, resolution 5
  // has 0 and resolution 2 has 3, where an edge at 1000 becomes 125.
  int s = levels - r;
  res.x0 = uint32_t(ceilShift(tc.x0, s));
  res.y0 = uint32_t(ceilShift(tc.y0, s));
  res.x1 = uint32_t(ceilShift(tc.x1, s));
  res.y1 = uint32_t(ceilShift(tc.y1, s));
  res.precinctWidthExp = coding.precinctSizes[r] & 0x0F;
  res.precinctHeightExp = coding.precinctSizes[r] >> 4;
  int ppx = res.precinctWidthExp, ppy = res.precinctHeightExp;
  bool empty = res.x0 >= res.x1 || res.y0 >= res.y1;
  int64_t across = gridCells(res.x0, res.x1, ppx, empty, &res.precinctX0);
  int64_t down = gridCells(res.y0, res.y1, ppy, empty, &res.precinctY0);
  // Charged before the precinct array is sized, so tiny precincts on a large tile are refused
  // instead of allocated. The code-blocks below are handled the same way.
  if (!spend(&precinctsUsed, across, down, limits::maxJpxPrecincts))
    return false;
  int64_t precincts = across * down;
  res.precinctsAcross = int32_t(across);
  res.precinctsDown = int32_t(down);

  // Subbands: the LL band at resolution 0, HL, LH and HH above (orientation bits: 1 horizontally
  // high-pass, 2 vertically).
  res.bandCount = r == 0 ? 1 : 3;
  // How many times the band has been halved: with five levels, LL and the bands of resolution 1
  // have 5, and those of resolution 5 have 1.
  int nb = r == 0 ? levels : levels - r + 1;
  // The bands above resolution 0 are half as large as the resolution they belong to, so the same
  // precinct has an exponent one smaller in them.
  int subPpx = r == 0 ? ppx : ppx - 1, subPpy = r == 0 ? ppy : ppy - 1;
  for (int b = 0; b < res.bandCount; ++b) {
    JPXSubband &band = res.bands[b];
    int orientation = r == 0 ? 0 : b + 1;
    band.orientation = uint8_t(orientation);
    // High-pass samples are the odd ones of the step before, hence the offset of half a period.
    // For a width of 5 at nb 1, the low band gets ceil(5 / 2) = 3 columns and the high band
    // ceil((5 - 1) / 2) = 2, together 5 again.
    int64_t xo = (orientation & 1) ? int64_t(1) << (nb - 1) : 0;
    int64_t yo = (orientation & 2) ? int64_t(1) << (nb - 1) : 0;
    band.x0 = uint32_t(ceilShift(tc.x0 - xo, nb));
    band.y0 = uint32_t(ceilShift(tc.y0 - yo, nb));
    band.x1 = uint32_t(ceilShift(tc.x1 - xo, nb));
    band.y1 = uint32_t(ceilShift(tc.y1 - yo, nb));
    // A code-block is cut down to the precinct's size in the band. Both grids start at 0 with
    // power of two sizes, so each block then lies in exactly one precinct.
    band.blockWidthExp = uint8_t(std::min<int>(coding.blockWidthExp, subPpx));
    band.blockHeightExp = uint8_t(std::min<int>(coding.blockHeightExp, subPpy));
    int bw = band.blockWidthExp, bh = band.blockHeightExp;
    bool bandEmpty = band.x0 >= band.x1 || band.y0 >= band.y1;
    int64_t blocksAcross = gridCells(band.x0, band.x1, bw, bandEmpty, &band.blockX0);
    int64_t blocksDown = gridCells(band.y0, band.y1, bh, bandEmpty, &band.blockY0);
    if (!spend(&codeBlocksUsed, blocksAcross, blocksDown, limits::maxJpxCodeBlocks))
      return false;
    int64_t blocks = blocksAcross * blocksDown;
    band.blocksAcross = int32_t(blocksAcross);
    band.blocksDown = int32_t(blocksDown);
    band.blocks.resize(size_t(blocks));
    for (int j = 0; j < band.blocksDown; ++j) {
      for (int i = 0; i < band.blocksAcross; ++i) {
        JPXCodeBlock &cb = band.blocks[size_t(j) * size_t(band.blocksAcross) + size_t(i)];
        // Blocks lie on a grid anchored at 0, not at the band's corner, so those at the edges are
        // clipped to the band and may be smaller.
        int64_t bx = int64_t(band.blockX0 + uint32_t(i)) << bw;
        int64_t by = int64_t(band.blockY0 + uint32_t(j)) << bh;
        cb.x0 = uint32_t(std::max<int64_t>(bx, band.x0));
        cb.y0 = uint32_t(std::max<int64_t>(by, band.y0));
        cb.x1 = uint32_t(std::min<int64_t>(bx + (int64_t(1) << bw), band.x1));
        cb.y1 = uint32_t(std::min<int64_t>(by + (int64_t(1) << bh), band.y1));
        cb.firstSegment = cb.lastSegment = noSegment;
        cb.passes = 0;
        cb.zeroBitPlanes = 0;
        // The starting value the format gives to the length field's size; packet headers can raise
        // it but not lower it.
        cb.lblock = 3;
        cb.seen = false;
        cb.newPasses = cb.newLength = 0;
      }
    }

    // Quantisation: the band's exponent and mantissa; derived quantisation scales the LL
    // band's exponent by the band's level.
    int stepIndex = r == 0 ? 0 : 3 * (r - 1) + 1 + b;
    int exponent, mantissa = 0;
    if (quant.style == 0) {
      exponent = quant.steps[stepIndex] >> 3;
    } else if (quant.style == 1) {
      // For LL nb equals levels and the exponent is unchanged; for exponent 13, five levels and nb
      // 1 it is 13 - 5 + 1 = 9. It is held at 0 from below.
      exponent = std::max(0, (quant.steps[0] >> 11) - levels + nb);
      mantissa = quant.steps[0] & 0x7FF;
    } else {
      exponent = quant.steps[stepIndex] >> 11;
      mantissa = quant.steps[stepIndex] & 0x7FF;
    }
    // The number of magnitude bit-planes: 2 guard bits and exponent 9 give 10. decodeBlocks()
    // takes the block's zero planes off this to find its top plane.
    band.magnitudeBits = quant.guard + exponent - 1;
    if (quant.style == 0) {
      band.halfStep = 0;
    } else {
      // The band's gain in bits, one for each high-pass direction, widens the nominal range. The
      // extra -1 below halves the step, because coefficients arrive in half units: precision 8,
      // gain 1, exponent 9 and mantissa 0 give a step of 1 and a halfStep of 0.5.
      int gain = orientation == 0 ? 0 : orientation == 3 ? 2 : 1;
      band.halfStep = std::ldexp(1.0 + mantissa / 2048.0, precision + gain - exponent - 1);
    }
  }

  // Precincts and the code-blocks each holds in each band.
  res.precincts.resize(size_t(precincts));
  for (int j = 0; j < res.precinctsDown; ++j) {
    for (int i = 0; i < res.precinctsAcross; ++i) {
      JPXPrecinct &prec = res.precincts[size_t(j) * size_t(res.precinctsAcross) + size_t(i)];
      int64_t px = res.precinctX0 + uint32_t(i), py = res.precinctY0 + uint32_t(j);
      for (int b = 0; b < res.bandCount; ++b) {
        JPXSubband &band = res.bands[b];
        JPXPrecinctBand &pb = prec.bands[b];
        int64_t rx0 = std::max<int64_t>(px << subPpx, band.x0);
        int64_t ry0 = std::max<int64_t>(py << subPpy, band.y0);
        int64_t rx1 = std::min<int64_t>((px + 1) << subPpx, band.x1);
        int64_t ry1 = std::min<int64_t>((py + 1) << subPpy, band.y1);
        // A precinct may miss a band that is empty or lies outside its area. The zero block range
        // makes readPacket() pass it by, so its tag trees are left without nodes.
        if (rx0 >= rx1 || ry0 >= ry1) {
          pb.blockX0 = pb.blockX1 = pb.blockY0 = pb.blockY1 = 0;
          continue;
        }
        int bw = band.blockWidthExp, bh = band.blockHeightExp;
        // Block indices count from the band's first block, so they index band.blocks directly; the
        // trees have one leaf for each block of the precinct.
        pb.blockX0 = int32_t((rx0 >> bw) - band.blockX0);
        pb.blockY0 = int32_t((ry0 >> bh) - band.blockY0);
        pb.blockX1 = int32_t(ceilShift(rx1, bw) - band.blockX0);
        pb.blockY1 = int32_t(ceilShift(ry1, bh) - band.blockY0);
        pb.inclusion.init(pb.blockX1 - pb.blockX0, pb.blockY1 - pb.blockY0);
        pb.zeroPlanes.init(pb.blockX1 - pb.blockX0, pb.blockY1 - pb.blockY0);
      }
    }
  }
  return true;
}

bool JPXCodestream::spend(int64_t *used, int64_t across, int64_t down, int64_t limit) {
  int64_t amount;
  // Compares with what is left rather than adding first, so the sum cannot overflow. Nothing is
  // charged when the amount is refused.
  if (checkedMul(across, down, &amount) && amount <= limit - *used) {
    *used += amount;
    return true;
  }
  reportError(pos(), "Error in JPX COD marker segment");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Progression

bool JPXCodestream::buildSequence(JPXTile &tile) {
  // Lists the tile's precincts in the order packets visit them, once each; nextPacket() adds the
  // layers. Components may differ in levels, so the resolution loop runs to the largest count.
  int maxLevels = 0;
  for (const JPXTileComponent &tc : tile.components)
    maxLevels = std::max(maxLevels, int(tc.coding.levels));
  int order = tile.coding.order;
  int count = int(tile.components.size());
  if (order <= 1) {
    // Layer-resolution and resolution-layer orders: precincts by resolution, then component.
    for (int r = 0; r <= maxLevels; ++r) {
      for (int c = 0; c < count; ++c) {
        const JPXTileComponent &tc = tile.components[size_t(c)];
        if (r > tc.coding.levels)
          continue;
        const JPXResolution &res = tc.resolutions[size_t(r)];
        uint32_t n = uint32_t(res.precinctsAcross * res.precinctsDown);
        for (uint32_t p = 0; p < n; ++p)
          tile.sequence.push_back({uint16_t(c), uint8_t(r), p});
      }
      // Where each resolution's run ends in the sequence. RLCP repeats such a run per layer; a
      // resolution without precincts repeats the previous end.
      tile.groupEnds.push_back(uint32_t(tile.sequence.size()));
    }
  } else {
    // Position-driven orders: each precinct where the loop over the reference grid meets it,
    // either the tile's corner (a first precinct that starts before it) or its own corner.
    std::vector<PositionedPrecinct> keyed;
    for (int c = 0; c < count; ++c) {
      const JPXTileComponent &tc = tile.components[size_t(c)];
      uint64_t dx = image.xSubsampling[size_t(c)], dy = image.ySubsampling[size_t(c)];
      for (int r = 0; r <= tc.coding.levels; ++r) {
        const JPXResolution &res = tc.resolutions[size_t(r)];
        int shift = tc.coding.levels - r;
        int ppx = res.precinctWidthExp, ppy = res.precinctHeightExp;
        // Tells whether the resolution starts on a precinct boundary. If not, the first precinct's
        // own corner lies before the tile, and the tile's corner is its key instead.
        bool xAligned = (res.x0 & ((uint32_t(1) << ppx) - 1)) == 0;
        bool yAligned = (res.y0 & ((uint32_t(1) << ppy) - 1)) == 0;
        for (int j = 0; j < res.precinctsDown; ++j) {
          // Scaling back to the reference grid takes the precinct size, the halvings and the
          // subsampling: row 3 of precincts 2^7 high, one halving down with dy 2, is at 3 * 128 *
          // 2 * 2 = 1536.
          uint64_t y = j == 0 && !yAligned
                           ? tile.y0
                           : ((uint64_t(res.precinctY0 + uint32_t(j)) << ppy) << shift) * dy;
          for (int i = 0; i < res.precinctsAcross; ++i) {
            uint64_t x = i == 0 && !xAligned
                             ? tile.x0
                             : ((uint64_t(res.precinctX0 + uint32_t(i)) << ppx) << shift) * dx;
            uint32_t p = uint32_t(j) * uint32_t(res.precinctsAcross) + uint32_t(i);
            keyed.push_back({y, x, {uint16_t(c), uint8_t(r), p}});
          }
        }
      }
    }
    // Order 2 compares resolution, y, x, component; order 3 y, x, component, resolution; order 4
    // component, y, x, resolution. The last two share the tail of the function, where the
    // component test has no effect for order 4.
    auto before = [order](const PositionedPrecinct &a, const PositionedPrecinct &b) {
      const JPXPrecinctRef &ra = a.ref, &rb = b.ref;
      if (order == 2) { // RPCL
        if (ra.resolution != rb.resolution)
          return ra.resolution < rb.resolution;
        if (a.y != b.y)
          return a.y < b.y;
        if (a.x != b.x)
          return a.x < b.x;
        return ra.component < rb.component;
      }
      if (order == 4 && ra.component != rb.component) // CPRL
        return ra.component < rb.component;
      if (a.y != b.y)
        return a.y < b.y;
      if (a.x != b.x)
        return a.x < b.x;
      if (ra.component != rb.component) // PCRL
        return ra.component < rb.component;
      return ra.resolution < rb.resolution;
    };
    // Stable, so precincts with equal keys keep the row by row order in which they were added.
    std::stable_sort(keyed.begin(), keyed.end(), before);
    tile.sequence.reserve(keyed.size());
    for (const PositionedPrecinct &k : keyed)
      tile.sequence.push_back(k.ref);
  }
  tile.cursorIndex = 0;
  tile.cursorGroup = 0;
  tile.cursorLayer = 0;
  // A tile without precincts has no packets, and the cursor must not index the empty sequence.
  tile.cursorDone = tile.sequence.empty();
  // RLCP starts in the first resolution that has precincts.
  while (order == 1 && !tile.cursorDone && tile.groupEnds[tile.cursorGroup] == 0)
    ++tile.cursorGroup;
  return true;
}

// Returns the packet under the cursor and then advances, so the state saved in the tile refers to
// the next packet. False once the sequence is used up.
bool JPXCodestream::nextPacket(JPXTile &tile, JPXPrecinctRef *where, uint32_t *layer) {
  if (tile.cursorDone)
    return false;
  *where = tile.sequence[tile.cursorIndex];
  *layer = tile.cursorLayer;
  uint32_t layers = tile.coding.layers;
  uint32_t size = uint32_t(tile.sequence.size());
  switch (tile.coding.order) {
  case 0: // LRCP: the whole sequence once per layer
    if (++tile.cursorIndex == size) {
      tile.cursorIndex = 0;
      tile.cursorDone = ++tile.cursorLayer == layers;
    }
    break;
  case 1: { // RLCP: each resolution's run once per layer
    // The start of the current resolution's run, to which the cursor returns for each further
    // layer.
    uint32_t groupStart = tile.cursorGroup == 0 ? 0 : tile.groupEnds[tile.cursorGroup - 1];
    if (++tile.cursorIndex == tile.groupEnds[tile.cursorGroup]) {
      if (++tile.cursorLayer < layers) {
        tile.cursorIndex = groupStart;
      } else {
        tile.cursorLayer = 0;
        // Steps over resolutions without precincts. With ends {2, 2, 5} and two layers, the
        // indices run 0, 1, 0, 1; group 1 also ends at 2 and is passed, so group 2 goes on from
        // index 2.
        while (tile.cursorGroup + 1 < tile.groupEnds.size() &&
               tile.groupEnds[tile.cursorGroup + 1] == tile.cursorIndex)
          ++tile.cursorGroup;
        tile.cursorDone = ++tile.cursorGroup >= tile.groupEnds.size();
      }
    }
    break;
  }
  default: // every layer of a precinct before the next precinct
    if (++tile.cursorLayer == layers) {
      tile.cursorLayer = 0;
      tile.cursorDone = ++tile.cursorIndex == size;
    }
    break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Packets

void JPXCodestream::startBits(const uint8_t *limit) {
  // Packet headers are read as bits through the shared byte cursor, so startBits() has to come
  // first and endBits() last, before bytes are read again.
  bitsEnd = limit;
  bitBuf = 0;
  bitCount = 0;
  lastWasFF = false;
}

bool JPXCodestream::readBits(int n, uint32_t *value) {
  while (bitCount < n) {
    if (cur >= bitsEnd)
      return false;
    uint8_t byte = *cur++;
    // After 0xFF the encoder stuffs a 0 bit: only 7 bits of the next byte are data.
    if (lastWasFF) {
      // After FF 7F, for instance, 15 bits have been taken in, not 16. lastWasFF is kept between
      // calls, as the pair may be split over two reads.
      bitBuf = bitBuf << 7 | (byte & 0x7F);
      bitCount += 7;
    } else {
      bitBuf = bitBuf << 8 | byte;
      bitCount += 8;
    }
    lastWasFF = byte == 0xFF;
  }
  // Takes the oldest unread bits. Bits already used stay above them in the buffer and are masked
  // off.
  bitCount -= n;
  *value = uint32_t((bitBuf >> bitCount) & ((uint64_t(1) << n) - 1));
  return true;
}

bool JPXCodestream::readBit(uint32_t *bit) {
  return readBits(1, bit);
}

bool JPXCodestream::endBits() {
  // A header never ends on 0xFF: the byte with the stuffed bit after it belongs to the header.
  if (lastWasFF) {
    if (cur >= bitsEnd)
      return false;
    ++cur;
  }
  // Drops the padding left in the last byte, since what follows the header starts on a byte
  // boundary.
  bitCount = 0;
  return true;
}

bool JPXCodestream::decodeInclusion(JPXTagTree &tree, int x, int y, uint32_t layer,
                                    bool *includedNow) {
  // Answers whether the block's first layer is at most `layer`, reading no more bits than that
  // needs. Each node holds a lower bound for the leaves below it; a 0 bit raises it, a 1 bit fixes
  // it. The state stays in the tree: a 0 at the root for layer 0 makes its value 1, and the packet
  // for layer 1 continues from there.
  uint32_t threshold = layer + 1;
  uint32_t low = 0;
  // Runs from the root to the leaf. Nodes are stored root first, so levelStart grows by the size
  // of each level passed.
  for (int l = tree.levels - 1, levelStart = 0; l >= 0; levelStart += tree.levelSize(l--)) {
    JPXTagTree::Node &node = tree.node(l, levelStart, x, y);
    // A child cannot be below its parent, so it takes over the bound without reading bits for it.
    if (node.value < low)
      node.value = low;
    while (!node.known && node.value < threshold) {
      uint32_t bit;
      if (!readBit(&bit))
        return false;
      if (bit)
        node.known = true;
      else
        ++node.value;
    }
    // Once a node is known to lie beyond this layer, so do the leaves below it, and the lower
    // levels have no bits in this packet.
    if (!node.known || node.value >= threshold) {
      *includedNow = false;
      return true;
    }
    low = node.value;
  }
  *includedNow = true;
  return true;
}

bool JPXCodestream::decodeValue(JPXTagTree &tree, int x, int y, uint32_t *value) {
  // The same walk as decodeInclusion() but without a layer limit: each node is read until it is
  // fixed, and the leaf's value is the result.
  uint32_t low = 0;
  for (int l = tree.levels - 1, levelStart = 0; l >= 0; levelStart += tree.levelSize(l--)) {
    JPXTagTree::Node &node = tree.node(l, levelStart, x, y);
    if (node.value < low)
      node.value = low;
    while (!node.known) {
      uint32_t bit;
      // Values past any bit-plane count are damage; the bound also ends the loop.
      if (node.value > maxZeroBitPlanes || !readBit(&bit))
        return false;
      if (bit)
        node.known = true;
      else
        ++node.value;
    }
    low = node.value;
  }
  *value = low;
  return true;
}

bool JPXCodestream::readPackets(JPXTile &tile, const uint8_t *partEnd, bool toEnd) {
  for (;;) {
    if (toEnd) {
      // A part without a stated length ends at the EOC marker, which is left for decode() to read.
      // If the data stops before it, readPacket() fails for want of bits.
      if (partEnd - cur >= 2 && cur[0] == 0xFF && cur[1] == markerEOC)
        return true;
    } else if (cur >= partEnd) {
      return true;
    }
    JPXPrecinctRef where;
    uint32_t layer;
    // Once all packets have been read, the bytes left in the part are not looked at.
    if (!nextPacket(tile, &where, &layer))
      return true;
    if (!readPacket(tile, where, layer, partEnd)) {
      reportError(pos(), "Error in JPX stream");
      return false;
    }
  }
}

bool JPXCodestream::readPacket(JPXTile &tile, const JPXPrecinctRef &where, uint32_t layer,
                               const uint8_t *partEnd) {
  JPXTileComponent &tc = tile.components[where.component];
  JPXResolution &res = tc.resolutions[where.resolution];
  JPXPrecinct &prec = res.precincts[where.precinct];
  // Accepted without asking the COD flag. A packet header cannot be mistaken for it, because after
  // an 0xFF byte the stuffed 0 bit keeps the next byte below 0x80. The segment takes 6 bytes with
  // its marker.
  if (partEnd - cur >= 6 && cur[0] == 0xFF && cur[1] == markerSOP)
    cur += 6;
  startBits(partEnd);
  included.clear();
  uint32_t present;
  // A 0 bit means an empty packet: the loops are passed over, but the header is still ended and an
  // EPH marker still taken.
  if (!readBit(&present))
    return false;
  for (int b = 0; present && b < res.bandCount; ++b) {
    JPXSubband &band = res.bands[b];
    JPXPrecinctBand &pb = prec.bands[b];
    for (int y = pb.blockY0; y < pb.blockY1; ++y) {
      for (int x = pb.blockX0; x < pb.blockX1; ++x) {
        JPXCodeBlock &cb = band.blocks[size_t(y) * size_t(band.blocksAcross) + size_t(x)];
        bool isIncluded;
        // The tag tree codes a block's first inclusion; after that one plain bit per packet says
        // whether it contributes again.
        if (cb.seen) {
          uint32_t bit;
          if (!readBit(&bit))
            return false;
          isIncluded = bit;
        } else if (!decodeInclusion(pb.inclusion, x - pb.blockX0, y - pb.blockY0, layer,
                                    &isIncluded)) {
          return false;
        }
        if (!isIncluded)
          continue;
        if (!cb.seen) {
          uint32_t planes;
          if (!decodeValue(pb.zeroPlanes, x - pb.blockX0, y - pb.blockY0, &planes))
            return false;
          // Read with the first contribution and kept for later ones. decodeValue() gives at most
          // maxZeroBitPlanes, 255, so the value fits the byte.
          cb.zeroBitPlanes = uint8_t(planes);
        }
        // Coding passes: 0 one, 10 two, 11xx three to five, 1111xxxxx six to 36, and
        // 111111111xxxxxxx 37 to 164.
        uint32_t bits, passes;
        if (!readBit(&bits))
          return false;
        if (!bits) {
          passes = 1;
        } else {
          if (!readBit(&bits))
            return false;
          if (!bits) {
            passes = 2;
          } else {
            if (!readBits(2, &bits))
              return false;
            if (bits < 3) {
              passes = 3 + bits;
            } else {
              if (!readBits(5, &bits))
                return false;
              if (bits < 31) {
                passes = 6 + bits;
              } else {
                if (!readBits(7, &bits))
                  return false;
                passes = 37 + bits;
              }
            }
          }
        }
        uint32_t lblock = cb.lblock;
        // Each 1 bit widens the length field by one, up to the 0. The new width stays with the
        // block for its later packets.
        for (;;) {
          if (!readBit(&bits))
            return false;
          if (!bits)
            break;
          if (++lblock > 32)
            return false;
        }
        cb.lblock = uint8_t(lblock);
        // The field grows with the pass count: lblock 3 and 5 passes give 3 + 3 - 1 = 5 bits. More
        // than 32 would not fit `length`.
        int lengthBits = int(lblock) + bitsOf(passes) - 1;
        uint32_t length;
        if (lengthBits > 32 || !readBits(lengthBits, &length))
          return false;
        // Only noted here: the data follows once the header has dealt with all the blocks, in the
        // same order, which `included` keeps.
        cb.newPasses = passes;
        cb.newLength = length;
        included.push_back(&cb);
      }
    }
  }
  if (!endBits())
    return false;
  if (partEnd - cur >= 2 && cur[0] == 0xFF && cur[1] == markerEPH)
    cur += 2;
  for (JPXCodeBlock *cb : included) {
    // A body that runs past the tile-part is refused, so each recorded segment lies wholly within
    // the data.
    if (uint32_t(partEnd - cur) < cb->newLength)
      return false;
    if (cb->newLength > 0) {
      uint32_t index = uint32_t(tile.segments.size());
      // Recorded as an offset, not copied. Chains link by index rather than pointer, because the
      // vector may move as it grows. A contribution of length 0 adds passes but no segment.
      tile.segments.push_back({uint32_t(cur - start), cb->newLength, noSegment});
      if (cb->lastSegment == noSegment)
        cb->firstSegment = index;
      else
        tile.segments[cb->lastSegment].next = index;
      cb->lastSegment = index;
    }
    // The total is capped, so a long run of packets cannot wrap the count.
    cb->passes = std::min<uint32_t>(cb->passes + cb->newPasses, 0xFFFF);
    cb->seen = true;
    cur += cb->newLength;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Decoding a tile

bool JPXCodestream::decodeTile(JPXTile &tile) {
  // One decoder for the whole tile, so its flag and value buffers are reused from block to block.
  JPXCodeBlockDecoder decoder;
  for (JPXTileComponent &tc : tile.components) {
    decodeBlocks(tile, tc, decoder);
    // Needs the coefficients of all the component's bands in place, and the resolutions, which can
    // be freed only after it.
    jpx::inverseTransform(tc);
    // The coding structure has served; only the samples stay.
    std::vector<JPXResolution>().swap(tc.resolutions);
  }
  // Swapping with an empty vector gives the memory back, which clear() would not. The segments are
  // shared by the components, so they go after the loop.
  std::vector<JPXSegment>().swap(tile.segments);
  std::vector<JPXPrecinctRef>().swap(tile.sequence);
  return jpx::finishTile(tile, image);
}

void JPXCodestream::decodeBlocks(JPXTile &tile, JPXTileComponent &tc,
                                 JPXCodeBlockDecoder &decoder) {
  int levels = int(tc.resolutions.size()) - 1;
  for (int r = 0; r <= levels; ++r) {
    JPXResolution &res = tc.resolutions[size_t(r)];
    // High bands sit right of and below the lower resolution's samples.
    uint32_t lowWidth = 0, lowHeight = 0;
    if (r > 0) {
      // The lower resolution's size is where the high bands begin: for a component 5 wide, the low
      // part takes columns 0 to 2 and HL starts at column 3.
      const JPXResolution &low = tc.resolutions[size_t(r - 1)];
      lowWidth = low.x1 - low.x0;
      lowHeight = low.y1 - low.y0;
    }
    for (int b = 0; b < res.bandCount; ++b) {
      JPXSubband &band = res.bands[b];
      for (JPXCodeBlock &cb : band.blocks) {
        // No packet included this block, so there is nothing to decode or place for it.
        if (cb.passes == 0)
          continue;
        // The data of all contributions, in one piece.
        const uint8_t *data = nullptr;
        uint32_t length = 0;
        if (cb.firstSegment != noSegment) {
          const JPXSegment &first = tile.segments[cb.firstSegment];
          // A single contribution is decoded straight from the input. Several are joined first, as
          // the arithmetic decoder runs on across packet boundaries.
          if (first.next == noSegment) {
            data = start + first.offset;
            length = first.length;
          } else {
            gathered.clear();
            for (uint32_t s = cb.firstSegment; s != noSegment; s = tile.segments[s].next)
              gathered.insert(gathered.end(), start + tile.segments[s].offset,
                              start + tile.segments[s].offset + tile.segments[s].length);
            data = gathered.data();
            length = uint32_t(gathered.size());
          }
        }
        // 10 magnitude bits with 3 zero planes give top plane 6. More zero planes than bits make
        // it negative; decode() then returns null and the block is passed over.
        int topPlane = band.magnitudeBits - 1 - cb.zeroBitPlanes;
        const int32_t *coeffs =
            decoder.decode(data, length, int(cb.x1 - cb.x0), int(cb.y1 - cb.y0), band.orientation,
                           tc.coding.blockStyle, topPlane, cb.passes);
        if (!coeffs)
          continue;
        // The samples are allocated for the first code-block that has any.
        jpx::allocateSamples(tc);
        // From band coordinates to the component's array: relative to the band's corner, then
        // moved past the low part in the directions where the band is high-pass.
        uint32_t x = cb.x0 - band.x0 + ((band.orientation & 1) ? lowWidth : 0);
        uint32_t y = cb.y0 - band.y0 + ((band.orientation & 2) ? lowHeight : 0);
        jpx::placeCodeBlock(tc, band, coeffs, int(cb.x1 - cb.x0), int(cb.y1 - cb.y0), x, y);
      }
    }
  }
}
