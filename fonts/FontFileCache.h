// What fonts read from the objects of one document: every page, form and pattern cell builds its
// fonts again, so the fonts of font dictionaries given by reference, and the decoded and parsed
// contents of embedded font files and ToUnicode streams, are kept by object while the document is
// open. An object always reads the same, so a kept result is what building or reading it again
// would give (its messages are reported once). The cache hangs on the document's cross-reference
// table, which deletes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "document/XrefTable.h"

class CodeToUnicodeMap;
class DynString;
class GfxFont;

// What a Type 1 or CFF font file gives a simple font.
struct FontFileFacts {
  FontFileFacts() = default;
  // Frees the name and the encoding.
  ~FontFileFacts();
  FontFileFacts(const FontFileFacts &) = delete;
  FontFileFacts &operator=(const FontFileFacts &) = delete;
  // Moves everything of `other` here (freeing what this held); `other` is left empty.
  void takeFrom(FontFileFacts *other);
  // Frees everything; the facts are empty again.
  void clear();
  // Bytes of the name and the glyph names.
  int64_t size() const;

  bool parsed = false;       // a parser could be made of the file
  char *fontName = nullptr;  // from dupCString, or null
  char **encoding = nullptr; // 256 names from dupCString (or nulls), from memAlloc; or null
};

class FontFileCache final : public XrefAttachment {
public:
  // The cache of `xref`'s document, made on first use; null without a table.
  static FontFileCache *of(XrefTable *xref);
  FontFileCache() = default;
  // Frees the texts and facts and releases the maps.
  ~FontFileCache() override;

  // The facts of font file `ref` read as a Type 1 (type1C false) or CFF file, lent; null when
  // not kept.
  const FontFileFacts *findFontFile(ObjRef ref, bool type1C) const;
  // Keeps `facts` (emptied); gives the kept facts, or null when the cache is full (`facts` then
  // stays the caller's).
  const FontFileFacts *keepFontFile(ObjRef ref, bool type1C, FontFileFacts *facts);

  // The text of ToUnicode stream `ref`, lent: *found tells whether it is kept; a kept null
  // text is a stream that was refused.
  const DynString *findToUnicodeText(ObjRef ref, bool *found) const;
  // Keeps `text` (taken over; may be null); false, with the text still the caller's, when the
  // cache is full.
  bool keepToUnicodeText(ObjRef ref, DynString *text);

  // The font that the font dictionary `ref` makes under `tag`, with a reference for the caller:
  // *found tells whether one is kept, and a kept null is a font that cannot be used.
  GfxFont *findFont(ObjRef ref, const char *tag, bool *found) const;
  // Keeps a reference of its own to `font` (may be null) unless the cache is full.
  void keepFont(ObjRef ref, const char *tag, GfxFont *font);

  // What the descriptor reads of a FontFile3 object: "" when it is not a stream, else "/" and
  // the Subtype name, or "?" for a Subtype that is not a name. False when not kept.
  bool findFileSubtype(ObjRef ref, std::string *subtype) const;
  void keepFileSubtype(ObjRef ref, const std::string &subtype);

  // The map made of ToUnicode stream `ref` for codes of `bits` bits, with a reference for the
  // caller; null when none is kept. Kept maps are shared: nobody may change them.
  CodeToUnicodeMap *findToUnicodeMap(ObjRef ref, int bits) const;
  // Keeps a reference of its own to `map` unless the cache is full.
  void keepToUnicodeMap(ObjRef ref, int bits, CodeToUnicodeMap *map);

private:
  using Key = std::pair<std::pair<int, int>, int>; // (object, generation), variant
  static Key keyOf(ObjRef ref, int variant) { return {{ref.num, ref.gen}, variant}; }
  // Takes `bytes` from the budget; false when it would run past it.
  bool spend(int64_t bytes);

  std::map<Key, FontFileFacts *> fontFiles; // variant: 1 for CFF
  std::map<Key, DynString *> toUnicodeTexts;
  std::map<Key, std::string> fileSubtypes;
  std::map<std::pair<Key, std::string>, GfxFont *> fonts; // key: (object, 0), tag
  std::map<Key, CodeToUnicodeMap *> toUnicodeMaps;        // variant: bits
  int64_t bytesKept = 0;
};
