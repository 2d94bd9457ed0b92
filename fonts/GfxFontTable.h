// The fonts of one Font resource dictionary, built at once and found by their resource names.
#pragma once

#include "document/PdfObject.h"

class GfxFont;
class XrefTable;

class GfxFontTable {
public:
  // Builds a font for every entry of `fontDict` (borrowed); `fontDictRef` is the dictionary's
  // own reference, or null when it is written directly. Entries that are not dictionaries are
  // reported and left out, as are fonts that cannot be used.
  GfxFontTable(XrefTable *xref, const ObjRef *fontDictRef, PdfDict *fontDict);
  // Releases every font.
  ~GfxFontTable();
  GfxFontTable(const GfxFontTable &) = delete;
  GfxFontTable &operator=(const GfxFontTable &) = delete;

  // The first font whose tag is `tag`, still owned by the table; null when none is.
  GfxFont *lookupByTag(const char *tag) const;
  int getFontCount() const { return fontCount; }
  // Slot i (0 <= i < getFontCount()), lent; null for an entry without a usable font.
  GfxFont *getFont(int i) const { return fonts[i]; }

private:
  GfxFont **fonts; // one reference each; from memAllocArray, one slot per entry
  int fontCount;
};
