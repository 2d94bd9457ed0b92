// Type 0 fonts: a CMap turns bytes into CIDs; width and vertical-metrics ranges give their
// advances.
#include "fonts/GfxFont.h"

#include "fonts/CidCMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "settings/GlobalSettings.h"
#include "stream/Stream.h"

#include <algorithm>

namespace {

// The last range whose first CID is at most `cid`, when it also covers `cid`; null otherwise.
template <typename Range> const Range *findRange(const std::vector<Range> &ranges, uint32_t cid) {
  // The search relies on ranges sorted by first CID. This test makes sure that ranges[0] starts at
  // or below the CID, which the loop then keeps true for ranges[a].
  if (ranges.empty() || cid < ranges[0].first)
    return nullptr;
  size_t a = 0, b = ranges.size();
  while (b - a > 1) {
    size_t m = (a + b) / 2;
    if (ranges[m].first <= cid)
      a = m;
    else
      b = m;
  }
  // With ranges 1 to 10 and 20 to 30, CID 15 ends on the first range and gives null, because 15 is
  // above 10; the caller then keeps its default.
  return cid <= ranges[a].last ? &ranges[a] : nullptr;
}

// Must run after the last range is added and before findRange is used. std::sort promises no order
// among ranges with the same first CID.
template <typename Range> void sortByFirst(std::vector<Range> *ranges) {
  std::sort(ranges->begin(), ranges->end(),
            [](const Range &x, const Range &y) { return x.first < y.first; });
}

// Lets readDescendant report an error and return false in one statement.
bool fail(const char *message) {
  reportError(-1, "%s", message);
  return false;
}

} // namespace

GfxCIDFont::GfxCIDFont(XrefTable *xref, const char *tagText, int objNum, int objGen,
                       DynString *baseName, PdfDict *fontDict)
    : GfxFont(tagText, objNum, objGen, baseName), cMap(nullptr), cidToUnicode(nullptr),
      defaultWidth(1.0), defaultHeight(-1.0), defaultOriginY(0.88) {
  PdfObject descendant;
  DynString *collection = nullptr;
  // readDescendant comes first because it sets `kind`, on which the CID-to-glyph step depends.
  // When it fails, no metrics are read and `ok` is not set here.
  if (readDescendant(xref, fontDict, &descendant, &collection)) {
    PdfDict *dict = descendant.getDict();
    if (kind == fontCIDType2)
      readCidToGlyph(dict);
    readWidths(dict);
    readVerticalMetrics(dict);
    ok = 1;
  }
  // Both are cleaned up here whichever way readDescendant ended, so it can return early without
  // doing so itself.
  delete collection;
  descendant.free();
}

GfxCIDFont::~GfxCIDFont() {
  if (cMap)
    cMap->release();
  if (cidToUnicode)
    cidToUnicode->release();
}

// Returns false at the first entry it cannot use. Maps loaded up to that point stay in the
// members, and the destructor releases them; the collection string passes to the caller as soon as
// it is made.
bool GfxCIDFont::readDescendant(XrefTable *xref, PdfDict *fontDict, PdfObject *descendant,
                                DynString **collection) {
  // Gives the caller something it can free even when the function returns before finding a
  // descendant.
  descendant->initNull();
  PdfObject obj;
  fontDict->lookup("DescendantFonts", &obj);
  if (!obj.isArray()) {
    obj.free();
    return fail("Missing DescendantFonts entry in Type 0 font");
  }
  // Only the first element is used; a Type 0 font has a single descendant.
  obj.arrayGet(0, descendant);
  obj.free();
  if (!descendant->isDict())
    return fail("Bad descendant font in Type 0 font");
  PdfDict *dict = descendant->getDict();

  dict->lookup("Subtype", &obj);
  if (obj.isNull()) {
    obj.free();
    return fail("Missing Subtype entry in Type 0 descendant font");
  }
  if (obj.isName("CIDFontType0")) {
    kind = fontCIDType0;
  } else if (obj.isName("CIDFontType2")) {
    kind = fontCIDType2;
  } else {
    reportError(-1, "Unknown Type 0 descendant font type '%s'",
                obj.isName() ? obj.getName() : "???");
    obj.free();
    return false;
  }
  obj.free();

  // The descriptor belongs to the descendant's dictionary, while ToUnicode and Encoding further
  // down are read from the Type 0 font's own.
  readDescriptor(xref, dict);
  locateExternalFile();

  PdfObject info, registry, ordering;
  dict->lookup("CIDSystemInfo", &info);
  if (!info.isDict()) {
    info.free();
    return fail("Missing CIDSystemInfo dictionary in Type 0 descendant font");
  }
  info.dictLookup("Registry", &registry);
  info.dictLookup("Ordering", &ordering);
  info.free();
  if (!registry.isString() || !ordering.isString()) {
    registry.free();
    ordering.free();
    return fail("Invalid CIDSystemInfo dictionary in Type 0 descendant font");
  }
  *collection = new DynString(*registry.getString());
  (*collection)->appendChar('-').append(*ordering.getString());
  // The two strings are already copied into the collection name, for instance "Adobe-Japan1".
  registry.free();
  ordering.free();

  GlobalSettings *settings = globalSettings;
  // The font's own ToUnicode has precedence; the collection's map is loaded only when there is
  // none. For the two collections excepted here no map is sought and nothing is reported, so
  // cidToUnicode may stay null.
  cidToUnicode = loadToUnicode(fontDict, 16, nullptr);
  if (!cidToUnicode && (*collection)->compare("Adobe-Identity") != 0 &&
      (*collection)->compare("Adobe-UCS") != 0) {
    cidToUnicode = settings ? settings->loadCollectionUnicodeMap(*collection) : nullptr;
    if (!cidToUnicode)
      reportError(-1, "Unknown character collection '%s'", (*collection)->text());
  }
  // Runs after both sources have been tried, since it replaces whichever map was found.
  translateUnicode();

  fontDict->lookup("Encoding", &obj);
  if (!obj.isName()) {
    obj.free();
    return fail("Missing or invalid Encoding entry in Type 0 font");
  }
  // The name is copied before obj is freed, as it is still needed for loading the CMap and for the
  // error message.
  DynString cMapName(obj.getName());
  obj.free();
  // The CMap is looked up by collection and name together. Without it, bytes cannot be turned into
  // CIDs, so the font is refused.
  cMap = settings ? settings->loadCMap(*collection, &cMapName) : nullptr;
  if (!cMap) {
    reportError(-1, "Unknown CMap '%s' for character collection '%s'", cMapName.text(),
                (*collection)->text());
    return false;
  }
  return true;
}

void GfxCIDFont::translateUnicode() {
  CodeToUnicodeMap *fontMap =
      name && globalSettings ? globalSettings->loadFontUnicodeMap(name) : nullptr;
  if (!fontMap)
    return;
  if (!cidToUnicode) {
    cidToUnicode = fontMap; // the reference passes to the font
    return;
  }
  // The map may be shared (the settings store's caches, other fonts, the document's ToUnicode
  // maps): the translation goes into a new one.
  CodeToUnicodeMap *translated = translatedUnicodeMap(cidToUnicode, fontMap);
  fontMap->release();
  cidToUnicode->release();
  cidToUnicode = translated;
}

// The stream holds one glyph number of two bytes for each CID, high byte first: 00 03 00 05 maps
// CID 0 to glyph 3 and CID 1 to glyph 5. An odd last byte is dropped. For Identity or no entry the
// table stays empty.
void GfxCIDFont::readCidToGlyph(PdfDict *descendant) {
  PdfObject obj;
  descendant->lookup("CIDToGIDMap", &obj);
  if (obj.isStream()) {
    // The map grows only with the bytes the stream gives, up to the CIDs that exist.
    Stream *str = obj.getStream();
    str->reset();
    unsigned char buf[4096];
    int pending = -1; // the high byte of a pair split between two reads
    bool tooLong = false;
    for (int got; !tooLong && (got = str->getChars(buf, sizeof buf)) > 0;) {
      for (int i = 0; i < got; ++i) {
        if (pending < 0) {
          pending = buf[i];
          continue;
        }
        // Tested before the entry is added, so the table stops exactly at the limit. The entries
        // read so far are kept.
        if (static_cast<int>(cidToGlyph.size()) >= limits::maxCidToGlyphEntries) {
          tooLong = true;
          break;
        }
        cidToGlyph.push_back(static_cast<uint16_t>((pending << 8) | buf[i]));
        pending = -1;
      }
    }
    str->close();
    if (tooLong)
      reportError(-1, "Invalid CIDToGIDMap entry in CID font");
  } else if (!obj.isNull() && !obj.isName("Identity")) {
    reportError(-1, "Invalid CIDToGIDMap entry in CID font");
  }
  obj.free();
}

void GfxCIDFont::readWidths(PdfDict *descendant) {
  PdfObject obj;
  // Only an integer is accepted; otherwise the default of 1.0 stays.
  if (descendant->lookup("DW", &obj)->isInt())
    defaultWidth = obj.getInt() * 0.001;
  obj.free();

  PdfObject widths;
  // The array mixes two forms: a first CID with a list of widths, and a first and last CID with
  // one width. [1 [500 600] 10 20 700] gives 0.5 for CID 1, 0.6 for CID 2 and 0.7 for CIDs 10 to
  // 20.
  if (descendant->lookup("W", &widths)->isArray()) {
    int length = widths.arrayGetLength();
    for (int i = 0; i + 1 < length;) {
      // Tested once for each group; a list is also cut to the remaining room below, so the total
      // stays within the limit.
      if (widthRanges.size() >= size_t(limits::maxCidMetricEntries)) {
        reportError(-1, "Bad widths array in Type 0 font");
        break;
      }
      PdfObject first, second;
      widths.arrayGet(i, &first);
      widths.arrayGet(i + 1, &second);
      if (first.isInt() && second.isInt() && i + 2 < length) {
        PdfObject width;
        if (widths.arrayGet(i + 2, &width)->isNum())
          widthRanges.push_back({static_cast<uint32_t>(first.getInt()),
                                 static_cast<uint32_t>(second.getInt()), width.getNum() * 0.001});
        else
          reportError(-1, "Bad widths array in Type 0 font");
        width.free();
        // The three elements are passed over even when the width was not a number, so reading
        // resumes at the next group.
        i += 3;
      } else if (first.isInt() && second.isArray()) {
        int n = second.arrayGetLength();
        size_t room = size_t(limits::maxCidMetricEntries) - widthRanges.size();
        if (size_t(n) > room)
          n = static_cast<int>(room);
        widthRanges.reserve(widthRanges.size() + n);
        // Unsigned: the running CID wraps instead of overflowing.
        uint32_t cid = static_cast<uint32_t>(first.getInt());
        for (int j = 0; j < n; ++j) {
          PdfObject width;
          if (second.arrayGet(j, &width)->isNum()) {
            widthRanges.push_back({cid, cid, width.getNum() * 0.001});
            ++cid;
          } else {
            reportError(-1, "Bad widths array in Type 0 font");
          }
          width.free();
        }
        i += 2;
      } else {
        reportError(-1, "Bad widths array in Type 0 font");
        // Moving on by a single element lets the loop find the next valid group after a stray one.
        i += 1;
      }
      first.free();
      second.free();
    }
    // The groups may come in any order, but findRange needs them sorted.
    sortByFirst(&widthRanges);
  }
  widths.free();
}

void GfxCIDFont::readVerticalMetrics(PdfDict *descendant) {
  PdfObject obj;
  // DW2 gives the vertical origin first and the advance second: [880 -1000] means 0.88 and -1.0,
  // the same as the defaults. An element that is not a number leaves its default in place.
  if (descendant->lookup("DW2", &obj)->isArray() && obj.arrayGetLength() == 2) {
    PdfObject value;
    if (obj.arrayGet(0, &value)->isNum())
      defaultOriginY = value.getNum() * 0.001;
    value.free();
    if (obj.arrayGet(1, &value)->isNum())
      defaultHeight = value.getNum() * 0.001;
    value.free();
  }
  obj.free();

  // Three numbers from element `at` on, scaled; false when one is not a number.
  auto readTriple = [](const PdfObject &array, int at, double *v) {
    bool good = true;
    for (int k = 0; k < 3; ++k) {
      PdfObject element;
      // arrayGet stands before `good` in the condition so that it runs in each round; `element`
      // would otherwise be read and freed without having been set. After a false result the
      // callers ignore the numbers.
      good = array.arrayGet(at + k, &element)->isNum() && good;
      v[k] = element.getNum() * 0.001;
      element.free();
    }
    return good;
  };

  PdfObject metrics;
  if (descendant->lookup("W2", &metrics)->isArray()) {
    int length = metrics.arrayGetLength();
    for (int i = 0; i + 1 < length;) {
      if (verticalRanges.size() >= size_t(limits::maxCidMetricEntries)) {
        reportError(-1, "Bad widths (W2) array in Type 0 font");
        break;
      }
      PdfObject first, second;
      metrics.arrayGet(i, &first);
      metrics.arrayGet(i + 1, &second);
      double v[3];
      // This form needs five elements: first and last CID, advance, and the two origin
      // coordinates. [1 5 -900 500 880] gives CIDs 1 to 5 an advance of -0.9 and the origin (0.5,
      // 0.88).
      if (first.isInt() && second.isInt() && i + 4 < length) {
        if (readTriple(metrics, i + 2, v))
          verticalRanges.push_back({static_cast<uint32_t>(first.getInt()),
                                    static_cast<uint32_t>(second.getInt()), v[0], v[1], v[2]});
        else
          reportError(-1, "Bad widths (W2) array in Type 0 font");
        i += 5;
      } else if (first.isInt() && second.isArray()) {
        int n = second.arrayGetLength();
        size_t room = size_t(limits::maxCidMetricEntries) - verticalRanges.size();
        // Three numbers make one range, so the room is compared with the number of triples: a list
        // of 9 numbers needs room for 3.
        if (size_t(n / 3) > room)
          n = static_cast<int>(3 * room);
        verticalRanges.reserve(verticalRanges.size() + n / 3);
        uint32_t cid = static_cast<uint32_t>(first.getInt());
        for (int j = 0; j < n; j += 3) {
          if (readTriple(second, j, v)) {
            verticalRanges.push_back({cid, cid, v[0], v[1], v[2]});
            ++cid;
          } else {
            reportError(-1, "Bad widths (W2) array in Type 0 font");
          }
        }
        i += 2;
      } else {
        reportError(-1, "Bad widths (W2) array in Type 0 font");
        i += 1;
      }
      first.free();
      second.free();
    }
    sortByFirst(&verticalRanges);
  }
  metrics.free();
}

int GfxCIDFont::getWritingMode() const {
  // Any mode other than 0 counts as vertical; without a CMap the font is horizontal.
  return cMap && cMap->getWritingMode() != 0 ? 1 : 0;
}

int GfxCIDFont::decodeNextChar(const unsigned char *bytes, int count, uint32_t *code,
                               uint32_t *unicode, int capacity, int *unicodeCount, double *dx,
                               double *dy, double *originX, double *originY) const {
  *dx = *dy = *originX = *originY = 0;
  // One byte is still reported as used, so that a caller stepping through a string moves forward.
  if (!cMap) {
    *code = 0;
    *unicodeCount = 0;
    return 1;
  }
  int used = 0;
  // What the caller receives as the code is the CID, not the bytes from the string; the Unicode
  // and metrics lookups below go by it as well.
  uint32_t cid = cMap->lookupCid(bytes, count, &used);
  *code = cid;
  *unicodeCount = cidToUnicode ? cidToUnicode->lookupCode(cid, unicode, capacity) : 0;
  // Horizontal text takes only a width. Vertical text advances along y, downwards when the height
  // is negative, and also needs the shifted origin; the defaults hold unless a range covers the
  // CID.
  if (getWritingMode() == 0) {
    *dx = defaultWidth;
    if (const CidWidthRange *range = findRange(widthRanges, cid))
      *dx = range->width;
  } else {
    *dy = defaultHeight;
    *originX = defaultWidth / 2;
    *originY = defaultOriginY;
    if (const CidVerticalRange *range = findRange(verticalRanges, cid)) {
      *dy = range->height;
      *originX = range->originX;
      *originY = range->originY;
    }
  }
  // A lookup that used no bytes still counts as one, so the caller cannot stay at the same place
  // for ever.
  return used > 0 ? used : 1;
}

int64_t GfxCIDFont::footprint() const {
  // Capacities are counted rather than sizes, because they are what the vectors really occupy. The
  // shared maps are left out.
  return sizeof(*this) + widthRanges.capacity() * sizeof(CidWidthRange) +
         verticalRanges.capacity() * sizeof(CidVerticalRange) +
         cidToGlyph.capacity() * sizeof(uint16_t);
}

CodeToUnicodeMap *GfxCIDFont::getCodeToUnicode() const {
  // The caller gets a reference of its own to release, or null when the font has no Unicode map.
  if (cidToUnicode)
    cidToUnicode->addRef();
  return cidToUnicode;
}

const DynString *GfxCIDFont::getCollectionName() const {
  // The string belongs to the CMap and is only lent, so the caller must not delete it or use it
  // after the font has gone.
  return cMap ? cMap->getCollection() : nullptr;
}
