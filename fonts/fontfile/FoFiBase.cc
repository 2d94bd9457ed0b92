/*
 * Gives the font parsers their byte access and the font writers their text output. The readers
 * test a position against the block before touching it, and the 32-bit ones pass through
 * readUVarBE. They clear the caller's flag on failure but never set it, so one flag can cover a
 * whole series of reads. loadFile supplies a block that a parser can then own and free.
 */
#include "fonts/fontfile/FoFiBase.h"

#include "foundation/Limits.h"
#include "foundation/Memory.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void writeFontText(FontOutputFunc output, void *stream, const char *text) {
  output(stream, text, int(std::strlen(text)));
}

void writeFontFormat(FontOutputFunc output, void *stream, const char *format, ...) {
  char buf[1000];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so a text of 1200 characters gives
  // n = 1200 with only 999 in the buffer. An error gives a negative n, and nothing is written.
  if (n > int(sizeof buf) - 1)
    n = int(sizeof buf) - 1;
  if (n > 0)
    output(stream, buf, n);
}

// A null block or a size of zero or less gives length 0, so reads of one byte or more fail without
// touching the pointer.
FoFiBase::FoFiBase(const char *bytes, int size, bool freeBytes)
    : fileData(reinterpret_cast<const uint8_t *>(bytes)), data(fileData),
      length(bytes && size > 0 ? size : 0), freeFileData(freeBytes) {}

FoFiBase::~FoFiBase() {
  if (freeFileData)
    memFree(const_cast<uint8_t *>(fileData));
}

char *FoFiBase::loadFile(const char *fileName, int *length) {
  *length = 0;
  FILE *f = std::fopen(fileName, "rb");
  if (!f)
    return nullptr;
  // The size stays -1 when seeking to the end fails, so the test below refuses the file along with
  // empty ones.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0)
    size = std::ftell(f);
  if (size <= 0 || size > limits::maxBufferBytes || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  char *block = static_cast<char *>(memAlloc(int(size)));
  size_t got = std::fread(block, 1, size_t(size), f);
  std::fclose(f);
  // A short read discards the block, so the caller never gets a partly filled one.
  if (got != size_t(size)) {
    memFree(block);
    return nullptr;
  }
  *length = int(size);
  return block;
}

int FoFiBase::readS8(int pos, bool *ok) const {
  if (!inside(pos, 1)) {
    *ok = false;
    return 0;
  }
  return int8_t(data[pos]);
}

int FoFiBase::readU8(int pos, bool *ok) const {
  if (!inside(pos, 1)) {
    *ok = false;
    return 0;
  }
  return data[pos];
}

int FoFiBase::readS16BE(int pos, bool *ok) const {
  if (!inside(pos, 2)) {
    *ok = false;
    return 0;
  }
  // The cast to 16 bits brings in the sign: bytes FF FE make 65534, which becomes -2.
  return int16_t(uint16_t(data[pos] << 8 | data[pos + 1]));
}

int FoFiBase::readU16BE(int pos, bool *ok) const {
  if (!inside(pos, 2)) {
    *ok = false;
    return 0;
  }
  return data[pos] << 8 | data[pos + 1];
}

int FoFiBase::readS32BE(int pos, bool *ok) const {
  return int32_t(readU32BE(pos, ok));
}

uint32_t FoFiBase::readU32BE(int pos, bool *ok) const {
  return readUVarBE(pos, 4, ok);
}

uint32_t FoFiBase::readUVarBE(int pos, int size, bool *ok) const {
  // More than 4 bytes would push the leading ones out of the 32-bit value.
  if (size < 0 || size > 4 || !inside(pos, size)) {
    *ok = false;
    return 0;
  }
  uint32_t value = 0;
  // Each step moves the earlier bytes up by 8 bits: 12 34 gives 0x12, then 0x1234.
  for (int i = 0; i < size; ++i)
    value = value << 8 | data[pos + i];
  return value;
}

bool FoFiBase::isValidRange(int pos, int size) const {
  return inside(pos, size);
}
