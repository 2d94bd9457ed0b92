// Decoder of the JBIG2Decode filter: an embedded JBIG2 stream (the segments of one page, without
// a file header), with the segments of its JBIG2Globals stream, decoded into the page bitmap at
// reset and delivered row by row as one-bit pixels with 0 = black.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/PtrList.h"
#include "stream/Stream.h"

class JBIG2Bitmap;
class JBIG2Coders;
class JBIG2Segment;
struct JBIG2HuffmanEntry;

class JBIG2Stream : public FilterStream {
public:
  // Takes over `source`. `globals` (borrowed) is the JBIG2Globals entry: when it is a stream its
  // segments are read now and kept for the stream's life, and it is closed after reading. The
  // image dictionary's Width and Height, when present, bound the page rows decoded to those the
  // image can use.
  JBIG2Stream(Stream *source, PdfObject *globals);
  ~JBIG2Stream() override;

  StreamType getKind() override { return StreamType::JBIG2; }
  // Decodes the whole page; problems are reported and leave what was decoded.
  void reset() override;
  int getChar() override { return bufNext < bufLimit ? *bufNext++ : -1; }
  int peekChar() override { return bufNext < bufLimit ? *bufNext : -1; }
  DynString *buildPsFilterText(int psLevel, const char *indent) override { return nullptr; }
  bool producesBinary(bool last = true) override { return source->producesBinary(true); }

private:
  struct RegionInfo {
    uint32_t w, h;
    int32_t x, y;
    unsigned flags;
  };

  void readSegments();
  bool readSegment(uint32_t segNum, unsigned type, uint32_t length,
                   const std::vector<uint32_t> &refs);
  void readPageInfoSegment();
  // The region segment information, then the segment's flags byte when `flagsByte` is given;
  // false after reporting when the data ends.
  bool readRegionInfo(RegionInfo *info, unsigned *flagsByte);
  void placeRegion(JBIG2Bitmap *bitmap, const RegionInfo &info, bool immediate, uint32_t segNum);
  void expandStripedPage(int64_t bottom);
  void readGenericRegionSegment(uint32_t segNum, bool immediate, uint32_t length);
  void readRefinementRegionSegment(uint32_t segNum, bool immediate,
                                   const std::vector<uint32_t> &refs);
  bool readSymbolDictSegment(uint32_t segNum, const std::vector<uint32_t> &refs);
  void readTextRegionSegment(uint32_t segNum, bool immediate, const std::vector<uint32_t> &refs);
  void readPatternDictSegment(uint32_t segNum, uint32_t length);
  void readHalftoneRegionSegment(uint32_t segNum, bool immediate,
                                 const std::vector<uint32_t> &refs);
  void readCodeTableSegment(uint32_t segNum);
  JBIG2Segment *findSegment(uint32_t segNum);
  void discardSegment(uint32_t segNum);
  void deletePage();
  void report(const char *message);

  uint32_t pageWidth;        // from the page information segment
  uint32_t pageHeight;       // 0xFFFFFFFF: striped, the height is not known yet
  uint32_t pageBitmapHeight; // the height the page bitmap was created with
  int pageDefaultPixel;
  unsigned pageCombOp;     // stored, not used by any region
  JBIG2Bitmap *pageBitmap; // owned; null until a page information segment
  int64_t imageBytes;      // Width x Height of the image dictionary in packed bytes; 0: none
  PtrList *segments;       // where new segments go: the globals' list, then the page's
  PtrList globalSegments;  // owned, with their segments
  PtrList pageSegments;    // owned, with their segments
  JBIG2Coders *coders;     // owned
};
