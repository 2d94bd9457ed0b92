// The ToUnicode CMap parser. Input: three parameter bytes (bit 0 of the first: 16-bit codes, else
// 8-bit; then the length of the text as a 16-bit big-endian value), then the ToUnicode text and,
// after it, the file "Base" that a usecmap may name (any other name has no file). The map is then
// asked for every code of the input's bytes, and a short text is merged into it.
#include "FuzzSupport.h"

#include "fonts/CodeToUnicodeMap.h"
#include "fonts/EncodingFileFinder.h"
#include "foundation/DynString.h"

#include <cstdio>

namespace {

class BaseFile : public EncodingFileFinder {
public:
  const uint8_t *base;
  size_t baseSize;
  FILE *openCMapFile(const DynString *, const DynString *) override { return nullptr; }
  FILE *openToUnicodeFile(const DynString *name) override {
    static char space[] = " ";
    if (name->compare("Base") != 0)
      return nullptr;
    return baseSize ? fmemopen(const_cast<uint8_t *>(base), baseSize, "r")
                    : fmemopen(space, 1, "r");
  }
  FILE *openUnicodeMapFile(const DynString *) override { return nullptr; }
};

} // namespace

HARVEL_FUZZ_TARGET(tounicode) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 3);
  int nBits = p.byte(0) & 1 ? 16 : 8;
  size_t split = size_t(p.word(1));
  if (split > size)
    split = size;
  BaseFile files;
  files.base = data + split;
  files.baseSize = size - split;
  DynString text(reinterpret_cast<const char *>(data), int(split));
  CodeToUnicodeMap *map = CodeToUnicodeMap::fromCMapText(&text, nBits, &files);
  uint32_t out[8];
  for (size_t i = 0; i + 1 < size; ++i) {
    uint32_t code = nBits == 16 ? uint32_t(data[i]) << 8 | data[i + 1] : data[i];
    int n = map->lookupCode(code, out, 8);
    if (n < 0 || n > 8)
      checkFailed("a lookup gave more values than it was asked for");
  }
  // Merging changes a map with entries already in place (a code's one entry is rewritten).
  DynString more("1 beginbfchar <00> <00410042> <0001> <0043> endbfchar /Base usecmap");
  CodeToUnicodeMap::mergeCMapText(map, &more, nBits, &files);
  map->release();
}
