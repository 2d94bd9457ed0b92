/*
 * Fills one slot per dictionary entry, in dictionary order. An entry given by reference is sought
 * in the document's font cache first, then built and handed to the cache if it is not there; a
 * direct entry is built for this table alone. Lookup and destruction skip slots left null.
 */
#include "fonts/GfxFontTable.h"

#include "fonts/FontFileCache.h"
#include "fonts/GfxFont.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"

#include <cstring>

GfxFontTable::GfxFontTable(XrefTable *xref, const ObjRef *fontDictRef, PdfDict *fontDict)
    : fonts(nullptr), fontCount(fontDict->getLength()) {
  fonts = static_cast<GfxFont **>(memAllocArray(fontCount, sizeof(GfxFont *)));
  // Fonts written directly in the Font dictionary get an identity of their own.
  int madeUpGen = fontDictRef ? fontDictRef->num + 100000 : 999999;
  FontFileCache *cache = FontFileCache::of(xref);
  for (int i = 0; i < fontCount; ++i) {
    fonts[i] = nullptr;
    const char *tag = fontDict->getKey(i);
    PdfObject raw, font;
    fontDict->getValRaw(i, &raw);
    // A font dictionary given by reference builds the same font every time: it is built once
    // for the document and shared.
    bool kept = false;
    if (cache && raw.isRef())
      fonts[i] = cache->findFont(raw.getRef(), tag, &kept);
    // A kept result may be null: a font that proved unusable is remembered too, and not built
    // again.
    if (kept) {
      raw.free();
      continue;
    }
    raw.fetch(xref, &font);
    if (!font.isDict()) {
      reportError(-1, "font resource is not a dictionary");
    } else {
      // Slot 3 of a Font dictionary that is object 12 gets the identity (3, 100012).
      ObjRef id = raw.isRef() ? raw.getRef() : ObjRef{i, madeUpGen};
      GfxFont *made = GfxFont::createFromDict(xref, tag, id.num, id.gen, font.getDict());
      if (made->isOk()) {
        fonts[i] = made;
      } else {
        // Drops the only reference, which deletes the font; the slot stays null.
        made->release();
      }
      if (cache && raw.isRef())
        cache->keepFont(id, tag, fonts[i]);
    }
    raw.free();
    font.free();
  }
}

GfxFontTable::~GfxFontTable() {
  for (int i = 0; i < fontCount; ++i)
    if (fonts[i])
      fonts[i]->release();
  memFree(fonts);
}

GfxFont *GfxFontTable::lookupByTag(const char *tag) const {
  for (int i = 0; i < fontCount; ++i)
    if (fonts[i] && fonts[i]->getTag()->compare(tag) == 0)
      return fonts[i];
  return nullptr;
}
