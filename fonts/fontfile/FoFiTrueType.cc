/*
 * Parses a TrueType font and maps character codes and glyph names to glyph numbers. The
 * constructor runs parse, which reads the table directory, insists on the tables it needs, records
 * the cmap subtables and checks the size of loca, then lets parsePostTable collect glyph names.
 * The factory functions return a font only when parse succeeded. Later lookups work from the
 * recorded offsets and still go through the checked readers, because parse does not validate the
 * inside of a cmap subtable.
 */
#include "fonts/fontfile/FoFiTrueType.h"

#include "fonts/fontfile/FontFileTables.h"
#include "foundation/DynString.h"
#include "foundation/Memory.h"
#include "foundation/NameHash.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The first character lands in the top byte, matching how readU32BE reads a tag from the file:
// "head" is 0x68656164. The casts to uint8_t stop a negative char from spreading its sign over the
// other bytes.
uint32_t tagOf(const char *tag) {
  return uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
         uint32_t(uint8_t(tag[2])) << 8 | uint8_t(tag[3]);
}

} // namespace

FoFiTrueType::FoFiTrueType(const char *bytes, int size, bool freeBytes)
    : FoFiBase(bytes, size, freeBytes), tables(nullptr), tableCount(0), cmaps(nullptr),
      cmapCount(0), glyphCount(0), locaFormat(0), bbox{0, 0, 0, 0}, nameToGlyph(nullptr),
      parsedOk(false) {
  // parse can return at almost any point, so the pointers it fills must already be null for the
  // destructor.
  parse();
}

FoFiTrueType *FoFiTrueType::fromBuffer(const char *bytes, int length) {
  // The bytes are not copied; the caller's buffer must outlive the font.
  FoFiTrueType *font = new FoFiTrueType(bytes, length, false);
  if (!font->parsedOk) {
    delete font;
    return nullptr;
  }
  return font;
}

FoFiTrueType *FoFiTrueType::fromFile(const char *fileName) {
  int length;
  char *bytes = loadFile(fileName, &length);
  if (!bytes)
    return nullptr;
  // The font owns the bytes from here on, so deleting it after a failed parse frees them too.
  FoFiTrueType *font = new FoFiTrueType(bytes, length, true);
  if (!font->parsedOk) {
    delete font;
    return nullptr;
  }
  return font;
}

FoFiTrueType::~FoFiTrueType() {
  memFree(tables);
  memFree(cmaps);
  delete nameToGlyph;
}

void FoFiTrueType::parse() {
  parsedOk = true;
  int64_t start = 0;
  // In a font collection the word at 12 is the offset of the first font, and that font is the one
  // used. Its directory is read relative to start, but table offsets count from the beginning of
  // the file.
  if (readU32BE(0, &parsedOk) == tagOf("ttcf"))
    start = readU32BE(12, &parsedOk);
  if (!parsedOk)
    return;

  tableCount = readU16BE(toPos(start + 4), &parsedOk);
  if (!parsedOk)
    return;
  tables = static_cast<TrueTypeTable *>(memAllocArray(tableCount, sizeof(TrueTypeTable)));
  for (int i = 0; i < tableCount; ++i) {
    // Directory records begin 12 bytes in and take 16 bytes each. The 64-bit sum cannot wrap, and
    // toPos turns one too large for an int into a position that the readers refuse.
    int64_t rec = start + 12 + 16 * int64_t(i);
    TrueTypeTable &t = tables[i];
    t.tag = readU32BE(toPos(rec), &parsedOk);
    t.checksum = readU32BE(toPos(rec + 4), &parsedOk);
    int64_t offset = readU32BE(toPos(rec + 8), &parsedOk);
    int64_t size = readU32BE(toPos(rec + 12), &parsedOk);
    // Offset and size are added in 64 bits, so two large 32-bit values cannot wrap to a small sum.
    // Once this has passed, both fit an int.
    if (!parsedOk || offset + size > length) {
      parsedOk = false;
      return;
    }
    t.offset = t.origOffset = int(offset);
    t.length = int(size);
  }

  // A font with CFF outlines and no glyf table is refused here. Past this loop, findTable cannot
  // return -1 for these six tags.
  for (const char *tag : {"head", "hhea", "loca", "maxp", "glyf", "hmtx"})
    if (findTable(tag) < 0) {
      parsedOk = false;
      return;
    }

  // A font without a cmap table is accepted; it has no subtables, so mapCodeToGlyph gives 0.
  int cmapTable = findTable("cmap");
  if (cmapTable >= 0) {
    int64_t c = tables[cmapTable].offset;
    cmapCount = readU16BE(toPos(c + 2), &parsedOk);
    if (!parsedOk)
      return;
    cmaps = static_cast<TrueTypeCmap *>(memAllocArray(cmapCount, sizeof(TrueTypeCmap)));
    for (int i = 0; i < cmapCount; ++i) {
      int64_t rec = c + 4 + 8 * int64_t(i);
      TrueTypeCmap &m = cmaps[i];
      m.platformId = readU16BE(toPos(rec), &parsedOk);
      m.encodingId = readU16BE(toPos(rec + 2), &parsedOk);
      // The subtable must start in the file: its offset and the cmap's are 32-bit values.
      int pos = toPos(c + readU32BE(toPos(rec + 4), &parsedOk));
      m.offset = pos;
      m.format = readU16BE(pos, &parsedOk);
      // These formats hold a 32-bit length at byte 4 of the subtable, and one too large for an int
      // is capped.
      if (m.format == 8 || m.format == 10 || m.format == 12 || m.format == 13) {
        uint32_t size = readU32BE(toPos(int64_t(pos) + 4), &parsedOk);
        m.length = size > INT_MAX ? INT_MAX : int(size);
      } else {
        m.length = readU16BE(toPos(int64_t(pos) + 2), &parsedOk);
      }
      if (!parsedOk)
        return;
    }
  }

  int maxp = tables[findTable("maxp")].offset;
  int head = tables[findTable("head")].offset;
  glyphCount = readU16BE(toPos(int64_t(maxp) + 4), &parsedOk);
  for (int i = 0; i < 4; ++i)
    bbox[i] = readS16BE(toPos(int64_t(head) + 36 + 2 * i), &parsedOk);
  locaFormat = readS16BE(toPos(int64_t(head) + 50), &parsedOk);
  if (!parsedOk)
    return;

  const TrueTypeTable &loca = tables[findTable("loca")];
  int entrySize = locaFormat ? 4 : 2;
  // There is one more entry than glyphs, because a glyph's data ends where the next entry points.
  // With 100 glyphs and 2-byte entries the table needs at least 202 bytes.
  if (int64_t(loca.length) < int64_t(entrySize) * (glyphCount + 1)) {
    parsedOk = false;
    return;
  }
  for (int i = 0; i <= glyphCount; ++i) {
    // The position cannot overflow an int: the check above keeps each entry inside loca, which
    // lies inside the file.
    uint32_t value = readUVarBE(loca.offset + entrySize * i, entrySize, &parsedOk);
    if (value > uint32_t(length))
      parsedOk = false;
  }
  if (parsedOk)
    parsePostTable();
}

// Removing the name before adding it means that when two glyphs share a name, the later glyph has
// it.
void FoFiTrueType::setGlyphName(const char *name, int nameLength, int glyph) {
  DynString *key = new DynString(name, nameLength);
  nameToGlyph->removeInt(key);
  nameToGlyph->add(key, glyph);
}

void FoFiTrueType::parsePostTable() {
  int table = findTable("post");
  if (table < 0)
    return;
  int64_t p = tables[table].offset;
  // A flag separate from parsedOk, so a damaged post table costs the font its names but does not
  // make it fail to load.
  bool ok = true;
  uint32_t format = readU32BE(toPos(p), &ok);
  if (!ok)
    return;
  if (format == 0x00010000) {
    nameToGlyph = new NameHash(true);
    for (int i = 0; i < macStandardGlyphCount; ++i)
      setGlyphName(macStandardGlyphNames[i], int(std::strlen(macStandardGlyphNames[i])), i);
  } else if (format == 0x00020000) {
    nameToGlyph = new NameHash(true);
    int n = readU16BE(toPos(p + 32), &ok);
    if (n > glyphCount)
      n = glyphCount;
    // The start of each length-prefixed string, found once in order as far as glyphs ask.
    std::vector<int64_t> strings;
    int64_t next = p + 34 + 2 * int64_t(n);
    for (int i = 0; i < n; ++i) {
      // With a flag of its own, an index outside the file does not fail the table: it reads as 0
      // and picks the first standard name.
      bool indexOk = true;
      int j = readU16BE(toPos(p + 34 + 2 * int64_t(i)), &indexOk);
      if (j < macStandardGlyphCount) {
        const char *name = macStandardGlyphNames[j];
        setGlyphName(name, int(std::strlen(name)), i);
        continue;
      }
      // Indexes past the standard names number the strings stored in the table. Each string is a
      // length byte and its characters, so a start is found only by walking the ones before it.
      // With strings of 4 and 3 characters from position 100, the starts are 100, 105 and 109.
      // Keeping them avoids walking again for each glyph.
      size_t k = size_t(j - macStandardGlyphCount);
      while (ok && strings.size() <= k) {
        strings.push_back(next);
        next += 1 + readU8(toPos(next), &ok);
      }
      int64_t at = ok ? strings[k] : 0;
      int nameLength = readU8(toPos(at), &ok);
      if (!ok || !isValidRange(toPos(at + 1), nameLength)) {
        delete nameToGlyph;
        // The pointer must be null again, since the destructor deletes it and mapNameToGlyph tests
        // it.
        nameToGlyph = nullptr;
        return;
      }
      setGlyphName(reinterpret_cast<const char *>(data) + at + 1, nameLength, i);
    }
  } else if (format == 0x00028000) {
    // The offsets follow the 16-bit glyph count at p + 32.
    nameToGlyph = new NameHash(true);
    for (int i = 0; i < glyphCount; ++i) {
      // The signed byte is the distance from the glyph's number to its standard name: glyph 40
      // with 3 takes name 43. A result outside the standard names leaves the glyph unnamed.
      int j = i + readS8(toPos(p + 34 + i), &ok);
      if (!ok) {
        delete nameToGlyph;
        nameToGlyph = nullptr;
        return;
      }
      if (j >= 0 && j < macStandardGlyphCount)
        setGlyphName(macStandardGlyphNames[j], int(std::strlen(macStandardGlyphNames[j])), i);
    }
  }
}

// The first record wins if a tag occurs twice.
int FoFiTrueType::findTable(const char *tag) const {
  uint32_t t = tagOf(tag);
  for (int i = 0; i < tableCount; ++i)
    if (tables[i].tag == t)
      return i;
  return -1;
}

// The -1 for no match can go straight to mapCodeToGlyph, which answers it with 0.
int FoFiTrueType::findCmapIndex(int platformId, int encodingId) const {
  for (int i = 0; i < cmapCount; ++i)
    if (cmaps[i].platformId == platformId && cmaps[i].encodingId == encodingId)
      return i;
  return -1;
}

// Glyph 0 stands for a code with no mapping, a bad index, a failed read and a subtable format
// other than 0, 4 and 6.
int FoFiTrueType::mapCodeToGlyph(int i, int code) const {
  if (i < 0 || i >= cmapCount || code < 0)
    return 0;
  const TrueTypeCmap &m = cmaps[i];
  int64_t p = m.offset;
  bool ok = true;
  int glyph = 0;
  if (m.format == 0) {
    // The glyph bytes follow a 6-byte header, so a subtable of 262 bytes covers codes 0 to 255.
    if (code >= m.length - 6)
      return 0;
    glyph = readU8(toPos(p + 6 + code), &ok);
  } else if (m.format == 4) {
    int segCount = readU16BE(toPos(p + 6), &ok) / 2;
    if (!ok || segCount == 0)
      return 0;
    // Four parallel arrays of 16-bit words, with 2 bytes of padding after the first. For 3
    // segments they start at p + 14, p + 22, p + 28 and p + 34.
    int64_t ends = p + 14, starts = p + 16 + 2 * segCount;
    int64_t deltas = p + 16 + 4 * int64_t(segCount), ranges = p + 16 + 6 * int64_t(segCount);
    auto at = [&](int64_t base, int k) { return readU16BE(toPos(base + 2 * int64_t(k)), &ok); };
    if (at(ends, segCount - 1) < code)
      return 0;
    // Finds the first segment whose end is not below the code. The end of low stays below the code
    // and the end of high does not; the test above ensures this for the last segment. With ends
    // 0x7E, 0xFF, 0xFFFF and code 0xA0, mid 0 moves low to 0, then mid 1 moves high to 1.
    int low = -1, high = segCount - 1;
    while (high - low > 1) {
      int mid = (low + high) / 2;
      if (at(ends, mid) < code)
        low = mid;
      else
        high = mid;
    }
    int segStart = at(starts, high);
    int delta = at(deltas, high);
    int rangeOffset = at(ranges, high);
    // The segment found may begin after the code, which then lies in a gap between segments.
    if (code < segStart)
      return 0;
    if (rangeOffset == 0) {
      // The delta is added modulo 65536, so it can act as a negative number: code 65 with delta
      // 0xFFE3 gives 65572, and the mask leaves 36.
      glyph = (code + delta) & 0xFFFF;
    } else {
      // The range offset counts from its own word in the array, not from the start of the
      // subtable. A stored 0 means no glyph, so the delta is not added to it.
      int64_t pos = ranges + 2 * int64_t(high) + rangeOffset + 2 * int64_t(code - segStart);
      int value = readU16BE(toPos(pos), &ok);
      glyph = value ? (value + delta) & 0xFFFF : 0;
    }
  } else if (m.format == 6) {
    int first = readU16BE(toPos(p + 6), &ok);
    int count = readU16BE(toPos(p + 8), &ok);
    // The subtable holds one glyph for each code from first on; with first 32 and count 95 the
    // last code covered is 126.
    if (code < first || code >= first + count)
      return 0;
    glyph = readU16BE(toPos(p + 10 + 2 * int64_t(code - first)), &ok);
  }
  return ok ? glyph : 0;
}

int FoFiTrueType::mapNameToGlyph(const char *name) const {
  // A font without usable names gives 0 for any name.
  return nameToGlyph ? nameToGlyph->lookupInt(name) : 0;
}
