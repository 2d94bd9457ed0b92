// The tokenizer of PostScript-syntax text that CMap files and ToUnicode CMaps are written in,
// with the two byte sources it reads from.
#pragma once

#include <cstdio>

// A byte source: the next byte 0..255 of its input, or -1 at the end.
using CharSourceFn = int (*)(void *data);

// `data` is a `const char **` cursor into NUL-terminated text; the text ends at its first NUL.
int readCharFromString(void *data);
// `data` is an open FILE.
int readCharFromFile(void *data);

class PsLexer {
public:
  // Reads through `source` with `data`, both the caller's.
  PsLexer(CharSourceFn source, void *data);

  // The next token into `buffer` (NUL-terminated, at most size - 1 bytes kept; the rest of a
  // longer token is consumed and dropped) and its kept length into *length. False at the end of
  // the input (empty buffer, length 0). Strings run to their ")" with backslash escapes, "<..."
  // to the next ">", "[" and "]" stand alone, anything else runs while regular characters
  // follow. White space and % comments before a token are skipped. `size` must be at least 1.
  bool nextToken(char *buffer, int size, int *length);
  // nextToken inside a block: false also when the token is `endWord`, the block's end.
  bool nextTokenBefore(const char *endWord, char *buffer, int size, int *length);
  // The next byte without consuming it; -1 at the end.
  int peekChar();
  // The next byte, consumed; -1 at the end.
  int readChar();

private:
  CharSourceFn source;
  void *data;
  int lookahead; // the byte read ahead, or -1
};

// For a hexadecimal string token "<...>" of `length` bytes: true with its digits (the bytes
// between the brackets, not checked) and their count. False for any other token.
bool hexStringDigits(const char *token, int length, const char **digits, int *count);
