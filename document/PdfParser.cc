#include "document/PdfParser.h"

#include <cstdint>

#include "document/Decryptor.h"
#include "document/PdfLexer.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

namespace {

// Strings of an encrypted object: each string starts a fresh key stream for its object.
void decryptString(PdfObject *str, const unsigned char *fileKey, int keyLength, int objNum,
                   int objGen) {
  DynString *text = str->getString();
  Decryptor decryptor(fileKey, keyLength, objNum, objGen);
  decryptor.decryptBytes(reinterpret_cast<uint8_t *>(text->text()), text->length());
}

// Stream positions are 32-bit unsigned; sums of a position and a length from the file are clamped.
unsigned int clampPos(int64_t pos) {
  if (pos < 0)
    return 0;
  if (pos > int64_t(UINT32_MAX))
    return UINT32_MAX;
  return static_cast<unsigned int>(pos);
}

} // namespace

PdfParser::PdfParser(XrefTable *xrefA, PdfLexer *lexerA)
    : xref(xrefA), lexer(lexerA), inlineState(0), nestingReported(false) {
  lexer->nextToken(&lookahead1);
  lexer->nextToken(&lookahead2);
}

PdfParser::~PdfParser() {
  lookahead1.free();
  lookahead2.free();
  delete lexer;
}

PdfObject *PdfParser::parseObject(PdfObject *dest, const unsigned char *fileKey, int keyLength,
                                  int objNum, int objGen) {
  nestingReported = false;
  return parseNested(dest, fileKey, keyLength, objNum, objGen, 0);
}

PdfObject *PdfParser::parseNested(PdfObject *dest, const unsigned char *fileKey, int keyLength,
                                  int objNum, int objGen, int depth) {
  // The caller has read the image data of an inline image: refill the look-ahead from there.
  if (inlineState == 2) {
    lookahead1.free();
    lookahead2.free();
    lexer->nextToken(&lookahead1);
    lexer->nextToken(&lookahead2);
    inlineState = 0;
  }

  bool opensArray = lookahead1.isCmd("[");
  bool opensDict = lookahead1.isCmd("<<");
  if ((opensArray || opensDict) && depth >= limits::maxObjectNesting) {
    // Consuming the opening token keeps "[[[[..." linear: every level past the limit is one token.
    // One message for the whole object, not one per level.
    if (!nestingReported)
      reportError(errorPos(), "Too many nested arrays and dictionaries");
    nestingReported = true;
    advance();
    return dest->initError();
  }

  if (opensArray) {
    advance();
    dest->initArray(xref);
    while (!lookahead1.isCmd("]") && !lookahead1.isEof()) {
      PdfObject element;
      parseNested(&element, fileKey, keyLength, objNum, objGen, depth + 1);
      dest->arrayAdd(&element);
    }
    if (lookahead1.isEof())
      reportError(errorPos(), "End of file inside array");
    advance();
    return dest;
  }

  if (opensDict) {
    advance();
    dest->initDict(xref);
    while (!lookahead1.isCmd(">>") && !lookahead1.isEof()) {
      if (!lookahead1.isName()) {
        reportError(errorPos(), "Dictionary key must be a name object");
        advance();
        continue;
      }
      char *key = dupCString(lookahead1.getName());
      advance();
      if (lookahead1.isEof() || lookahead1.isError()) {
        memFree(key);
        break;
      }
      PdfObject value;
      parseNested(&value, fileKey, keyLength, objNum, objGen, depth + 1);
      dest->dictAdd(key, &value);
    }
    if (lookahead1.isEof())
      reportError(errorPos(), "End of file inside dictionary");
    if (lookahead2.isCmd("stream")) {
      Stream *str = parseStream(dest);
      dest->free();
      if (!str)
        return dest->initError();
      dest->initStream(str);
      if (fileKey)
        str->findBaseStream()->enableDecryption(fileKey, keyLength, objNum, objGen);
      return dest;
    }
    advance();
    return dest;
  }

  if (lookahead1.isInt()) {
    int num = lookahead1.getInt();
    advance();
    if (lookahead1.isInt() && lookahead2.isCmd("R")) {
      dest->initRef(num, lookahead1.getInt());
      advance();
      advance();
    } else {
      dest->initInt(num);
    }
    return dest;
  }

  if (lookahead1.isString() && fileKey) {
    lookahead1.copy(dest);
    decryptString(dest, fileKey, keyLength, objNum, objGen);
    advance();
    return dest;
  }

  lookahead1.copy(dest);
  advance();
  return dest;
}

Stream *PdfParser::parseStream(PdfObject *dict) {
  lexer->skipLine();
  Stream *current = lexer->getStream();
  int64_t start = current ? int64_t(current->getPos()) : -1;

  PdfObject lengthObj;
  dict->dictLookup("Length", &lengthObj);
  // A negative Length would seek backwards and make a content stream re-read itself for ever.
  if (!lengthObj.isInt() || lengthObj.getInt() < 0) {
    reportError(errorPos(), "Bad 'Length' attribute in stream");
    lengthObj.free();
    return nullptr;
  }
  int64_t length = lengthObj.getInt();
  lengthObj.free();

  unsigned int end;
  if (xref && start >= 0 && xref->findStreamEnd(static_cast<unsigned int>(start), &end))
    length = int64_t(end) - start;

  if (!current)
    return nullptr;

  // Reading on to "endstream" can carry the lexer past the end of this stream into the next one
  // of a content array, and the lexer then frees a stream it fetched: a count of our own keeps it
  // alive meanwhile, and when ours is the last count the data has no stream left to come from.
  current->incRef();
  BaseStream *base = current->findBaseStream();
  current->setPos(clampPos(start + length), 0);
  advance();
  advance();
  if (lookahead1.isCmd("endstream")) {
    advance();
  } else {
    reportError(errorPos(), "Missing 'endstream'");
    length += 5000;
  }
  if (current->decRef() == 0) {
    delete current;
    return nullptr;
  }

  PdfObject subDict;
  dict->copy(&subDict);
  BaseStream *sub = base->makeSubStream(clampPos(start), true, clampPos(length), &subDict);
  if (!sub) {
    // An object inside an object stream reads from a view that cannot make sub-streams.
    subDict.free();
    return nullptr;
  }
  return sub->applyFilters(dict);
}

void PdfParser::advance() {
  if (inlineState == 0 && lookahead2.isCmd("ID")) {
    lexer->getChar();
    inlineState = 1;
  } else if (inlineState == 1) {
    inlineState = 2;
  } else if (inlineState == 2) {
    inlineState = 0;
  }
  lookahead1.free();
  lookahead1 = lookahead2;
  lookahead2.initNone();
  if (inlineState == 0)
    lexer->nextToken(&lookahead2);
  else
    lookahead2.initNull();
}

int PdfParser::errorPos() {
  int64_t pos = lexer->getPos();
  return pos > INT32_MAX ? INT32_MAX : static_cast<int>(pos);
}
