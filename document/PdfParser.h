// Builds complete PDF values (arrays, dictionaries, references, streams with their filter chains)
// from the tokens of a PdfLexer.
#pragma once

#include "document/PdfObject.h"

class PdfLexer;
class Stream;
class XrefTable;

class PdfParser {
public:
  // Takes over `lexer` (deleted with the parser) and reads two tokens ahead. `xref` binds new
  // arrays and dictionaries and supplies stream ends; it may be null.
  PdfParser(XrefTable *xref, PdfLexer *lexer);
  ~PdfParser();
  PdfParser(const PdfParser &) = delete;
  PdfParser &operator=(const PdfParser &) = delete;

  // Fills `dest` (overwritten, not freed) with the next complete object and returns it; the caller
  // frees it. A damaged object is reported and still gives a value (cut short, or an error
  // object). With a non-null `fileKey` every string and stream of the object is set up for
  // decryption with the key and the object's number and generation.
  PdfObject *parseObject(PdfObject *dest, const unsigned char *fileKey = nullptr, int keyLength = 0,
                         int objNum = 0, int objGen = 0);

  // The lexer, borrowed: for callers that read raw bytes (inline image data) or positions.
  PdfLexer *getLexer() { return lexer; }

private:
  PdfObject *parseNested(PdfObject *dest, const unsigned char *fileKey, int keyLength, int objNum,
                         int objGen, int depth);
  // Builds the stream whose dictionary is `dict` (borrowed); null on failure.
  Stream *parseStream(PdfObject *dict);
  void advance();
  // The lexer's position, for messages.
  int errorPos();

  XrefTable *xref;      // binds containers, answers stream ends; may be null
  PdfLexer *lexer;      // owned
  PdfObject lookahead1; // the current token
  PdfObject lookahead2; // the token after it
  int inlineState;      // 0 normal, 1 "ID" just moved into lookahead1, 2 image data being read
  bool nestingReported; // the outermost object being parsed has had its nesting message
};
