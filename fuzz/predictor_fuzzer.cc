// The row predictors over raw bytes, and the image sample reader over the same bytes. Input:
// predictor (byte 0), columns (bytes 1-2), colours (byte 3), bits per component and the sample
// reader's components (byte 4), then the rows.
#include "FuzzSupport.h"

#include "stream/ImageSampleReader.h"
#include "stream/RowPredictor.h"

#include <algorithm>

namespace {

// Hands out the input bytes from a cursor and owns none of them. A request is cut to what is left,
// so a read near the end comes back short and one at the end gives 0.
class ByteSource : public RawByteSource {
public:
  ByteSource(const uint8_t *data, size_t size) : data(data), size(size), pos(0) {}
  int getRawChars(uint8_t *buf, int count) override {
    size_t n = std::min(size - pos, size_t(count));
    std::copy(data + pos, data + pos + n, buf);
    pos += n;
    return int(n);
  }
  void rewind() { pos = 0; }

private:
  const uint8_t *data;
  size_t size, pos;
};

} // namespace

HARVEL_FUZZ_TARGET(predictor) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 5);
  static const int methods[] = {2, 10, 11, 12, 13, 14, 15, 1, 3, 0};
  static const int bits[] = {1, 2, 4, 8, 16, 3, 0, 32};
  int method = methods[p.byte(0) % 10];
  // Subtracting 8 lets the input reach zero and negative column counts: a word of 8 gives 0, a
  // word of 0 gives -8. The word 0xffff selects 1 << 30, far above what the other words can give.
  int columns = p.word(1) == 0xffff ? (1 << 30) : p.word(1) - 8;
  int colors = (p.byte(3) & 63) - 1;
  int bpc = bits[p.byte(4) & 7];

  ByteSource source(data, size);
  RowPredictor *predictor = new RowPredictor(&source, method, columns, colors, bpc);
  if (predictor->isValid()) {
    uint32_t sums[2] = {0, 0};
    // Both passes must start from byte 0, so the predictor is restarted and the source rewound
    // after each. Multiplying by 31 makes the sum depend on the order of the bytes too.
    for (uint32_t &sum : sums) {
      const unsigned char *begin, *end;
      while (predictor->takeRow(&begin, &end))
        for (const unsigned char *q = begin; q < end; ++q)
          sum = sum * 31 + *q;
      predictor->restart();
      source.rewind();
    }
    if (sums[0] != sums[1])
      checkFailed("the second pass gave other rows than the first");
  }
  delete predictor;

  // The sample reader's caller checks its parameters; give it legal ones.
  static const int sampleBits[] = {1, 2, 4, 8, 16, 8, 1, 4};
  int width = 1 + (p.word(1) & 0x3ff);
  int components = 1 + ((p.byte(4) >> 3) & 3);
  Stream *mem = new MemStream(reinterpret_cast<const char *>(data), 0, unsigned(size), nullptr);
  ImageSampleReader *reader =
      new ImageSampleReader(mem, width, components, sampleBits[p.byte(3) >> 5]);
  reader->reset();
  // Room for one pixel: components is 1 plus a two-bit value, so at most 4.
  uint8_t pixel[4];
  for (int row = 0; row < 64; ++row) {
    if (row % 3 == 2) {
      reader->skipRow();
    } else if (row % 3 == 1) {
      for (int x = 0; x < width; ++x)
        reader->readPixel(pixel);
    } else {
      uint8_t *samples = reader->readRow();
      // Touches the far end of the row buffer; the volatile target keeps the read from being
      // optimised away.
      volatile uint8_t sink = samples ? samples[width * components - 1] : 0;
      (void)sink;
    }
  }
  delete reader;
  mem->close();
  delete mem;
}
