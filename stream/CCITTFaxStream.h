// Decoder of the CCITTFaxDecode filter: ITU-T T.4 (Group 3, 1-D or mixed 2-D) and T.6 (Group 4)
// bilevel data, delivered as rows of packed bits (most significant first, white = 1 unless
// BlackIs1).
#pragma once

#include <cstdint>

#include "stream/BufferedDecoder.h"
#include "stream/FaxCodeTables.h"

class CCITTFaxStream : public BufferedDecoder {
public:
  // Takes over `source`. Columns below 1 become 1; Columns beyond limits::maxFaxColumns are
  // reported and give an empty stream.
  CCITTFaxStream(Stream *source, int k, bool endOfLine, bool encodedByteAlign, int columns,
                 int rows, bool endOfBlock, bool blackIs1);
  ~CCITTFaxStream() override;

  StreamType getKind() override { return StreamType::CCITTFax; }
  void reset() override;
  // A new string (the caller frees it), or null below level 2 or when the source gives null.
  DynString *buildPsFilterText(int psLevel, const char *indent) override;
  bool producesBinary(bool last = true) override;

private:
  void resetState();
  bool addSourceByte();
  int peekBits(int n);
  uint32_t heldBits(int n) const;
  void eatBits(int n);
  bool readCode(int width, FaxCode *code, uint32_t *window);
  bool readRun(bool white, int *run);
  bool decodeRow();
  bool decode2DRow();
  bool decode1DRow();
  bool finishRow();
  bool eolAtByteEnd();
  int skipFill();
  void packRow(int changeCount);
  // Decodes the next row into the stream buffer; false at the end.
  bool fillBuffer() override;

  int kValue;        // K: < 0 pure 2-D, 0 pure 1-D, > 0 mixed with a tag bit per row
  bool eolExpected;  // EndOfLine
  bool byteAligned;  // EncodedByteAlign
  int columnCount;   // Columns, 1 .. limits::maxFaxColumns
  int rowLimit;      // Rows; only used when no end-of-block marker is expected
  bool eofbExpected; // EndOfBlock
  bool blackIsOne;   // BlackIs1
  bool ok;           // Columns were usable

  bool finished;         // no more rows
  bool next2D;           // the next row is 2-D coded
  bool rowError;         // a bad code was met in the current row
  bool eolMet;           // an EOL has been seen, so fill bits come before EOLs
  int64_t rowIndex;      // rows decoded so far
  uint32_t bitReservoir; // input bits, newest byte in the low bits
  int reservoirBits;     // valid bits in bitReservoir
  bool sourceEnded;      // the source gave -1

  int32_t *referenceChanges; // changing elements of the previous row; columnCount + 4
  int32_t *currentChanges;   // changing elements of the row being decoded; columnCount + 3
  int refPos;                // index of b1 while decoding a 2-D row
  int curPos;                // index of a0 while decoding; of the row's end after it

  uint8_t *rowBytes; // the packed row being delivered, through bufNext and bufLimit
  int rowByteCount;  // bytes in a row
};
