// The CMap parser. Input: three parameter bytes (the CMap to fetch: bit 0 of the first picks
// "Top" or "Identity-V"; then the length of the top file as a 16-bit big-endian value), then the
// file "Top" and, after it, the file "Base"; any other name has no file, so a usecmap of Base or
// Top (Top is a loop), or of another name, is all a file can reach. Every code of one to four of
// the remaining bytes is looked up.
#include "FuzzSupport.h"

#include "fonts/CidCMap.h"
#include "fonts/EncodingFileFinder.h"
#include "foundation/DynString.h"

#include <cstdio>

namespace {

class TwoFiles : public EncodingFileFinder {
public:
  const uint8_t *top, *base;
  size_t topSize, baseSize;
  FILE *openCMapFile(const DynString *, const DynString *name) override {
    if (name->compare("Top") == 0)
      return open(top, topSize);
    if (name->compare("Base") == 0)
      return open(base, baseSize);
    return nullptr;
  }
  FILE *openToUnicodeFile(const DynString *) override { return nullptr; }
  FILE *openUnicodeMapFile(const DynString *) override { return nullptr; }

private:
  static FILE *open(const uint8_t *bytes, size_t size) {
    // fmemopen cannot open an empty buffer everywhere; an empty file is a file of one space.
    static char space[] = " ";
    return size ? fmemopen(const_cast<uint8_t *>(bytes), size, "r") : fmemopen(space, 1, "r");
  }
};

} // namespace

HARVEL_FUZZ_TARGET(cmap) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 3);
  size_t split = size_t(p.word(1));
  if (split > size)
    split = size;
  TwoFiles files;
  files.top = data;
  files.topSize = split;
  files.base = data + split;
  files.baseSize = size - split;
  CidCMapCache *cache = new CidCMapCache(&files);
  DynString collection("Adobe-Test"), name(p.byte(0) & 1 ? "Identity-V" : "Top");
  CidCMap *cMap = cache->fetch(&collection, &name);
  if (cMap) {
    for (size_t i = 0; i < size; ++i) {
      int used = -1;
      int count = int(size - i < 4 ? size - i : 4);
      cMap->lookupCid(data + i, count, &used);
      if (used < 1 || used > (count > 2 ? count : 2))
        checkFailed("a lookup took no bytes or more than it was given");
    }
    // The cached copy answers a second fetch.
    CidCMap *again = cache->fetch(&collection, &name);
    if (again != cMap)
      checkFailed("a second fetch loaded the CMap again");
    if (again)
      again->release();
    cMap->release();
  }
  delete cache;
}
