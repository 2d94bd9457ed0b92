/*
 * Reads the font name and the built-in encoding from the header of a Type 1 font program, and
 * writes the program again with another encoding. The first call of either getter runs parse,
 * which walks the header line by line and keeps both results for later calls. The encoding is
 * either the shared standard table or an array of names that the object owns and frees. Writing
 * does not depend on parsing: it looks for the encoding again and copies the bytes around it.
 */
#include "fonts/fontfile/FoFiType1.h"

#include "fonts/fontfile/FontFileEncodings.h"
#include "foundation/Memory.h"

#include <cstring>

namespace {

// Lines of the header searched for /FontName and /Encoding.
constexpr int maxHeaderLines = 100;
// Entry lines read after "/Encoding 256 array".
constexpr int maxEncodingEntries = 300;
// Bytes of one line looked at.
constexpr int lineBufferSize = 256;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

bool isSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char *skipBlanks(const char *p) {
  while (isBlank(*p))
    ++p;
  return p;
}

// A copy of the text from `p` up to the first byte of `stops` or the end.
char *copyToken(const char *p, const char *stops) {
  // The text must end in a zero byte. The copy is the caller's to free, and is empty when the
  // first byte is a stop.
  size_t n = std::strcspn(p, stops);
  char *name = static_cast<char *>(memAlloc(int(n + 1)));
  std::memcpy(name, p, n);
  name[n] = '\0';
  return name;
}

} // namespace

FoFiType1::FoFiType1(const char *bytes, int size, bool freeBytes)
    : FoFiBase(bytes, size, freeBytes), fontName(nullptr), encoding(nullptr), ownEncoding(nullptr),
      parsed(false) {}

FoFiType1 *FoFiType1::fromBuffer(const char *bytes, int length) {
  return new FoFiType1(bytes, length, false);
}

FoFiType1 *FoFiType1::fromFile(const char *fileName) {
  int length;
  char *bytes = loadFile(fileName, &length);
  if (!bytes)
    return nullptr;
  return new FoFiType1(bytes, length, true);
}

FoFiType1::~FoFiType1() {
  memFree(fontName);
  // `encoding` may point at the shared standard table, so it is the array allocated by parse that
  // is freed.
  if (ownEncoding) {
    for (int i = 0; i < 256; ++i)
      memFree(ownEncoding[i]);
    memFree(ownEncoding);
  }
}

const char *FoFiType1::getFontName() {
  if (!parsed)
    parse();
  return fontName;
}

const char *const *FoFiType1::getBuiltinEncoding() {
  if (!parsed)
    parse();
  return encoding;
}

int FoFiType1::nextLine(int pos) const {
  // CR, LF and CR LF each count as one line end. A line end that closes the data gives -1, as
  // there is no next line.
  while (pos < length && data[pos] != '\r' && data[pos] != '\n')
    ++pos;
  if (pos < length && data[pos] == '\r')
    ++pos;
  if (pos < length && data[pos] == '\n')
    ++pos;
  return pos < length ? pos : -1;
}

bool FoFiType1::lineStartsWith(int pos, const char *text) const {
  size_t n = std::strlen(text);
  // Testing `pos` first lets callers pass on the -1 of nextLine.
  return pos >= 0 && size_t(length - pos) >= n && std::memcmp(data + pos, text, n) == 0;
}

void FoFiType1::copyText(int pos, int end, char *buf) const {
  int n = end - pos;
  if (n > lineBufferSize - 1)
    n = lineBufferSize - 1;
  std::memcpy(buf, data + pos, size_t(n));
  buf[n] = '\0';
}

void FoFiType1::parse() {
  // Set before any work, so that a font without these entries is not searched again on each call.
  parsed = true;
  if (!data || length == 0)
    return;
  char buf[lineBufferSize];
  int line = 0;
  for (int i = 1; line >= 0 && i <= maxHeaderLines && !(fontName && encoding); ++i) {
    if (!fontName && lineStartsWith(line, "/FontName")) {
      // The copy may run past the line end, so a name on the next line is found too.
      copyText(line, length, buf);
      const char *slash = std::strchr(buf + 9, '/');
      if (slash)
        fontName = copyToken(slash + 1, " \t\r\n");
      line = nextLine(line);
    } else if (!encoding && lineStartsWith(line, "/Encoding StandardEncoding def")) {
      // The line is looked at again by the next round, which moves on.
      encoding = fontFileStandardEncoding;
    } else if (!encoding && lineStartsWith(line, "/Encoding 256 array")) {
      ownEncoding = static_cast<char **>(memAllocArray(256, sizeof(char *)));
      // Null marks a code without a name. The entries must start out defined because
      // parseEncodingEntries frees the old one before storing a name.
      for (int code = 0; code < 256; ++code)
        ownEncoding[code] = nullptr;
      encoding = ownEncoding;
      line = parseEncodingEntries(line);
    } else {
      line = nextLine(line);
    }
  }
}

int FoFiType1::parseEncodingEntries(int pos) {
  char buf[lineBufferSize];
  int line = nextLine(pos);
  for (int j = 0, next; j < maxEncodingEntries && line >= 0 && (next = nextLine(line)) >= 0;
       ++j, line = next) {
    copyText(line, next, buf);
    const char *p = skipBlanks(buf);
    if (std::strncmp(p, "dup", 3) == 0) {
      p = skipBlanks(p + 3);
      // Digits saturate: a long number is simply out of range.
      int code = 0;
      for (; *p >= '0' && *p <= '9'; ++p)
        code = code > 255 ? 256 : code * 10 + (*p - '0');
      // A number in another base, such as 8#101, stops at the # and is skipped because no slash
      // follows.
      if (*p && code <= 255) {
        p = skipBlanks(p);
        if (*p == '/') {
          memFree(ownEncoding[code]);
          ownEncoding[code] = copyToken(p + 1, " \t\r\n");
        }
      }
    } else {
      // The list ends at a line whose second token is "def" ("readonly def").
      p += std::strcspn(p, " \t");
      while (isSeparator(*p))
        ++p;
      size_t n = std::strcspn(p, " \t\r\n");
      // `line` stays at the closing line, where parse resumes.
      if (n == 3 && std::strncmp(p, "def", 3) == 0)
        break;
    }
  }
  return line;
}

void FoFiType1::writeWithEncoding(const char *const *names, FontOutputFunc output,
                                  void *stream) const {
  int line = 0;
  while (line >= 0 && !lineStartsWith(line, "/Encoding"))
    line = nextLine(line);
  if (line < 0) {
    if (length > 0)
      output(stream, reinterpret_cast<const char *>(data), length);
    return;
  }
  output(stream, reinterpret_cast<const char *>(data), line);
  writeFontText(output, stream, "/Encoding 256 array\n");
  // Sets all 256 codes to .notdef first, so null names need no line of their own.
  writeFontText(output, stream, "0 1 255 {1 index exch /.notdef put} for\n");
  for (int code = 0; code < 256; ++code) {
    if (names[code]) {
      writeFontFormat(output, stream, "dup %d /", code);
      writeFontText(output, stream, names[code]);
      writeFontText(output, stream, " put\n");
    }
  }
  writeFontText(output, stream, "readonly def\n");
  int rest;
  if (lineStartsWith(line, "/Encoding StandardEncoding def")) {
    rest = nextLine(line);
  } else {
    rest = nextLine(line);
    // An encoding array ends with its "readonly def" line, which is skipped too because a new one
    // was written above.
    while (rest >= 0 && !lineStartsWith(rest, "readonly def"))
      rest = nextLine(rest);
    if (rest >= 0)
      rest = nextLine(rest);
  }
  if (rest >= 0)
    output(stream, reinterpret_cast<const char *>(data + rest), length - rest);
}
