// The Type 1 header scan over the raw input (a PFA or PFB font program), then the font written
// again with a replaced encoding.
#include "FuzzSupport.h"

#include "fonts/fontfile/FoFiType1.h"

#include <string>

HARVEL_FUZZ_TARGET(type1) {
  using namespace fuzzsupport;
  quietOnce();
  // A copy of exactly the input's size: reads past it show up in the sanitizer.
  std::string bytes(reinterpret_cast<const char *>(data), size);
  FoFiType1 *font = FoFiType1::fromBuffer(bytes.data(), int(bytes.size()));
  const char *name = font->getFontName();
  const char *const *encoding = font->getBuiltinEncoding();
  size_t named = name ? std::string(name).size() : 0;
  for (int code = 0; encoding && code < 256; ++code)
    if (encoding[code])
      named += std::string(encoding[code]).size();
  if (named > 256 * 256)
    checkFailed("names longer than the lines they come from");
  const char *names[256] = {};
  names[65] = "A";
  size_t written = 0;
  font->writeWithEncoding(
      encoding ? encoding : names,
      [](void *stream, const char *, int count) {
        *static_cast<size_t *>(stream) += size_t(count);
      },
      &written);
  if (written > size + 256 * 300)
    checkFailed("the rewritten font is far larger than the input and its encoding");
  delete font;
}
