// Unpacking image rows into one byte per sample.
#pragma once

#include <cstdint>

class Stream;

// Unpacks rows of 1, 2, 4, 8 or 16 bits per sample into one byte per sample (16-bit samples give
// their most significant byte). Rows start at byte boundaries; bytes past the end of the source
// count as 255. Reports only through reportShortData.
class ImageSampleReader {
public:
  // `source` is borrowed: never closed or deleted here. The caller has checked the parameters:
  // width and components above 0, bits one of 1, 2, 4, 8, 16, width x components at most
  // limits::maxRowSamples. Anything else gives rows of no samples.
  ImageSampleReader(Stream *source, int width, int components, int bits);
  ~ImageSampleReader();
  ImageSampleReader(const ImageSampleReader &) = delete;
  ImageSampleReader &operator=(const ImageSampleReader &) = delete;

  // Resets the source.
  void reset();
  // Reads one row; the buffer (width x components samples, owned here) is valid until the next
  // read.
  uint8_t *readRow();
  // Rows read whole from the source before the first one that it cut short.
  int getCompleteRows() const { return completeRows; }
  // Reports, once for an image of `rows` rows of which `completeRows` arrived whole, that its
  // data ended early; nothing when every row arrived. The position is `image`'s.
  static void reportShortData(Stream *image, int completeRows, int rows);
  // Copies the next pixel's components into `pixel`, reading a row when needed; always true.
  bool readPixel(uint8_t *pixel);
  // Reads and drops one packed row.
  void skipRow();

private:
  Stream *source;
  int width, components, bits;
  int samplesPerRow;
  int64_t rowBytes;   // packed bytes in one row of the source
  uint8_t *sampleRow; // samplesPerRow bytes, rounded up to a multiple of 8
  int samplePos;
  int completeRows; // rows that arrived whole, counted until one did not
  bool cutShort;    // a row ran past the end of the source
};
