/*
 * Splits PostScript-syntax text into tokens, pulling bytes one at a time from a string or a file
 * through a callback. nextToken does the work: it takes bytes with readChar and uses peekChar
 * where a byte may belong to the next token, so the single byte of lookahead is the state that
 * links calls. The callers pass a token buffer, and hexStringDigits then picks the digits out of a
 * finished token.
 */
#include "fonts/PsLexer.h"

#include <cstring>

int readCharFromString(void *data) {
  const char **cursor = static_cast<const char **>(data);
  // Going through unsigned char keeps bytes from 0x80 up positive; a negative value would read as
  // the end of the input.
  unsigned char c = static_cast<unsigned char>(**cursor);
  // The cursor stays on the NUL, so further calls give -1 again.
  if (c == 0)
    return -1;
  ++*cursor;
  return c;
}

int readCharFromFile(void *data) {
  int c = std::fgetc(static_cast<FILE *>(data));
  return c == EOF ? -1 : c;
}

// 1: white space, 2: delimiter, 0: regular. VT is regular.
static int byteClass(int c) {
  switch (c) {
  case 0x00:
  case 0x09:
  case 0x0A:
  case 0x0C:
  case 0x0D:
  case 0x20:
    return 1;
  case '%':
  case '(':
  case ')':
  case '/':
  case '<':
  case '>':
  case '[':
  case ']':
  case '{':
  case '}':
    return 2;
  default:
    return 0;
  }
}

PsLexer::PsLexer(CharSourceFn source, void *data) : source(source), data(data), lookahead(-1) {}

// An empty lookahead and the end of the input are both -1, so at the end each further call asks
// the source again.
int PsLexer::peekChar() {
  if (lookahead < 0)
    lookahead = source(data);
  return lookahead;
}

int PsLexer::readChar() {
  if (lookahead >= 0) {
    int c = lookahead;
    lookahead = -1;
    return c;
  }
  return source(data);
}

bool PsLexer::nextToken(char *buffer, int size, int *length) {
  int c;
  for (;;) {
    c = readChar();
    if (c < 0) {
      buffer[0] = '\0';
      *length = 0;
      return false;
    }
    if (c == '%') {
      // The line end is only peeked at; the outer loop then reads it and skips it as white space.
      while ((c = peekChar()) >= 0 && c != '\n' && c != '\r')
        readChar();
    } else if (byteClass(c) != 1) {
      break;
    }
  }
  int n = 0;
  auto store = [&](int byte) {
    // One byte is held back for the NUL. Bytes that do not fit are still read, so the next call
    // starts after the whole token.
    if (n < size - 1)
      buffer[n++] = static_cast<char>(byte);
  };
  store(c);
  if (c == '(') {
    // A backslash shields the byte after it: in "(a\)b)" the first ")" is stored and the second
    // ends the string.
    bool escaped = false;
    while ((c = readChar()) >= 0) {
      store(c);
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == ')')
        break;
    }
  } else if (c == '<') {
    while ((c = readChar()) >= 0) {
      store(c);
      if (c == '>')
        break;
    }
  } else if (c != '[' && c != ']') {
    // Peeking leaves the byte that ends the run for the next call: "/a/b" gives "/a" and then
    // "/b".
    while ((c = peekChar()) >= 0 && byteClass(c) == 0)
      store(readChar());
  }
  buffer[n] = '\0';
  *length = n;
  return true;
}

bool PsLexer::nextTokenBefore(const char *endWord, char *buffer, int size, int *length) {
  // The end word is consumed too. After a false result an empty buffer means the end of the input.
  return nextToken(buffer, size, length) && std::strcmp(buffer, endWord) != 0;
}

bool hexStringDigits(const char *token, int length, const char **digits, int *count) {
  // The length test comes first so that a lone "<" is refused. "<41>" has length 4 and gives the 2
  // digits "41"; "<>" gives a count of 0.
  if (length < 2 || token[0] != '<' || token[length - 1] != '>')
    return false;
  *digits = token + 1;
  *count = length - 2;
  return true;
}
