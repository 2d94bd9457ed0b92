// Stand-in until the filter chain lands: no decoder is stacked, so data is read undecoded, and a
// named filter gives empty output. The real chain replaces this file wholesale.
#include "stream/Stream.h"

Stream *Stream::applyFilters(PdfObject *dict) {
  return this;
}

Stream *Stream::createFilter(Stream *source, const char *name, PdfObject *params) {
  return new EOFStream(source);
}
