/*
 * Stores results by object number, generation and a variant, with a budget of bytes that is only
 * ever spent: nothing is evicted, and later results are turned away once it runs out. Each keep
 * method first looks for an existing entry, then charges the budget, then stores, so a duplicate
 * costs nothing and the first result stays. Texts and font file facts are owned and lent out,
 * while fonts and maps are reference-counted, with one reference held here and another given to
 * whoever finds them.
 */
#include "fonts/FontFileCache.h"

#include "fonts/CodeToUnicodeMap.h"
#include "fonts/GfxFont.h"
#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"

#include <cstring>

FontFileFacts::~FontFileFacts() {
  clear();
}

void FontFileFacts::clear() {
  memFree(fontName);
  if (encoding) {
    for (int i = 0; i < 256; ++i)
      memFree(encoding[i]);
    memFree(encoding);
  }
  // Resetting the fields lets clear run again, from takeFrom or the destructor, without freeing
  // the same blocks twice.
  parsed = false;
  fontName = nullptr;
  encoding = nullptr;
}

// `other` must not be this object: clear would free the contents before they could be moved.
void FontFileFacts::takeFrom(FontFileFacts *other) {
  clear();
  parsed = other->parsed;
  fontName = other->fontName;
  encoding = other->encoding;
  other->parsed = false;
  other->fontName = nullptr;
  other->encoding = nullptr;
}

int64_t FontFileFacts::size() const {
  int64_t bytes = fontName ? std::strlen(fontName) + 1 : 0;
  if (encoding) {
    // The pointer array counts too: 2048 bytes where pointers have 8.
    bytes += 256 * sizeof(char *);
    for (int i = 0; i < 256; ++i)
      bytes += encoding[i] ? std::strlen(encoding[i]) + 1 : 0;
  }
  return bytes;
}

FontFileCache *FontFileCache::of(XrefTable *xref) {
  if (!xref)
    return nullptr;
  FontFileCache *cache = dynamic_cast<FontFileCache *>(xref->getAttachment());
  // The table has one attachment. If it is of another type, the cast gives null, that attachment
  // is left in place and the caller gets no cache.
  if (!cache && !xref->getAttachment()) {
    cache = new FontFileCache();
    xref->setAttachment(cache);
  }
  return cache;
}

FontFileCache::~FontFileCache() {
  // A null font is a kept result, so it is skipped. Maps need no such test, because
  // keepToUnicodeMap takes no null.
  for (auto &entry : fonts)
    if (entry.second)
      entry.second->release();
  for (auto &entry : fontFiles)
    delete entry.second;
  for (auto &entry : toUnicodeTexts)
    delete entry.second;
  for (auto &entry : toUnicodeMaps)
    entry.second->release();
}

bool FontFileCache::spend(int64_t bytes) {
  // What costs nothing (a refused stream, a subtype) is always kept: refusing it would have the
  // stream read again at every construction.
  if (bytes > 0 && bytes > limits::maxFontCacheBytes - bytesKept)
    return false;
  // A refused request leaves the sum as it was, so a smaller one may still fit later. The test
  // above subtracts instead of adding, so that a huge size cannot overflow the sum.
  bytesKept += bytes;
  return true;
}

const FontFileFacts *FontFileCache::findFontFile(ObjRef ref, bool type1C) const {
  auto found = fontFiles.find(keyOf(ref, type1C));
  return found == fontFiles.end() ? nullptr : found->second;
}

const FontFileFacts *FontFileCache::keepFontFile(ObjRef ref, bool type1C, FontFileFacts *facts) {
  // The size has to be taken before takeFrom, which empties `facts`. Null is also the answer when
  // this file is already kept.
  if (fontFiles.count(keyOf(ref, type1C)) || !spend(facts->size()))
    return nullptr;
  FontFileFacts *kept = new FontFileFacts();
  kept->takeFrom(facts);
  fontFiles[keyOf(ref, type1C)] = kept;
  return kept;
}

const DynString *FontFileCache::findToUnicodeText(ObjRef ref, bool *found) const {
  auto entry = toUnicodeTexts.find(keyOf(ref, 0));
  *found = entry != toUnicodeTexts.end();
  return *found ? entry->second : nullptr;
}

bool FontFileCache::keepToUnicodeText(ObjRef ref, DynString *text) {
  // A null text costs 0 bytes and so fits even into a full cache. False also means that an entry
  // exists, and the text then remains the caller's.
  if (toUnicodeTexts.count(keyOf(ref, 0)) || !spend(text ? text->length() : 0))
    return false;
  toUnicodeTexts[keyOf(ref, 0)] = text;
  return true;
}

GfxFont *FontFileCache::findFont(ObjRef ref, const char *tag, bool *found) const {
  // The tag is part of the key, so one dictionary used under two tags has two entries.
  auto entry = fonts.find({keyOf(ref, 0), tag});
  *found = entry != fonts.end();
  if (!*found || !entry->second)
    return nullptr;
  entry->second->addRef();
  return entry->second;
}

void FontFileCache::keepFont(ObjRef ref, const char *tag, GfxFont *font) {
  std::pair<Key, std::string> key{keyOf(ref, 0), tag};
  // An entry already there is not replaced, and no reference is taken to the new font.
  if (fonts.count(key) || !spend(font ? font->footprint() : 0))
    return;
  if (font)
    font->addRef();
  fonts[key] = font;
}

bool FontFileCache::findFileSubtype(ObjRef ref, std::string *subtype) const {
  auto entry = fileSubtypes.find(keyOf(ref, 0));
  if (entry == fileSubtypes.end())
    return false;
  *subtype = entry->second;
  return true;
}

void FontFileCache::keepFileSubtype(ObjRef ref, const std::string &subtype) {
  // Leaves the budget alone, and a second call for the same object changes nothing.
  if (!fileSubtypes.count(keyOf(ref, 0)))
    fileSubtypes[keyOf(ref, 0)] = subtype;
}

CodeToUnicodeMap *FontFileCache::findToUnicodeMap(ObjRef ref, int bits) const {
  auto entry = toUnicodeMaps.find(keyOf(ref, bits));
  if (entry == toUnicodeMaps.end())
    return nullptr;
  entry->second->addRef();
  return entry->second;
}

void FontFileCache::keepToUnicodeMap(ObjRef ref, int bits, CodeToUnicodeMap *map) {
  // Charged by the table's length, 4 bytes a code plus 64: a map of 256 codes costs 1088. `map`
  // must not be null.
  if (toUnicodeMaps.count(keyOf(ref, bits)) || !spend(int64_t(map->getLength()) * 4 + 64))
    return;
  map->addRef();
  toUnicodeMaps[keyOf(ref, bits)] = map;
}
