// Simple fonts: for each of the 256 codes a glyph name, Unicode values and a width, from the font
// dictionary, the standard fonts' data, the font file and the settings store.
#include "fonts/GfxFont.h"

#include "fonts/BuiltinEncodings.h"
#include "fonts/BuiltinFontMetrics.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/FontFileCache.h"
#include "fonts/fontfile/FoFiTrueType.h"
#include "fonts/fontfile/FoFiType1.h"
#include "fonts/fontfile/FoFiType1C.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "settings/GlobalSettings.h"

#include <cstring>

namespace {

// Both strings are literals that live as long as the program, so findAlias can hand out
// standardName without a copy and nobody has to free it.
struct FontNameAlias {
  const char *alias;
  const char *standardName;
};

// Other names of the standard fonts, sorted by alias in byte order.
const FontNameAlias fontNameAliases[] = {
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"ArialMT", "Helvetica"},
    {"Courier,Bold", "Courier-Bold"},
    {"Courier,BoldItalic", "Courier-BoldOblique"},
    {"Courier,Italic", "Courier-Oblique"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
};
// The count follows the table, so a new alias needs no change here. It must go in at its place in
// byte order, because findAlias searches by halving.
constexpr int fontNameAliasCount = sizeof fontNameAliases / sizeof fontNameAliases[0];

// The standard font standing in for a font without widths, indexed by fixed pitch (0), sans serif
// (4) or serif (8), plus 2 for bold and 1 for italic.
const char *const substituteFontNames[12] = {
    "Courier",     "Courier-Oblique",   "Courier-Bold",   "Courier-BoldOblique",
    "Helvetica",   "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Italic",      "Times-Bold",     "Times-BoldItalic"};

// The standard name of an alias (spaces removed first), or null.
const char *findAlias(const DynString *name) {
  // The comparison uses a copy without spaces, so "Times New Roman,Bold" is found as
  // "TimesNewRoman,Bold" and gives "Times-Bold". The caller's own string stays as it was.
  DynString copy;
  for (int i = 0; i < name->length(); ++i)
    if (name->byteAt(i) != ' ')
      copy.appendChar(name->byteAt(i));
  // The loop narrows the half-open range from a to b until a is the last alias not above the name.
  // For a name that sorts before the whole table a stays 0, so equality must still be tested after
  // the loop.
  int a = 0, b = fontNameAliasCount;
  while (b - a > 1) {
    int m = (a + b) / 2;
    if (std::strcmp(copy.text(), fontNameAliases[m].alias) >= 0)
      a = m;
    else
      b = m;
  }
  return std::strcmp(copy.text(), fontNameAliases[a].alias) == 0 ? fontNameAliases[a].standardName
                                                                 : nullptr;
}

// The match is exact and case-sensitive. The result points into the static table, so it is not
// freed; null means the name is not a standard one.
const BuiltinFontInfo *findStandardFontNamed(const char *name) {
  for (const BuiltinFontInfo &info : builtinFontInfos)
    if (std::strcmp(info.name, name) == 0)
      return &info;
  return nullptr;
}

// Plain ASCII ranges: the result depends on no locale, and a char with its high bit set fails the
// test whether char is signed or not.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHexLetter(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isHexDigit(char c) {
  return isDigit(c) || isHexLetter(c);
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Valid only for a character that passes isHexDigit. Setting bit 0x20 turns capitals into small
// letters: 'B' (0x42) becomes 'b' (0x62), which gives 11.
int hexValue(char c) {
  return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The leading decimal digits of `text` as a number (at most six of them are ever passed).
int decimalValue(const char *text) {
  // Reading stops at the first character that is not a digit, so "12a" gives 12 and a text without
  // a leading digit gives 0.
  int value = 0;
  for (; isDigit(*text); ++text)
    value = 10 * value + (*text - '0');
  return value;
}

// Whether an unmapped glyph name reads its code in hexadecimal: a letter and two hexadecimal
// digits, or two hexadecimal digits, with at least one digit a letter.
bool switchesOnHex(const char *name) {
  // "g4A" and "4A" switch to hexadecimal; "g41" and "41" do not, since they could be decimal too.
  // One switching name is enough for the whole font, because buildUnicodeMap joins the answers of
  // its unmapped names.
  size_t n = std::strlen(name);
  if (n == 3)
    return isLetter(name[0]) && isHexDigit(name[1]) && isHexDigit(name[2]) &&
           (isHexLetter(name[1]) || isHexLetter(name[2]));
  if (n == 2)
    return isHexDigit(name[0]) && isHexDigit(name[1]) &&
           (isHexLetter(name[0]) || isHexLetter(name[1]));
  return false;
}

// The code that an unmapped glyph name like "g41", "65" or "cid123" stands for, or -1.
int numericGlyphCode(const char *name, bool hex) {
  // The first pattern that fits decides, with the hexadecimal ones tried first. "g41" gives 4 * 16
  // + 1 = 65 when `hex` is set and 41 when it is not.
  int n = static_cast<int>(std::strlen(name));
  if (hex && n == 3 && isLetter(name[0]) && isHexDigit(name[1]) && isHexDigit(name[2]))
    return 16 * hexValue(name[1]) + hexValue(name[2]);
  if (hex && n == 2 && isHexDigit(name[0]) && isHexDigit(name[1]))
    return 16 * hexValue(name[0]) + hexValue(name[1]);
  if (!hex && n >= 2 && n <= 4 && isDigit(name[0]) && isDigit(name[1]))
    return decimalValue(name);
  // One leading character of any kind is skipped here and two in the next test, so "g123" gives
  // 123 and "ab12" gives 12. A result may exceed 255, as "g1234" does; the caller checks the
  // range.
  if (n >= 3 && n <= 5 && isDigit(name[1]) && isDigit(name[2]))
    return decimalValue(name + 1);
  if (n >= 4 && n <= 6 && isDigit(name[2]) && isDigit(name[3]))
    return decimalValue(name + 2);
  return -1;
}

// Copies 256 names (or nulls) into new blocks; null for a null table.
char **copyEncoding(const char *const *names) {
  if (!names)
    return nullptr;
  // The table and each name in it are separate blocks, so whoever owns the copy must free both
  // levels. A null entry stays null and means that the code has no name.
  char **copy = static_cast<char **>(memAllocArray(256, sizeof(char *)));
  for (int i = 0; i < 256; ++i)
    copy[i] = names[i] ? dupCString(names[i]) : nullptr;
  return copy;
}

// Copies of the name and built-in encoding of `parser` (null: no parser could be made), which
// ends here.
template <typename Parser> void takeFacts(Parser *parser, FontFileFacts *facts) {
  // `facts` stays untouched in this case. The constructor uses the name and the encoding only when
  // `parsed` is set.
  if (!parser)
    return;
  facts->parsed = true;
  const char *fontName = parser->getFontName();
  facts->fontName = fontName ? dupCString(fontName) : nullptr;
  facts->encoding = copyEncoding(parser->getBuiltinEncoding());
  // Deleted last, because the name and the encoding above are read through the parser.
  delete parser;
}

// What a Type 1 (or, with `cff`, CFF) font file gives: from `path` when it is given, else from
// `bytes`.
void readFontFileFacts(const char *path, const char *bytes, int length, bool cff,
                       FontFileFacts *facts) {
  if (cff)
    takeFacts(path ? FoFiType1C::fromFile(path) : FoFiType1C::fromBuffer(bytes, length), facts);
  else
    takeFacts(path ? FoFiType1::fromFile(path) : FoFiType1::fromBuffer(bytes, length), facts);
}

} // namespace

// The order of the steps matters: the alias is resolved before the standard font is looked up, the
// descriptor is read before files are located, and the encoding is complete, Differences included,
// before the Unicode map and the widths are built, since both go by glyph names.
Gfx8BitFont::Gfx8BitFont(XrefTable *xref, const char *tagText, int objNum, int objGen,
                         DynString *baseName, FontKind kindIn, PdfDict *fontDict)
    : GfxFont(tagText, objNum, objGen, baseName), codeToUnicode(nullptr), hasEncoding(0),
      usesMacRomanEncoding(0) {
  kind = kindIn;
  // setName reads encodingOwned to decide whether to free the former name, so the flags must be
  // cleared before its first call.
  for (int i = 0; i < 256; ++i) {
    encoding[i] = nullptr;
    encodingOwned[i] = 0;
    widths[i] = 0;
  }
  // The destructor frees both objects for every kind of font, so they need a defined state even
  // though only Type 3 fonts fill them.
  charProcs.initNone();
  resources.initNone();

  if (name) {
    if (const char *standardName = findAlias(name))
      replaceName(standardName);
  }
  // Looked up after the alias step, so that "ArialMT" is found as "Helvetica".
  const BuiltinFontInfo *standard = name ? findStandardFontNamed(name->text()) : nullptr;
  // These are starting values, set first so that the descriptor can replace them.
  useStandardMetrics(standard);
  readDescriptor(xref, fontDict);
  // Without an embedded file the built-in metrics take precedence over the descriptor's, so they
  // are set once more. With an embedded file the descriptor's values stand.
  if (standard && embeddedFileRef.num < 0)
    useStandardMetrics(standard);
  locateExternalFile();

  PdfObject obj;
  // Needed before readWidths, which scales the widths of a Type 3 font by fontMatrix[0].
  readNumbers(*fontDict->lookup("FontMatrix", &obj), fontMatrix, 6, 1);
  obj.free();
  if (kind == fontType3)
    readType3Entries(fontDict);

  PdfObject encodingObj;
  fontDict->lookup("Encoding", &encodingObj);
  // Null means that the dictionary names no known base encoding. The font file is asked next, and
  // after it the fallback tables.
  const char *const *base = readBaseEncoding(encodingObj);

  // The font file: its name, and its own encoding when the dictionary chose none. What a file
  // object gives is kept for the document, so it is read once, not at every construction.
  FontFileFacts local;
  // Points either to `local` or to facts held by the cache; it stays null for other kinds of font
  // and for fonts without a file.
  const FontFileFacts *facts = nullptr;
  if (kind == fontType1 || kind == fontType1C) {
    bool cff = kind == fontType1C;
    if (externalFilePath) {
      readFontFileFacts(externalFilePath->text(), nullptr, 0, cff, &local);
      facts = &local;
    } else if (embeddedFileRef.num >= 0) {
      FontFileCache *cache = FontFileCache::of(xref);
      // The reference is copied before loadEmbeddedFile runs, because that call can change
      // embeddedFileRef, which is tested again after it. The cache key must be the original one.
      ObjRef ref = embeddedFileRef;
      facts = cache ? cache->findFontFile(ref, cff) : nullptr;
      if (!facts) {
        int length;
        char *bytes = loadEmbeddedFile(xref, &length);
        if (bytes)
          readFontFileFacts(nullptr, bytes, length, cff, &local);
        memFree(bytes);
        // A file object that is not a stream is not kept: it is reported at every construction.
        if (cache && embeddedFileRef.num >= 0)
          facts = cache->keepFontFile(ref, cff, &local);
        // Reached when there is no cache or nothing was kept; the facts then live only until the
        // constructor ends.
        if (!facts)
          facts = &local;
      }
    }
  }
  // Noted apart from `base`, because only an encoding that came from the file has its gaps filled
  // for CFF fonts below.
  bool baseFromFile = false;
  if (facts && facts->parsed) {
    if (facts->fontName) {
      delete embeddedFontName;
      embeddedFontName = new DynString(facts->fontName);
    }
    if (!base) {
      base = facts->encoding;
      baseFromFile = base != nullptr;
    }
  }

  if (!base) {
    // A standard font without an embedded file uses its own default encoding. Setting hasEncoding
    // makes buildCodeToGlyphMap prefer glyph names over raw codes when a TrueType file is used for
    // it.
    if (standard && embeddedFileRef.num < 0) {
      base = standard->defaultEncoding;
      hasEncoding = 1;
    } else {
      base = kind == fontTrueType ? winAnsiEncodingTable : standardEncodingTable;
    }
  }
  // Names of the static tables and of kept facts outlive the font; those of facts read for this
  // font alone are copied.
  bool copyNames = base == local.encoding;
  for (int code = 0; code < 256; ++code)
    if (base[code])
      setName(code, copyNames ? dupCString(base[code]) : base[code], copyNames);
  // Codes that the CFF file's encoding leaves without a name take the standard one. This happens
  // before the Differences are read, so those still win.
  if (kind == fontType1C && baseFromFile) {
    for (int code = 0; code < 256; ++code)
      if (!encoding[code] && standardEncodingTable[code])
        setName(code, standardEncodingTable[code], false);
  }
  readDifferences(encodingObj);
  encodingObj.free();

  buildUnicodeMap(fontDict);
  readWidths(fontDict, standard);
  ok = 1;
}

Gfx8BitFont::~Gfx8BitFont() {
  for (int i = 0; i < 256; ++i)
    if (encodingOwned[i])
      memFree(const_cast<char *>(encoding[i]));
  if (codeToUnicode)
    codeToUnicode->release();
  charProcs.free();
  resources.free();
}

// The only place where a name is replaced, so an owned one is freed exactly when it is
// overwritten, for instance when Differences names a code twice. An owned name must come from an
// allocation that memFree accepts, and it must not be the pointer already stored for this code,
// which is freed first.
void Gfx8BitFont::setName(int code, const char *glyphName, bool owned) {
  if (encodingOwned[code])
    memFree(const_cast<char *>(encoding[code]));
  encoding[code] = glyphName;
  encodingOwned[code] = owned;
}

// The table holds thousandths, so an ascent of 718 becomes 0.718. Without a standard font, general
// values and an empty box are set.
void Gfx8BitFont::useStandardMetrics(const BuiltinFontInfo *info) {
  if (!info) {
    ascent = 0.95;
    descent = -0.35;
    for (double &v : fontBBox)
      v = 0;
    return;
  }
  ascent = info->ascent * 0.001;
  descent = info->descent * 0.001;
  for (int i = 0; i < 4; ++i)
    fontBBox[i] = info->bbox[i] * 0.001;
}

void Gfx8BitFont::readType3Entries(PdfDict *fontDict) {
  PdfObject obj;
  readNumbers(*fontDict->lookup("FontBBox", &obj), fontBBox, 4, 1);
  obj.free();
  fontDict->lookup("CharProcs", &charProcs);
  // A bad CharProcs entry is reported but does not stop the construction: lookupCharProc then
  // finds no dictionary and returns a null object for each code.
  if (!charProcs.isDict()) {
    reportError(-1, "Missing or invalid CharProcs dictionary in Type 3 font");
    charProcs.free();
  }
  fontDict->lookup("Resources", &resources);
  if (!resources.isDict())
    resources.free();
}

// Encoding may be a name or a dictionary with a BaseEncoding; both are reduced to one object here,
// so the same tests serve both. An absent or unknown name gives null and leaves hasEncoding at 0.
// Only static tables are returned, so the names need no copy.
const char *const *Gfx8BitFont::readBaseEncoding(const PdfObject &encodingObj) {
  PdfObject baseName;
  if (encodingObj.isDict())
    encodingObj.dictLookup("BaseEncoding", &baseName);
  else
    encodingObj.copy(&baseName);
  const char *const *base = nullptr;
  if (baseName.isName("MacRomanEncoding")) {
    base = macRomanEncodingTable;
    hasEncoding = usesMacRomanEncoding = 1;
  } else if (baseName.isName("MacExpertEncoding")) {
    base = macExpertEncodingTable;
    hasEncoding = 1;
  } else if (baseName.isName("WinAnsiEncoding")) {
    base = winAnsiEncodingTable;
    hasEncoding = 1;
  }
  baseName.free();
  return base;
}

void Gfx8BitFont::readDifferences(const PdfObject &encodingObj) {
  if (!encodingObj.isDict())
    return;
  PdfObject differences;
  // A number sets the current code and each name takes that code and moves on by one: [65 /A /B 97
  // /a] names 65, 66 and 97. Names before the first number start at code 0. The names are copied
  // because they belong to the element, which is freed in each round.
  if (encodingObj.dictLookup("Differences", &differences)->isArray()) {
    hasEncoding = 1;
    // 64 bits: a code near INT_MAX followed by names must not overflow; only 0..255 count.
    int64_t code = 0;
    for (int i = 0; i < differences.arrayGetLength(); ++i) {
      PdfObject element;
      differences.arrayGet(i, &element);
      if (element.isInt()) {
        code = element.getInt();
      } else if (element.isName()) {
        if (code >= 0 && code <= 255)
          setName(static_cast<int>(code), dupCString(element.getName()), true);
        // Advances for codes outside 0..255 too, so that a run starting below 0 still reaches the
        // right codes: after -1, the second name belongs to code 0.
        ++code;
      } else {
        reportError(-1, "Wrong type in font encoding resource differences (%s)",
                    element.kindName());
      }
      element.free();
    }
  }
  differences.free();
}

void Gfx8BitFont::buildUnicodeMap(PdfDict *fontDict) {
  GlobalSettings *settings = globalSettings;
  uint32_t values[256];
  bool unmapped = false, hex = false;
  for (int code = 0; code < 256; ++code) {
    const char *glyphName = encoding[code];
    values[code] = glyphName && settings ? settings->lookupGlyphUnicode(glyphName) : 0;
    // A missing name and ".notdef" do not count as unmapped: neither can stand for a number.
    if (glyphName && values[code] == 0 && std::strcmp(glyphName, ".notdef") != 0) {
      unmapped = true;
      hex = hex || switchesOnHex(glyphName);
    }
  }
  // A second pass is needed because `hex` is known only once all 256 names have been seen. Values
  // already found by name are left alone, and numbers above 255 are dropped.
  if (unmapped && settings && settings->getMapNumericCharNames()) {
    for (int code = 0; code < 256; ++code) {
      const char *glyphName = encoding[code];
      if (!glyphName || values[code] != 0 || std::strcmp(glyphName, ".notdef") == 0)
        continue;
      int number = numericGlyphCode(glyphName, hex);
      if (number >= 0 && number <= 255)
        values[code] = static_cast<uint32_t>(number);
    }
  }
  // The map made from glyph names comes first and is handed to loadToUnicode, so that the font's
  // own ToUnicode entry works on top of it.
  codeToUnicode = CodeToUnicodeMap::fromTable256(values);
  loadToUnicode(fontDict, 8, codeToUnicode);

  CodeToUnicodeMap *fontMap = name && settings ? settings->loadFontUnicodeMap(name) : nullptr;
  if (!fontMap)
    return;
  // The translation reads both maps, so they are released only after it has been made.
  CodeToUnicodeMap *translated = translatedUnicodeMap(codeToUnicode, fontMap);
  fontMap->release();
  codeToUnicode->release();
  codeToUnicode = translated;
}

void Gfx8BitFont::readWidths(PdfDict *fontDict, const BuiltinFontInfo *standard) {
  // missingWidth comes from the descriptor. Each code starts with it, so codes without an entry
  // below keep a defined width.
  for (double &w : widths)
    w = missingWidth * 0.001;
  PdfObject obj;
  int firstChar = fontDict->lookup("FirstChar", &obj)->isInt() ? obj.getInt() : 0;
  obj.free();
  // Both limits are forced into 0..255, so the loop below cannot leave the array of 256 widths.
  if (firstChar < 0 || firstChar > 255)
    firstChar = 0;
  int lastChar = fontDict->lookup("LastChar", &obj)->isInt() ? obj.getInt() : 255;
  obj.free();
  if (lastChar < 0 || lastChar > 255)
    lastChar = 255;
  // Type 3 widths are in the font's own glyph space, which fontMatrix[0] scales; the other kinds
  // use thousandths.
  double factor = kind == fontType3 ? fontMatrix[0] : 0.001;

  if (fontDict->lookup("Widths", &obj)->isArray()) {
    // The font counts as fixed pitch until some width differs from that of the first code,
    // whatever the descriptor said.
    flags |= fontFixedWidth;
    int length = obj.arrayGetLength();
    // A short array lowers the last code: FirstChar 32 with 95 widths ends at 126. An empty one
    // puts the end before the start, so the loop does not run.
    if (length < lastChar - firstChar + 1)
      lastChar = firstChar + length - 1;
    for (int code = firstChar; code <= lastChar; ++code) {
      PdfObject element;
      if (obj.arrayGet(code - firstChar, &element)->isNum()) {
        widths[code] = element.getNum() * factor;
        if (widths[code] != widths[firstChar])
          flags &= ~fontFixedWidth;
      }
      element.free();
    }
    // A Widths array settles the matter: codes outside it keep missingWidth, and the built-in
    // metrics are not consulted.
    obj.free();
    return;
  }
  obj.free();

  if (!standard) {
    // Fixed pitch takes precedence over serif. A bold italic serif font gets 8 + 2 + 1 = 11,
    // "Times-BoldItalic".
    int index = (flags & fontFixedWidth) ? 0 : (flags & fontSerif) ? 8 : 4;
    if (flags & fontBold)
      index += 2;
    if (flags & fontItalic)
      index += 1;
    standard = findStandardFontNamed(substituteFontNames[index]);
  }
  const BuiltinFontMetrics *metrics = standard ? standard->metrics : nullptr;
  if (!metrics)
    return;
  uint16_t width;
  // Code 32 gets the width of a space even when the encoding gives it no name; a name found in the
  // loop below overrides this.
  if (metrics->lookupWidth("space", &width))
    widths[32] = width * 0.001;
  for (int code = 0; code < 256; ++code)
    if (encoding[code] && metrics->lookupWidth(encoding[code], &width))
      widths[code] = width * 0.001;
}

// One byte is one character, so the result is always 1 and at least one byte must be present. A
// simple font has no vertical advance and no shifted origin.
int Gfx8BitFont::decodeNextChar(const unsigned char *bytes, int count, uint32_t *code,
                                uint32_t *unicode, int capacity, int *unicodeCount, double *dx,
                                double *dy, double *originX, double *originY) const {
  *code = bytes[0];
  *unicodeCount = codeToUnicode->lookupCode(*code, unicode, capacity);
  *dx = widths[bytes[0]];
  *dy = *originX = *originY = 0;
  return 1;
}

int64_t Gfx8BitFont::footprint() const {
  // Only owned names are added, since the others belong to static tables or to the cache.
  int64_t bytes = sizeof(*this) + 256 * sizeof(uint32_t); // with the Unicode map's table
  for (int i = 0; i < 256; ++i)
    if (encodingOwned[i])
      bytes += std::strlen(encoding[i]) + 1;
  return bytes;
}

PdfObject *Gfx8BitFont::lookupCharProc(int code, PdfObject *proc) const {
  // The mask folds any code into the 256 entries of the table.
  const char *glyphName = encoding[code & 0xff];
  if (glyphName && charProcs.isDict())
    return charProcs.dictLookup(glyphName, proc);
  return proc->initNull();
}

// The caller receives a reference of its own and must release it.
CodeToUnicodeMap *Gfx8BitFont::getCodeToUnicode() const {
  codeToUnicode->addRef();
  return codeToUnicode;
}

uint16_t *Gfx8BitFont::buildCodeToGlyphMap(const FoFiTrueType *trueType) const {
  // The caller owns the returned block. Codes for which no glyph is found stay at glyph 0, the
  // missing glyph.
  uint16_t *map = static_cast<uint16_t *>(memAllocArray(256, sizeof(uint16_t)));
  for (int i = 0; i < 256; ++i)
    map[i] = 0;
  // If several cmaps fit the same role, the last one is taken. Platform 3 is Windows, 1 is
  // Macintosh and 0 is Unicode.
  int unicodeCmap = -1, macRomanCmap = -1, symbolCmap = -1;
  for (int i = 0; i < trueType->getCmapCount(); ++i) {
    int platform = trueType->getCmapPlatformId(i), encodingId = trueType->getCmapEncodingId(i);
    if ((platform == 3 && encodingId == 1) || platform == 0)
      unicodeCmap = i;
    else if (platform == 1 && encodingId == 0)
      macRomanCmap = i;
    else if (platform == 3 && encodingId == 0)
      symbolCmap = i;
  }

  // With an encoding, glyphs are sought by character, through the Mac Roman or the Unicode cmap; a
  // symbolic font without a Unicode cmap, or a font without an encoding, sends the raw code to the
  // cmap.
  enum { byRawCode, byMacRoman, byUnicode } way = byRawCode;
  int cmap = -1;
  if (hasEncoding) {
    if (usesMacRomanEncoding && macRomanCmap >= 0) {
      cmap = macRomanCmap;
      way = byMacRoman;
    } else if (unicodeCmap >= 0) {
      cmap = unicodeCmap;
      way = byUnicode;
    } else if (flags & fontSymbolic) {
      cmap = symbolCmap >= 0 ? symbolCmap : macRomanCmap;
    } else if (macRomanCmap >= 0) {
      cmap = macRomanCmap;
      way = byMacRoman;
    }
  } else {
    cmap = macRomanCmap >= 0 ? macRomanCmap : symbolCmap;
  }
  // No cmap suits, so the first is tried with raw codes; the glyph name remains as a last resort
  // for each code.
  if (cmap < 0) {
    cmap = 0;
    way = byRawCode;
  }

  GlobalSettings *settings = globalSettings;
  for (int code = 0; code < 256; ++code) {
    const char *glyphName = encoding[code];
    int glyph = 0;
    if (way == byMacRoman) {
      int macCode = glyphName && settings ? settings->lookupMacRomanCode(glyphName) : 0;
      if (macCode)
        glyph = trueType->mapCodeToGlyph(cmap, macCode);
    } else if (way == byUnicode) {
      uint32_t u = glyphName && settings ? settings->lookupGlyphUnicode(glyphName) : 0;
      // A name the settings store does not know falls back on the font's Unicode map, of which
      // only the first value is used, as a cmap takes one character at a time.
      if (u == 0) {
        uint32_t values[8];
        if (codeToUnicode->lookupCode(code, values, 8) > 0)
          u = values[0];
      }
      if (u)
        glyph = trueType->mapCodeToGlyph(cmap, static_cast<int>(u));
    } else {
      glyph = trueType->mapCodeToGlyph(cmap, code);
      // Symbol cmaps often place their characters in the private range from 0xF000, so code 0x41
      // is tried again as 0xF041.
      if (glyph == 0)
        glyph = trueType->mapCodeToGlyph(cmap, 0xF000 + code);
    }
    // Whichever way was chosen, a code still without a glyph is looked up by name in the font
    // file.
    if (glyph == 0 && glyphName)
      glyph = trueType->mapNameToGlyph(glyphName);
    map[code] = static_cast<uint16_t>(glyph);
  }
  return map;
}
