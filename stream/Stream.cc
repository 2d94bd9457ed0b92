/*
 * Supplies the common byte reading loops, then the base streams that feed decoder chains: a file
 * window, a memory window and a limited view of another stream. Buffered bytes lie between bufNext
 * and bufLimit; the file stream refills them from disk and decrypts at that moment, while the
 * memory stream keeps its whole window there and decrypts it up front. A filter forwards position,
 * dictionary and close to its source. File streams over one FILE also share its position, so reset
 * saves it and close puts it back.
 */
#include "stream/Stream.h"

#include <algorithm>
#include <cstring>

#include "document/Decryptor.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"

// ---- Stream ------------------------------------------------------------------------------------

Stream::Stream() : bufNext(nullptr), bufLimit(nullptr), refCount(1) {}

Stream::~Stream() {}

void Stream::close() {}

int Stream::getRawChar() {
  reportError(-1, "Internal: called getRawChar() on non-predictor stream");
  return -1;
}

char *Stream::readLine(char *buf, int size) {
  // Peeking first tells an empty line, which gives an empty string, from the end of the data,
  // which gives null.
  if (size < 1 || peekByte() == -1)
    return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = getByte();
    if (c == -1 || c == '\n')
      break;
    if (c == '\r') {
      if (peekByte() == '\n')
        getByte();
      break;
    }
    buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  return buf;
}

DynString *Stream::buildPsFilterText(int psLevel, const char *indent) {
  return new DynString();
}

bool Stream::isEncodingFilter() {
  return false;
}

void Stream::getImageFormat(int *bitsPerComponent, ImageColorMode *mode) {}

int Stream::getChars(unsigned char *buf, int count) {
  int done = 0;
  while (done < count) {
    if (bufNext < bufLimit) {
      int run = static_cast<int>(std::min<int64_t>(bufLimit - bufNext, count - done));
      std::memcpy(buf + done, bufNext, run);
      bufNext += run;
      done += run;
      continue;
    }
    // Refills the buffer of a buffered stream; one byte at a time for the others.
    int c = getChar();
    if (c == -1)
      break;
    // In a buffered stream that getChar also refilled the buffer, so the next turn copies the rest
    // at once: 300 bytes from a freshly reset FileStream come as 1, 255, 1 and 43.
    buf[done++] = static_cast<unsigned char>(c);
  }
  return done;
}

// ---- BaseStream --------------------------------------------------------------------------------

BaseStream::BaseStream(PdfObject *dict) : decryptor(nullptr) {
  if (dict) {
    dictObject = *dict;
    dict->initNone();
  }
}

BaseStream::~BaseStream() {
  dictObject.free();
  delete decryptor;
}

void BaseStream::enableDecryption(const unsigned char *fileKey, int keyLength, int objNum,
                                  int objGen) {
  delete decryptor;
  decryptor = new Decryptor(fileKey, keyLength, objNum, objGen);
}

// ---- FilterStream ------------------------------------------------------------------------------

FilterStream::FilterStream(Stream *sourceA) : source(sourceA) {}

FilterStream::~FilterStream() {}

void FilterStream::close() {
  source->close();
}

int64_t FilterStream::getPos() {
  return source->getPos();
}

void FilterStream::setPos(unsigned pos, int dir) {
  reportError(-1, "Internal: called setPos() on FilterStream");
}

BaseStream *FilterStream::findBaseStream() {
  return source->findBaseStream();
}

PdfDict *FilterStream::getDict() {
  return source->getDict();
}

// ---- FileStream --------------------------------------------------------------------------------

namespace {

// The window end in 64 bits: a huge length (a negative Length from the file) runs to the end of
// the offset range instead of wrapping below the start.
uint64_t windowEnd(uint32_t start, uint32_t length) {
  return std::min<uint64_t>(uint64_t(start) + length, UINT32_MAX);
}

} // namespace

FileStream::FileStream(FILE *fileA, unsigned startA, bool boundedA, unsigned lengthA,
                       PdfObject *dict)
    : BaseStream(dict), file(fileA), start(startA), bounded(boundedA), length(lengthA),
      end(windowEnd(startA, lengthA)), bufFileOffset(startA), restorePos(0), mustRestore(false) {
  // No seek happens here, so reset or setPos must place the file before the first read.
  bufNext = bufLimit = readBuf;
}

FileStream::~FileStream() {
  close();
}

void FileStream::reset() {
  // A second reset without a close keeps the first saved position: it belongs to the reader
  // that was interrupted.
  if (!mustRestore) {
    restorePos = std::ftell(file);
    mustRestore = true;
  }
  std::fseek(file, start, SEEK_SET);
  bufNext = bufLimit = readBuf;
  bufFileOffset = start;
  if (decryptor)
    decryptor->reset();
}

void FileStream::close() {
  // The flag makes a close without a reset, or a second one, leave the shared file position alone.
  if (mustRestore) {
    std::fseek(file, restorePos, SEEK_SET);
    mustRestore = false;
  }
}

bool FileStream::refill() {
  // The block just used up is as long as bufLimit - readBuf, 0 on the first call. Emptying the
  // buffer before the checks keeps repeated calls at the end from adding that length again.
  bufFileOffset += static_cast<uint32_t>(bufLimit - readBuf);
  bufNext = bufLimit = readBuf;
  size_t count = bufSize;
  if (bounded) {
    if (bufFileOffset >= end)
      return false;
    // A window from 1000 to 1300 is read as 256 and 44 bytes; the third call finds the offset at
    // 1300 and stops.
    count = static_cast<size_t>(std::min<uint64_t>(bufSize, end - bufFileOffset));
  }
  size_t got = std::fread(readBuf, 1, count, file);
  if (got == 0)
    return false;
  // Bytes are decrypted once, in reading order, as they enter the buffer, so peeking cannot
  // disturb the Decryptor; reset rewinds it along with the file.
  if (decryptor)
    decryptor->decryptBytes(readBuf, static_cast<int>(got));
  bufLimit = readBuf + got;
  return true;
}

int FileStream::getChar() {
  if (bufNext >= bufLimit && !refill())
    return -1;
  return *bufNext++;
}

int FileStream::peekChar() {
  if (bufNext >= bufLimit && !refill())
    return -1;
  return *bufNext;
}

int64_t FileStream::getPos() {
  // The FILE itself already stands past the bytes read ahead, so the position comes from the
  // buffer.
  return int64_t(bufFileOffset) + (bufNext - readBuf);
}

void FileStream::setPos(unsigned pos, int dir) {
  if (dir >= 0) {
    std::fseek(file, pos, SEEK_SET);
    bufFileOffset = pos;
  } else {
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    if (size < 0)
      size = 0;
    // Counting back starts at the end of the file, not of the window, and stops at its first byte:
    // 500 in a 300-byte file gives position 0.
    long back = std::min<long>(pos, size);
    std::fseek(file, size - back, SEEK_SET);
    bufFileOffset = static_cast<uint32_t>(std::ftell(file));
  }
  bufNext = bufLimit = readBuf;
}

BaseStream *FileStream::makeSubStream(unsigned startA, bool boundedA, unsigned lengthA,
                                      PdfObject *dict) {
  // The bounds are file offsets and are not clamped to this window; the new stream starts without
  // a Decryptor.
  return new FileStream(file, startA, boundedA, lengthA, dict);
}

void FileStream::moveStart(int delta) {
  int64_t moved = std::clamp<int64_t>(int64_t(start) + delta, 0, UINT32_MAX);
  start = static_cast<uint32_t>(moved);
  // The length is kept, so the end moves with the start, unlike in MemStream.
  end = windowEnd(start, length);
  bufFileOffset = start;
  bufNext = bufLimit = readBuf;
}

// ---- MemStream ---------------------------------------------------------------------------------

MemStream::MemStream(const char *blockA, unsigned startA, unsigned lengthA, PdfObject *dict)
    : BaseStream(dict), block(reinterpret_cast<const unsigned char *>(blockA)), start(startA),
      length(lengthA), ownsBlock(false) {
  bufNext = block + start;
  bufLimit = bufNext + length;
}

MemStream::~MemStream() {
  if (ownsBlock)
    memFree(const_cast<unsigned char *>(block));
}

void MemStream::reset() {
  bufNext = block + start;
  if (decryptor)
    decryptor->reset();
}

int MemStream::getChars(unsigned char *buf, int count) {
  int run = static_cast<int>(std::min<int64_t>(bufLimit - bufNext, std::max(count, 0)));
  if (run > 0) {
    std::memcpy(buf, bufNext, run);
    bufNext += run;
  }
  return run;
}

void MemStream::setPos(unsigned pos, int dir) {
  int64_t windowEndPos = int64_t(start) + length;
  // Forward positions are block offsets, not window offsets. Backward, a window of 10 bytes at 5
  // ends at 15, so 3 gives 12.
  int64_t i = dir >= 0 ? int64_t(pos) : windowEndPos - pos;
  i = std::clamp<int64_t>(i, start, windowEndPos);
  bufNext = block + i;
}

BaseStream *MemStream::makeSubStream(unsigned s, bool boundedA, unsigned n, PdfObject *dict) {
  // Clamp the start into this window first, then the length to what is left: no sum can wrap
  // and no window can reach past this one.
  uint64_t windowEndPos = uint64_t(start) + length;
  uint64_t subStart = std::clamp<uint64_t>(s, start, windowEndPos);
  // For a window from 10 to 30, start 25 with length 100 gives 5 bytes, and start 40 gives an
  // empty window at 30.
  uint64_t left = windowEndPos - subStart;
  uint64_t subLength = (!boundedA || n > left) ? left : n;
  // The new stream points into the same block and must not outlive it; enableDecryption on an
  // owning stream frees that block as well.
  return new MemStream(reinterpret_cast<const char *>(block), static_cast<uint32_t>(subStart),
                       static_cast<uint32_t>(subLength), dict);
}

void MemStream::moveStart(int delta) {
  int64_t windowEndPos = int64_t(start) + length;
  int64_t moved = std::clamp<int64_t>(int64_t(start) + delta, 0, windowEndPos);
  start = static_cast<uint32_t>(moved);
  // With start 4 and length 10 the end is 14: a delta of 3 leaves 7 bytes from 7, a delta of -10
  // gives 14 bytes from 0.
  length = static_cast<uint32_t>(windowEndPos - moved);
  bufNext = block + start;
}

void MemStream::enableDecryption(const unsigned char *fileKey, int keyLength, int objNum,
                                 int objGen) {
  BaseStream::enableDecryption(fileKey, keyLength, objNum, objGen);
  if (!decryptor || length > INT32_MAX)
    return;
  // Kept relative to the window, because the plain copy lies elsewhere and begins at 0; getPos
  // counts from the new block afterwards.
  int64_t offset = bufNext - (block + start);
  unsigned char *plain = static_cast<unsigned char *>(memAlloc(static_cast<int>(length)));
  for (uint32_t i = 0; i < length; ++i)
    plain[i] = decryptor->decryptByte(block[start + i]);
  if (ownsBlock)
    memFree(const_cast<unsigned char *>(block));
  block = plain;
  start = 0;
  ownsBlock = true;
  bufLimit = block + length;
  bufNext = block + offset;
}

// ---- EmbedStream -------------------------------------------------------------------------------

EmbedStream::EmbedStream(Stream *sourceA, PdfObject *dict, bool boundedA, unsigned remainingA)
    : BaseStream(dict), source(sourceA), bounded(boundedA), remaining(remainingA) {}

// The inherited buffer pointers stay null here, so getByte also ends up in this method and cannot
// pass the limit.
int EmbedStream::getChar() {
  if (bounded) {
    if (remaining == 0)
      return -1;
    --remaining;
  }
  return source->getByte();
}

int EmbedStream::peekChar() {
  if (bounded && remaining == 0)
    return -1;
  return source->peekByte();
}

int EmbedStream::getChars(unsigned char *buf, int count) {
  if (bounded)
    count = static_cast<int>(std::min<int64_t>(count, remaining));
  int got = source->getChars(buf, count);
  if (bounded)
    remaining -= static_cast<uint32_t>(got);
  return got;
}

void EmbedStream::setPos(unsigned pos, int dir) {
  reportError(-1, "Internal: called setPos() on EmbedStream");
}

BaseStream *EmbedStream::makeSubStream(unsigned startA, bool boundedA, unsigned lengthA,
                                       PdfObject *dict) {
  reportError(-1, "Internal: called makeSubStream() on EmbedStream");
  return nullptr;
}

unsigned EmbedStream::getStart() {
  reportError(-1, "Internal: called getStart() on EmbedStream");
  return 0;
}

void EmbedStream::moveStart(int delta) {
  reportError(-1, "Internal: called moveStart() on EmbedStream");
}

// ---- EOFStream ---------------------------------------------------------------------------------

EOFStream::EOFStream(Stream *sourceA) : FilterStream(sourceA) {}

EOFStream::~EOFStream() {
  delete source;
}
