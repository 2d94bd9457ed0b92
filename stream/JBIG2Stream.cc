/*
 * Decodes a JBIG2 image into one page bitmap and hands out its bytes, inverted, through the buffer
 * pointers. The constructor reads the globals once into globalSegments; a reset drops the previous
 * page and reads the source's own segments into pageSegments. readSegments parses a header and
 * readSegment dispatches on its type; the reader chosen then stores a segment that later ones look
 * up by number, or combines a region into pageBitmap. All readers share the state in coders, so
 * one that decodes arithmetic data first reads its header fields, then prepares the contexts, then
 * starts the decoder.
 */
#include "stream/JBIG2Stream.h"

#include <algorithm>
#include <memory>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "stream/JBIG2Bitmap.h"
#include "stream/JBIG2Coders.h"
#include "stream/JBIG2GenericRegion.h"
#include "stream/JBIG2Halftone.h"
#include "stream/JBIG2Huffman.h"
#include "stream/JBIG2TextRegion.h"

namespace {

// The same bit pattern serves two fields: a segment length not known in advance, and a page height
// that the regions themselves will determine.
constexpr uint32_t unknownLength = 0xffffffff;
constexpr uint32_t stripedPage = 0xffffffff;

// Segment types.
enum : unsigned {
  symbolDictType = 0,
  textRegionType = 4, // intermediate; 6 immediate, 7 immediate lossless
  patternDictType = 16,
  halftoneRegionType = 20,   // 22, 23
  genericRegionType = 36,    // 38, 39
  refinementRegionType = 40, // 42, 43
  pageInfoType = 48,
  endOfPageType = 49,
  endOfStripeType = 50,
  profilesType = 52,
  codeTableType = 53,
  extensionType = 62,
};

// The smallest n with 2^n at least `count` (0 for zero or one).
unsigned codeLength(uint64_t count) {
  // Five symbols give 3, because 4 is less than 5 and 8 is not.
  unsigned n = 0;
  while ((uint64_t(1) << n) < count)
    ++n;
  return n;
}

// A missing or non-integer entry reads as 0, which the constructor treats like an unknown image
// size.
int intEntry(PdfDict *dict, const char *key) {
  PdfObject value;
  dict->lookup(key, &value);
  int result = value.isInt() ? value.getInt() : 0;
  value.free();
  return result;
}

} // namespace

// The source belongs to this object and is deleted with it. While the globals are read, `segments`
// points to globalSegments, so the readers file what they decode there; it is switched to
// pageSegments at the end.
JBIG2Stream::JBIG2Stream(Stream *source, PdfObject *globals)
    : FilterStream(source), pageWidth(0), pageHeight(0), pageBitmapHeight(0), pageDefaultPixel(0),
      pageCombOp(0), pageBitmap(nullptr), imageBytes(0), segments(&globalSegments),
      coders(new JBIG2Coders) {
  bufNext = bufLimit = nullptr;
  if (PdfDict *dict = source->getDict()) {
    int width = intEntry(dict, "Width"), height = intEntry(dict, "Height");
    // Rows are padded to whole bytes: 10 x 3 pixels take 2 bytes a row, 6 in all. When the size is
    // unknown imageBytes stays 0, and the page is then not cut down to the image.
    if (width > 0 && height > 0)
      imageBytes = int64_t(height) * ((int64_t(width) + 7) >> 3);
  }
  if (globals && globals->isStream()) {
    Stream *globalStream = globals->getStream();
    globalStream->reset();
    coders->attach(globalStream);
    // The work budget is started before any segment is read, here for the globals and again in
    // reset for the page.
    coders->startWork(limits::minJbig2GlobalsWork);
    readSegments();
    coders->attach(nullptr);
    globalStream->close();
  }
  segments = &pageSegments;
}

JBIG2Stream::~JBIG2Stream() {
  deletePage();
  for (int i = 0; i < globalSegments.length(); ++i)
    delete static_cast<JBIG2Segment *>(globalSegments.get(i));
  delete coders;
  delete source;
}

// Frees what one reading of the source produced and leaves the globals alone. The buffer pointers
// point into the page bitmap's data, so they must be cleared along with it.
void JBIG2Stream::deletePage() {
  delete pageBitmap;
  pageBitmap = nullptr;
  for (int i = pageSegments.length() - 1; i >= 0; --i)
    delete static_cast<JBIG2Segment *>(pageSegments.removeAt(i));
  bufNext = bufLimit = nullptr;
}

// Can be called repeatedly: the old page goes first, so segments of an earlier reading are not
// found by number in the new one. The coders are attached to the source just for the duration of
// the decoding.
void JBIG2Stream::reset() {
  deletePage();
  segments = &pageSegments;
  source->reset();
  coders->attach(source);
  coders->startWork(limits::minJbig2PageWork);
  readSegments();
  coders->attach(nullptr);
  // Without a page, or with one that has no data, the buffer pointers stay null as deletePage left
  // them.
  if (pageBitmap && pageBitmap->hasData()) {
    // The bitmap is read once after decoding: invert it in place (JBIG2 black is 1, the
    // image's is 0) and hand its bytes out directly.
    uint8_t *data = pageBitmap->getData();
    const size_t size = size_t(pageBitmap->getHeight()) * size_t(pageBitmap->getLineSize());
    for (size_t i = 0; i < size; ++i)
      data[i] = uint8_t(~data[i]);
    bufNext = data;
    bufLimit = data + size;
  }
}

void JBIG2Stream::report(const char *message) {
  reportError(int(coders->pos()), "%s", message);
}

void JBIG2Stream::readSegments() {
  JBIG2Coders &c = *coders;
  JBIG2SegmentSource &src = c.source;
  for (;;) {
    uint32_t segNum;
    // Running out of data is normal only here, between segments; inside a header it is reported.
    if (!c.readULong(&segNum))
      return; // the end of the data
    unsigned flags, refFlags;
    if (!c.readUByte(&flags) || !c.readUByte(&refFlags)) {
      report("Unexpected EOF in JBIG2 stream");
      return;
    }
    const unsigned type = flags & 0x3f;
    uint32_t nRefs = refFlags >> 5;
    if (nRefs == 7) {
      unsigned b1, b2, b3;
      if (!c.readUByte(&b1) || !c.readUByte(&b2) || !c.readUByte(&b3)) {
        report("Unexpected EOF in JBIG2 stream");
        return;
      }
      // The top three bits of the long form are the marker 7 and are masked off, leaving a 29-bit
      // count. Bytes E0 00 00 0A mean 10 references; their 11 retention bits take (10 + 8) / 8 = 2
      // bytes, which are skipped.
      nRefs = (uint32_t(refFlags) << 24 | b1 << 16 | b2 << 8 | b3) & 0x1fffffff;
      // The retention flags, one bit per referred segment and one for this one, are not used.
      uint64_t retentionEnd = src.consumed() + (uint64_t(nRefs) + 8) / 8;
      src.skipTo(retentionEnd);
      if (src.consumed() < retentionEnd) {
        report("Unexpected EOF in JBIG2 stream");
        return;
      }
    }
    // The count is not trusted for an allocation: the array grows as numbers are read.
    std::vector<uint32_t> refs;
    // The width of the reference numbers follows from this segment's own number: one byte up to
    // 256, two from 257 to 65536, four above.
    const int refSize = segNum <= 256 ? 1 : segNum <= 65536 ? 2 : 4;
    for (uint32_t i = 0; i < nRefs; ++i) {
      uint32_t ref = 0;
      bool ok;
      if (refSize == 1) {
        unsigned b;
        ok = c.readUByte(&b);
        ref = b;
      } else if (refSize == 2) {
        unsigned w;
        ok = c.readUWord(&w);
        ref = w;
      } else {
        ok = c.readULong(&ref);
      }
      if (!ok) {
        report("Unexpected EOF in JBIG2 stream");
        return;
      }
      refs.push_back(ref);
    }
    uint32_t page, length;
    unsigned pageByte;
    // Bit 6 of the flags makes the page number four bytes long instead of one. It is read just to
    // reach the length behind it.
    bool ok = (flags & 0x40) ? c.readULong(&page) : c.readUByte(&pageByte);
    if (!ok || !c.readULong(&length)) {
      report("Unexpected EOF in JBIG2 stream");
      return;
    }
    // A segment of known length is read within it, and the next header is read at its end,
    // whatever its decoder consumed.
    const uint64_t end = src.consumed() + length;
    // With an unknown length no limit can be set, and the reader of the segment has to find the
    // end of the data by itself.
    if (length != unknownLength)
      src.setLimit(end);
    bool goOn = readSegment(segNum, type, length, refs);
    src.clearLimit();
    if (!goOn)
      return;
    // A decoder may stop early, after an error or with padding left, so the rest of the segment is
    // skipped to reach the next header.
    if (length != unknownLength && src.consumed() < end) {
      src.skipTo(end);
      if (src.consumed() < end)
        return; // the data ended inside the segment
    }
  }
}

// False when segment reading must stop.
bool JBIG2Stream::readSegment(uint32_t segNum, unsigned type, uint32_t length,
                              const std::vector<uint32_t> &refs) {
  switch (type) {
  case symbolDictType:
    // A symbol dictionary that fails stops the reading altogether. The region, pattern and code
    // table readers return nothing: after a failure there, reading goes on with the next segment.
    return readSymbolDictSegment(segNum, refs);
  case textRegionType:
  case textRegionType + 2:
  case textRegionType + 3:
    readTextRegionSegment(segNum, type != textRegionType, refs);
    return true;
  case patternDictType:
    readPatternDictSegment(segNum, length);
    return true;
  case halftoneRegionType:
  case halftoneRegionType + 2:
  case halftoneRegionType + 3:
    readHalftoneRegionSegment(segNum, type != halftoneRegionType, refs);
    return true;
  case genericRegionType:
  case genericRegionType + 2:
  case genericRegionType + 3:
    readGenericRegionSegment(segNum, type != genericRegionType, length);
    return true;
  case refinementRegionType:
  case refinementRegionType + 2:
  case refinementRegionType + 3:
    readRefinementRegionSegment(segNum, type != refinementRegionType, refs);
    return true;
  case pageInfoType:
    readPageInfoSegment();
    return true;
  case endOfPageType:
    // The end of a page does not end the reading; segments after it are still processed.
    return true;
  case codeTableType:
    readCodeTableSegment(segNum);
    return true;
  case endOfStripeType:
  case profilesType:
  case extensionType:
    break;
  default:
    report("Unknown segment type in JBIG2 stream");
    break;
  }
  // Skipped data: a length of 0xFFFFFFFF runs to the end of the data.
  JBIG2SegmentSource &src = coders->source;
  const uint64_t end = src.consumed() + length;
  src.clearLimit();
  src.skipTo(end);
  if (src.consumed() < end) {
    // Data cut short in one of the three known skipped types ends the reading without a message;
    // for an unknown type it is reported.
    if (type != endOfStripeType && type != profilesType && type != extensionType)
      report("Unexpected EOF in JBIG2 stream");
    return false;
  }
  return true;
}

void JBIG2Stream::readPageInfoSegment() {
  JBIG2Coders &c = *coders;
  uint32_t width, height, xRes, yRes;
  unsigned flags, striping;
  if (!c.readULong(&width) || !c.readULong(&height) || !c.readULong(&xRes) || !c.readULong(&yRes) ||
      !c.readUByte(&flags) || !c.readUWord(&striping)) {
    report("Unexpected EOF in JBIG2 stream");
    return;
  }
  pageWidth = width;
  pageHeight = height;
  pageDefaultPixel = (flags >> 2) & 1;
  pageCombOp = (flags >> 3) & 3;
  // A striped page starts with the low 15 bits of the striping field as its height and is extended
  // later by expandStripedPage.
  pageBitmapHeight = height == stripedPage ? striping & 0x7fff : height;
  delete pageBitmap;
  int64_t columns = width, rows = pageBitmapHeight;
  if (imageBytes > 0 && width > 0) {
    // Bytes past the image's own size are never read: they are not decoded either. Only rows
    // that hold some are made, and of a page wider than the whole image, only the first row's
    // columns the image holds.
    const int64_t line = (int64_t(width) + 7) >> 3;
    // Rounded up, so a partly needed row is made: with 10-byte lines, 1005 image bytes need 101
    // rows. A page shorter than that keeps its own height.
    rows = std::min(rows, (imageBytes + line - 1) / line);
    if (line > imageBytes)
      columns = imageBytes * 8;
  }
  pageBitmap = new JBIG2Bitmap(0, columns, rows);
  if (pageDefaultPixel)
    pageBitmap->clearToOne();
  else
    pageBitmap->clearToZero();
  // The area comes from the bitmap as made, after the cut to the image, and not from the size in
  // the header.
  coders->setPageArea(int64_t(pageBitmap->getWidth()) * pageBitmap->getHeight());
}

// Reads the 17 bytes that open a region segment, plus the flags byte that follows in most region
// types. Text regions pass null for it, because their flags take two bytes and are read
// separately.
bool JBIG2Stream::readRegionInfo(RegionInfo *info, unsigned *flagsByte) {
  JBIG2Coders &c = *coders;
  if (c.readULong(&info->w) && c.readULong(&info->h) && c.readLong(&info->x) &&
      c.readLong(&info->y) && c.readUByte(&info->flags) && (!flagsByte || c.readUByte(flagsByte)))
    return true;
  report("Unexpected EOF in JBIG2 stream");
  return false;
}

// Makes room for a region that ends at row `bottom` (exclusive) on a page of unknown height; a
// page of stated height is left as it is. If the page began with 100 rows, a region at y = 90 of
// height 40 asks for 130, and the new rows get the default pixel. Callers add y and the height in
// 64 bits so the sum cannot overflow.
void JBIG2Stream::expandStripedPage(int64_t bottom) {
  if (!pageBitmap || pageHeight != stripedPage || bottom <= pageBitmapHeight)
    return;
  // The same bound as in readPageInfoSegment: a region placed far down must not make rows the
  // image has no bytes for.
  if (imageBytes > 0 && pageBitmap->getLineSize() > 0) {
    const int64_t line = pageBitmap->getLineSize();
    bottom = std::min(bottom, (imageBytes + line - 1) / line);
  }
  pageBitmap->expand(bottom, pageDefaultPixel);
  coders->setPageArea(int64_t(pageBitmap->getWidth()) * pageBitmap->getHeight());
}

// Takes over `bitmap` in both cases: an intermediate region goes to the segment list, an immediate
// one is drawn and deleted. Callers must not touch it afterwards.
void JBIG2Stream::placeRegion(JBIG2Bitmap *bitmap, const RegionInfo &info, bool immediate,
                              uint32_t segNum) {
  if (!immediate) {
    // The decoders may have made the bitmap with number 0, so it gets its own here; a refinement
    // segment finds it by this number.
    bitmap->setSegNum(segNum);
    segments->append(bitmap);
    return;
  }
  // A region before any page information has no page to go to: it is dropped.
  if (pageBitmap) {
    // The page has to grow before combining, otherwise the rows below its present bottom have
    // nowhere to go.
    expandStripedPage(int64_t(info.y) + info.h);
    pageBitmap->combine(*bitmap, info.x, info.y, info.flags & 7);
  }
  delete bitmap;
}

void JBIG2Stream::readGenericRegionSegment(uint32_t segNum, bool immediate, uint32_t length) {
  JBIG2Coders &c = *coders;
  RegionInfo info;
  unsigned flags;
  if (!readRegionInfo(&info, &flags))
    return;
  const bool mmr = flags & 1;
  const unsigned templ = (flags >> 1) & 3;
  const bool tpgdOn = (flags >> 3) & 1;
  int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
  // MMR data has no adaptive pixels and uses no contexts, so its coded bytes follow the flags
  // directly.
  if (!mmr) {
    if (!c.readAdaptivePixels(templ == 0 ? 4 : 1, atx, aty)) {
      report("Unexpected EOF in JBIG2 stream");
      return;
    }
    c.resetGenericContexts(templ, nullptr);
    c.arith.start();
  }
  // The region information and flags take 18 bytes of the data.
  const int64_t mmrLength = length == unknownLength ? -1 : int64_t(length) - 18;
  JBIG2Bitmap *bitmap =
      decodeGenericRegion(c, mmr, info.w, info.h, templ, tpgdOn, nullptr, atx, aty, mmrLength);
  if (length == unknownLength && !mmr) {
    // Of unknown length, the data ends with the FF AC marker and the number of rows it really
    // codes (the height given may be larger): rows past it were decoded from fill bytes.
    JBIG2SegmentSource &src = c.source;
    // The arithmetic decoder may already have taken the marker, so the last two bytes are tested
    // before another one is read. The end of the data also ends the loop.
    while (src.lastBytes() != 0xffac && src.getChar() >= 0) {
    }
    uint32_t rows;
    // With a stated height of 1000 and a row count of 600, the first 600 rows are kept. A count
    // that is equal or larger, or cannot be read, leaves the bitmap as decoded.
    if (c.readULong(&rows) && rows < uint32_t(bitmap->getHeight())) {
      JBIG2Bitmap *cropped = bitmap->getSlice(0, 0, bitmap->getWidth(), rows);
      delete bitmap;
      bitmap = cropped;
      // placeRegion derives the needed page height from this value, so a striped page is not
      // extended for rows that were cut off.
      info.h = rows;
    }
  }
  placeRegion(bitmap, info, immediate, segNum);
}

void JBIG2Stream::readRefinementRegionSegment(uint32_t segNum, bool immediate,
                                              const std::vector<uint32_t> &refs) {
  JBIG2Coders &c = *coders;
  RegionInfo info;
  unsigned flags;
  if (!readRegionInfo(&info, &flags))
    return;
  const unsigned templ = flags & 1;
  const bool tpgrOn = (flags >> 1) & 1;
  int atx[2] = {0, 0}, aty[2] = {0, 0};
  if (templ == 0 && !c.readAdaptivePixels(2, atx, aty)) {
    report("Unexpected EOF in JBIG2 stream");
    return;
  }
  // Done before the slice below is taken, so that a reference cut from the page includes rows the
  // page did not have yet.
  if (refs.empty() || immediate)
    expandStripedPage(int64_t(info.y) + info.h);
  if (refs.size() > 1) {
    report("Bad reference in JBIG2 generic refinement segment");
    return;
  }
  // Owns the reference when it is cut from the page; a referred bitmap stays with its segment
  // list, and `reference` merely points at either.
  std::unique_ptr<JBIG2Bitmap> slice;
  const JBIG2Bitmap *reference;
  if (refs.size() == 1) {
    JBIG2Segment *seg = findSegment(refs[0]);
    // The type must be checked before the cast, since a number may name any kind of segment.
    if (!seg || seg->getType() != JBIG2SegmentKind::Bitmap) {
      report("Bad bitmap reference in JBIG2 generic refinement segment");
      return;
    }
    reference = static_cast<JBIG2Bitmap *>(seg);
  } else {
    // Refining the page needs a page.
    if (!pageBitmap)
      return;
    slice.reset(c.newSlice(*pageBitmap, info.x, info.y, info.w, info.h));
    reference = slice.get();
  }
  c.resetRefinementContexts(templ, nullptr);
  c.arith.start();
  // The offsets are 0 because the reference has the region's own origin: the slice was cut at
  // info.x, info.y.
  JBIG2Bitmap *bitmap =
      decodeRefinementRegion(c, info.w, info.h, templ, tpgrOn, *reference, 0, 0, atx, aty);
  placeRegion(bitmap, info, immediate, segNum);
  // The referred bitmap is used up now. It can be freed only after decoding, as `reference` points
  // to it until then.
  if (refs.size() == 1)
    discardSegment(refs[0]);
}

bool JBIG2Stream::readSymbolDictSegment(uint32_t segNum, const std::vector<uint32_t> &refs) {
  JBIG2Coders &c = *coders;
  unsigned flags;
  JBIG2SymbolDictParams p;
  if (!c.readUWord(&flags)) {
    report("Unexpected EOF in JBIG2 stream");
    return false;
  }
  p.huff = flags & 1;
  p.refAgg = (flags >> 1) & 1;
  const unsigned dhSel = (flags >> 2) & 3, dwSel = (flags >> 4) & 3;
  const unsigned bmSizeSel = (flags >> 6) & 1, aggInstSel = (flags >> 7) & 1;
  const bool useContexts = (flags >> 8) & 1, retainContexts = (flags >> 9) & 1;
  p.templ = (flags >> 10) & 3;
  p.refTemplate = (flags >> 12) & 1;
  // Huffman-coded dictionaries carry no adaptive pixels for the generic template; the refinement
  // pixels are present with either coding when refinement template 0 is used.
  bool ok = p.huff || c.readAdaptivePixels(p.templ == 0 ? 4 : 1, p.atx, p.aty);
  if (p.refAgg && p.refTemplate == 0)
    ok = ok && c.readAdaptivePixels(2, p.refAtx, p.refAty);
  if (!ok || !c.readULong(&p.numExSyms) || !c.readULong(&p.numNewSyms)) {
    report("Unexpected EOF in JBIG2 stream");
    return false;
  }

  // Input symbols from every referred dictionary, in order; the last one's contexts may be
  // taken up. Counts are summed in 64 bits and bounded before anything is sized by them.
  std::vector<JBIG2Bitmap *> inputs;
  // Kept in the order of reference, which is the order in which the table choices below take them.
  std::vector<const JBIG2CodeTable *> tables;
  JBIG2SymbolDict *inputDict = nullptr;
  uint64_t total = p.numNewSyms;
  for (uint32_t ref : refs) {
    JBIG2Segment *seg = findSegment(ref);
    // A number that is not found is passed over without a message, unlike in
    // readTextRegionSegment.
    if (!seg)
      continue;
    if (seg->getType() == JBIG2SegmentKind::SymbolDict) {
      inputDict = static_cast<JBIG2SymbolDict *>(seg);
      total += inputDict->getSize();
      // Leaves the loop before the symbols are added; the test after it then reports the excess
      // and gives up.
      if (total > uint64_t(limits::maxJbig2Symbols))
        break;
      for (uint32_t i = 0; i < inputDict->getSize(); ++i)
        inputs.push_back(inputDict->getBitmap(i));
    } else if (seg->getType() == JBIG2SegmentKind::CodeTable) {
      tables.push_back(static_cast<JBIG2CodeTable *>(seg));
    }
  }
  if (total > uint64_t(limits::maxJbig2Symbols)) {
    report("Too many symbols in JBIG2 symbol dictionary");
    return false;
  }
  // The parameters borrow the vector's storage, so `inputs` must live, unchanged, until
  // decodeSymbolDict returns.
  p.inputSyms = inputs.data();
  p.numInputSyms = uint32_t(inputs.size());
  // The total includes the new symbols, because an aggregate may use ones decoded earlier in this
  // dictionary. With 3 inputs and 6 new symbols, 9 identifiers need 4 bits.
  p.symCodeLen = codeLength(total);

  if (p.huff) {
    size_t nextTable = 0;
    // Picks a standard table, or the next referred one for any other choice; t1 = 0 means choice 1
    // has no standard table. The calls advance nextTable, so their order counts: if both dhSel and
    // dwSel are 3, the first referred table goes to dhTable and the second to dwTable.
    auto choose = [&](unsigned sel, int t0, int t1) -> const JBIG2HuffmanEntry * {
      if (sel == 0)
        return jbig2StandardTables[t0];
      if (sel == 1 && t1)
        return jbig2StandardTables[t1];
      return nextTable < tables.size() ? tables[nextTable++]->getTable() : nullptr;
    };
    p.dhTable = choose(dhSel, 4, 5);
    p.dwTable = choose(dwSel, 2, 3);
    if (!p.refAgg)
      p.bmSizeTable = choose(bmSizeSel, 1, 0);
    else
      p.aggInstTable = choose(aggInstSel, 1, 0);
    // A null table means that more tables were chosen than were referred to. It has to be caught
    // before decodeInt walks the rows.
    if (!p.dhTable || !p.dwTable || (!p.refAgg && !p.bmSizeTable) ||
        (p.refAgg && !p.aggInstTable)) {
      report("Missing code table in JBIG2 symbol dictionary");
      return false;
    }
    // Drops bits left over from an earlier segment, so that decoding starts at the first byte
    // after the header.
    c.huff.reset();
  } else {
    // Retained contexts need a dictionary to come from.
    c.resetGenericContexts(p.templ,
                           useContexts && inputDict ? inputDict->genericRegionStats : nullptr);
    // Integer contexts are not taken over from another dictionary, only the generic and refinement
    // ones are.
    c.resetIntegerContexts(p.symCodeLen);
    c.arith.start();
  }
  // Outside the branch above because refinement data is arithmetic-coded even in a Huffman-coded
  // dictionary.
  if (p.refAgg)
    c.resetRefinementContexts(
        p.refTemplate, useContexts && inputDict ? inputDict->refinementRegionStats : nullptr);

  JBIG2SymbolDict *dict = decodeSymbolDict(c, p, segNum);
  if (!dict)
    return false;
  // The dictionary gets copies, since the coders' own contexts are reset and adapted again by
  // later segments.
  if (!p.huff && retainContexts) {
    dict->genericRegionStats = c.genericRegionStats->clone();
    if (p.refAgg)
      dict->refinementRegionStats = c.refinementRegionStats->clone();
  }
  segments->append(dict);
  return true;
}

void JBIG2Stream::readTextRegionSegment(uint32_t segNum, bool immediate,
                                        const std::vector<uint32_t> &refs) {
  JBIG2Coders &c = *coders;
  RegionInfo info;
  unsigned flags, huffFlags = 0;
  if (!readRegionInfo(&info, nullptr))
    return;
  if (!c.readUWord(&flags)) {
    report("Unexpected EOF in JBIG2 stream");
    return;
  }
  JBIG2TextRegionParams p;
  p.width = info.w;
  p.height = info.h;
  p.huff = flags & 1;
  p.refine = (flags >> 1) & 1;
  p.logStrips = (flags >> 2) & 3;
  p.refCorner = (flags >> 4) & 3;
  p.transposed = (flags >> 6) & 1;
  p.combOp = (flags >> 7) & 3;
  p.defPixel = (flags >> 9) & 1;
  p.sOffset = int((flags >> 10) & 0x1f);
  // The field 0x1f becomes 31 - 32 = -1, and 0x10 becomes -16; values up to 0x0f stay positive.
  if (p.sOffset & 0x10)
    p.sOffset -= 0x20; // five-bit two's complement
  p.refTemplate = (flags >> 15) & 1;
  // The second flags word, which selects the tables, is in the data only with Huffman coding.
  bool ok = !p.huff || c.readUWord(&huffFlags);
  if (p.refine && p.refTemplate == 0)
    ok = ok && c.readAdaptivePixels(2, p.refAtx, p.refAty);
  if (!ok || !c.readULong(&p.numInstances)) {
    report("Unexpected EOF in JBIG2 stream");
    return;
  }

  std::vector<JBIG2Bitmap *> symbols;
  std::vector<const JBIG2CodeTable *> tables;
  uint64_t total = 0;
  for (uint32_t ref : refs) {
    JBIG2Segment *seg = findSegment(ref);
    if (!seg) {
      report("Invalid segment reference in JBIG2 text region");
      // Symbols of the remaining dictionaries are still gathered, so a bad reference alone does
      // not lose the region.
      continue;
    }
    if (seg->getType() == JBIG2SegmentKind::SymbolDict) {
      auto *dict = static_cast<JBIG2SymbolDict *>(seg);
      // The same dictionary may be referred to many times: the sum is bounded as it grows.
      total += dict->getSize();
      if (total > uint64_t(limits::maxJbig2Symbols)) {
        report("Too many symbols in JBIG2 text region");
        return;
      }
      for (uint32_t i = 0; i < dict->getSize(); ++i)
        symbols.push_back(dict->getBitmap(i));
    } else if (seg->getType() == JBIG2SegmentKind::CodeTable) {
      tables.push_back(static_cast<JBIG2CodeTable *>(seg));
    }
  }
  // Borrowed from the vector, which must outlive the call of decodeTextRegion below.
  p.syms = symbols.data();
  p.numSyms = uint32_t(symbols.size());
  // A text region defines no symbols of its own, so only the gathered ones need codes.
  p.symCodeLen = codeLength(p.numSyms);

  // Declared outside the branch because p.symCodeTable borrows the block until decoding is done;
  // memFree releases it on every return.
  std::unique_ptr<JBIG2HuffmanEntry, void (*)(void *)> symCodeTable(nullptr, memFree);
  if (p.huff) {
    size_t nextTable = 0;
    bool missing = false;
    // Table choices 0, 1 (and 2 where given) are standard tables, the others the next referred
    // code table.
    auto choose = [&](unsigned sel, int t0, int t1, int t2) -> const JBIG2HuffmanEntry * {
      // Choice 2 is standard for dsTable, where t2 is 10, but for fsTable t2 is 0, so it takes a
      // referred table; choice 3 does so everywhere.
      int standard = sel == 0 ? t0 : sel == 1 ? t1 : sel == 2 ? t2 : 0;
      if (standard)
        return jbig2StandardTables[standard];
      if (nextTable < tables.size())
        return tables[nextTable++]->getTable();
      missing = true;
      return nullptr;
    };
    // These calls must keep their order, since each may use up one referred table. The refinement
    // tables are chosen only when refinement is on, so their flag bits cannot consume a table
    // otherwise.
    p.fsTable = choose(huffFlags & 3, 6, 7, 0);
    p.dsTable = choose((huffFlags >> 2) & 3, 8, 9, 10);
    p.dtTable = choose((huffFlags >> 4) & 3, 11, 12, 13);
    if (p.refine) {
      p.rdwTable = choose((huffFlags >> 6) & 3, 14, 15, 0);
      p.rdhTable = choose((huffFlags >> 8) & 3, 14, 15, 0);
      p.rdxTable = choose((huffFlags >> 10) & 3, 14, 15, 0);
      p.rdyTable = choose((huffFlags >> 12) & 3, 14, 15, 0);
      p.rsizeTable = choose((huffFlags >> 14) & 1, 1, 0, 0);
    }
    if (missing) {
      report("Missing code table in JBIG2 text region");
      return;
    }
    // The symbol identifier codes come right after the header fields and must be read before the
    // instances they decode.
    symCodeTable.reset(readSymbolIdTable(c, p.numSyms));
    if (!symCodeTable)
      return;
    p.symCodeTable = symCodeTable.get();
  } else {
    c.resetIntegerContexts(p.symCodeLen);
    c.arith.start();
  }
  if (p.refine)
    c.resetRefinementContexts(p.refTemplate, nullptr);
  placeRegion(decodeTextRegion(c, p), info, immediate, segNum);
}

void JBIG2Stream::readPatternDictSegment(uint32_t segNum, uint32_t length) {
  JBIG2Coders &c = *coders;
  unsigned flags, patternWidth, patternHeight;
  uint32_t grayMax;
  if (!c.readUByte(&flags) || !c.readUByte(&patternWidth) || !c.readUByte(&patternHeight) ||
      !c.readULong(&grayMax)) {
    report("Unexpected EOF in JBIG2 stream");
    return;
  }
  const bool mmr = flags & 1;
  const unsigned templ = (flags >> 1) & 3;
  // No adaptive pixels are read: decodePatternDict derives them from the pattern width.
  if (!mmr) {
    c.resetGenericContexts(templ, nullptr);
    c.arith.start();
  }
  // The header takes 7 bytes of the data.
  const int64_t mmrLength = length == unknownLength ? -1 : int64_t(length) - 7;
  // A null result adds no segment, so a halftone region referring to this number later fails its
  // own reference check.
  JBIG2PatternDict *dict =
      decodePatternDict(c, segNum, mmr, templ, patternWidth, patternHeight, grayMax, mmrLength);
  if (dict)
    segments->append(dict);
}

void JBIG2Stream::readHalftoneRegionSegment(uint32_t segNum, bool immediate,
                                            const std::vector<uint32_t> &refs) {
  JBIG2Coders &c = *coders;
  RegionInfo info;
  unsigned flags, stepX, stepY;
  JBIG2HalftoneParams p;
  if (!readRegionInfo(&info, &flags))
    return;
  if (!c.readULong(&p.gridWidth) || !c.readULong(&p.gridHeight) || !c.readLong(&p.gridX) ||
      !c.readLong(&p.gridY) || !c.readUWord(&stepX) || !c.readUWord(&stepY)) {
    report("Unexpected EOF in JBIG2 stream");
    return;
  }
  p.width = info.w;
  p.height = info.h;
  p.mmr = flags & 1;
  p.templ = (flags >> 1) & 3;
  p.enableSkip = (flags >> 3) & 1;
  p.combOp = (flags >> 4) & 7;
  p.defPixel = (flags >> 7) & 1;
  p.stepX = stepX;
  p.stepY = stepY;
  // Zero is tested first because the height is a divisor. Dividing avoids the overflow a product
  // could have: for a height of 65536 the quotient is 32767, and widths from there on are refused.
  if (info.w == 0 || info.h == 0 || info.w >= 0x7fffffff / info.h) {
    report("Bad bitmap size in JBIG2 halftone segment");
    return;
  }
  // A grid width of 0 passes this test; decodeHalftoneRegion then returns the region filled with
  // its default pixel.
  if (p.gridHeight == 0 || p.gridWidth >= 0x7fffffff / p.gridHeight) {
    report("Bad grid size in JBIG2 halftone segment");
    return;
  }
  // Exactly one reference is accepted, and its kind is checked below before the cast to a pattern
  // dictionary.
  JBIG2Segment *seg = refs.size() == 1 ? findSegment(refs[0]) : nullptr;
  // Without patterns there is no pattern 0 to size the cells from.
  if (!seg || seg->getType() != JBIG2SegmentKind::PatternDict ||
      static_cast<JBIG2PatternDict *>(seg)->getSize() == 0) {
    report("Bad symbol dictionary reference in JBIG2 halftone segment");
    return;
  }
  if (!p.mmr) {
    c.resetGenericContexts(p.templ, nullptr);
    c.arith.start();
  }
  // The patterns are only borrowed and stay in their list for other halftone regions. A null
  // bitmap has nothing to place.
  JBIG2Bitmap *bitmap = decodeHalftoneRegion(c, segNum, p, *static_cast<JBIG2PatternDict *>(seg));
  if (bitmap)
    placeRegion(bitmap, info, immediate, segNum);
}

void JBIG2Stream::readCodeTableSegment(uint32_t segNum) {
  JBIG2Coders &c = *coders;
  unsigned flags;
  int32_t lowest, highest;
  if (!c.readUByte(&flags) || !c.readLong(&lowest) || !c.readLong(&highest)) {
    report("Unexpected EOF in JBIG2 stream");
    return;
  }
  // The reader is reset inside the call, so the rows start right after these header fields. The
  // position passed along is used for error messages.
  JBIG2HuffmanEntry *table = readCodeTableRows(c.huff, flags, lowest, highest, c.pos());
  if (table)
    segments->append(new JBIG2CodeTable(segNum, table));
}

// The globals are searched first, so with a duplicate number the global segment wins, and within
// one list the earliest. Null when the number is unknown; callers check the type themselves.
JBIG2Segment *JBIG2Stream::findSegment(uint32_t segNum) {
  for (const PtrList *list : {&globalSegments, &pageSegments}) {
    for (int i = 0; i < list->length(); ++i) {
      auto *seg = static_cast<JBIG2Segment *>(list->get(i));
      if (seg->getSegNum() == segNum)
        return seg;
    }
  }
  return nullptr;
}

void JBIG2Stream::discardSegment(uint32_t segNum) {
  // Only the page's own segments: the globals stay for the stream's life, so a second reading
  // finds them again.
  if (segments != &pageSegments)
    return;
  // At most one segment is removed, the first with this number, and the loop ends there, so the
  // shifted indexes after removeAt do no harm.
  for (int i = 0; i < pageSegments.length(); ++i) {
    auto *seg = static_cast<JBIG2Segment *>(pageSegments.get(i));
    if (seg->getSegNum() == segNum) {
      // A global segment of the same number is found first by findSegment: it was the one used.
      if (findSegment(segNum) == seg)
        delete static_cast<JBIG2Segment *>(pageSegments.removeAt(i));
      return;
    }
  }
}
