#include "document/PdfObjectStream.h"

#include <algorithm>
#include <cstdint>

#include "document/PdfLexer.h"
#include "document/PdfParser.h"
#include "document/XrefTable.h"
#include "stream/Stream.h"

namespace {

// Reads and drops `count` bytes of `str`, or up to its end; gives how many it read.
int64_t skipBytes(Stream *str, int64_t count) {
  unsigned char chunk[4096];
  int64_t done = 0;
  while (done < count) {
    int want = static_cast<int>(std::min<int64_t>(count - done, sizeof chunk));
    int got = str->getChars(chunk, want);
    done += got;
    if (got < want)
      break;
  }
  return done;
}

// Reads and drops what the lexer's input still holds.
void drainLexer(PdfLexer *lexer) {
  while (lexer->getChar() != -1) {
  }
}

// A view of the object stream that adds the bytes it delivers to its builder's count, the
// measure of what building the stream cost.
class CountingEmbedStream : public EmbedStream {
public:
  // `source` and `count` borrowed; bounded as EmbedStream.
  CountingEmbedStream(Stream *source, bool bounded, unsigned remaining, int64_t *countA)
      : EmbedStream(source, nullptr, bounded, remaining), count(countA) {}
  int getChar() override {
    int c = EmbedStream::getChar();
    if (c != -1)
      ++*count;
    return c;
  }
  int getChars(unsigned char *buf, int n) override {
    int got = EmbedStream::getChars(buf, n);
    *count += got;
    return got;
  }

private:
  int64_t *count;
};

} // namespace

bool PdfObjectStream::readHeader(XrefTable *xref, int streamNum, PdfObject *streamObj,
                                 std::vector<int> *nums, std::vector<int> *offsets,
                                 int64_t *bytesRead) {
  xref->fetch(streamNum, 0, streamObj);
  if (!streamObj->isStream()) {
    streamObj->free();
    return false;
  }
  Stream *str = streamObj->getStream();
  PdfObject dictObj, countObj, firstObj;
  dictObj.initDictShared(str->getDict());
  dictObj.dictLookup("N", &countObj);
  dictObj.dictLookup("First", &firstObj);
  bool header =
      countObj.isInt() && countObj.getInt() > 0 && firstObj.isInt() && firstObj.getInt() >= 0;
  int count = header ? countObj.getInt() : 0;
  int first = header ? firstObj.getInt() : 0;
  countObj.free();
  firstObj.free();
  dictObj.free();
  if (!header) {
    streamObj->free();
    return false;
  }

  // Bytes already decrypted when the stream was fetched are not decrypted again here.
  str->reset();

  // The header's pairs are kept as they are read, so a huge N costs only what the data holds.
  PdfParser *parser =
      new PdfParser(xref, new PdfLexer(xref, new CountingEmbedStream(str, true, first, bytesRead)));
  bool good = true;
  for (int i = 0; i < count && good; ++i) {
    PdfObject numObj, offsetObj;
    parser->parseObject(&numObj);
    parser->parseObject(&offsetObj);
    good = numObj.isInt() && numObj.getInt() >= 0 && offsetObj.isInt() && offsetObj.getInt() >= 0 &&
           (offsets->empty() || offsetObj.getInt() >= offsets->back());
    if (good) {
      nums->push_back(numObj.getInt());
      offsets->push_back(offsetObj.getInt());
    }
    numObj.free();
    offsetObj.free();
  }
  if (good)
    drainLexer(parser->getLexer());
  delete parser;
  if (!good) {
    str->close();
    streamObj->free();
  }
  return good;
}

std::vector<int> PdfObjectStream::readMemberNumbers(XrefTable *xref, int streamNum) {
  PdfObject streamObj;
  std::vector<int> nums, offsets;
  int64_t bytesRead = 0;
  if (readHeader(xref, streamNum, &streamObj, &nums, &offsets, &bytesRead)) {
    streamObj.getStream()->close();
    streamObj.free();
  }
  return nums;
}

PdfObjectStream::PdfObjectStream(XrefTable *xref, int streamNumA)
    : streamNum(streamNumA), bytesRead(0) {
  PdfObject streamObj;
  std::vector<int> nums;
  std::vector<int> offsets;
  if (!readHeader(xref, streamNum, &streamObj, &nums, &offsets, &bytesRead))
    return;
  Stream *str = streamObj.getStream();
  bytesRead += skipBytes(str, offsets[0]);
  objects.resize(nums.size());
  for (size_t i = 0; i < nums.size(); ++i) {
    bool last = i + 1 == nums.size();
    int64_t sliceLength = last ? 0 : int64_t(offsets[i + 1]) - offsets[i];
    PdfParser *parser = new PdfParser(
        xref, new PdfLexer(xref, new CountingEmbedStream(
                                     str, !last, static_cast<uint32_t>(sliceLength), &bytesRead)));
    parser->parseObject(&objects[i]);
    if (!last)
      drainLexer(parser->getLexer());
    delete parser;
  }
  objectNums = nums;
  str->close();
  streamObj.free();
}

PdfObjectStream::~PdfObjectStream() {
  for (PdfObject &obj : objects)
    obj.free();
}

PdfObject *PdfObjectStream::getObject(int index, int num, PdfObject *dest) {
  if (index < 0 || index >= getObjectCount() || objectNums[index] != num)
    return dest->initNull();
  return objects[index].copy(dest);
}
