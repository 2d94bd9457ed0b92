// The CFF parser over the raw input (bare CFF data, as FontFile3 streams hold it), every query of
// the parsed font, and the writers into a counting sink for fonts of a few glyphs.
#include "FuzzSupport.h"

#include "fonts/fontfile/FoFiType1C.h"
#include "foundation/Memory.h"

#include <cstring>
#include <string>

HARVEL_FUZZ_TARGET(cff) {
  using namespace fuzzsupport;
  quietOnce();
  std::string bytes(reinterpret_cast<const char *>(data), size);
  FoFiType1C *font = FoFiType1C::fromBuffer(bytes.data(), int(bytes.size()));
  if (!font)
    return;
  size_t sum = std::strlen(font->getFontName());
  if (const char *const *encoding = font->getBuiltinEncoding())
    for (int code = 0; code < 256; ++code)
      if (encoding[code])
        sum += std::strlen(encoding[code]);
  char buf[256];
  for (int gid = 0; gid < font->getGlyphCount(); ++gid) {
    bool ok = true;
    sum += std::strlen(font->lookupSidString(font->getCharset()[gid], buf, &ok));
    if (const uint8_t *fdSelect = font->getFdSelect())
      sum += fdSelect[gid];
  }
  int length = 0;
  int *map = font->buildCidToGlyphMap(&length);
  for (int cid = 0; cid < length; ++cid)
    if (map[cid] < 0 || map[cid] >= font->getGlyphCount())
      checkFailed("a CID maps outside the glyphs");
  memFree(map);
  // Each glyph converts to at most 64 KiB; more glyphs would only slow the fuzzer down.
  if (font->getGlyphCount() <= 64) {
    int64_t written = 0;
    auto count = [](void *stream, const char *, int n) { *static_cast<int64_t *>(stream) += n; };
    if (font->isCidKeyed()) {
      font->writeAsCidType0("F", count, &written);
      font->writeAsType0("F", count, &written);
    } else {
      font->writeAsType1(nullptr, sum & 1, count, &written);
    }
    // Glyphs, their names and hex digits, and per CID a map entry and, in Type 0, a block share.
    if (written > int64_t(font->getGlyphCount()) * (3 << 17) + int64_t(length) * 2000 + (1 << 20))
      checkFailed("the writers wrote more than their budgets allow");
  }
  if (sum == size_t(-1))
    checkFailed("unreachable");
  delete font;
}
