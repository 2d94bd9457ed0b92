// Splits PDF syntax into tokens, each delivered as a PdfObject: numbers, strings, names, the
// keywords true, false and null, and everything else (operators, "obj", "R", "[", "<<", ...) as
// a cmd. Reads one stream, or an array of streams back to back as one program (a page's
// Contents).
#pragma once

#include <cstdint>

#include "document/PdfObject.h"
#include "stream/Stream.h"

class XrefTable;

class PdfLexer {
public:
  // Over one stream: takes over the caller's count of `stream` and resets it. `xref` (may be
  // null) resolves references of the stream array.
  PdfLexer(XrefTable *xref, Stream *stream);
  // Over `obj`, borrowed: a stream (the lexer keeps its own copy), or an array of streams or
  // references to streams, which the caller keeps alive; elements that are not streams are
  // skipped. The first stream is reset.
  PdfLexer(XrefTable *xref, PdfObject *obj);
  // Closes the current stream.
  ~PdfLexer();
  PdfLexer(const PdfLexer &) = delete;
  PdfLexer &operator=(const PdfLexer &) = delete;

  // Fills `dest` (overwritten, not freed) with the next token and returns it; eof at the end.
  // Malformed tokens are reported and repaired, or given as an error object.
  PdfObject *nextToken(PdfObject *dest);

  // The next byte of the sequence, or -1 at the end of the last stream.
  int getChar() {
    if (curStream) {
      int c = curStream->getByte();
      if (c >= 0)
        return c;
    }
    return nextStreamChar();
  }
  // The next byte of the current stream, not consumed; -1 at its end (the next stream is not
  // looked into).
  int peekChar() { return curStream ? curStream->peekByte() : -1; }
  // Consumes through the end of the line (LF, CR or CR LF), or to the end of the input.
  void skipLine();

  // The current stream (borrowed), or null when the input is exhausted.
  Stream *getStream() { return curStream; }
  // The position for messages: the current stream's, or -1.
  int64_t getPos() { return curStream ? curStream->getPos() : -1; }

  // Whitespace of PDF syntax: NUL, TAB, LF, FF, CR and space. Any int is accepted (-1 too).
  static bool isWhitespace(int c);

private:
  // The slow path of getChar: the current stream has ended; move on to the next one.
  int nextStreamChar();
  // Makes element streamIndex (or the next stream after it) current and resets it.
  void openStream();

  PdfObject *readNumber(int first, PdfObject *dest);
  PdfObject *readString(PdfObject *dest);
  PdfObject *readHexString(PdfObject *dest);
  PdfObject *readName(PdfObject *dest);
  PdfObject *readKeyword(int first, PdfObject *dest);

  static constexpr int tokenBufSize = 128;

  PdfArray *streams;           // the streams to read in turn
  int streamIndex;             // index of the current stream in `streams`
  PdfObject current;           // the current stream, or kind none when the input is exhausted
  Stream *curStream;           // the stream held by `current`, or null
  bool ownsStreams;            // `streams` was made here and is released with the lexer
  char tokenBuf[tokenBufSize]; // text of a name or keyword being read
};
