// Fonts in the Compact Font Format (CFF), as PDF embeds them in FontFile3 streams of Subtype
// Type1C and CIDFontType0C: the INDEX structures, the top DICT, the font DICTs and Private DICTs,
// FDSelect, the charset and the encoding. Charstrings, subroutines and strings stay in place for
// the writers that turn the font into PostScript font programs.
#pragma once

#include "fonts/fontfile/FoFiBase.h"

#include <cstdint>
#include <vector>

class DynString;

struct CffIndex {
  int position;   // start of the INDEX
  int count;      // entries (0 when the INDEX is bad)
  int offsetSize; // 1 to 4; 0 for an empty INDEX
  int dataBase;   // the position to which the 1-based offsets are added
  int dataEnd;    // the position after the last entry
};

struct CffOperand {
  bool isNumber; // false for an operator
  bool isReal;   // written in real or 16.16 fixed form
  double value;  // an operator's code: 0 to 31, or 0x0C00 + b for "12 b"
};

struct CffTopDict {
  int firstOperator;
  int versionSid, noticeSid, copyrightSid, fullNameSid, familyNameSid, weightSid;
  int isFixedPitch;
  double italicAngle, underlinePosition, underlineThickness;
  int paintType;
  int charstringType;
  double fontMatrix[6];
  bool hasFontMatrix;
  int uniqueId;
  double fontBBox[4];
  double strokeWidth;
  int charsetOffset, encodingOffset, charStringsOffset;
  int privateSize, privateOffset;
  int registrySid, orderingSid, supplement;
  int fdArrayOffset, fdSelectOffset;
};

struct CffPrivateDict {
  double fontMatrix[6]; // from the font DICT of a CID-keyed font
  bool hasFontMatrix;
  int blueValues[14], blueValueCount;
  int otherBlues[10], otherBlueCount;
  int familyBlues[14], familyBlueCount;
  int familyOtherBlues[10], familyOtherBlueCount;
  double blueScale;
  int blueShift, blueFuzz;
  double stdHW;
  bool hasStdHW;
  double stdVW;
  bool hasStdVW;
  double stemSnapH[12];
  int stemSnapHCount;
  double stemSnapV[12];
  int stemSnapVCount;
  int forceBold;
  bool hasForceBold;
  double forceBoldThreshold;
  int languageGroup;
  double expansionFactor;
  int initialRandomSeed;
  int subrsOffset; // absolute position of the local Subrs INDEX; 0 for none
  double defaultWidthX;
  bool defaultWidthXIsReal;
  double nominalWidthX;
  bool nominalWidthXIsReal;
};

class FoFiType1C final : public FoFiBase {
public:
  // A parsed font over `bytes`, which stay the caller's and must outlive it; null when the data
  // is not a usable CFF font. Reports nothing.
  static FoFiType1C *fromBuffer(const char *bytes, int length);
  // A parsed font over the whole file, which it owns; null when the file cannot be read or
  // parsed.
  static FoFiType1C *fromFile(const char *fileName);
  ~FoFiType1C() override;

  // The font name (entry 0 of the Name INDEX), or null. The text stays the parser's.
  const char *getFontName() const;
  // 256 glyph names (null where a code has none), or null for CID-keyed and synthetic fonts.
  // The array and names stay the parser's.
  const char *const *getBuiltinEncoding() const { return encoding; }
  // For a CID-keyed font, a new array (freed by the caller with memFree) from each CID to its
  // glyph index, of the largest CID plus 1 entries (unused CIDs give glyph 0), its length in
  // *length; null and 0 otherwise.
  int *buildCidToGlyphMap(int *length) const;

  bool isCidKeyed() const { return topDict.firstOperator == 0x0C1E; }
  int getGlyphCount() const { return glyphCount; }
  // The SID (or CID) of each of the glyphCount glyphs.
  const uint16_t *getCharset() const { return charset; }
  // The font DICT number of each glyph of a CID-keyed font, or null.
  const uint8_t *getFdSelect() const { return fdSelect; }
  int getFdCount() const { return fdCount; }
  const CffTopDict &getTopDict() const { return topDict; }
  // The Private DICT of font DICT `fd` (0 <= fd < getFdCount()).
  const CffPrivateDict &getPrivateDict(int fd) const { return privateDicts[fd]; }
  int getGlobalSubrBias() const { return globalSubrBias; }

  // Building blocks, shared with the writers. Each failed read clears *ok.
  // Reads the INDEX header at `pos` into *index.
  void readIndexHeader(int pos, CffIndex *index, bool *ok) const;
  // The position and length of entry i of `index`; 0 and 0 when it cannot be read.
  void readIndexEntry(const CffIndex &index, int i, int *pos, int *entryLength, bool *ok) const;
  // Reads the operand or operator at `pos` (charstring or DICT syntax) into *item; gives the
  // position after it. A number is also pushed on the operand stack while it has room; an
  // operator never is. A real number runs at most to `end`.
  int readOperand(int pos, int end, bool charstring, CffOperand *item, bool *ok);
  // The text of `sid` in `buf` (256 bytes, at most 255 of text); empty when it cannot be read.
  char *lookupSidString(int sid, char *buf, bool *ok) const;
  // The operands as running sums (at most `max`), integers or doubles; give the count.
  int readDeltaIntArray(int *dest, int max) const;
  int readDeltaRealArray(double *dest, int max) const;

  // Operand stack slots: the format's limit of 48 operands plus one.
  static constexpr int operandSlots = 49;

  // The writers (no part of the tool calls them): the font as PostScript font programs, every
  // byte through `output`. Names and arrays stay the caller's; nothing is reported; glyphs whose
  // charstring or name cannot be read are left out. They use the operand stack, so one parser
  // runs one write at a time.
  // A Type 1 font named by the font name with `newEncoding` (256 names, null entries for none),
  // or the font's own encoding when null; `hex` writes the encrypted part in hexadecimal. For
  // fonts that are not CID-keyed.
  void writeAsType1(const char *const *newEncoding, bool hex, FontOutputFunc output, void *stream);
  // A CIDFontType 0 resource named `psName`, for a CID-keyed font.
  void writeAsCidType0(const char *psName, FontOutputFunc output, void *stream);
  // A Type 0 font named `psName` over Type 1 fonts of 256 glyphs each, for a CID-keyed font.
  void writeAsType0(const char *psName, FontOutputFunc output, void *stream);

  // The eexec encryption of one font program: its output, hex or binary, the running key and
  // the digits on the current line.
  struct EexecState {
    FontOutputFunc output;
    void *stream;
    bool hex;
    uint16_t key;
    int lineDigits;
  };
  static void eexecWriteText(EexecState *state, const char *text);
  static void eexecWriteBytes(EexecState *state, const uint8_t *bytes, int count);
  // Appends to `out` the Type 1 form of the Type 2 charstring of `length` bytes at `pos`, with
  // local subroutines `subrs` and the widths of `pDict`; at top level with the four leading bytes,
  // encrypted. A glyph that grows past its byte budget or nests subroutines too deep ends there.
  void convertCharstring(int pos, int length, DynString *out, const CffIndex &subrs,
                         const CffPrivateDict &pDict, bool topLevel);
  // Writes one glyph: "/name n RD ", its converted bytes and " ND", through `state`.
  void writeEncryptedGlyph(EexecState *state, const char *glyphName, int pos, int length,
                           const CffIndex &subrs, const CffPrivateDict &pDict);
  // The integer 0, the glyph's width and hsbw; with `widthOperand` the width is the first
  // operand (taken off the stack) plus nominalWidthX, else defaultWidthX.
  void emitGlyphWidth(bool widthOperand, DynString *out, const CffPrivateDict &pDict);
  // A Type 1 charstring number: an integer in its shortest form, or a real as a quotient of
  // two integers (nothing for a real outside -32768..32768).
  static void encodeCharstringNumber(double value, bool isReal, DynString *out);

private:
  FoFiType1C(const char *bytes, int size, bool freeBytes);

  bool parse();
  void readTopDict();
  void readFontDict(int pos, int dictLength, CffPrivateDict *pDict);
  void readPrivateDict(int offset, int size, CffPrivateDict *pDict);
  void readFdSelect();
  bool readCharset();
  void readEncoding();
  // Sets code `code` of the owned encoding to the text of `sid`.
  void setEncodingName(int code, int sid);
  // Reads DICT items from *pos up to `end` until an operator and gives its code; -1 at the end
  // or after a failed read. Numbers on the way are on the operand stack.
  int nextDictOperator(int *pos, int end);
  void clearOperands();

  // One charstring (or subroutine) level of convertCharstring.
  void convertLevel(int pos, int length, DynString *out, const CffIndex &subrs,
                    const CffPrivateDict &pDict, int depth);
  // Writes `count` operands from `first` on, then the Type 1 operator `type1Op` (none when
  // negative).
  void writeOperands(DynString *out, int first, int count, int type1Op);
  // The local Subrs INDEX of `pDict`, empty when there is none.
  CffIndex localSubrs(const CffPrivateDict &pDict) const;
  // The glyph of each CID of a CID-keyed font (the later glyph when two carry one), -1 for none;
  // empty for other fonts.
  std::vector<int> glyphsByCid() const;
  // The font DICT of glyph `gid`: its FDSelect value, or 0 when that names no font DICT.
  int fontDictOf(int gid) const;
  // The Private entries of `pDict` as PostScript lines through `write`.
  template <typename Write> void writePrivateEntries(const CffPrivateDict &pDict, Write write);

  DynString *name;             // owned, or null
  const char *const *encoding; // fontFileStandardEncoding, fontFileExpertEncoding, ownEncoding
  char **ownEncoding;          // 256 owned names (or nulls), or null
  CffIndex nameIndex, topDictIndex, stringIndex, globalSubrIndex, charStringsIndex;
  CffTopDict topDict;
  CffPrivateDict *privateDicts; // fdCount records, owned
  int glyphCount;
  int fdCount;
  uint8_t *fdSelect; // glyphCount bytes, owned; null when not CID-keyed
  uint16_t *charset; // glyphCount SIDs, owned
  int globalSubrBias;
  bool ok;
  CffOperand operands[operandSlots];
  int operandCount;
  // Charstring conversion state.
  int hintCount;
  bool firstOp;           // the glyph width has not been written yet
  bool openPath;          // a subpath was drawn since the last moveto
  int glyphStart;         // where the current glyph's bytes begin in the output
  bool conversionStopped; // the current glyph hit its byte budget or nested too deep
  int64_t fontBudget;     // converted bytes the current write may still add
};
