// The parser over the raw input without a cross-reference table: every object to the end, and
// the decoded data of each stream it builds (the filter chain from the stream's own dictionary).
#include "FuzzSupport.h"

#include "document/PdfLexer.h"
#include "document/PdfParser.h"

HARVEL_FUZZ_TARGET(parser) {
  using namespace fuzzsupport;
  quietOnce();
  Stream *mem = new MemStream(reinterpret_cast<const char *>(data), 0, unsigned(size), nullptr);
  PdfParser *parser = new PdfParser(nullptr, new PdfLexer(nullptr, mem));
  PdfObject obj;
  for (size_t i = 0; i <= size + 2; ++i) {
    parser->parseObject(&obj);
    bool end = obj.isEof();
    if (obj.isStream())
      drain(obj.getStream());
    obj.free();
    if (end)
      break;
    if (i == size + 2)
      checkFailed("more objects than bytes: the parser is stuck");
  }
  delete parser;
}
