// TrueType font programs (an embedded FontFile2 stream, a .ttf file, or the first font of a
// collection): the table directory, the cmap subtables, the post table's glyph names, and writers
// that give the font again as a Type 42 font, a CIDFontType 2 CID font, a Type 0 font over Type 42
// fonts, or a repaired TrueType file.
#pragma once

#include "fonts/fontfile/FoFiBase.h"

#include <cstdint>

class NameHash;

struct TrueTypeTable {
  uint32_t tag; // the four tag characters, big-endian
  uint32_t checksum;
  int offset; // from the start of the file
  int origOffset;
  int length;
};

struct TrueTypeCmap {
  int platformId;
  int encodingId;
  int offset; // of the subtable in the file
  int length; // the subtable's length field (32-bit for formats 8, 10, 12 and 13)
  int format;
};

class FoFiTrueType final : public FoFiBase {
public:
  // A parser over `bytes`, which stay the caller's and must outlive it; null when the data is not
  // a usable TrueType font. Reports nothing.
  static FoFiTrueType *fromBuffer(const char *bytes, int length);
  // A parser over the whole file, which it owns; null when the file cannot be read or parsed.
  static FoFiTrueType *fromFile(const char *fileName);
  ~FoFiTrueType() override;

  int getCmapCount() const { return cmapCount; }
  // The ids of subtable i (0 <= i < getCmapCount()).
  int getCmapPlatformId(int i) const { return cmaps[i].platformId; }
  int getCmapEncodingId(int i) const { return cmaps[i].encodingId; }
  int getCmapFormat(int i) const { return cmaps[i].format; }
  // The first subtable with both ids, or -1.
  int findCmapIndex(int platformId, int encodingId) const;
  // The glyph of `code` in subtable i (formats 0, 4 and 6); 0 when unmapped or unreadable.
  int mapCodeToGlyph(int i, int code) const;
  // The glyph that the post table names `name`; 0 when absent or without usable names.
  int mapNameToGlyph(const char *name) const;
  // The index of the table `tag` (four characters), or -1.
  int findTable(const char *tag) const;
  int getGlyphCount() const { return glyphCount; }

  // The writers read only; everything goes through `output`. Names and arrays stay the caller's.
  // A Type 42 font named `psName` with `encoding` (256 glyph names, or null for "cXX" names) whose
  // codes map through `codeToGlyph` (256 glyph indices).
  void writeAsType42(const char *psName, const char *const *encoding, const uint16_t *codeToGlyph,
                     FontOutputFunc output, void *stream) const;
  // A CIDFontType 2 font; `cidToGlyph` (n entries) or null for the identity.
  void writeAsCidType2(const char *psName, const uint16_t *cidToGlyph, int n, bool vertical,
                       FontOutputFunc output, void *stream) const;
  // A Type 0 font over Type 42 fonts of 256 glyphs each; `cidToGlyph` as above.
  void writeAsType0(const char *psName, const uint16_t *cidToGlyph, int n, bool vertical,
                    FontOutputFunc output, void *stream) const;
  // A TrueType file that strict readers accept: cmap, name and post tables added when missing,
  // an unsorted loca rebuilt, a short cmap table lengthened; with `name` a new name table, with
  // `codeToGlyph` (256 glyph indices) a new cmap. A sound font without either is copied as is.
  void writeSfnt(FontOutputFunc output, void *stream, const char *name,
                 const uint16_t *codeToGlyph) const;

  // The TrueType checksum of `count` bytes: the sum of their big-endian 32-bit words, the last one
  // completed with zeros.
  static uint32_t tableChecksum(const uint8_t *bytes, int count);
  // Writes `count` bytes as PostScript hex strings of at most 65504 bytes each, padded to a
  // multiple of 4 plus the one extra zero byte of Type 42 strings.
  static void writeHexString(const uint8_t *bytes, int count, FontOutputFunc output, void *stream);

private:
  struct LocaEntry;
  struct GlyphLayout;

  FoFiTrueType(const char *bytes, int size, bool freeBytes);
  void parse();
  void parsePostTable();
  // Gives `name` the glyph `glyph`, dropping an earlier entry of the name.
  void setGlyphName(const char *name, int length, int glyph);
  // The glyphs in input order with their lengths, and their new offsets.
  bool buildGlyphLayout(GlyphLayout *layout) const;
  void writeSfntsArray(const char *name, bool vertical, FontOutputFunc output, void *stream) const;
  void writeType42Encoding(const char *const *encoding, FontOutputFunc output, void *stream) const;
  void writeType42CharStrings(const char *const *encoding, const uint16_t *codeToGlyph,
                              FontOutputFunc output, void *stream) const;
  // Writes the `count` bytes at `pos` of the file, or that many zeros where they are not in it.
  void writeFileBytes(int64_t pos, int64_t count, FontOutputFunc output, void *stream) const;

  TrueTypeTable *tables; // tableCount records, from memAllocArray
  int tableCount;
  TrueTypeCmap *cmaps; // cmapCount records, or null
  int cmapCount;
  int glyphCount;
  int locaFormat; // 0: 16-bit halves of the offsets; otherwise 32-bit offsets
  int bbox[4];
  NameHash *nameToGlyph; // owns its keys; null without usable post names
  bool parsedOk;
};
