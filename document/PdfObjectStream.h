// The parsed objects of one compressed object stream.
#pragma once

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

  int getStreamNum() const { return streamNum; }
  int getObjectCount() const { return static_cast<int>(objects.size()); }

  // A copy of object `index` into `dest` (overwritten, not freed) when the stream's header lists
  // it as object `num`; a null object otherwise. The caller frees the result.
  PdfObject *getObject(int index, int num, PdfObject *dest);

private:
  int streamNum;                  // object number of the object stream
  std::vector<PdfObject> objects; // parsed once at construction; owned
  std::vector<int> objectNums;    // object numbers from the stream's header
};
