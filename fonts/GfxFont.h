// The fonts of a page's text: GfxFont holds what every PDF font dictionary has and turns the bytes
// of a string into characters; Gfx8BitFont is every simple font (one byte a character, a glyph
// name, Unicode values and a width per code), GfxCIDFont a Type 0 font with its CMap, CID-to-
// Unicode map and width tables. Fonts are built once by a font table and never change afterwards;
// they may borrow what the document keeps of its font files, so none outlives the cross-reference
// table it was built from. Every message of construction is reported at position -1.
#pragma once

#include <cstdint>
#include <vector>

#include "document/PdfObject.h"

class CidCMap;
class CodeToUnicodeMap;
class DynString;
class FoFiTrueType;
class XrefTable;
struct BuiltinFontInfo;

enum FontKind {
  fontUnknown = 0,   // a simple font of an unrecognised Subtype
  fontType1 = 1,     // Type1, MMType1, or a font with a Type 1 file (FontFile)
  fontType1C = 2,    // Type1C, or a simple font with a FontFile3 of Subtype Type1C
  fontType3 = 3,     // Type3
  fontTrueType = 4,  // TrueType, or a simple font with a TrueType file
  fontCIDType0 = 5,  // Type 0 over a CIDFontType0
  fontCIDType0C = 6, // CIDFontType0 with a FontFile3 of Subtype CIDFontType0C
  fontCIDType2 = 7,  // Type 0 over a CIDFontType2
};

// Bits of a font descriptor's Flags.
constexpr int fontFixedWidth = 0x1;
constexpr int fontSerif = 0x2;
constexpr int fontSymbolic = 0x4;
constexpr int fontItalic = 0x40;
constexpr int fontBold = 0x40000;

class GfxFont {
public:
  // A new font for the font dictionary `fontDict` (borrowed) standing under `tag`, identified by
  // (objNum, objGen); never null. The caller owns it, tests isOk() and deletes it when not set.
  static GfxFont *createFromDict(XrefTable *xref, const char *tag, int objNum, int objGen,
                                 PdfDict *fontDict);

  // Fonts are shared by the font tables of a document (see FontFileCache): one reference each.
  // A font made by createFromDict has one; release deletes it with the last.
  virtual ~GfxFont();
  GfxFont(const GfxFont &) = delete;
  GfxFont &operator=(const GfxFont &) = delete;
  void addRef() { ++refCount; }
  void release() {
    if (--refCount == 0)
      delete this;
  }
  // About how many bytes the font holds.
  virtual int64_t footprint() const = 0;

  bool isOk() const { return ok != 0; }
  virtual bool isCidKeyed() const { return false; }
  // 0 horizontal, 1 vertical.
  virtual int getWritingMode() const { return 0; }

  // Reads one character from the front of `bytes` (`count` > 0 of them left): its code, at most
  // `capacity` of its Unicode values into `unicode` (their number in *unicodeCount), its advance
  // (*dx, *dy) and the offset of its origin, in text space per unit of font size. Gives the bytes
  // the character used, at least 1; it can exceed `count` (an identity CMap meeting a lone last
  // byte), so the caller stops once no bytes remain.
  virtual int decodeNextChar(const unsigned char *bytes, int count, uint32_t *code,
                             uint32_t *unicode, int capacity, int *unicodeCount, double *dx,
                             double *dy, double *originX, double *originY) const = 0;

  // Owned by the font.
  const DynString *getTag() const { return tag; }
  ObjRef getId() const { return id; }
  const DynString *getName() const { return name; }
  const DynString *getBaseFontName() const { return baseFontName; }
  FontKind getKind() const { return kind; }
  int getFlags() const { return flags; }
  const DynString *getEmbeddedFontName() const { return embeddedFontName; }
  ObjRef getEmbeddedFileRef() const { return embeddedFileRef; }
  const DynString *getExternalFilePath() const { return externalFilePath; }
  const double *getFontMatrix() const { return fontMatrix; }
  const double *getFontBBox() const { return fontBBox; }
  double getMissingWidth() const { return missingWidth; }
  double getAscent() const { return ascent; }
  double getDescent() const { return descent; }

  // The decoded embedded font file in a new block from memAlloc (the caller frees it with
  // memFree), its size in *length; null (length 0) for an empty stream. A file that is not a
  // stream is reported and forgotten; one longer than limits::maxFontStreamBytes is reported and
  // given as null.
  char *loadEmbeddedFile(XrefTable *xref, int *length);
  // The external font file in a new block from memAlloc, or null after a message when it cannot
  // be read. Nothing in the tool calls it.
  char *loadExternalFile(int *length);

protected:
  // Copies `tagText`; takes over `baseName` (may be null).
  GfxFont(const char *tagText, int objNum, int objGen, DynString *baseName);

  // Reads the FontDescriptor of `dict`: flags, FontName, the embedded file (correcting `kind`),
  // MissingWidth, Ascent, Descent and FontBBox.
  void readDescriptor(XrefTable *xref, PdfDict *dict);
  // The ToUnicode CMap of `fontDict` for codes of `bits` bits: merged into `map` when one is given
  // (which is then given back), else a new map. Null, with `map` untouched, without a ToUnicode
  // stream. The caller owns one reference to what it gets.
  CodeToUnicodeMap *loadToUnicode(PdfDict *fontDict, int bits, CodeToUnicodeMap *map);
  // Asks the settings store for a font file of this font's name (Type 1 and TrueType only).
  void locateExternalFile();
  // Replaces `name` by a new string of `text`; `baseFontName` keeps the name as given.
  void replaceName(const char *text);
  // For each of the first `n` elements of `array` (any object) that is a number: out[i] := the
  // number times `scale`. Other slots keep their values.
  static void readNumbers(const PdfObject &array, double *out, int n, double scale);
  // A new map of `map`'s length in which every code's first value went through `fontMap` (the
  // settings' unicodeToUnicode map of a font name); codes `fontMap` does not cover keep theirs.
  // Neither map is changed (either may be shared).
  static CodeToUnicodeMap *translatedUnicodeMap(const CodeToUnicodeMap *map,
                                                const CodeToUnicodeMap *fontMap);

  DynString *tag;
  ObjRef id;
  DynString *name;         // owned; may be the same object as baseFontName
  DynString *baseFontName; // owned unless it is name
  FontKind kind;
  int flags;
  DynString *embeddedFontName; // owned, or null
  ObjRef embeddedFileRef;      // object number -1 when there is none
  DynString *externalFilePath; // owned, or null
  double fontMatrix[6];
  double fontBBox[4];
  double missingWidth; // thousandths, as written
  double ascent, descent;
  int ok;
  int refCount;
};

class Gfx8BitFont final : public GfxFont {
public:
  // Builds the whole font from `fontDict` (borrowed); takes over `baseName`. Always usable.
  Gfx8BitFont(XrefTable *xref, const char *tagText, int objNum, int objGen, DynString *baseName,
              FontKind kind, PdfDict *fontDict);
  ~Gfx8BitFont() override;

  int decodeNextChar(const unsigned char *bytes, int count, uint32_t *code, uint32_t *unicode,
                     int capacity, int *unicodeCount, double *dx, double *dy, double *originX,
                     double *originY) const override;
  int64_t footprint() const override;

  // The glyph name of `code`, or null; owned by the font.
  const char *getGlyphName(int code) const { return encoding[code & 0xff]; }
  double getWidth(int code) const { return widths[code & 0xff]; }
  bool getHasEncoding() const { return hasEncoding != 0; }
  bool getUsesMacRomanEncoding() const { return usesMacRomanEncoding != 0; }

  // The character procedure of `code` resolved into `proc` (which the caller frees): null when
  // the code has no glyph name, there is no CharProcs dictionary, or the name is not in it.
  PdfObject *lookupCharProc(int code, PdfObject *proc) const;
  // A Type 3 font's dictionaries, lent; null when it has none.
  PdfDict *getType3Resources() const { return resources.getDict(); }
  PdfDict *getCharProcsDict() const { return charProcs.getDict(); }
  // The code-to-Unicode map with a reference for the caller.
  CodeToUnicodeMap *getCodeToUnicode() const;
  // For a TrueType font file: the glyph of each code, in a new array of 256 entries from
  // memAlloc (the caller frees it with memFree).
  uint16_t *buildCodeToGlyphMap(const FoFiTrueType *trueType) const;

private:
  // Ascent, descent and box of a standard font, or the defaults without one.
  void useStandardMetrics(const BuiltinFontInfo *info);
  // Steps of construction.
  void readType3Entries(PdfDict *fontDict);
  const char *const *readBaseEncoding(const PdfObject &encodingObj);
  void readDifferences(const PdfObject &encodingObj);
  void buildUnicodeMap(PdfDict *fontDict);
  void readWidths(PdfDict *fontDict, const BuiltinFontInfo *standard);
  // Sets the name of `code`, freeing the old one when the font owned it.
  void setName(int code, const char *glyphName, bool owned);

  const char *encoding[256];        // glyph names, or null
  unsigned char encodingOwned[256]; // set where the font frees the name
  CodeToUnicodeMap *codeToUnicode;  // one reference
  int hasEncoding;
  int usesMacRomanEncoding;
  double widths[256];
  PdfObject charProcs; // a dictionary, or none
  PdfObject resources; // a dictionary, or none
};

// One W entry: CIDs first..last advance by width.
struct CidWidthRange {
  uint32_t first, last;
  double width;
};

// One W2 entry: CIDs first..last advance by height, their origin offset by (originX, originY).
struct CidVerticalRange {
  uint32_t first, last;
  double height, originX, originY;
};

class GfxCIDFont final : public GfxFont {
public:
  // Builds the font from the Type 0 dictionary `fontDict` (borrowed); takes over `baseName`.
  // Usable only when construction reached its end.
  GfxCIDFont(XrefTable *xref, const char *tagText, int objNum, int objGen, DynString *baseName,
             PdfDict *fontDict);
  ~GfxCIDFont() override;

  bool isCidKeyed() const override { return true; }
  int getWritingMode() const override;
  int decodeNextChar(const unsigned char *bytes, int count, uint32_t *code, uint32_t *unicode,
                     int capacity, int *unicodeCount, double *dx, double *dy, double *originX,
                     double *originY) const override;
  int64_t footprint() const override;

  // The CID-to-Unicode map with a reference for the caller, or null.
  CodeToUnicodeMap *getCodeToUnicode() const;
  // The CMap's collection name (owned by the CMap), or null.
  const DynString *getCollectionName() const;
  // Glyph indices by CID, lent; empty for the identity.
  const std::vector<uint16_t> &getCidToGlyph() const { return cidToGlyph; }

private:
  // Construction up to the CMap: the descendant (into `descendant`, which the caller frees), its
  // kind and descriptor, the collection (a new string in *collection, or null), the Unicode map
  // and the CMap. False after the message that makes the font unusable.
  bool readDescendant(XrefTable *xref, PdfDict *fontDict, PdfObject *descendant,
                      DynString **collection);
  // Passes the Unicode values through the settings' map for the font's name, if it has one.
  void translateUnicode();
  void readCidToGlyph(PdfDict *descendant);
  void readWidths(PdfDict *descendant);
  void readVerticalMetrics(PdfDict *descendant);

  CidCMap *cMap;                                // one reference, or null
  CodeToUnicodeMap *cidToUnicode;               // one reference, or null
  double defaultWidth;                          // DW / 1000
  double defaultHeight;                         // second DW2 value / 1000
  double defaultOriginY;                        // first DW2 value / 1000
  std::vector<CidWidthRange> widthRanges;       // sorted by first
  std::vector<CidVerticalRange> verticalRanges; // sorted by first
  std::vector<uint16_t> cidToGlyph;             // empty: identity
};
