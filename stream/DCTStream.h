// Decoder of the DCTDecode filter: baseline, extended sequential and progressive JPEG (Huffman
// coded, 8-bit samples, 1 to 4 components). Delivers the pixels row by row, the components of a
// pixel one after another, after upsampling and the YCbCr / YCCK colour transform.
#pragma once

#include <cstdint>

#include "stream/BufferedDecoder.h"

struct DctComponent {
  int componentId;    // identifier byte from the frame header
  int hFactor;        // horizontal sampling factor, 1..4
  int vFactor;        // vertical sampling factor, 1..4
  int quantIndex;     // quantisation table, 0..3
  int dcPredictor;    // previous DC value
  int blocksWide;     // blocks per row of this component, whole MCUs
  int blocksHigh;     // block rows of this component, whole MCUs
  int scanBlocksWide; // blocks across and down a scan of this component alone
  int scanBlocksHigh;
  // Frame path, each of blocksWide x blocksHigh blocks: 64 coefficients in zig-zag order (the
  // first unused), the DC coefficient apart, and the AC positions whose coefficient is not 0.
  // Owned.
  int32_t *coeffPlane;
  int32_t *dcPlane;
  uint64_t *nonzeroMasks;
  uint8_t *samples; // one MCU row of samples: 8 vFactor rows of 8 blocksWide bytes, owned
};

struct DctScan {
  bool inScan[4];      // frame component takes part in the scan
  int scanComponents;  // entries in the scan header
  int dcTableIndex[4]; // by frame component
  int acTableIndex[4];
  int spectralStart; // Ss
  int spectralEnd;   // Se, at most 63
  int approxHigh;    // Ah
  int approxLow;     // Al
};

// One block of the sequential interleaved path, decoded for dct::transformPrepared: dequantised
// coefficients column by column, and which of them are set, so that only those need clearing
// for the next block.
struct DctPreparedBlock {
  int32_t coeffs[64] = {};
  uint8_t set[64];
  int setCount = 0;
  void clear() {
    coeffs[0] = 0;
    for (int i = 0; i < setCount; i++)
      coeffs[set[i]] = 0;
    setCount = 0;
  }
};

struct DctHuffTable {
  int firstSymbolIndex[17];  // position in symbols of the first code of each length
  int firstCodeOfLength[17]; // first code of each length
  int countOfLength[17];     // codes of each length
  int symbolCount;           // symbols actually held
  uint8_t symbols[256];
  // By the next lookaheadBits input bits: code length << 8 | symbol, or 0 for longer codes.
  uint16_t lookahead[1 << 9];
  // By the same bits, where they hold a code and its value bits both: the extended value << 16
  // | symbol << 8 | the bits of both; 0 elsewhere. A DC table holds only categories up to 15,
  // an AC table no 0xF0.
  uint32_t withValue[1 << 9];
};

class DCTStream : public BufferedDecoder {
public:
  // Takes over `source`. `colorTransformParam` is the ColorTransform entry of the decode
  // parameters, or -1 when there is none; an Adobe segment in the data overrides it.
  explicit DCTStream(Stream *source, int colorTransformParam = -1);
  ~DCTStream() override;

  StreamType getKind() override { return StreamType::DCT; }
  // Reads the headers and, for progressive or multi-scan images, every scan. Header errors are
  // reported and leave an empty image.
  void reset() override;
  // A new string (the caller frees it), or null below level 2 or when the source gives null.
  DynString *buildPsFilterText(int psLevel, const char *indent) override;
  bool producesBinary(bool last = true) override { return source->producesBinary(true); }

  static constexpr int lookaheadBits = 9;

private:
  void clearState();
  void freeBuffers();
  bool readHeaders();
  int findNextMarker();
  int readByte() { return source->getByte(); }
  int read16();
  bool readFrameHeader(bool progressive);
  bool readScanHeader();
  bool readQuantTables();
  bool readHuffTables();
  bool readRestartInterval();
  bool readJfifSegment();
  bool readAdobeSegment();
  void skipSegment();
  bool readBytes(uint8_t *buf, int n);
  bool setUpGeometry();

  // Entropy-coded data.
  void restartEntropy();
  bool checkRestart();
  void fillBits();
  bool inputFailure();
  int readBits(int n);
  int decodeHuffman(const DctHuffTable &table);
  bool readDcValue(DctComponent &comp, int dcTable);
  // One sequential block of the frame path, raw into `coeffs`, `dc` and `nonzero`.
  bool readSequentialBlock(DctComponent &comp, int dcTable, int acTable, int32_t *coeffs,
                           int32_t *dc, uint64_t *nonzero);
  // Decodes a sequential block's coefficients, handing each to store(zig-zag position, value)
  // after the DC one to storeDc(value).
  template <class StoreDc, class Store>
  bool decodeBlock(DctComponent &comp, int dcTable, int acTable, StoreDc storeDc, Store store,
                   bool *dcOnly);
  bool readProgressiveBlock(DctComponent &comp, int dcTable, int acTable, int32_t *coeffs,
                            int32_t *dc, uint64_t *nonzero);
  bool decodeMcuRow();
  void decodeScan();
  void transformMcuRow();
  // Transforms a prepared block into the component's sample rows.
  void placeBlock(DctComponent &comp, const int32_t *coeffs, bool dcOnly, int bx, int row);

  // Output.
  // Rows are delivered through the stream buffer, one pixel row at a time.
  bool fillBuffer() override;
  const uint8_t *buildLine(int rowInMcu);
  void readTrailer();

  int colorTransformParam; // ColorTransform entry, -1 for none

  bool isProgressive;   // SOF2 frame
  bool interleavedScan; // the first scan holds every frame component
  bool framePath;       // the image is decoded whole into coefficient planes
  bool frameSeen;       // a frame header was read in this reset
  int width, height;
  int mcuPixelWidth, mcuPixelHeight;
  int mcusWide; // MCUs per MCU row
  int mcuRows;  // MCU rows in the frame
  int maxHFactor, maxVFactor;
  DctComponent components[4];
  DctScan scan;
  int componentCount;
  int colorTransform; // non-zero: YCbCr (3 components) or YCCK (4 components)
  bool sawJfif, sawAdobe;
  int restartEvery;            // restart interval in MCUs, 0 for none
  int scansRead;               // scan headers read in this reset
  int64_t coverageLeft;        // coefficient visits the remaining scans may make (frame path)
  uint16_t quantMatrix[4][64]; // natural order
  DctHuffTable dcTables[4], acTables[4];

  // Output cursor: the current pixel row, interleaved and converted.
  uint8_t *lineBuf;     // width x componentCount bytes, owned
  uint8_t *upsampleBuf; // width bytes per component, for ratios that are no power of two; owned
  int outY;             // rows built so far
  int outRowInMcu;      // next row within the current MCU row
  int mcuRowIndex;      // MCU rows produced so far

  int restartsLeft;    // MCUs until the next restart marker
  int expectedRestart; // marker code expected next, 0xD0..0xD7
  int bandEobRun;      // end-of-band run of progressive AC scans

  // Bit input: bits from the most significant end of bitBuf, bitCount of them real (the rest
  // are zero padding past the end of the data or a marker).
  uint64_t bitBuf;
  int bitCount;
  bool inputStopped; // no more bytes before the next marker or the end
  int pendingMarker; // marker met in the data (its code byte read) and not yet handled, or -1
};
