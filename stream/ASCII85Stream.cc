/*
 * Decodes base-85 text one group at a time, on demand. fillBuffer reads characters from the
 * source, skipping white space, turns five of them into a 32-bit number and points the buffer at
 * its bytes, highest first. atEnd keeps later calls from reading past the end mark until reset.
 */
#include "stream/ASCII85Stream.h"

#include "document/PdfLexer.h"

namespace {

int nextNonSpace(Stream *source) {
  int c;
  do {
    c = source->getByte();
  } while (PdfLexer::isWhitespace(c));
  return c;
}

} // namespace

ASCII85Stream::ASCII85Stream(Stream *source)
    : BufferedDecoder(source), digits{0, 0, 0, 0, 0}, group{0, 0, 0, 0}, atEnd(false) {}

ASCII85Stream::~ASCII85Stream() {
  delete source;
}

void ASCII85Stream::reset() {
  source->reset();
  bufNext = bufLimit = nullptr;
  atEnd = false;
}

bool ASCII85Stream::fillBuffer() {
  if (atEnd)
    return false;
  digits[0] = nextNonSpace(source);
  if (digits[0] == '~' || digits[0] < 0) {
    atEnd = true;
    return false;
  }
  int groupLen;
  if (digits[0] == 'z') {
    group[0] = group[1] = group[2] = group[3] = 0;
    groupLen = 4;
  } else {
    int k = 1;
    for (; k < 5; ++k) {
      digits[k] = nextNonSpace(source);
      if (digits[k] == '~' || digits[k] < 0)
        break;
    }
    groupLen = k - 1;
    // A final group of k characters gives k - 1 bytes. Padding with 'u', the highest digit (84),
    // makes up for the cut-off digits: "5l" gives 1090685999, top byte 65, where zero digits would
    // give 64.
    if (k < 5) {
      for (; k < 5; ++k)
        digits[k] = 'u';
      atEnd = true;
    }
    // Characters are not validated; unsigned arithmetic keeps any of them well defined.
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i)
      value = value * 85 + uint32_t(digits[i] - 33);
    group[0] = uint8_t(value >> 24);
    group[1] = uint8_t(value >> 16);
    group[2] = uint8_t(value >> 8);
    group[3] = uint8_t(value);
  }
  // A lone character before the end gives nothing.
  if (groupLen == 0)
    return false;
  bufNext = group;
  bufLimit = group + groupLen;
  return true;
}

DynString *ASCII85Stream::buildPsFilterText(int psLevel, const char *indent) {
  // PostScript Level 1 has no such filter.
  if (psLevel < 2)
    return nullptr;
  return appendPsFilterLine(psLevel, indent, "/ASCII85Decode filter\n");
}

bool ASCII85Stream::producesBinary(bool last) {
  return source->producesBinary(false);
}
