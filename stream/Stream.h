// The byte streams every reader of a PDF file goes through. Stream is the abstract,
// reference-counted interface; BaseStream is the bottom of a chain (a window of a file, of a
// memory block, or a length-limited view of another stream); FilterStream is a decoder stacked on
// a source stream.
//
// Reading protocol: reset, then getChar/peekChar until -1, then close. Several FileStreams over
// the one file work only in nested order: an inner reader resets (saving the outer position) and
// closes (restoring it) before the outer one reads again.
//
// Fast path: a stream that delivers from a buffer keeps its next unread bytes in [bufNext,
// bufLimit). getByte, peekByte and getChars take bytes from there without a virtual call and
// call getChar/peekChar only when the buffer is empty; that call must refill it (or give -1).
// Streams that leave both pointers null simply get one virtual call per byte. A subclass that
// uses the buffer must keep getChar and peekChar consistent with it, since callers use both.
#pragma once

#include <cstdint>
#include <cstdio>

#include "document/PdfObject.h"
#include "foundation/DynString.h"

class BaseStream;
class Decryptor;
class PdfDict;

enum class StreamType {
  File,      // 0
  ASCIIHex,  // 1
  ASCII85,   // 2
  LZW,       // 3
  RunLength, // 4
  CCITTFax,  // 5
  DCT,       // 6
  Flate,     // 7
  JBIG2,     // 8
  JPX,       // 9
  Other      // 10
};

enum class ImageColorMode { Unknown, Gray, RGB, CMYK };

class Stream {
public:
  // Count 1; the maker hands the stream to a holder (usually a PdfObject).
  Stream();
  virtual ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  void incRef() { ++refCount; }
  // The count after the decrement; the holder deletes the stream at 0.
  int decRef() { return --refCount; }

  virtual StreamType getKind() = 0;
  // Rewinds to the first byte (of the decoded data, for a filter) and restarts all decoding.
  virtual void reset() = 0;
  // Ends a pass of reading. Default: nothing.
  virtual void close();
  // The next byte as 0..255, or -1 at the end (for ever after).
  virtual int getChar() = 0;
  // The next byte without consuming it, or -1.
  virtual int peekChar() = 0;
  // The decoded byte before predictor undoing; only LZW and Flate have one. Default: reports
  // and gives -1.
  virtual int getRawChar();
  // One line into `buf` of `size` bytes, NUL-terminated, without its end of line (LF, CR or CR
  // LF); a longer line is cut at size - 1 bytes and continues with the next call. Null at the end
  // of the data or when `size` < 1.
  virtual char *readLine(char *buf, int size);
  // The current byte position, used in messages.
  virtual int64_t getPos() = 0;
  // Positions the stream at `pos`; `dir` < 0 counts back from the end.
  virtual void setPos(unsigned pos, int dir = 0) = 0;
  // A new string (the caller owns it) of PostScript lines that decode this chain, or null when
  // the chain cannot be expressed at `psLevel`. Default: an empty string.
  virtual DynString *buildPsFilterText(int psLevel, const char *indent);
  // Whether the decoded output is binary; text-safe decoders ask their source with last false.
  virtual bool producesBinary(bool last = true) = 0;
  // The base stream at the bottom of the chain (borrowed).
  virtual BaseStream *findBaseStream() = 0;
  // The stream dictionary (borrowed), or null.
  virtual PdfDict *getDict() = 0;
  // True for the encoders.
  virtual bool isEncodingFilter();
  // Only JPX streams fill these; the default leaves both untouched.
  virtual void getImageFormat(int *bitsPerComponent, ImageColorMode *mode);
  // Up to `count` bytes into `buf`; fewer only at the end of the data. Gives the number read.
  // The default copies whole buffer runs and calls getChar once per refill.
  virtual int getChars(unsigned char *buf, int count);

  // getChar and peekChar without a virtual call while the buffer holds bytes.
  int getByte() { return bufNext < bufLimit ? *bufNext++ : getChar(); }
  int peekByte() { return bufNext < bufLimit ? *bufNext : peekChar(); }
  // The bytes the buffer holds now (possibly none), for a reader that looks ahead a word at a
  // time; it then takes the ones it used with skipBuffered (at most `count`).
  const unsigned char *bufferedBytes(size_t *count) const {
    *count = size_t(bufLimit - bufNext);
    return bufNext;
  }
  void skipBuffered(size_t count) { bufNext += count; }

  // Stacks the decoders named by the Filter (or F) entry of `dict` (borrowed) on this stream,
  // which becomes owned by the chain. Gives the top of the chain (this stream when no filter
  // applies). Problems are reported at this stream's position; a bad filter gives an EOFStream.
  Stream *applyFilters(PdfObject *dict);
  // A new decoder for `name` over `source` (taken over) with parameters `params` (borrowed).
  Stream *createFilter(Stream *source, const char *name, PdfObject *params);

protected:
  const unsigned char *bufNext;  // next buffered byte, see the fast path above
  const unsigned char *bufLimit; // end of the buffered bytes

private:
  int refCount;
};

class BaseStream : public Stream {
public:
  // Takes over `dict` (moved in and left kind none; null or kind none for no dictionary).
  explicit BaseStream(PdfObject *dict);
  // Frees the dictionary and deletes the Decryptor.
  ~BaseStream() override;

  // A new base stream of the same class over the same data, from `start`, limited to `length`
  // bytes when `bounded`, taking over `dict`. EmbedStream cannot: it reports and gives null,
  // leaving `dict` with the caller, and every caller must handle that.
  virtual BaseStream *makeSubStream(unsigned start, bool bounded, unsigned length,
                                    PdfObject *dict) = 0;
  virtual unsigned getStart() = 0;
  virtual void moveStart(int delta) = 0;
  // Decrypts this object's data with a Decryptor keyed from the file key (`keyLength` bytes,
  // borrowed) and the object's number and generation; replaces an earlier one.
  virtual void enableDecryption(const unsigned char *fileKey, int keyLength, int objNum,
                                int objGen);

  bool producesBinary(bool last = true) override { return last; }
  BaseStream *findBaseStream() override { return this; }
  PdfDict *getDict() override { return dictObject.getDict(); }

protected:
  Decryptor *decryptor; // owned, or null
  PdfObject dictObject; // owned; kind none without a dictionary
};

class FilterStream : public Stream {
public:
  // Takes over `source`. This destructor leaves it alone: each concrete decoder's destructor
  // deletes it, so the top of a chain owns the chain down to its base stream.
  explicit FilterStream(Stream *source);
  ~FilterStream() override;

  Stream *getSource() { return source; }
  // Closes the source.
  void close() override;
  int64_t getPos() override;
  // Decoded data cannot be positioned: reports and does nothing.
  void setPos(unsigned pos, int dir = 0) override;
  BaseStream *findBaseStream() override;
  PdfDict *getDict() override;

protected:
  Stream *source;
};

// A window of the open PDF file, read through a 256-byte buffer.
class FileStream : public BaseStream {
public:
  static constexpr int bufSize = 256;

  // `file` is borrowed (the document opens and closes it); `dict` is taken over. The window
  // starts at `start` and, when `bounded`, ends at start + length (at most offset 2^32 - 1).
  FileStream(FILE *file, unsigned start, bool bounded, unsigned length, PdfObject *dict);
  // Restores the file position like close.
  ~FileStream() override;

  StreamType getKind() override { return StreamType::File; }
  // Saves the file position (only when none is saved yet) and seeks to the window start.
  void reset() override;
  // Restores the position saved by reset.
  void close() override;
  int getChar() override;
  int peekChar() override;
  int64_t getPos() override;
  void setPos(unsigned pos, int dir = 0) override;
  BaseStream *makeSubStream(unsigned start, bool bounded, unsigned length,
                            PdfObject *dict) override;
  unsigned getStart() override { return start; }
  // Moves the window start (clamped to the offset range) and empties the buffer, without a seek.
  void moveStart(int delta) override;

private:
  bool refill();

  FILE *file;      // borrowed
  uint32_t start;  // file offset of the window's first byte
  bool bounded;    // the window ends at `end`
  uint32_t length; // window length when bounded
  uint64_t end;    // start + length, saturated at 2^32 - 1
  unsigned char readBuf[bufSize];
  uint32_t bufFileOffset; // file offset of readBuf[0]
  long restorePos;        // file position saved by reset
  bool mustRestore;       // restorePos is to be restored by close
};

// A window of a memory block. Positions count from the start of the block.
class MemStream : public BaseStream {
public:
  // The window [start, start + length) of `block`, which the caller keeps alive (and frees)
  // unless setOwnsBlock is called; `dict` is taken over.
  MemStream(const char *block, unsigned start, unsigned length, PdfObject *dict);
  ~MemStream() override;

  // The stream frees the block with memFree when it is deleted.
  void setOwnsBlock() { ownsBlock = true; }

  StreamType getKind() override { return StreamType::Other; }
  void reset() override;
  int getChar() override { return bufNext < bufLimit ? *bufNext++ : -1; }
  int peekChar() override { return bufNext < bufLimit ? *bufNext : -1; }
  int getChars(unsigned char *buf, int count) override;
  int64_t getPos() override { return bufNext - block; }
  // Clamped into the window.
  void setPos(unsigned pos, int dir = 0) override;
  // The window (s, n) clamped into this one; the block stays this stream's.
  BaseStream *makeSubStream(unsigned s, bool bounded, unsigned n, PdfObject *dict) override;
  unsigned getStart() override { return start; }
  // Moves the window start (clamped into the block up to the window end); the end stays.
  void moveStart(int delta) override;
  // Decrypts the window into a new owned block.
  void enableDecryption(const unsigned char *fileKey, int keyLength, int objNum,
                        int objGen) override;

private:
  const unsigned char *block; // start of the memory block
  uint32_t start;             // window offset in the block
  uint32_t length;            // window length
  bool ownsBlock;             // freed with memFree by the destructor
};

// A length-limited view of another stream that it does not own: the data of an inline image
// inside a content stream, the objects of an object stream. It never resets, closes or deletes
// its source.
class EmbedStream : public BaseStream {
public:
  // `source` borrowed, `dict` taken over; when `bounded`, at most `remaining` bytes are read.
  EmbedStream(Stream *source, PdfObject *dict, bool bounded, unsigned remaining);

  StreamType getKind() override { return source->getKind(); }
  void reset() override {}
  int getChar() override;
  int peekChar() override;
  int getChars(unsigned char *buf, int count) override;
  int64_t getPos() override { return source->getPos(); }
  // The view cannot be positioned, nor cut, nor moved: these report and give neutral values
  // (makeSubStream gives null).
  void setPos(unsigned pos, int dir = 0) override;
  BaseStream *makeSubStream(unsigned start, bool bounded, unsigned length,
                            PdfObject *dict) override;
  unsigned getStart() override;
  void moveStart(int delta) override;

private:
  Stream *source;     // borrowed
  bool bounded;       // `remaining` applies
  uint32_t remaining; // bytes left when bounded
};

// A decoder that yields no data: the stand-in for a filter that cannot be built.
class EOFStream : public FilterStream {
public:
  // Takes over `source`.
  explicit EOFStream(Stream *source);
  ~EOFStream() override;

  StreamType getKind() override { return StreamType::Other; }
  void reset() override {}
  int getChar() override { return -1; }
  int peekChar() override { return -1; }
  DynString *buildPsFilterText(int psLevel, const char *indent) override { return nullptr; }
  bool producesBinary(bool last = true) override { return false; }
};
