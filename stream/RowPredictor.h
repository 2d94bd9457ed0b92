// Undoing the PNG and TIFF row predictors of LZW and Flate data.
#pragma once

#include <cstdint>

// The decoder side of a predictor: LZW and Flate give their bytes before predictor undoing, a
// row at a time.
class RawByteSource {
public:
  // Up to `count` decoded bytes into `buf`; fewer only at the end of the data.
  virtual int getRawChars(uint8_t *buf, int count) = 0;

protected:
  ~RawByteSource() = default;
};

// Sits between a decoder's raw output and its getChar: pulls the decoder's bytes a row at a
// time and gives them back with the prediction undone. Never reports.
class RowPredictor {
public:
  // `decoder` is borrowed and must outlive the predictor. The parameters come from the file;
  // the owner tests isValid() right away and deletes an invalid predictor (create does both).
  RowPredictor(RawByteSource *decoder, int method, int columns, int colors, int bitsPerComponent);
  ~RowPredictor();
  RowPredictor(const RowPredictor &) = delete;
  RowPredictor &operator=(const RowPredictor &) = delete;

  bool isValid() const { return valid; }

  // The predictor a decoder's parameters ask for: null for method 1 (none) and for parameters
  // that give no valid predictor. The caller owns the result.
  static RowPredictor *create(RawByteSource *decoder, int method, int columns, int colors,
                              int bitsPerComponent);

  // Hands out the rest of the current row as [*begin, *end), decoding the next row first when
  // the current one is used up; the bytes stay valid until the next call. False once the
  // decoder has no more rows.
  bool takeRow(const unsigned char **begin, const unsigned char **end) {
    if (rowPos >= rowSize && !decodeRow())
      return false;
    *begin = rowBuf + rowPos;
    *end = rowBuf + rowSize;
    rowPos = rowSize;
    return true;
  }

  // Back to the state after construction, so a second pass gives the same bytes.
  void restart();

private:
  bool decodeRow();
  // Undoes the TIFF predictor on the row bytes before `end`.
  void undoTiff(int end);

  RawByteSource *decoder;
  int method;
  int columns, colors, bitsPerComponent;
  int samplesPerRow;
  int bytesPerPixel;
  int rowSize;     // bytesPerPixel zero bytes, then the row
  uint8_t *rowBuf; // holds the previous row until the current one overwrites it
  uint8_t *upLeft; // bytesPerPixel bytes of the previous row already overwritten
  uint8_t *rawRow; // the row as the decoder gives it, with its PNG tag
  int rowPos;      // rowSize: a new row must be decoded first
  bool valid;
};
