/*
 * Cuts PDF bytes into tokens, reading several streams as if they were joined. nextToken skips
 * whitespace and comments, consumes the first byte of the token and picks a reader by it; the
 * reader then takes bytes with getChar and looks ahead with peekChar. Only getChar moves on to the
 * next stream, so a number, name or keyword ends with its stream, while a string or comment runs
 * on across the join. Names and keywords are gathered in the shared tokenBuf and strings in a
 * StringBytes, before the result is stored in the caller's object.
 */
#include "document/PdfLexer.h"

#include <cstring>
#include <initializer_list>

#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/HexDigit.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"

namespace {

// Character classes: 0 regular, 1 whitespace, 2 delimiter.
struct CharClasses {
  unsigned char of[256];
  // The of() initialiser zeroes the table, so a byte not listed below is regular.
  constexpr CharClasses() : of() {
    for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20})
      of[c] = 1;
    for (char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'})
      of[static_cast<unsigned char>(c)] = 2;
  }
};
constexpr CharClasses charClasses;

// The class of any int: codes outside 0..255 (-1 among them) count as regular.
inline int charClass(int c) {
  // The range test comes first because getChar and peekChar give -1 at the end, which would index
  // before the table.
  return c >= 0 && c < 256 ? charClasses.of[c] : 0;
}

// True for a byte that ends a name or keyword: the end of the data, whitespace or a delimiter.
inline bool endsToken(int c) {
  // The end needs its own test: charClass(-1) is 0, so the reading loops would otherwise take it
  // for a regular byte and go on into the next stream.
  return c < 0 || charClass(c) != 0;
}

inline bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

// The bytes of a string token. Short strings stay in the inline buffer; longer ones grow
// geometrically, so a string of any length costs linear time. Beyond the buffer limit bytes are
// dropped (reported once).
class StringBytes {
public:
  explicit StringBytes(PdfLexer *lexerA)
      : lexer(lexerA), data(local), heap(nullptr), length(0), capacity(sizeof local), full(false) {}
  ~StringBytes() { memFree(heap); }
  StringBytes(const StringBytes &) = delete;
  StringBytes &operator=(const StringBytes &) = delete;

  void put(int c) {
    // Once the limit is reached length stays equal to capacity, so each later byte comes through
    // grow again and is dropped.
    if (length == capacity && !grow())
      return;
    data[length++] = static_cast<char>(c);
  }
  // The length is passed along because the bytes may include NUL, from an escape such as \000 for
  // example.
  DynString *take() const { return new DynString(data, length); }

private:
  bool grow() {
    if (capacity >= limits::maxBufferBytes) {
      if (!full)
        reportError(lexer->getPos(), "String token too long");
      full = true;
      return false;
    }
    // Comparing with half the limit before doubling keeps the product within the limit: 128
    // becomes 256, then 512, and the last step is cut to the limit itself.
    int grown = capacity > limits::maxBufferBytes / 2 ? static_cast<int>(limits::maxBufferBytes)
                                                      : capacity * 2;
    // On the first growth heap is still null and the bytes are in local, so they must be copied
    // over by hand. Later growths rely on the reallocation to keep them. The test has to run
    // before data is switched to heap.
    heap = static_cast<char *>(memRealloc(heap, grown));
    if (data == local)
      std::memcpy(heap, local, length);
    data = heap;
    capacity = grown;
    return true;
  }

  PdfLexer *lexer; // for the position of the message
  char local[128];
  char *data; // local or heap
  char *heap; // owned, from memRealloc
  int length;
  int capacity;
  bool full; // the limit was reached and reported
};

} // namespace

bool PdfLexer::isWhitespace(int c) {
  return charClass(c) == 1;
}

PdfLexer::PdfLexer(XrefTable *xref, Stream *stream)
    : streams(new PdfArray(xref)), streamIndex(0), curStream(nullptr), ownsStreams(true) {
  // add moves the stream into the array and leaves obj as none, so obj needs no free here.
  // openStream then takes a second count through current.
  PdfObject obj;
  obj.initStream(stream);
  streams->add(&obj);
  openStream();
}

PdfLexer::PdfLexer(XrefTable *xref, PdfObject *obj)
    : streams(nullptr), streamIndex(0), curStream(nullptr), ownsStreams(false) {
  if (obj->isArray()) {
    // The array is used without adding a count, which is why ownsStreams stays false and the
    // destructor leaves its count alone.
    streams = obj->getArray();
  } else {
    // A stream is read through a one-element array of our own; anything else gives no input.
    streams = new PdfArray(xref);
    ownsStreams = true;
    if (obj->isStream()) {
      // The copy takes a count of its own and add moves it into the array, so the caller still has
      // to free obj.
      PdfObject copy;
      obj->copy(&copy);
      streams->add(&copy);
    }
  }
  openStream();
}

PdfLexer::~PdfLexer() {
  // Closing comes before current.free(), which may drop the last count and delete the stream.
  if (curStream)
    curStream->close();
  current.free();
  if (ownsStreams && streams->decRef() == 0)
    delete streams;
}

// Expects current to hold nothing, since get overwrites it without freeing. On return either
// current holds the stream that curStream points to, or both are empty and reading has ended.
void PdfLexer::openStream() {
  curStream = nullptr;
  for (; streamIndex < streams->getLength(); ++streamIndex) {
    // get resolves a reference to a stream, so the kind can only be tested afterwards.
    streams->get(streamIndex, &current);
    if (current.isStream()) {
      curStream = current.getStream();
      curStream->reset();
      return;
    }
    // Releases the skipped element before the next get overwrites it.
    current.free();
  }
}

// Loops because the next stream may itself be empty. With streams of 3, 0 and 2 bytes, the fourth
// getChar opens the second, gets -1, closes it and returns the first byte of the third. When no
// stream is left curStream is null, and further calls give -1 at once.
int PdfLexer::nextStreamChar() {
  while (curStream) {
    curStream->close();
    current.free();
    // openStream starts at streamIndex itself, so without this step it would reopen the stream
    // just finished.
    ++streamIndex;
    openStream();
    if (curStream) {
      int c = curStream->getByte();
      if (c >= 0)
        return c;
    }
  }
  return -1;
}

void PdfLexer::skipLine() {
  for (;;) {
    int c = getChar();
    if (c < 0 || c == '\n')
      return;
    if (c == '\r') {
      // Peeking leaves the byte after a lone CR unread, as it belongs to the next line.
      if (peekChar() == '\n')
        getChar();
      return;
    }
  }
}

PdfObject *PdfLexer::nextToken(PdfObject *dest) {
  int c;
  // Whitespace and comments.
  for (;;) {
    c = getChar();
    // Must precede the class test, where -1 counts as regular and would be taken for the start of
    // a keyword.
    if (c < 0)
      return dest->initEof();
    if (c == '%') {
      // The byte that ends the line is consumed here; the LF of a CR LF pair is then skipped as
      // whitespace.
      do {
        c = getChar();
      } while (c >= 0 && c != '\r' && c != '\n');
      if (c < 0)
        return dest->initEof();
      continue;
    }
    if (charClass(c) != 1)
      break;
  }

  switch (c) {
  case '-':
  case '.':
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9':
    return readNumber(c, dest);
  case '(':
    return readString(dest);
  case ')':
  case '{':
  case '}':
    // The byte is already consumed, so the next call continues after it and cannot stall on the
    // same one.
    reportError(getPos(), "Illegal character '%c'", c);
    return dest->initError();
  case '/':
    return readName(dest);
  case '<':
    // The second byte decides between a dictionary and a hex string. It is consumed only for "<<",
    // as otherwise it is the first byte of the string's content.
    if (peekChar() == '<') {
      getChar();
      return dest->initCmd("<<");
    }
    return readHexString(dest);
  case '>':
    if (peekChar() == '>') {
      getChar();
      return dest->initCmd(">>");
    }
    reportError(getPos(), "Illegal character '>'");
    return dest->initError();
  case '[':
    return dest->initCmd("[");
  case ']':
    return dest->initCmd("]");
  // Whitespace and delimiters have been dealt with above, so c is a regular byte here.
  default:
    return readKeyword(c, dest);
  }
}

// Reads digits while they last and leaves the byte that stops them, so "12abc" gives the integer
// 12 and then the cmd abc. A '-' with no digits after it gives the integer 0.
PdfObject *PdfLexer::readNumber(int first, PdfObject *dest) {
  bool negative = first == '-';
  // Integer tokens wrap modulo 2^32 (unsigned, so without undefined overflow); a real keeps the
  // magnitude of its integer part through the double.
  uint32_t intPart = 0;
  double realPart = 0;
  // A leading '.' has been consumed already, so such a number starts directly with its fraction.
  if (first != '.') {
    if (isDigit(first)) {
      intPart = static_cast<uint32_t>(first - '0');
      realPart = intPart;
    }
    while (isDigit(peekChar())) {
      int d = getChar() - '0';
      intPart = intPart * 10 + static_cast<uint32_t>(d);
      realPart = realPart * 10 + d;
    }
    if (peekChar() != '.') {
      // Negating in unsigned arithmetic is defined for every value: for "-12", 0 - 12 wraps to
      // 4294967284, which converts to -12.
      uint32_t bits = negative ? 0u - intPart : intPart;
      return dest->initInt(static_cast<int32_t>(bits));
    }
    getChar();
  }
  double value = realPart;
  double scale = 0.1;
  for (;;) {
    // A '-' inside the fraction is reported and left out, so "1.2-3" is read as 1.23.
    while (peekChar() == '-') {
      reportError(getPos(), "Badly formatted number");
      getChar();
    }
    if (!isDigit(peekChar()))
      break;
    // Each digit weighs a tenth of the one before: "3.25" is 3 + 2 * 0.1 + 5 * 0.01. A second '.'
    // ends the number, so "1.2.3" gives 1.2 and then 0.3.
    value += (getChar() - '0') * scale;
    scale *= 0.1;
  }
  return dest->initReal(negative ? -value : value);
}

PdfObject *PdfLexer::readString(PdfObject *dest) {
  StringBytes bytes(this);
  // Counts the opening parenthesis consumed by nextToken. Balanced inner pairs are kept as text:
  // in "(a(b)c)" depth goes 1, 2, 1, 0 and the string is a(b)c. Escaped parentheses take the
  // backslash branch and are not counted.
  int64_t depth = 1;
  for (;;) {
    int c = getChar();
    if (c < 0) {
      reportError(getPos(), "Unterminated string");
      break;
    }
    if (c == ')') {
      if (--depth == 0)
        break;
    } else if (c == '(') {
      ++depth;
    } else if (c == '\\') {
      c = getChar();
      switch (c) {
      case -1:
        reportError(getPos(), "Unterminated string");
        // Returns directly, because a break would only leave the switch and store -1 as a byte.
        return dest->initString(bytes.take());
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      case 'b':
        c = '\b';
        break;
      case 'f':
        c = '\f';
        break;
      case '\r':
        if (peekChar() == '\n')
          getChar();
        // Continues the outer loop without a put: a backslash before a line end joins the two
        // lines and adds nothing.
        continue;
      case '\n':
        continue;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        // Takes one to three octal digits: \053 gives 5 * 8 + 3 = 43, a '+'. Three digits can
        // reach 511, so the value is cut to its low eight bits.
        int v = c - '0';
        for (int i = 0; i < 2 && peekChar() >= '0' && peekChar() <= '7'; ++i)
          v = v * 8 + (getChar() - '0');
        c = v & 0xFF;
        break;
      }
      default:
        break; // the byte itself: \\, \(, \) and any other
      }
    }
    bytes.put(c);
  }
  return dest->initString(bytes.take());
}

PdfObject *PdfLexer::readHexString(PdfObject *dest) {
  StringBytes bytes(this);
  int high = -1; // first digit of a pair, or -1
  for (;;) {
    int c = getChar();
    if (c == '>')
      break;
    if (c < 0) {
      reportError(getPos(), "Unterminated hex string");
      break;
    }
    if (charClass(c) == 1)
      continue;
    int v = hexDigitValue(c);
    if (v < 0) {
      reportError(getPos(), "Illegal character <%02x> in hex string", c);
      // A bad character stands for the digit 0, so the digits after it keep their places in the
      // pairs: "4G" gives 0x40.
      v = 0;
    }
    if (high < 0) {
      high = v;
    } else {
      bytes.put(high * 16 + v);
      high = -1;
    }
  }
  // With an odd number of digits the last one is the high half of a byte: "<7>" gives 0x70.
  if (high >= 0)
    bytes.put(high * 16);
  return dest->initString(bytes.take());
}

PdfObject *PdfLexer::readName(PdfObject *dest) {
  int n = 0;
  while (!endsToken(peekChar())) {
    int c = getChar();
    if (c == '#') {
      // Peeking first lets a '#' without a hex digit after it stay in the name as an ordinary
      // byte. With two digits, "#20" gives 2 * 16 + 0 = 32, a space that belongs to the name.
      int high = hexDigitValue(peekChar());
      if (high >= 0) {
        getChar();
        // A second byte that ends the token is left for the next token: "/Im#1 7 0 R" must not
        // swallow the space and run the name into the number.
        int second = peekChar();
        int low = hexDigitValue(second);
        if (low >= 0) {
          getChar();
          c = high * 16 + low;
        } else {
          if (!endsToken(second))
            getChar();
          reportError(getPos(), "Illegal digit in hex char in name");
          c = high * 16;
        }
      }
    }
    // Keeps the last slot of tokenBuf for the NUL, so a name has at most 127 bytes.
    if (n == tokenBufSize - 1) {
      reportError(getPos(), "Name token too long");
      break;
    }
    tokenBuf[n++] = static_cast<char>(c);
  }
  tokenBuf[n] = '\0'; // a decoded NUL ends the name there too
  return dest->initName(tokenBuf);
}

PdfObject *PdfLexer::readKeyword(int first, PdfObject *dest) {
  int n = 0;
  tokenBuf[n++] = static_cast<char>(first);
  while (!endsToken(peekChar())) {
    int c = getChar();
    if (n == tokenBufSize - 1) {
      reportError(getPos(), "Command token too long");
      break;
    }
    tokenBuf[n++] = static_cast<char>(c);
  }
  tokenBuf[n] = '\0';
  // The whole token is compared, case included, so "True" and "nullx" are delivered as cmd
  // objects.
  if (std::strcmp(tokenBuf, "true") == 0)
    return dest->initBool(true);
  if (std::strcmp(tokenBuf, "false") == 0)
    return dest->initBool(false);
  if (std::strcmp(tokenBuf, "null") == 0)
    return dest->initNull();
  return dest->initCmd(tokenBuf);
}
