// What JBIG2 segments leave behind for later segments to refer to: region bitmaps, symbol and
// pattern dictionaries, code tables; and the bitmap with its combination operators.
#pragma once

#include <cstdint>

class ArithContextTable;
struct JBIG2HuffmanEntry;

enum class JBIG2SegmentKind { Bitmap, SymbolDict, PatternDict, CodeTable };

// How a bitmap is combined into another: OR 0, AND 1, XOR 2, XNOR 3, REPLACE 4.
enum JBIG2CombineOp : unsigned { jbig2Or, jbig2And, jbig2Xor, jbig2Xnor, jbig2Replace };

class JBIG2Segment {
public:
  explicit JBIG2Segment(uint32_t segNum) : segNum(segNum) {}
  virtual ~JBIG2Segment() = default;
  JBIG2Segment(const JBIG2Segment &) = delete;
  JBIG2Segment &operator=(const JBIG2Segment &) = delete;

  virtual JBIG2SegmentKind getType() const = 0;
  uint32_t getSegNum() const { return segNum; }
  void setSegNum(uint32_t n) { segNum = n; }

private:
  uint32_t segNum;
};

// Walks one row of a bitmap pixel by pixel; columns outside the bitmap read as 0.
struct JBIG2PixelCursor {
  const uint8_t *p; // byte of the next pixel, or null when the run is empty
  int shift;        // bit of that pixel inside the byte, 7..0
  int64_t x;        // column of the next pixel
  int64_t w;        // width of the row

  int next() {
    if (!p)
      return 0;
    if (x < 0) {
      ++x;
      return 0;
    }
    int bit = (*p >> shift) & 1;
    if (++x >= w) {
      p = nullptr;
    } else if (--shift < 0) {
      shift = 7;
      ++p;
    }
    return bit;
  }
};

// Rows top to bottom, pixels most significant bit first, 1 = black. A bitmap whose size fails
// the limits (a side below 1, more than limits::maxJbig2BitmapBytes of rows) or whose memory is
// not there has no data: its pixels read as 0 and writes to it are ignored.
class JBIG2Bitmap : public JBIG2Segment {
public:
  // The pixels are not cleared. Sides are given in 64 bits so that any value from a file can be
  // checked; a bitmap without data keeps its sides clamped to 0..INT32_MAX. With `allocate`
  // false it has no data whatever its size.
  JBIG2Bitmap(uint32_t segNum, int64_t width, int64_t height, bool allocate = true);
  // A copy of `other`'s size and pixels.
  JBIG2Bitmap(uint32_t segNum, const JBIG2Bitmap &other);
  ~JBIG2Bitmap() override;

  JBIG2SegmentKind getType() const override { return JBIG2SegmentKind::Bitmap; }
  // Whether a bitmap of that size may have data.
  static bool sizeAllowed(int64_t width, int64_t height);
  bool hasData() const { return data != nullptr; }
  int getWidth() const { return w; }
  int getHeight() const { return h; }
  int getLineSize() const { return line; }
  uint8_t *getData() { return data; }
  const uint8_t *getData() const { return data; }
  uint8_t *getRow(int y) { return data + int64_t(y) * line; }
  const uint8_t *getRow(int y) const { return data + int64_t(y) * line; }

  // A new bitmap (segment number 0, the caller owns it) of the rectangle at (x, y); pixels
  // outside this bitmap are 0.
  JBIG2Bitmap *getSlice(int64_t x, int64_t y, int64_t width, int64_t height) const;
  // Grows to `newHeight` rows, the new ones all `pixel`; nothing when that does not grow the
  // bitmap, fails the limits, or the memory is not there.
  void expand(int64_t newHeight, int pixel);
  void clearToZero();
  void clearToOne();
  void duplicateRow(int yDest, int ySrc);
  // Combines `src` into this bitmap with its top-left corner at (x, y) under `op` (0..4; other
  // values change nothing). Only the overlap is touched, whatever x and y are (below 2^62).
  void combine(const JBIG2Bitmap &src, int64_t x, int64_t y, unsigned op);

  // Bounds-checked single pixels: 0 outside the bitmap.
  int getPixel(int64_t x, int64_t y) const {
    if (x < 0 || x >= w || y < 0 || y >= h || !data)
      return 0;
    return (data[y * line + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void setPixel(int x, int y) { data[int64_t(y) * line + (x >> 3)] |= uint8_t(0x80 >> (x & 7)); }
  // A cursor over row y from column x (which may be negative); empty when y is outside the
  // bitmap, x is at or past its width, or there is no data.
  JBIG2PixelCursor startPixelRun(int64_t x, int64_t y) const {
    JBIG2PixelCursor cursor = {nullptr, 7, x, w};
    if (!data || y < 0 || y >= h || x >= w)
      return cursor;
    cursor.p = data + y * line + (x < 0 ? 0 : x >> 3);
    cursor.shift = x < 0 ? 7 : 7 - int(x & 7);
    return cursor;
  }

private:
  int w, h;      // pixels
  int line;      // bytes per row
  uint8_t *data; // h * line bytes and a zero guard byte (combine may read it), or null
};

// The bitmaps of a symbol or pattern dictionary.
class JBIG2BitmapDict : public JBIG2Segment {
public:
  // `size` empty entries (the caller bounds it).
  JBIG2BitmapDict(uint32_t segNum, uint32_t size);
  // Deletes the bitmaps.
  ~JBIG2BitmapDict() override;

  uint32_t getSize() const { return size; }
  // Entry i (i < size); null where nothing filled it.
  JBIG2Bitmap *getBitmap(uint32_t i) const { return bitmaps[i]; }
  // Takes over `bitmap`.
  void setBitmap(uint32_t i, JBIG2Bitmap *bitmap) { bitmaps[i] = bitmap; }

private:
  uint32_t size;
  JBIG2Bitmap **bitmaps;
};

class JBIG2SymbolDict : public JBIG2BitmapDict {
public:
  // The retained tables start null.
  JBIG2SymbolDict(uint32_t segNum, uint32_t size)
      : JBIG2BitmapDict(segNum, size), genericRegionStats(nullptr), refinementRegionStats(nullptr) {
  }
  // Deletes the retained tables.
  ~JBIG2SymbolDict() override;

  JBIG2SegmentKind getType() const override { return JBIG2SegmentKind::SymbolDict; }

  ArithContextTable *genericRegionStats;    // retained contexts, owned, or null
  ArithContextTable *refinementRegionStats; // retained contexts, owned, or null
};

class JBIG2PatternDict : public JBIG2BitmapDict {
public:
  JBIG2PatternDict(uint32_t segNum, uint32_t size) : JBIG2BitmapDict(segNum, size) {}

  JBIG2SegmentKind getType() const override { return JBIG2SegmentKind::PatternDict; }
};

class JBIG2CodeTable : public JBIG2Segment {
public:
  // Takes over `table` (rows from memAllocArray, closed by the end row).
  JBIG2CodeTable(uint32_t segNum, JBIG2HuffmanEntry *table) : JBIG2Segment(segNum), table(table) {}
  ~JBIG2CodeTable() override;

  JBIG2SegmentKind getType() const override { return JBIG2SegmentKind::CodeTable; }
  const JBIG2HuffmanEntry *getTable() const { return table; }

private:
  JBIG2HuffmanEntry *table;
};
