/*
 * Unpacks image rows from a byte stream into one byte per sample, leaving values of fewer than 8
 * bits unscaled. readRow does the unpacking into a buffer that the next call overwrites; readPixel
 * hands out that same buffer piece by piece and calls readRow when it is used up. Input that runs
 * out reads as one bits, so callers still get full rows, and the count of complete rows tells how
 * much was real.
 */
#include "stream/ImageSampleReader.h"

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

#include <cassert>
#include <cstring>

ImageSampleReader::ImageSampleReader(Stream *source, int width, int components, int bits)
    : source(source), width(width), components(components), bits(bits), samplesPerRow(0),
      rowBytes(0), sampleRow(nullptr), samplePos(0), completeRows(0), cutShort(false) {
  bool sane = width > 0 && components > 0 &&
              (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
              int64_t(width) * components <= limits::maxRowSamples;
  assert(sane && "image parameters are checked by the caller");
  if (sane) {
    samplesPerRow = width * components;
    // Rows end on a byte boundary: 10 samples of 1 bit take (10 + 7) / 8 = 2 bytes. The product is
    // formed in 64 bits since it can exceed an int.
    rowBytes = (int64_t(samplesPerRow) * bits + 7) / 8;
  } else {
    this->components = 0;
  }
  // Room for whole bytes of 1-bit samples; never empty, so readRow always has a buffer.
  sampleRow = static_cast<uint8_t *>(memAlloc((samplesPerRow + 7) / 8 * 8 + 8));
  // Marks the buffer as used up, so the first readPixel reads a row.
  samplePos = samplesPerRow;
}

ImageSampleReader::~ImageSampleReader() {
  memFree(sampleRow);
}

void ImageSampleReader::reset() {
  source->reset();
}

uint8_t *ImageSampleReader::readRow() {
  uint8_t *out = sampleRow;
  const int n = samplesPerRow;
  bool missing = false;
  switch (bits) {
  case 1:
    // Writes eight samples per byte, even past n: for n = 10 it fills 16 places of the 24
    // allocated.
    for (int i = 0; i < n; i += 8) {
      int c = source->getByte();
      missing |= c < 0;
      unsigned byte = c < 0 ? 0xff : unsigned(c);
      for (int b = 0; b < 8; ++b)
        out[i + b] = uint8_t((byte >> (7 - b)) & 1);
    }
    break;
  case 8: {
    int got = source->getChars(out, n);
    missing = got < n;
    std::memset(out + got, 0xff, n - got);
    break;
  }
  case 16:
    // The most significant byte stands for the sample; the low byte is dropped.
    for (int i = 0; i < n; ++i) {
      int hi = source->getByte();
      missing |= source->getByte() < 0;
      out[i] = uint8_t(hi < 0 ? 0xff : hi);
    }
    break;
  default: {
    // Starting empty on each row drops the padding bits of the previous row's last byte. With 4
    // bits, byte 0xA7 gives 10, then 7.
    unsigned acc = 0;
    int held = 0;
    const unsigned mask = (1u << bits) - 1;
    for (int i = 0; i < n; ++i) {
      if (held < bits) {
        int c = source->getByte();
        missing |= c < 0;
        acc = (acc << 8) | unsigned(c < 0 ? 0xff : c);
        held += 8;
      }
      held -= bits;
      out[i] = uint8_t((acc >> held) & mask);
    }
    break;
  }
  }
  cutShort |= missing;
  // Once a row falls short, no later row counts.
  if (!cutShort)
    ++completeRows;
  return out;
}

void ImageSampleReader::reportShortData(Stream *image, int completeRows, int rows) {
  // Padding stands in for the missing rows; the message tells which image is incomplete.
  if (completeRows < rows)
    reportError(int(image->getPos()), "Image data ended early (%d of %d rows)", completeRows, rows);
}

bool ImageSampleReader::readPixel(uint8_t *pixel) {
  if (samplePos >= samplesPerRow) {
    readRow();
    samplePos = 0;
  }
  std::memcpy(pixel, sampleRow + samplePos, components);
  samplePos += components;
  return true;
}

void ImageSampleReader::skipRow() {
  for (int64_t i = 0; i < rowBytes; ++i)
    source->getByte();
}
