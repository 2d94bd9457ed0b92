// The lexer over the raw input: every token to the end.
#include "FuzzSupport.h"

#include "document/PdfLexer.h"

HARVEL_FUZZ_TARGET(lexer) {
  using namespace fuzzsupport;
  quietOnce();
  Stream *mem = new MemStream(reinterpret_cast<const char *>(data), 0, unsigned(size), nullptr);
  PdfLexer *lexer = new PdfLexer(nullptr, mem);
  PdfObject token;
  // Every token consumes at least one byte; the bound only guards against a lexer that stops
  // moving.
  for (size_t i = 0; i <= size + 1; ++i) {
    lexer->nextToken(&token);
    bool end = token.isEof();
    token.free();
    if (end)
      break;
    if (i == size + 1)
      checkFailed("more tokens than bytes: the lexer is stuck");
  }
  delete lexer;
}
