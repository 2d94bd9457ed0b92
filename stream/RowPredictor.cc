#include "stream/RowPredictor.h"

#include "foundation/Memory.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

RowPredictor::RowPredictor(RawByteSource *decoder, int method, int columns, int colors,
                           int bitsPerComponent)
    : decoder(decoder), method(method), columns(columns), colors(colors),
      bitsPerComponent(bitsPerComponent), samplesPerRow(0), bytesPerPixel(0), rowSize(0),
      rowBuf(nullptr), upLeft(nullptr), rawRow(nullptr), rowPos(0), valid(false) {
  if (columns <= 0 || colors <= 0 || bitsPerComponent <= 0)
    return;
  if (colors >= INT_MAX / bitsPerComponent || columns >= (INT_MAX / colors) / bitsPerComponent)
    return;
  // The tests above keep the bits of a row below 2^31, so the row stays below 512 MiB.
  int64_t rowBits = int64_t(columns) * colors * bitsPerComponent;
  if (rowBits + 7 > INT_MAX)
    return;
  int64_t pixelBytes = (int64_t(colors) * bitsPerComponent + 7) / 8;
  int64_t size = pixelBytes + (rowBits + 7) / 8;
  if (size <= 0 || size > INT_MAX)
    return;
  samplesPerRow = columns * colors;
  bytesPerPixel = int(pixelBytes);
  rowSize = int(size);
  rowBuf = static_cast<uint8_t *>(memAlloc(rowSize));
  std::memset(rowBuf, 0, rowSize);
  upLeft = static_cast<uint8_t *>(memAlloc(bytesPerPixel));
  rawRow = static_cast<uint8_t *>(memAlloc(rowSize - bytesPerPixel + 1));
  rowPos = rowSize;
  valid = true;
}

RowPredictor *RowPredictor::create(RawByteSource *decoder, int method, int columns, int colors,
                                   int bitsPerComponent) {
  if (method == 1)
    return nullptr;
  RowPredictor *predictor = new RowPredictor(decoder, method, columns, colors, bitsPerComponent);
  if (!predictor->isValid()) {
    delete predictor;
    return nullptr;
  }
  return predictor;
}

RowPredictor::~RowPredictor() {
  memFree(rowBuf);
  memFree(upLeft);
  memFree(rawRow);
}

void RowPredictor::restart() {
  if (!valid)
    return;
  std::memset(rowBuf, 0, rowSize);
  rowPos = rowSize;
}

bool RowPredictor::decodeRow() {
  if (!valid)
    return false;
  const bool tagged = method >= 10;
  int got = decoder->getRawChars(rawRow, rowSize - bytesPerPixel + (tagged ? 1 : 0));
  const uint8_t *in = rawRow;
  int rowMethod = method;
  if (tagged) {
    if (got == 0)
      return false;
    rowMethod = in[0] + 10;
    ++in;
    --got;
  }
  if (got == 0)
    return false;
  const int bpp = bytesPerPixel;
  uint8_t *row = rowBuf;
  // A row cut short by the end of the data keeps the previous row's bytes after what came.
  const int end = bpp + got;
  switch (rowMethod) {
  case 11: // PNG Sub
    for (int i = bpp; i < end; ++i)
      row[i] = uint8_t(row[i - bpp] + in[i - bpp]);
    break;
  case 12: // PNG Up
    for (int i = bpp; i < end; ++i)
      row[i] = uint8_t(row[i] + in[i - bpp]);
    break;
  case 13: // PNG Average
    for (int i = bpp; i < end; ++i)
      row[i] = uint8_t(((row[i - bpp] + row[i]) >> 1) + in[i - bpp]);
    break;
  case 14: { // PNG Paeth: the up-left byte was overwritten one pixel ago, so keep it aside
    std::memset(upLeft, 0, bpp);
    int k = 0;
    for (int i = bpp; i < end; ++i) {
      int left = row[i - bpp], up = row[i], ul = upLeft[k];
      upLeft[k] = uint8_t(up);
      if (++k == bpp)
        k = 0;
      int p = left + up - ul;
      int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - ul);
      int pred = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : ul);
      row[i] = uint8_t(pred + in[i - bpp]);
    }
    break;
  }
  default: // PNG None, unknown tags and the TIFF predictor store the bytes as they come
    std::memcpy(row + bpp, in, size_t(got));
    break;
  }
  if (method == 2)
    undoTiff(end);
  rowPos = bpp;
  return true;
}

void RowPredictor::undoTiff(int end) {
  // Only the bytes that came are undone: a huge Columns over a few bytes of data must not cost a
  // walk over the whole row.
  uint8_t *row = rowBuf;
  const int bpp = bytesPerPixel;
  if (bitsPerComponent == 8) {
    for (int i = bpp; i < end; ++i)
      row[i] = uint8_t(row[i] + row[i - colors]);
  } else if (bitsPerComponent == 16) {
    // Big-endian samples, added modulo 65536.
    for (int i = bpp; i + 1 < end; i += 2) {
      unsigned sum = ((row[i] << 8) | row[i + 1]) + ((row[i - bpp] << 8) | row[i - bpp + 1]);
      row[i] = uint8_t(sum >> 8);
      row[i + 1] = uint8_t(sum);
    }
  } else if (bitsPerComponent < 8) {
    // Each sample adds the already decoded sample of the same component one pixel to the left;
    // the low bits after the last sample keep their input.
    const int bits = bitsPerComponent;
    const unsigned mask = (1u << bits) - 1;
    uint8_t *data = row + bpp;
    auto sampleAt = [&](int64_t s) {
      int64_t bit = s * bits;
      unsigned word = data[bit >> 3] << 8;
      if (((bit & 7) + bits) > 8)
        word |= data[(bit >> 3) + 1];
      return (word >> (16 - (bit & 7) - bits)) & mask;
    };
    auto setSample = [&](int64_t s, unsigned v) {
      int64_t bit = s * bits;
      int shift = 16 - int(bit & 7) - bits;
      unsigned word = (data[bit >> 3] << 8) | (((bit & 7) + bits) > 8 ? data[(bit >> 3) + 1] : 0);
      word = (word & ~(mask << shift)) | (v << shift);
      data[bit >> 3] = uint8_t(word >> 8);
      if (((bit & 7) + bits) > 8)
        data[(bit >> 3) + 1] = uint8_t(word);
    };
    const int64_t samplesCame = std::min<int64_t>(samplesPerRow, int64_t(end - bpp) * 8 / bits);
    for (int64_t s = colors; s < samplesCame; ++s)
      setSample(s, (sampleAt(s) + sampleAt(s - colors)) & mask);
  }
  // Deeper samples other than 16 bits stay as they are.
}
