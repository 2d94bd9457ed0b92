// The parsed objects of one compressed object stream.
#pragma once

#include <cstdint>
#include <vector>

#include "document/PdfObject.h"

class XrefTable;

class PdfObjectStream {
public:
  // Fetches object stream `streamNum` through `xref` (borrowed) and parses every object in it.
  // Nothing is reported: a stream that cannot be read holds no objects.
  PdfObjectStream(XrefTable *xref, int streamNum);
  ~PdfObjectStream();
  PdfObjectStream(const PdfObjectStream &) = delete;
  PdfObjectStream &operator=(const PdfObjectStream &) = delete;

  // The object numbers that the header of object stream `streamNum` lists, in order, read
  // without parsing the objects; empty when the stream or its header cannot be read. Nothing is
  // reported.
  static std::vector<int> readMemberNumbers(XrefTable *xref, int streamNum);

  int getStreamNum() const { return streamNum; }
  // The decoded bytes that building it read (header, filler and objects).
  int64_t getBytesRead() const { return bytesRead; }
  int getObjectCount() const { return static_cast<int>(objects.size()); }
  // The object number that the header lists for member `index` (0 .. getObjectCount() - 1).
  int getObjectNum(int index) const { return objectNums[index]; }

  // A copy of object `index` into `dest` (overwritten, not freed) when the stream's header lists
  // it as object `num`; a null object otherwise. The caller frees the result.
  PdfObject *getObject(int index, int num, PdfObject *dest);

private:
  // Fetches the stream into `streamObj` and reads its header pairs; true with the stream reset
  // and standing at byte First, false with `streamObj` freed. Adds the decoded bytes it read to
  // *bytesRead.
  static bool readHeader(XrefTable *xref, int streamNum, PdfObject *streamObj,
                         std::vector<int> *nums, std::vector<int> *offsets, int64_t *bytesRead);

  int streamNum;                  // object number of the object stream
  int64_t bytesRead;              // decoded bytes read to build it: the measure of its cost
  std::vector<PdfObject> objects; // parsed once at construction; owned
  std::vector<int> objectNums;    // object numbers from the stream's header
};
