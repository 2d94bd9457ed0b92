// Undoing the PNG and TIFF row predictors of LZW and Flate data.
#pragma once

#include <cstdint>

class Stream;

// Sits between a decoder's raw output and its getChar: pulls the decoder's bytes through
// getRawChar and gives them back with the prediction undone, row by row. Never reports.
class RowPredictor {
public:
  // `decoder` is borrowed and must outlive the predictor. The parameters come from the file;
  // the owner tests isValid() right away and deletes an invalid predictor.
  RowPredictor(Stream *decoder, int method, int columns, int colors, int bitsPerComponent);
  ~RowPredictor();
  RowPredictor(const RowPredictor &) = delete;
  RowPredictor &operator=(const RowPredictor &) = delete;

  bool isValid() const { return valid; }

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
  void undoTiff();

  Stream *decoder;
  int method;
  int columns, colors, bitsPerComponent;
  int samplesPerRow;
  int bytesPerPixel;
  int rowSize;     // bytesPerPixel zero bytes, then the row
  uint8_t *rowBuf; // holds the previous row until the current one overwrites it
  uint8_t *upLeft; // bytesPerPixel bytes of the previous row already overwritten
  int rowPos;      // rowSize: a new row must be decoded first
  bool valid;
};
