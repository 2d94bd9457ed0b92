// Output encoders: Unicode values to the bytes of an encoding. Six are resident (built by the
// settings store over constant tables and functions); the others are read from unicodeMap files
// and kept in a four-slot cache. Encoders are reference-counted and never change once made.
#pragma once

#include "fonts/ResidentEncoders.h"

#include <cstdint>

class DynString;
class EncodingFileFinder;

enum UnicodeEncoderKind { encoderFromFile = 0, encoderResident = 1, encoderFunction = 2 };

// One value whose output is longer than four bytes.
struct EncoderExtraEntry {
  uint32_t unicode;
  char bytes[16];
  int byteCount; // 5 to 16
};

class UnicodeEncoder {
public:
  // The encoder of `encodingName` from the unicodeMap file that `finder` opens: a new encoder
  // with one reference for the caller, or null (reported) when there is no file. Bad lines are
  // reported and skipped.
  static UnicodeEncoder *readFromFile(const DynString *encodingName, EncodingFileFinder *finder);
  // A FromFile encoder without entries; takes `encodingName`.
  explicit UnicodeEncoder(DynString *encodingName);
  // A resident encoder over `count` constant `ranges`, sorted and disjoint, that outlive it.
  UnicodeEncoder(const char *encodingName, bool outputsUnicode, const EncoderRange *ranges,
                 int count);
  // A function encoder.
  UnicodeEncoder(const char *encodingName, bool outputsUnicode, EncoderOutputFn function);
  UnicodeEncoder(const UnicodeEncoder &) = delete;
  UnicodeEncoder &operator=(const UnicodeEncoder &) = delete;

  void addRef() { ++refCount; }
  // Drops one reference; the last deletes the encoder.
  void release();

  // Writes the bytes of `u` into `out` (`size` available) and gives their number; 0, writing
  // nothing, when the encoding has no bytes for `u` or they do not fit.
  int encode(uint32_t u, char *out, int size) const;
  // True when the encoding's name equals `name`.
  bool matchesName(const DynString *name) const;
  // Owned by the encoder.
  const DynString *getEncodingName() const { return encodingName; }
  // True for encodings whose output is itself a Unicode form (UTF-8, UCS-2).
  bool isUnicode() const { return outputsUnicode; }

private:
  ~UnicodeEncoder();
  // One line of a unicodeMap file split into `n` fields (at most 3 kept); false for a bad line.
  bool addLine(char **fields, int n);
  void appendRange(const EncoderRange &range);
  void appendExtra(const EncoderExtraEntry &entry);

  DynString *encodingName;
  UnicodeEncoderKind kind;
  bool outputsUnicode;
  const EncoderRange *ranges; // owned (memAlloc) for FromFile encoders
  EncoderOutputFn outputFunction;
  int rangeCount;
  int rangeCapacity;
  EncoderExtraEntry *extraEntries; // owned (memAlloc), or null
  int extraCount;
  int extraCapacity;
  int refCount;
};

// The four most recently used encoders read from files (slot 0 first), one reference to each.
class UnicodeEncoderCache {
public:
  // `finder` opens unicodeMap files; it must outlive the cache.
  explicit UnicodeEncoderCache(EncodingFileFinder *finder);
  // Releases the four slots.
  ~UnicodeEncoderCache();
  UnicodeEncoderCache(const UnicodeEncoderCache &) = delete;
  UnicodeEncoderCache &operator=(const UnicodeEncoderCache &) = delete;

  // The encoder with a reference for the caller, read from its file on a miss (the encoder that
  // falls out of the last slot is released); null when it cannot be read (reported).
  UnicodeEncoder *fetch(const DynString *encodingName);

private:
  static constexpr int slotCount = 4;
  UnicodeEncoder *slots[slotCount];
  EncodingFileFinder *finder;
};
