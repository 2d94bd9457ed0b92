// Row predictors (through a stand-in decoder) and the image sample reader.
#include "stream/RowPredictor.h"
#include "stream/ImageSampleReader.h"

#include "support/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using streamtest::bytes;
using streamtest::memStream;

namespace {

// A decoder whose raw bytes are given: what LZW and Flate hand their predictor. It gives them
// as asked, fewer only at the end.
class RawDecoder : public RawByteSource {
public:
  explicit RawDecoder(std::string data) : data(std::move(data)) {}
  void reset() { pos = 0; }
  int getRawChars(uint8_t *buf, int count) override {
    int n = 0;
    while (n < count && pos < data.size())
      buf[n++] = uint8_t(data[pos++]);
    return n;
  }

private:
  std::string data;
  size_t pos = 0;
};

std::string predict(const std::string &raw, int method, int columns, int colors, int bits) {
  RawDecoder decoder(raw);
  RowPredictor predictor(&decoder, method, columns, colors, bits);
  if (!predictor.isValid())
    return "invalid";
  std::string out;
  const unsigned char *begin, *end;
  while (predictor.takeRow(&begin, &end))
    out.append(reinterpret_cast<const char *>(begin), size_t(end - begin));
  return out;
}

} // namespace

TEST(RowPredictor, UndoesPredictors) {
  struct Case {
    const char *what;
    std::string raw;
    int method, columns, colors, bits;
    std::string expected;
  } cases[] = {
      {"PNG Up", bytes({2, 1, 1, 1, 2, 1, 1, 1}), 12, 3, 1, 8, bytes({1, 1, 1, 2, 2, 2})},
      {"unknown tag copies", bytes({7, 5, 6, 7}), 10, 3, 1, 8, bytes({5, 6, 7})},
      {"PNG Sub", bytes({1, 1, 1, 1}), 15, 3, 1, 8, bytes({1, 2, 3})},
      {"PNG Sub, 2 bytes a pixel", bytes({1, 1, 2, 1, 2}), 15, 2, 2, 8, bytes({1, 2, 2, 4})},
      {"PNG Average", bytes({0, 10, 20, 3, 4, 1, 1}), 15, 2, 1, 8, bytes({10, 20, 9, 15})},
      // Paeth: left 0, up 4, upLeft 0 takes up; then left 5, up 2, upLeft 4 ties up and upLeft
      // (distance 1 each) and up wins.
      {"Paeth up over upLeft", bytes({0, 4, 2, 4, 1, 0}), 14, 2, 1, 8, bytes({4, 2, 5, 2})},
      // Up for the first byte, then left 7, up 6, upLeft 6 gives p = 7: left.
      {"Paeth left", bytes({0, 6, 6, 4, 1, 0}), 14, 2, 1, 8, bytes({6, 6, 7, 7})},
      // Data ending mid-row keeps the previous row's tail; after a tag alone it ends.
      {"short row", bytes({0, 1, 2, 3, 0, 9}), 15, 3, 1, 8, bytes({1, 2, 3, 9, 2, 3})},
      {"tag only", bytes({0, 1, 2, 3, 0}), 15, 3, 1, 8, bytes({1, 2, 3})},
      {"TIFF 1 bit", bytes({0x80}), 2, 8, 1, 1, bytes({0xff})},
      {"TIFF 4 bits", bytes({0x12, 0x34}), 2, 2, 2, 4, bytes({0x12, 0x46})},
      // 3 samples of 2 bits: 1, 1, 1 -> 1, 2, 3; the last 2 bits (11) keep their input.
      {"TIFF 2 bits, partial byte", bytes({0x57}), 2, 3, 1, 2, bytes({0x6f})},
      {"TIFF 8 bits", bytes({1, 2, 1, 2, 1, 2}), 2, 3, 2, 8, bytes({1, 2, 2, 4, 3, 6})},
      {"TIFF 16 bits", bytes({0x00, 0xff, 0x00, 0x02, 0xff, 0xff}), 2, 3, 1, 16,
       bytes({0x00, 0xff, 0x01, 0x01, 0x01, 0x00})},
      {"no columns", bytes({1}), 12, 0, 1, 8, "invalid"},
      {"no colours", bytes({1}), 12, 1, 0, 8, "invalid"},
      {"no bits", bytes({1}), 12, 1, 1, 0, "invalid"},
      {"row too long", bytes({1}), 12, 1 << 20, 1 << 12, 8, "invalid"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(predict(c.raw, c.method, c.columns, c.colors, c.bits), c.expected) << c.what;
}

TEST(RowPredictor, WidePixelsAndRestart) {
  // 100 colours of 16 bits: a 200-byte pixel, far beyond any fixed history.
  std::string raw;
  for (int row = 0; row < 3; ++row) {
    raw.push_back(4); // Paeth
    for (int i = 0; i < 2 * 100 * 2; ++i)
      raw.push_back(char(i + row));
  }
  std::string first = predict(raw, 15, 2, 100, 16);
  ASSERT_EQ(first.size(), size_t(3 * 400));
  RawDecoder decoder(raw);
  RowPredictor predictor(&decoder, 15, 2, 100, 16);
  const unsigned char *begin, *end;
  ASSERT_TRUE(predictor.takeRow(&begin, &end));
  decoder.reset();
  predictor.restart();
  std::string again;
  while (predictor.takeRow(&begin, &end))
    again.append(reinterpret_cast<const char *>(begin), size_t(end - begin));
  EXPECT_EQ(again, first);
}

TEST(ImageSampleReader, UnpacksRows) {
  struct Case {
    std::string data;
    int width, components, bits;
    int rows;
    std::vector<int> expected; // all rows' samples
  } cases[] = {
      // 1 bit, width 10: 2 bytes a row, the first 10 of 16 entries are the row.
      {bytes({0xa5, 0xc0, 0x0f, 0xff}), 10, 1, 1, 2, {1, 0, 1, 0, 0, 1, 0, 1, 1, 1,
                                                      0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
      // 4 bits, width 3: 2 bytes, the last nibble unused, the next row on a fresh byte.
      {bytes({0x12, 0x3f, 0x45, 0x6f}), 3, 1, 4, 2, {1, 2, 3, 4, 5, 6}},
      {bytes({0x1b}), 2, 2, 2, 1, {0, 1, 2, 3}},
      {bytes({1, 2, 3, 4, 5, 6}), 2, 3, 8, 1, {1, 2, 3, 4, 5, 6}},
      // 16 bits give their most significant byte.
      {bytes({0x12, 0x34, 0xab, 0xcd}), 2, 1, 16, 1, {0x12, 0xab}},
      // Past the end every bit is 1.
      {bytes({7}), 3, 1, 8, 1, {7, 255, 255}},
      {bytes({}), 3, 1, 2, 1, {3, 3, 3}},
      {bytes({0x00}), 2, 1, 16, 1, {0, 255}},
  };
  for (const Case &c : cases) {
    Stream *source = memStream(c.data);
    ImageSampleReader reader(source, c.width, c.components, c.bits);
    reader.reset();
    std::vector<int> got;
    for (int r = 0; r < c.rows; ++r) {
      uint8_t *row = reader.readRow();
      for (int i = 0; i < c.width * c.components; ++i)
        got.push_back(row[i]);
    }
    EXPECT_EQ(got, c.expected) << c.width << "x" << c.components << "x" << c.bits;
    delete source;
  }
}

TEST(ImageSampleReader, PixelsAndSkippedRows) {
  std::string data = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  Stream *source = memStream(data);
  ImageSampleReader reader(source, 2, 2, 8);
  reader.reset();
  reader.skipRow();
  uint8_t pixel[2];
  std::vector<int> got;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(reader.readPixel(pixel));
    got.push_back(pixel[0]);
    got.push_back(pixel[1]);
  }
  EXPECT_EQ(got, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));
  delete source;
}
