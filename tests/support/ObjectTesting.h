// Helpers for tests of PDF objects and streams: an object's printed text, a stream's bytes, and a
// stream that records its deletion so reference counts can be watched from outside.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/PdfObject.h"
#include "stream/Stream.h"
#include "support/StreamTestSupport.h"

namespace testobjects {

// What PdfObject::print writes, every byte of it.
inline std::string printed(const PdfObject &obj) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  obj.print(out);
  std::fclose(out);
  std::string text(buf, len);
  std::free(buf);
  return text;
}

// Every byte of one pass over a stream: reset, read to the end, close.
using streamtest::readAll;

// A three-byte memory stream ("xyz") that sets *deleted when it is deleted.
class DeleteWatch : public MemStream {
public:
  explicit DeleteWatch(bool *deletedA) : MemStream("xyz", 0, 3, nullptr), deleted(deletedA) {}
  ~DeleteWatch() override { *deleted = true; }

private:
  bool *deleted;
};

} // namespace testobjects
