// The common base of the font-file parsers: a block of bytes with big-endian readers that never
// read outside it. A reader that fails gives 0 and clears the caller's ok flag, which the caller
// sets before a series of reads and tests after it.
#pragma once

#include <cstdint>

// The output callback of every font writer: (output stream, bytes, byte count). The writers
// never include a NUL terminator and ignore any result.
using FontOutputFunc = void (*)(void *stream, const char *bytes, int count);

// Writes NUL-terminated `text` through `output`.
void writeFontText(FontOutputFunc output, void *stream, const char *text);
// Writes printf-formatted text through `output`; the caller keeps one piece under 1000 bytes
// (a "%s" argument goes through writeFontText instead).
void writeFontFormat(FontOutputFunc output, void *stream, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

class FoFiBase {
public:
  virtual ~FoFiBase();
  FoFiBase(const FoFiBase &) = delete;
  FoFiBase &operator=(const FoFiBase &) = delete;

  // The whole file `fileName` in a new block from memAlloc (the caller frees it with memFree), its
  // size in *length; null for a file that does not open, cannot be read whole, is empty or is
  // larger than one block may be. Reports nothing.
  static char *loadFile(const char *fileName, int *length);

  int readS8(int pos, bool *ok) const;
  int readU8(int pos, bool *ok) const;
  int readS16BE(int pos, bool *ok) const;
  int readU16BE(int pos, bool *ok) const;
  int readS32BE(int pos, bool *ok) const;
  uint32_t readU32BE(int pos, bool *ok) const;
  // The big-endian value of `size` bytes (0 to 4; 0 bytes give 0).
  uint32_t readUVarBE(int pos, int size, bool *ok) const;

  // True when `size` bytes from `pos` lie inside the block.
  bool isValidRange(int pos, int size) const;

  const uint8_t *getData() const { return data; }
  int getLength() const { return length; }

protected:
  // Keeps `bytes` (length `size`); frees them with memFree on destruction when `freeBytes`.
  FoFiBase(const char *bytes, int size, bool freeBytes);

  // A position computed in 64 bits, or -1 (which every reader refuses) outside the int range.
  static int toPos(int64_t pos) { return pos < 0 || pos > INT32_MAX ? -1 : int(pos); }

  // True when `count` bytes from `pos` lie inside the block (count >= 0).
  bool inside(int pos, int count) const {
    return pos >= 0 && count >= 0 && int64_t(pos) + count <= length;
  }

  const uint8_t *fileData; // the block as given
  const uint8_t *data;     // where the readers start: fileData, or one byte on (CFF)
  int length;              // bytes from data on
  bool freeFileData;       // the parser owns fileData
};
