#include "stream/JBIG2Bitmap.h"

#include <algorithm>
#include <cstring>

#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/ArithDecoder.h"

namespace {

int clampSide(int64_t side) {
  return int(std::min<int64_t>(std::max<int64_t>(side, 0), INT32_MAX));
}

uint8_t *allocRows(int64_t height, int line) {
  // One guard byte after the last row: combine may read one byte past a row.
  uint8_t *block = static_cast<uint8_t *>(memTryAlloc(height * line + 1));
  if (block)
    block[height * line] = 0;
  return block;
}

} // namespace

// Sides of at least 1 and rows within limits::maxJbig2BitmapBytes.
bool JBIG2Bitmap::sizeAllowed(int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
    return false;
  int64_t line = (width + 7) >> 3;
  return height <= limits::maxJbig2BitmapBytes / line;
}

JBIG2Bitmap::JBIG2Bitmap(uint32_t segNum, int64_t width, int64_t height, bool allocate)
    : JBIG2Segment(segNum), w(clampSide(width)), h(clampSide(height)), line(0), data(nullptr) {
  if (allocate && sizeAllowed(width, height)) {
    line = int((width + 7) >> 3);
    data = allocRows(height, line);
  }
}

JBIG2Bitmap::JBIG2Bitmap(uint32_t segNum, const JBIG2Bitmap &other)
    : JBIG2Segment(segNum), w(other.w), h(other.h), line(other.line), data(nullptr) {
  if (other.data) {
    data = allocRows(h, line);
    if (data)
      std::memcpy(data, other.data, size_t(h) * size_t(line));
  }
}

JBIG2Bitmap::~JBIG2Bitmap() {
  memFree(data);
}

JBIG2Bitmap *JBIG2Bitmap::getSlice(int64_t x, int64_t y, int64_t width, int64_t height) const {
  JBIG2Bitmap *slice = new JBIG2Bitmap(0, width, height);
  if (slice->data) {
    slice->clearToZero();
    // A replacing combine of this bitmap, shifted, copies exactly the overlap; positions this
    // far out cannot overlap at all.
    const int64_t far = int64_t(1) << 40;
    if (x > -far && x < far && y > -far && y < far)
      slice->combine(*this, -x, -y, jbig2Replace);
  }
  return slice;
}

void JBIG2Bitmap::expand(int64_t newHeight, int pixel) {
  if (!data || newHeight <= h || !sizeAllowed(w, newHeight))
    return;
  uint8_t *grown = allocRows(newHeight, line);
  if (!grown)
    return;
  size_t old = size_t(h) * size_t(line);
  std::memcpy(grown, data, old);
  std::memset(grown + old, pixel ? 0xff : 0x00, size_t(newHeight * line) - old);
  memFree(data);
  data = grown;
  h = int(newHeight);
}

void JBIG2Bitmap::clearToZero() {
  if (data)
    std::memset(data, 0, size_t(h) * size_t(line));
}

void JBIG2Bitmap::clearToOne() {
  if (data)
    std::memset(data, 0xff, size_t(h) * size_t(line));
}

void JBIG2Bitmap::duplicateRow(int yDest, int ySrc) {
  if (data && yDest >= 0 && yDest < h && ySrc >= 0 && ySrc < h)
    std::memcpy(getRow(yDest), getRow(ySrc), size_t(line));
}

namespace {

template <unsigned Op> inline uint8_t apply(uint8_t dest, uint8_t src, uint8_t mask) {
  uint8_t result;
  switch (Op) {
  case jbig2Or:
    result = dest | src;
    break;
  case jbig2And:
    result = dest & src;
    break;
  case jbig2Xor:
    result = dest ^ src;
    break;
  case jbig2Xnor:
    result = uint8_t(~(dest ^ src));
    break;
  default:
    result = src;
    break;
  }
  return uint8_t((dest & ~mask) | (result & mask));
}

// Destination columns [x0, x1) of one row take source columns [x0 - x, x1 - x) of `srcRow`
// (`srcLine` bytes, followed by at least one readable byte).
template <unsigned Op>
void combineRow(uint8_t *destRow, const uint8_t *srcRow, int srcLine, int64_t x, int64_t x0,
                int64_t x1) {
  // Source column of the first bit of destination byte b is 8b - x; the same bit offset holds
  // for every byte of the row.
  int64_t first = x0 >> 3, last = (x1 - 1) >> 3;
  int shift = int((-x) & 7); // bit offset of 8b - x inside its source byte
  int64_t srcByte = ((first << 3) - x) >> 3;
  for (int64_t b = first; b <= last; ++b, ++srcByte) {
    unsigned hi = srcByte >= 0 && srcByte < srcLine ? srcRow[srcByte] : 0;
    unsigned lo = srcByte + 1 >= 0 && srcByte + 1 <= srcLine ? srcRow[srcByte + 1] : 0;
    uint8_t src = uint8_t(((hi << 8 | lo) << shift) >> 8);
    uint8_t mask = 0xff;
    if (b == first)
      mask &= uint8_t(0xff >> (x0 & 7));
    if (b == last)
      mask &= uint8_t(0xff << (7 - ((x1 - 1) & 7)));
    destRow[b] = apply<Op>(destRow[b], src, mask);
  }
}

template <unsigned Op>
void combineRows(uint8_t *dest, int destLine, const uint8_t *src, int srcLine, int64_t x, int64_t y,
                 int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  for (int64_t row = y0; row < y1; ++row)
    combineRow<Op>(dest + row * destLine, src + (row - y) * srcLine, srcLine, x, x0, x1);
}

} // namespace

void JBIG2Bitmap::combine(const JBIG2Bitmap &src, int64_t x, int64_t y, unsigned op) {
  if (!data || !src.data || op > jbig2Replace)
    return;
  // The overlap, clipped in 64 bits before any index is formed.
  int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + src.w, w);
  int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + src.h, h);
  if (x0 >= x1 || y0 >= y1)
    return;
  switch (op) {
  case jbig2Or:
    combineRows<jbig2Or>(data, line, src.data, src.line, x, y, x0, x1, y0, y1);
    break;
  case jbig2And:
    combineRows<jbig2And>(data, line, src.data, src.line, x, y, x0, x1, y0, y1);
    break;
  case jbig2Xor:
    combineRows<jbig2Xor>(data, line, src.data, src.line, x, y, x0, x1, y0, y1);
    break;
  case jbig2Xnor:
    combineRows<jbig2Xnor>(data, line, src.data, src.line, x, y, x0, x1, y0, y1);
    break;
  default:
    combineRows<jbig2Replace>(data, line, src.data, src.line, x, y, x0, x1, y0, y1);
    break;
  }
}

JBIG2BitmapDict::JBIG2BitmapDict(uint32_t segNum, uint32_t size)
    : JBIG2Segment(segNum), size(size), bitmaps(new JBIG2Bitmap *[size ? size : 1]()) {}

JBIG2BitmapDict::~JBIG2BitmapDict() {
  for (uint32_t i = 0; i < size; ++i)
    delete bitmaps[i];
  delete[] bitmaps;
}

JBIG2SymbolDict::~JBIG2SymbolDict() {
  delete genericRegionStats;
  delete refinementRegionStats;
}

JBIG2CodeTable::~JBIG2CodeTable() {
  memFree(table);
}
