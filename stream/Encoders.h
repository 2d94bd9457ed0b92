// The encoders: filter streams whose output is the encoded form of their source's bytes, in the
// formats the ASCIIHex, ASCII85 and RunLength decoders read, and a pass-through cut at a given
// length. An encoder owns its source only when that source is itself an encoder, so a chain of
// encoders is deleted from its top while the stream being encoded stays with its owner, who keeps
// it until the chain is deleted.
#pragma once

#include "stream/BufferedDecoder.h"

#include <cstdint>

// Passes at most `limit` bytes of its source.
class FixedLengthEncoder final : public FilterStream {
public:
  // `limit` below 0 passes everything.
  FixedLengthEncoder(Stream *source, int limit);
  ~FixedLengthEncoder() override;

  StreamType getKind() override { return StreamType::Other; }
  void reset() override;
  int getChar() override;
  int peekChar() override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override { return nullptr; }
  bool producesBinary(bool last) override;
  bool isEncodingFilter() override { return true; }

private:
  int limit;
  int64_t passed; // bytes delivered since the last reset
};

// What the other three share: output handed out through the byte buffer, refilled a group at a
// time, until a refill has written the end.
class BufferedEncoder : public BufferedDecoder {
public:
  explicit BufferedEncoder(Stream *source) : BufferedDecoder(source), atEnd(false) {}
  ~BufferedEncoder() override;

  StreamType getKind() override { return StreamType::Other; }
  // Resets the source and empties the buffer; each encoder clears its own state too.
  void reset() override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override { return nullptr; }
  bool isEncodingFilter() override { return true; }

protected:
  bool atEnd; // the last output was written
};

// Two lowercase hexadecimal digits per byte, 64 digits to a line, ">" at the end.
class ASCIIHexEncoder final : public BufferedEncoder {
public:
  explicit ASCIIHexEncoder(Stream *source);

  void reset() override;
  bool producesBinary(bool last) override { return false; }

private:
  // One byte's digits, after a line break when the line is full.
  bool fillBuffer() override;

  uint8_t out[4];
  int lineChars; // digits on the current line
};

// Base-85 groups of five characters, "z" for four zero bytes, 65 characters to a line, "~>" at
// the end.
class ASCII85Encoder final : public BufferedEncoder {
public:
  explicit ASCII85Encoder(Stream *source);

  void reset() override;
  bool producesBinary(bool last) override { return false; }

private:
  // One group of up to four bytes.
  bool fillBuffer() override;

  uint8_t out[8];
  int lineChars; // characters on the current line
};

// Runs of 2 to 128 equal bytes and literal sequences of up to 128 bytes; no end marker.
class RunLengthEncoder final : public BufferedEncoder {
public:
  explicit RunLengthEncoder(Stream *source);

  void reset() override;
  bool producesBinary(bool last) override { return true; }

private:
  // One run or literal sequence.
  bool fillBuffer() override;

  // The count byte and up to 128 bytes, then the bytes read ahead for the next refill.
  uint8_t out[129];
  int outEnd;   // end of the output in `out`
  int carryEnd; // end of the bytes read ahead, which follow the output
};
