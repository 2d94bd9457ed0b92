// The TrueType parser over the raw input (a .ttf file or collection), every query, and the
// writers into a counting sink: the repaired file and the three PostScript forms.
#include "FuzzSupport.h"

#include "fonts/fontfile/FoFiTrueType.h"

#include <string>

namespace {

void count(void *stream, const char *, int n) {
  *static_cast<int64_t *>(stream) += n;
}

} // namespace

HARVEL_FUZZ_TARGET(truetype) {
  using namespace fuzzsupport;
  quietOnce();
  std::string bytes(reinterpret_cast<const char *>(data), size);
  FoFiTrueType *font = FoFiTrueType::fromBuffer(bytes.data(), int(bytes.size()));
  if (!font)
    return;
  uint16_t codeToGlyph[256];
  int sum = 0;
  for (int i = 0; i < font->getCmapCount(); ++i)
    for (int code = 0; code < 256; ++code)
      sum += codeToGlyph[code] = uint16_t(font->mapCodeToGlyph(i, code));
  sum += font->mapCodeToGlyph(0, 0x10000) + font->mapNameToGlyph("A") + font->findTable("name");
  // Output grows with the input (hex doubles it; made-up vertical metrics add 4 bytes a glyph)
  // and never beyond.
  int64_t limit = 8 * int64_t(size) + 64 * int64_t(font->getGlyphCount()) + 200000;
  int64_t written = 0;
  font->writeSfnt(count, &written, sum & 1 ? "Fuzzed-Name" : nullptr,
                  sum & 2 ? codeToGlyph : nullptr);
  font->writeAsType42("F", nullptr, codeToGlyph, count, &written);
  font->writeAsCidType2("F", (sum & 4) ? codeToGlyph : nullptr, 256, sum & 8, count, &written);
  font->writeAsType0("F", (sum & 4) ? codeToGlyph : nullptr, 256, sum & 8, count, &written);
  if (written > 4 * limit)
    checkFailed("the writers wrote far more than the font holds");
  delete font;
}
