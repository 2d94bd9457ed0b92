// The font base: the factory, the font descriptor, ToUnicode CMaps and the font files.
#include "fonts/GfxFont.h"

#include "document/XrefTable.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontFileCache.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/FileUtil.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "settings/GlobalSettings.h"
#include "stream/Stream.h"

#include <climits>
#include <cstdio>
#include <string>

namespace {

// Reads `str` from reset to close into a new block from memAlloc that doubles as it fills, its
// length in *length. Null for an empty stream, and null with *tooLarge set (nothing kept) for one
// of more than `limit` bytes.
char *readWholeStream(Stream *str, int limit, int *length, bool *tooLarge) {
  *length = 0;
  *tooLarge = false;
  char *buf = nullptr;
  int capacity = 0, used = 0;
  str->reset();
  for (;;) {
    if (used == capacity) {
      if (capacity >= limit) {
        *tooLarge = str->getChar() != -1;
        break;
      }
      capacity = capacity == 0 ? 4096 : capacity > limit / 2 ? limit : 2 * capacity;
      if (capacity > limit)
        capacity = limit;
      buf = static_cast<char *>(memRealloc(buf, capacity));
    }
    int got = str->getChars(reinterpret_cast<unsigned char *>(buf) + used, capacity - used);
    if (got <= 0)
      break;
    used += got;
  }
  str->close();
  if (*tooLarge || used == 0) {
    memFree(buf);
    return nullptr;
  }
  *length = used;
  return buf;
}

// The text of a ToUnicode stream; null after a message when it is too long.
DynString *readToUnicodeText(Stream *str) {
  int length;
  bool tooLarge;
  char *bytes = readWholeStream(str, limits::maxFontStreamBytes, &length, &tooLarge);
  if (tooLarge) {
    reportError(-1, "ToUnicode CMap too large (more than %d bytes); the font goes on without it",
                limits::maxFontStreamBytes);
    return nullptr;
  }
  DynString *text = new DynString(bytes ? bytes : "", length);
  memFree(bytes);
  return text;
}

// What no ToUnicode CMap can give a code (its values are at most 16 bits plus a one-byte offset):
// it marks the codes of an effect map that the CMap leaves alone.
const uint32_t untouchedCode = 0xFFFFFFFF;

// Merging a one-byte ToUnicode CMap into a font's map sets every code it names to what the CMap
// gives it, whatever the code held, and leaves the other codes alone. `effect` is the CMap merged
// into a map whose codes all hold untouchedCode; this gives `map` what merging the CMap would.
void applyToUnicodeEffect(const CodeToUnicodeMap *effect, CodeToUnicodeMap *map) {
  for (uint32_t code = 0; code < effect->getLength(); ++code) {
    uint32_t values[8];
    int n = effect->lookupCode(code, values, 8);
    if (n == 1 && values[0] == untouchedCode)
      continue;
    if (n == 0) {
      values[0] = 0; // a code the CMap maps to nothing
      n = 1;
    }
    map->assign(code, values, n);
  }
}

// A descriptor number scaled to text space, or false when `obj` is not a number.
bool readScaled(const PdfObject &obj, double *value) {
  if (!obj.isNum())
    return false;
  *value = obj.getNum() * 0.001;
  return true;
}

} // namespace

GfxFont *GfxFont::createFromDict(XrefTable *xref, const char *tag, int objNum, int objGen,
                                 PdfDict *fontDict) {
  PdfObject obj;
  fontDict->lookup("BaseFont", &obj);
  DynString *baseName = obj.isName() ? new DynString(obj.getName()) : nullptr;
  obj.free();

  fontDict->lookup("Subtype", &obj);
  GfxFont *font = nullptr;
  if (obj.isName("Type1") || obj.isName("MMType1")) {
    font = new Gfx8BitFont(xref, tag, objNum, objGen, baseName, fontType1, fontDict);
  } else if (obj.isName("Type1C")) {
    font = new Gfx8BitFont(xref, tag, objNum, objGen, baseName, fontType1C, fontDict);
  } else if (obj.isName("Type3")) {
    font = new Gfx8BitFont(xref, tag, objNum, objGen, baseName, fontType3, fontDict);
  } else if (obj.isName("TrueType")) {
    font = new Gfx8BitFont(xref, tag, objNum, objGen, baseName, fontTrueType, fontDict);
  } else if (obj.isName("Type0")) {
    font = new GfxCIDFont(xref, tag, objNum, objGen, baseName, fontDict);
  } else {
    reportError(-1, "Unknown font type: '%s'", obj.isName() ? obj.getName() : "???");
    font = new Gfx8BitFont(xref, tag, objNum, objGen, baseName, fontUnknown, fontDict);
  }
  obj.free();
  return font;
}

GfxFont::GfxFont(const char *tagText, int objNum, int objGen, DynString *baseName)
    : tag(new DynString(tagText)), id{objNum, objGen}, name(baseName), baseFontName(baseName),
      kind(fontUnknown), flags(fontSerif), embeddedFontName(nullptr), embeddedFileRef{-1, -1},
      externalFilePath(nullptr), fontMatrix{1, 0, 0, 1, 0, 0}, fontBBox{0, 0, 0, 0},
      missingWidth(0), ascent(0.95), descent(-0.35), ok(0), refCount(1) {}

GfxFont::~GfxFont() {
  delete tag;
  if (baseFontName != name)
    delete baseFontName;
  delete name;
  delete embeddedFontName;
  delete externalFilePath;
}

void GfxFont::replaceName(const char *text) {
  if (name != baseFontName)
    delete name;
  name = new DynString(text);
}

void GfxFont::readNumbers(const PdfObject &array, double *out, int n, double scale) {
  for (int i = 0; i < n && i < array.arrayGetLength(); ++i) {
    PdfObject element;
    if (array.arrayGet(i, &element)->isNum())
      out[i] = element.getNum() * scale;
    element.free();
  }
}

CodeToUnicodeMap *GfxFont::translatedUnicodeMap(const CodeToUnicodeMap *map,
                                                const CodeToUnicodeMap *fontMap) {
  uint32_t length = map->getLength();
  uint32_t *table =
      static_cast<uint32_t *>(memAllocArray(static_cast<int>(length), sizeof(uint32_t)));
  for (uint32_t i = 0; i < length; ++i)
    table[i] = 0;
  CodeToUnicodeMap *translated = new CodeToUnicodeMap(nullptr, table, length, false, nullptr, 0, 0);
  for (uint32_t code = 0; code < length; ++code) {
    uint32_t current[8], mapped[8];
    int n = map->lookupCode(code, current, 8);
    if (n == 0)
      continue;
    int m = fontMap->lookupCode(current[0], mapped, 8);
    if (m > 0)
      translated->assign(code, mapped, m);
    else
      translated->assign(code, current, n);
  }
  return translated;
}

void GfxFont::readDescriptor(XrefTable *xref, PdfDict *dict) {
  flags = fontSerif;
  embeddedFileRef = {-1, -1};
  missingWidth = 0;

  PdfObject descriptor;
  dict->lookup("FontDescriptor", &descriptor);
  if (!descriptor.isDict()) {
    descriptor.free();
    return;
  }
  PdfObject obj;
  if (descriptor.dictLookup("Flags", &obj)->isInt())
    flags = obj.getInt();
  obj.free();
  if (descriptor.dictLookup("FontName", &obj)->isName()) {
    delete embeddedFontName;
    embeddedFontName = new DynString(obj.getName());
  }
  obj.free();

  // The file becomes the font's; a kind it does not fit is reported and changed to `to`.
  auto take = [this](ObjRef ref, bool fits, FontKind to) {
    embeddedFileRef = ref;
    if (!fits)
      reportError(-1, "Mismatch between font type and embedded font file");
    kind = to;
  };
  if (descriptor.dictLookupRaw("FontFile", &obj)->isRef())
    take(obj.getRef(), kind == fontType1, fontType1);
  obj.free();
  if (embeddedFileRef.num < 0 && descriptor.dictLookupRaw("FontFile2", &obj)->isRef()) {
    bool fits = kind == fontTrueType || kind == fontCIDType2;
    take(obj.getRef(), fits, fits ? kind : kind == fontCIDType0 ? fontCIDType2 : fontTrueType);
  }
  obj.free();
  if (embeddedFileRef.num < 0 && descriptor.dictLookupRaw("FontFile3", &obj)->isRef()) {
    // Only the file's Subtype counts here; it is kept for the document, so the stream is not
    // fetched again at every construction.
    ObjRef ref = obj.getRef();
    FontFileCache *cache = FontFileCache::of(xref);
    std::string subtype;
    if (!cache || !cache->findFileSubtype(ref, &subtype)) {
      PdfObject file, entry;
      obj.fetch(xref, &file);
      if (file.isStream()) {
        file.getStream()->getDict()->lookup("Subtype", &entry);
        subtype = entry.isName() ? std::string("/") + entry.getName() : "?";
        entry.free();
      }
      file.free();
      if (cache)
        cache->keepFileSubtype(ref, subtype);
    }
    if (subtype == "/Type1")
      take(ref, kind == fontType1, fontType1);
    else if (subtype == "/Type1C")
      take(ref, kind == fontType1 || kind == fontType1C, fontType1C);
    else if (subtype == "/TrueType")
      take(ref, kind == fontTrueType, fontTrueType);
    else if (subtype == "/CIDFontType0C")
      take(ref, kind == fontCIDType0, fontCIDType0C);
    else if (!subtype.empty())
      reportError(-1, "Unknown embedded font type '%s'",
                  subtype[0] == '/' ? subtype.c_str() + 1 : "???");
  }
  obj.free();

  if (descriptor.dictLookup("MissingWidth", &obj)->isNum())
    missingWidth = obj.getNum();
  obj.free();
  double value;
  if (readScaled(*descriptor.dictLookup("Ascent", &obj), &value) && value != 0)
    ascent = value;
  obj.free();
  if (readScaled(*descriptor.dictLookup("Descent", &obj), &value)) {
    if (value != 0)
      descent = value;
    if (descent > 0)
      descent = -descent;
  }
  obj.free();
  readNumbers(*descriptor.dictLookup("FontBBox", &obj), fontBBox, 4, 0.001);
  obj.free();
  descriptor.free();
}

CodeToUnicodeMap *GfxFont::loadToUnicode(PdfDict *fontDict, int bits, CodeToUnicodeMap *map) {
  // What the stream gives is kept for the document, since fonts are built again for every
  // resource level that names them: the map it makes on its own, and for one-byte codes merged
  // into a font's map, its effect on the codes it names (see applyToUnicodeEffect).
  PdfObject obj;
  fontDict->lookupRaw("ToUnicode", &obj);
  FontFileCache *cache = obj.isRef() ? FontFileCache::of(fontDict->getXref()) : nullptr;
  ObjRef ref = obj.getRef();
  obj.free();
  bool asEffect = map && bits == 8;
  int variant = asEffect ? -bits : bits;
  if (cache && (!map || asEffect)) {
    if (CodeToUnicodeMap *kept = cache->findToUnicodeMap(ref, variant)) {
      if (!asEffect)
        return kept;
      applyToUnicodeEffect(kept, map);
      kept->release();
      return map;
    }
  }

  bool found = false;
  const DynString *text = cache ? cache->findToUnicodeText(ref, &found) : nullptr;
  DynString *ownText = nullptr;
  if (!found) {
    fontDict->lookup("ToUnicode", &obj);
    if (!obj.isStream()) {
      obj.free();
      return nullptr;
    }
    ownText = readToUnicodeText(obj.getStream());
    obj.free();
    text = ownText;
    if (cache && cache->keepToUnicodeText(ref, ownText))
      ownText = nullptr;
  }
  if (!text)
    return nullptr;

  CodeToUnicodeMap *result = map;
  if (cache && asEffect) {
    CodeToUnicodeMap *effect = new CodeToUnicodeMap(nullptr);
    for (uint32_t code = 0; code < 256; ++code)
      effect->assign(code, &untouchedCode, 1);
    CodeToUnicodeMap::mergeCMapText(effect, text, bits, globalSettings);
    applyToUnicodeEffect(effect, map);
    cache->keepToUnicodeMap(ref, variant, effect);
    effect->release();
  } else if (map) {
    CodeToUnicodeMap::mergeCMapText(map, text, bits, globalSettings);
  } else {
    result = CodeToUnicodeMap::fromCMapText(text, bits, globalSettings);
    if (cache)
      cache->keepToUnicodeMap(ref, variant, result);
  }
  delete ownText;
  return result;
}

void GfxFont::locateExternalFile() {
  static const char *const type1Extensions[] = {".pfa", ".pfb", ".ps", "", nullptr};
  static const char *const trueTypeExtensions[] = {".ttf", nullptr};
  if (!name || !globalSettings)
    return;
  const char *const *extensions = kind == fontType1      ? type1Extensions
                                  : kind == fontTrueType ? trueTypeExtensions
                                                         : nullptr;
  if (!extensions)
    return;
  delete externalFilePath;
  externalFilePath = globalSettings->locateFontFile(name, extensions);
}

char *GfxFont::loadEmbeddedFile(XrefTable *xref, int *length) {
  *length = 0;
  PdfObject obj;
  if (xref)
    xref->fetch(embeddedFileRef.num, embeddedFileRef.gen, &obj);
  else
    obj.initNull();
  if (!obj.isStream()) {
    reportError(-1, "Embedded font file is not a stream");
    obj.free();
    embeddedFileRef.num = -1;
    return nullptr;
  }
  bool tooLarge;
  char *bytes = readWholeStream(obj.getStream(), limits::maxFontStreamBytes, length, &tooLarge);
  obj.free();
  if (tooLarge)
    reportError(-1,
                "Embedded font file too large (more than %d bytes); the font goes on without it",
                limits::maxFontStreamBytes);
  return bytes;
}

char *GfxFont::loadExternalFile(int *length) {
  *length = 0;
  if (!externalFilePath)
    return nullptr;
  FILE *file = openRegularFile(externalFilePath->text(), "rb");
  if (!file) {
    reportError(-1, "External font file '%s' vanished", externalFilePath->text());
    return nullptr;
  }
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0)
    size = std::ftell(file);
  if (size <= 0 || size > INT_MAX || size > limits::maxBufferBytes ||
      std::fseek(file, 0, SEEK_SET) != 0) {
    reportError(-1, "Error reading external font file '%s'", externalFilePath->text());
    std::fclose(file);
    return nullptr;
  }
  char *bytes = static_cast<char *>(memAlloc(static_cast<int>(size)));
  size_t got = std::fread(bytes, 1, static_cast<size_t>(size), file);
  std::fclose(file);
  if (got < static_cast<size_t>(size))
    reportError(-1, "Error reading external font file '%s'", externalFilePath->text());
  *length = static_cast<int>(got);
  return bytes;
}
