// The writers of FoFiTrueType: Type 42, CIDFontType 2 and Type 0 font programs and the repaired
// TrueType file.
#include "fonts/fontfile/FoFiTrueType.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tables copied into the sfnts of written PostScript fonts, in tag order.
struct Type42Table {
  const char *tag;
  // An absent required table still gets a directory entry, with length 0, checksum 0 and no data.
  // An absent optional one is left out unless bytes were made up for it, so the directory has 9 to
  // 11 entries.
  bool required;
};
// layoutDirectory keeps the order it is given and writeSfntsArray does not sort, so this list
// itself must stay in ascending tag order.
const Type42Table type42Tables[] = {
    {"cvt ", true}, {"fpgm", true},  {"glyf", true},  {"head", true},
    {"hhea", true}, {"hmtx", true},  {"loca", true},  {"maxp", true},
    {"prep", true}, {"vhea", false}, {"vmtx", false},
};

// Stand-ins for tables that a strict reader requires: a cmap of one empty format 4 subtable, a
// name table without records, and a format 3 post table.
const uint8_t stubCmap[36] = {0, 0, 0, 1, 0, 1, 0, 0, 0,    0,    0, 12, 0, 4, 0, 24, 0, 0,
                              0, 2, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0,  0, 0, 0, 0,  0, 0};
const uint8_t stubName[8] = {0, 0, 0, 0, 0, 6, 0, 0};
const uint8_t stubPost[32] = {0, 1, 0, 0};

// Bytes of a font name put into a new name table: six copies of the name must fit the 16-bit
// sizes of the table.
constexpr int maxNewName = 10911;

// Bytes per Type 42 string (a multiple of 4, below the 65535 that PostScript strings hold).
constexpr int hexStringBytes = 65504;

// The casts to uint8_t keep a char above 127 from being sign-extended over the higher bytes.
// Comparing results as numbers gives the byte order of the tags, which the sort in writeSfnt
// relies on; "cvt " becomes 0x63767420.
uint32_t tagOf(const char *tag) {
  return uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
         uint32_t(uint8_t(tag[2])) << 8 | uint8_t(tag[3]);
}

// Keeps only the low 16 bits of `v`, which lets put32 pass its value unmasked for the lower half.
void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v);
}

// The four bytes must already exist, since this overwrites in place.
void set32(uint8_t *at, uint32_t v) {
  at[0] = uint8_t(v >> 24);
  at[1] = uint8_t(v >> 16);
  at[2] = uint8_t(v >> 8);
  at[3] = uint8_t(v);
}

// Rounds a non-negative size up to a multiple of 4: 0 stays 0, 5 becomes 8 and 8 stays 8.
int64_t padded(int64_t n) {
  return (n + 3) & ~int64_t(3);
}

// Places the tables of `entries` one after another behind the directory, each at a multiple of
// 4, writes the directory into *dir, and gives the head table's checksum adjustment.
template <typename Entry>
uint32_t layoutDirectory(std::vector<Entry> &entries, int searchRange, int entrySelector,
                         std::vector<uint8_t> *dir) {
  // The entries must come with tag, length and checksum filled in, in the order in which their
  // data will be written; the offset is set here. The checksum of head must have been taken with
  // its adjustment field zero. With 9 entries the directory takes 12 + 16 * 9 = 156 bytes, so the
  // first table starts at 156.
  int count = int(entries.size());
  int64_t offset = 12 + 16 * int64_t(count);
  for (Entry &e : entries) {
    e.offset = offset;
    offset += padded(e.length);
  }
  put32(*dir, 0x00010000);
  put16(*dir, uint32_t(count));
  put16(*dir, uint32_t(searchRange));
  put16(*dir, uint32_t(entrySelector));
  put16(*dir, uint32_t(16 * count - searchRange));
  uint32_t sum = 0;
  for (const Entry &e : entries) {
    put32(*dir, e.tag);
    put32(*dir, e.checksum);
    put32(*dir, uint32_t(e.offset));
    put32(*dir, uint32_t(e.length));
    sum += e.checksum;
  }
  // The directory and the padded tables fill whole 32-bit words, so the checksum of the entire
  // font is the sum of their separate checksums, modulo 2^32. The adjustment is the value that
  // brings this total to 0xB1B0AFBA, as the TrueType format demands.
  sum += FoFiTrueType::tableChecksum(dir->data(), int(dir->size()));
  return 0xB1B0AFBA - sum;
}

// Hex strings of `count` bytes (zeros where `bytes` is null), as writeHexString describes.
void writeHexBytes(const uint8_t *bytes, int64_t count, FontOutputFunc output, void *stream) {
  static const char digits[] = "0123456789ABCDEF";
  output(stream, "<", 1);
  char line[64];
  // Each round writes one line of up to 32 bytes, or 64 digits, which is the size of `line`. A
  // count of 0 skips the loop and gives the string <00>.
  for (int64_t i = 0; i < count; i += 32) {
    int n = 0;
    for (int64_t j = i; j < i + 32 && j < count; ++j) {
      uint8_t b = bytes ? bytes[j] : 0;
      line[n++] = digits[b >> 4];
      line[n++] = digits[b & 15];
    }
    output(stream, line, n);
    // 65504 is 2047 * 32, so a string fills up exactly at the end of a line, the first time at i =
    // 65472. The next string is opened at once, even when no bytes are left: for a count of 65504
    // the second string holds just the extra zero byte.
    if (i % hexStringBytes == hexStringBytes - 32)
      output(stream, ">\n<", 3);
    else if (i + 32 < count)
      output(stream, "\n", 1);
  }
  // Pads from the remainder up to 4: for a count of 5, k runs through 1, 2 and 3 and adds three
  // zero bytes.
  for (int64_t k = count % 4; k != 0 && k < 4; ++k)
    output(stream, "00", 2);
  output(stream, "00>\n", 4);
}

} // namespace

struct FoFiTrueType::LocaEntry {
  // Breaks ties between equal offsets in the sort and leads from the sorted copy back to the
  // entry.
  int glyphIndex;
  int64_t origOffset; // in the input glyf table
  int64_t newOffset;  // in the written glyf table
  // Distance to the next offset in ascending order, before padding; 0 for the entry that sorts
  // last.
  int64_t length;
};

struct FoFiTrueType::GlyphLayout {
  std::vector<LocaEntry> entries; // glyphCount + 1, by glyph index
  bool unsorted = false;          // the input offsets decrease somewhere
  bool longFormat = false;        // the new loca holds 32-bit offsets
  // Sum of the padded glyph lengths, hence a multiple of 4.
  int64_t glyfLength = 0;
  uint32_t glyfChecksum = 0;
  std::vector<uint8_t> loca; // the new loca table
};

// The sum wraps modulo 2^32, as the format intends. The five bytes 00 00 00 01 02 give 1 +
// 0x02000000 = 0x02000001.
uint32_t FoFiTrueType::tableChecksum(const uint8_t *bytes, int count) {
  uint32_t sum = 0;
  int i = 0;
  for (; i + 4 <= count; i += 4)
    sum += uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16 | uint32_t(bytes[i + 2]) << 8 |
           bytes[i + 3];
  // The last partial word, completed with zeros on its right.
  uint32_t last = 0;
  int rest = count - i;
  if (rest > 0)
    last |= uint32_t(bytes[i]) << 24;
  if (rest > 1)
    last |= uint32_t(bytes[i + 1]) << 16;
  if (rest > 2)
    last |= uint32_t(bytes[i + 2]) << 8;
  return sum + last;
}

void FoFiTrueType::writeHexString(const uint8_t *bytes, int count, FontOutputFunc output,
                                  void *stream) {
  writeHexBytes(bytes, count, output, stream);
}

void FoFiTrueType::writeFileBytes(int64_t pos, int64_t count, FontOutputFunc output,
                                  void *stream) const {
  // The comparisons with INT_MAX must come before the narrowing casts, or a large 64-bit value
  // could turn into a plausible position. Callers pass -1 as `pos` to get plain zero padding.
  if (pos >= 0 && pos <= INT_MAX && count <= INT_MAX && isValidRange(int(pos), int(count))) {
    output(stream, reinterpret_cast<const char *>(data + pos), int(count));
    return;
  }
  static const char zeros[4096] = {};
  // 5000 zeros go out as 4096 and then 904; a count of 0 writes nothing.
  for (; count > 0; count -= int64_t(sizeof zeros))
    output(stream, zeros, int(std::min<int64_t>(count, sizeof zeros)));
}

// The font must have loca and glyf tables. The result tells whether every loca entry could be
// read; the layout is filled in either way.
bool FoFiTrueType::buildGlyphLayout(GlyphLayout *layout) const {
  const TrueTypeTable &loca = tables[findTable("loca")];
  const TrueTypeTable &glyf = tables[findTable("glyf")];
  std::vector<LocaEntry> &e = layout->entries;
  e.resize(size_t(glyphCount) + 1);
  bool ok = true;
  for (int i = 0; i <= glyphCount; ++i) {
    e[i].glyphIndex = i;
    // The short form stores half the offset, so a stored 0x0010 stands for byte 32.
    e[i].origOffset = locaFormat ? int64_t(readU32BE(loca.offset + 4 * i, &ok))
                                 : 2 * int64_t(readU16BE(loca.offset + 2 * i, &ok));
    if (i > 0 && e[i].origOffset < e[i - 1].origOffset)
      layout->unsorted = true;
  }
  // The sort works on a copy because `e` must stay in glyph order for the new loca.
  std::vector<LocaEntry> sorted = e;
  std::sort(sorted.begin(), sorted.end(), [](const LocaEntry &a, const LocaEntry &b) {
    // With equal offsets the highest glyph index gets the data and the others become empty:
    // offsets 0, 100, 100, 180 give lengths 100, 0, 80, 0, the same as reading loca in glyph
    // order.
    return a.origOffset != b.origOffset ? a.origOffset < b.origOffset : a.glyphIndex < b.glyphIndex;
  });
  // A glyph ends where the next higher offset begins, whichever glyph that belongs to. Offsets 0,
  // 200, 100, 300 are out of order, yet the three glyphs get length 100 each and the end entry 0;
  // the new offsets are 0, 100, 200, 300.
  for (size_t i = 0; i < sorted.size(); ++i)
    e[sorted[i].glyphIndex].length =
        i + 1 < sorted.size() ? sorted[i + 1].origOffset - sorted[i].origOffset : 0;
  int64_t pos = 0;
  for (LocaEntry &g : e) {
    // Glyphs are laid out by index, each starting at a multiple of 4. The new offsets therefore
    // ascend and are even, so halving them for the short form loses nothing.
    g.newOffset = pos;
    pos += padded(g.length);
    int64_t at = glyf.offset + g.origOffset;
    // Because glyphs start on word boundaries, the table's checksum is the sum of theirs. A glyph
    // outside the file adds nothing, which matches the zeros written in its place.
    if (g.length > 0 && at <= INT_MAX && g.length <= INT_MAX &&
        isValidRange(int(at), int(g.length)))
      layout->glyfChecksum += tableChecksum(data + at, int(g.length));
  }
  layout->glyfLength = pos;
  // Short offsets hold half the offset in 16 bits; a glyf table that grew past that takes the
  // long form (and the head copy says so).
  layout->longFormat = locaFormat != 0 || e.back().newOffset > 0x1FFFE;
  // The last entry has the highest new offset, so testing it alone settles the form for all. The
  // limit 0x1FFFE is twice 0xFFFF; an end at 0x20000 would halve to 0x10000 and need 17 bits.
  for (const LocaEntry &g : e)
    if (layout->longFormat)
      put32(layout->loca, uint32_t(g.newOffset));
    else
      put16(layout->loca, uint32_t(g.newOffset / 2));
  return ok;
}

// Writes the directory as one string and then the data of its entries in the same order, since the
// directory's offsets count through the strings as one font file. Sizes, checksums and the head
// adjustment are settled before the first byte goes out. A head table below 54 bytes makes it
// write nothing.
void FoFiTrueType::writeSfntsArray(const char *name, bool vertical, FontOutputFunc output,
                                   void *stream) const {
  int headIndex = findTable("head");
  const TrueTypeTable &head = tables[headIndex];
  if (head.length < 54)
    return;
  uint8_t headCopy[54];
  std::memcpy(headCopy, data + head.offset, sizeof headCopy);
  // The checksum adjustment at bytes 8 to 11 counts as zero while checksums are taken; it is
  // filled in once layoutDirectory knows the total.
  set32(headCopy + 8, 0);
  GlyphLayout layout;
  buildGlyphLayout(&layout);
  // The loca written here is the rebuilt one, so head must name its form. A short loca can have
  // turned long through the padding of the glyphs.
  if (layout.longFormat) {
    headCopy[50] = 0;
    headCopy[51] = 1;
  }

  bool ok = true;
  int unitsPerEm = readU16BE(head.offset + 18, &ok);
  std::vector<uint8_t> vhea, vmtx;
  if (vertical) {
    if (findTable("vhea") < 0) {
      // The made-up vhea gives the em size as maximum advance height (bytes 10 and 11) and
      // announces one full metric record (last byte).
      vhea.assign(36, 0);
      set32(&vhea[0], 0x00010000);
      vhea[10] = uint8_t(unitsPerEm >> 8);
      vhea[11] = uint8_t(unitsPerEm);
      vhea[21] = 1;
      vhea[35] = 1;
    }
    if (findTable("vmtx") < 0) {
      vmtx.assign(4 * size_t(glyphCount), 0);
      // With a single full record, the first glyph's advance height serves the others too, and the
      // zeros are top side bearings. Without glyphs vmtx stays empty and gets no directory entry.
      if (glyphCount > 0) {
        vmtx[0] = uint8_t(unitsPerEm >> 8);
        vmtx[1] = uint8_t(unitsPerEm);
      }
    }
  }

  // What each directory entry writes.
  enum Source { headCopySource, locaSource, glyfSource, fileSource, madeUpSource, emptySource };
  struct Entry {
    uint32_t tag, checksum;
    int64_t offset, length;
    Source source;
    int table;                          // for fileSource
    // Points at the local vhea or vmtx, which must not change once an entry refers to it.
    const std::vector<uint8_t> *madeUp; // for madeUpSource
  };
  std::vector<Entry> entries;
  for (const Type42Table &t : type42Tables) {
    int i = findTable(t.tag);
    bool vheaTag = std::strcmp(t.tag, "vhea") == 0, vmtxTag = std::strcmp(t.tag, "vmtx") == 0;
    Entry e{tagOf(t.tag), 0, 0, 0, emptySource, i, nullptr};
    // The head, loca and glyf cases must come before the general one: these tables are in the file
    // too, but their bytes are replaced by the copy or the rebuilt layout.
    if (i == headIndex) {
      e.length = sizeof headCopy;
      e.checksum = tableChecksum(headCopy, sizeof headCopy);
      e.source = headCopySource;
    } else if (std::strcmp(t.tag, "loca") == 0) {
      e.length = int64_t(layout.loca.size());
      e.checksum = tableChecksum(layout.loca.data(), int(layout.loca.size()));
      e.source = locaSource;
    } else if (std::strcmp(t.tag, "glyf") == 0) {
      e.length = layout.glyfLength;
      e.checksum = layout.glyfChecksum;
      e.source = glyfSource;
    } else if (i >= 0) {
      // A vhea or vmtx found in the file is copied here even when `vertical` is false.
      e.length = tables[i].length;
      e.checksum = tableChecksum(data + tables[i].offset, tables[i].length);
      e.source = fileSource;
    } else if ((vheaTag && !vhea.empty()) || (vmtxTag && !vmtx.empty())) {
      e.madeUp = vheaTag ? &vhea : &vmtx;
      e.length = int64_t(e.madeUp->size());
      e.checksum = tableChecksum(e.madeUp->data(), int(e.madeUp->size()));
      e.source = madeUpSource;
    } else if (!t.required) {
      continue;
    }
    entries.push_back(e);
  }

  // Fixed search fields: right for the 9 to 11 tables written here.
  std::vector<uint8_t> dir;
  // The largest power of two not above 9, 10 or 11 is 8, which gives 8 * 16 = 128 and log2(8) = 3.
  // The call must come after the last checksum is taken and before the directory and head are
  // written.
  set32(headCopy + 8, layoutDirectory(entries, 128, 3, &dir));

  // A named array is written outside a font dictionary, so that several fonts can refer to it; the
  // plain /sfnts key goes into the dictionary being built.
  if (name) {
    writeFontText(output, stream, "/");
    writeFontText(output, stream, name);
    writeFontText(output, stream, " [\n");
  } else {
    writeFontText(output, stream, "/sfnts [\n");
  }
  writeHexBytes(dir.data(), int64_t(dir.size()), output, stream);
  const TrueTypeTable &glyf = tables[findTable("glyf")];
  for (const Entry &e : entries) {
    switch (e.source) {
    case headCopySource:
      writeHexBytes(headCopy, sizeof headCopy, output, stream);
      break;
    case locaSource:
      writeHexBytes(layout.loca.data(), int64_t(layout.loca.size()), output, stream);
      break;
    case glyfSource:
      // One string per glyph; a glyph outside the file is written as zeros so the offsets of
      // the new loca still hold.
      for (const LocaEntry &g : layout.entries) {
        // An empty glyph would otherwise still produce a string, holding just the extra byte.
        if (g.length <= 0)
          continue;
        int64_t at = glyf.offset + g.origOffset;
        // This must stay the same test as in buildGlyphLayout, or the glyf checksum would no
        // longer fit the bytes written.
        bool inside = at <= INT_MAX && g.length <= INT_MAX && isValidRange(int(at), int(g.length));
        // The padding to a multiple of 4 done by writeHexBytes is what the new offsets assume; the
        // extra byte that ends a string is not counted as font data.
        writeHexBytes(inside ? data + at : nullptr, g.length, output, stream);
      }
      break;
    case fileSource:
      if (e.length > 0)
        writeHexBytes(data + tables[e.table].offset, e.length, output, stream);
      break;
    case madeUpSource:
      writeHexBytes(e.madeUp->data(), int64_t(e.madeUp->size()), output, stream);
      break;
    case emptySource:
      break;
    }
  }
  writeFontText(output, stream, "] def\n");
}

// Without `encoding`, code 10 becomes /c0a. writeType42CharStrings makes the same names, and the
// two must agree for a code to reach its glyph.
void FoFiTrueType::writeType42Encoding(const char *const *encoding, FontOutputFunc output,
                                       void *stream) const {
  writeFontText(output, stream, "/Encoding 256 array\n");
  for (int code = 0; code < 256; ++code) {
    if (encoding) {
      writeFontFormat(output, stream, "dup %d /", code);
      writeFontText(output, stream, encoding[code] ? encoding[code] : ".notdef");
      writeFontText(output, stream, " put\n");
    } else {
      writeFontFormat(output, stream, "dup %d /c%02x put\n", code, code);
    }
  }
  writeFontText(output, stream, "readonly def\n");
}

void FoFiTrueType::writeType42CharStrings(const char *const *encoding, const uint16_t *codeToGlyph,
                                          FontOutputFunc output, void *stream) const {
  writeFontText(output, stream, "/CharStrings 256 dict dup begin\n");
  writeFontText(output, stream, "/.notdef 0 def\n");
  if (cmapCount > 0 && codeToGlyph) {
    // Codes run downwards because a later def replaces an earlier one: a name used at 65 and 200,
    // both with usable glyphs, ends up with the glyph of 65.
    for (int code = 255; code >= 0; --code) {
      char generated[8];
      const char *name = encoding ? encoding[code] : generated;
      if (!encoding)
        std::snprintf(generated, sizeof generated, "c%02x", code);
      // Skipping .notdef keeps it at glyph 0, as defined above.
      if (!name || std::strcmp(name, ".notdef") == 0)
        continue;
      int glyph = codeToGlyph[code];
      if (glyph > 0 && glyph < glyphCount) {
        writeFontText(output, stream, "/");
        writeFontText(output, stream, name);
        writeFontFormat(output, stream, " %d def\n", glyph);
      }
    }
  }
  writeFontText(output, stream, "end readonly def\n");
}

void FoFiTrueType::writeAsType42(const char *psName, const char *const *encoding,
                                 const uint16_t *codeToGlyph, FontOutputFunc output,
                                 void *stream) const {
  bool ok = true;
  // The first four bytes are read as a 16.16 version number: 0x00010000 prints as 1.
  writeFontFormat(output, stream, "%%!PS-TrueTypeFont-%g\n", readS32BE(0, &ok) / 65536.0);
  // The dictionary opened here stays current while the helpers add their keys to it, until the
  // closing line turns it into a font.
  writeFontText(output, stream, "10 dict begin\n/FontName /");
  writeFontText(output, stream, psName);
  writeFontText(output, stream, " def\n/FontType 42 def\n/FontMatrix [1 0 0 1 0 0] def\n");
  writeFontFormat(output, stream, "/FontBBox [%d %d %d %d] def\n", bbox[0], bbox[1], bbox[2],
                  bbox[3]);
  writeFontText(output, stream, "/PaintType 0 def\n");
  writeType42Encoding(encoding, output, stream);
  writeType42CharStrings(encoding, codeToGlyph, output, stream);
  writeSfntsArray(nullptr, false, output, stream);
  writeFontText(output, stream, "FontName currentdict end definefont pop\n");
}

void FoFiTrueType::writeAsCidType2(const char *psName, const uint16_t *cidToGlyph, int n,
                                   bool vertical, FontOutputFunc output, void *stream) const {
  bool ok = true;
  writeFontFormat(output, stream, "%%!PS-TrueTypeFont-%g\n", readS32BE(0, &ok) / 65536.0);
  writeFontText(output, stream, "20 dict begin\n/CIDFontName /");
  writeFontText(output, stream, psName);
  writeFontText(output, stream,
                " def\n/CIDFontType 2 def\n/FontType 42 def\n"
                "/CIDSystemInfo 3 dict dup begin\n  /Registry (Adobe) def\n"
                "  /Ordering (Identity) def\n  /Supplement 0 def\n  end def\n"
                "/GDBytes 2 def\n");
  if (cidToGlyph) {
    n = std::max(n, 0);
    writeFontFormat(output, stream, "/CIDCount %d def\n", n);
    // One hex string holds at most 32752 two-byte entries.
    bool split = n >= 32768;
    // From 32768 entries on, one string would need 65536 bytes, more than the 65535 allowed, so
    // the map becomes an array of strings: 40000 entries give one of 32752 and one of 7248.
    writeFontText(output, stream, split ? "/CIDMap [" : "/CIDMap <\n");
    for (int s = 0; s < n; s += 32752) {
      // An unsplit map is written whole in the first round, even when n lies between 32753 and
      // 32767, and the break below ends the loop.
      int end = split ? std::min(n, s + 32752) : n;
      if (split)
        writeFontText(output, stream, "<\n");
      for (int i = s; i < end; i += 16) {
        writeFontText(output, stream, "  ");
        for (int j = i; j < i + 16 && j < end; ++j)
          writeFontFormat(output, stream, "%02x%02x", cidToGlyph[j] >> 8, cidToGlyph[j] & 0xFF);
        writeFontText(output, stream, "\n");
      }
      if (!split)
        break;
      writeFontText(output, stream, "  >");
    }
    writeFontText(output, stream, split ? "\n] def\n" : "> def\n");
  } else {
    // For the identity `n` is ignored and the CIDs are the glyph indices.
    writeFontFormat(output, stream, "/CIDCount %d def\n", glyphCount);
    if (glyphCount < 32768) {
      writeFontFormat(output, stream, "/CIDMap %d string\n", 2 * glyphCount);
      writeFontFormat(output, stream, "  0 1 %d {\n", glyphCount - 1);
      // This PostScript loop fills the string with big-endian pairs when the font is loaded: for
      // CID 300 it puts 1 at byte 600 and 44 at byte 601.
      writeFontText(output, stream,
                    "    2 copy dup 2 mul exch -8 bitshift put\n"
                    "    1 index exch dup 2 mul 1 add exch 255 and put\n"
                    "  } for\ndef\n");
    } else {
      writeFontText(output, stream, "/CIDMap [\n");
      for (int s = 0; s < glyphCount; s += 32767) {
        int m = std::min(32767, glyphCount - s);
        writeFontFormat(output, stream, "  %d string 0 1 %d {\n", 2 * m, m - 1);
        // The loop index counts within one string, so the start `s` is added to get the CID. With
        // 40000 glyphs the second string holds 7233 entries, and its index 5 stands for CID 32772,
        // stored as 80 04.
        writeFontFormat(output, stream, "    2 copy dup 2 mul exch %d add -8 bitshift put\n", s);
        writeFontFormat(output, stream,
                        "    1 index exch dup 2 mul 1 add exch %d add 255 and put\n", s);
        writeFontText(output, stream, "  } for\n");
      }
      writeFontText(output, stream, "] def\n");
    }
  }
  writeFontText(output, stream, "/FontMatrix [1 0 0 1 0 0] def\n");
  writeFontFormat(output, stream, "/FontBBox [%d %d %d %d] def\n", bbox[0], bbox[1], bbox[2],
                  bbox[3]);
  writeFontText(output, stream,
                "/PaintType 0 def\n/Encoding [] readonly def\n"
                "/CharStrings 1 dict dup begin\n  /.notdef 0 def\n"
                "  end readonly def\n");
  writeSfntsArray(nullptr, vertical, output, stream);
  writeFontText(output, stream, "CIDFontName currentdict end /CIDFont defineresource pop\n");
}

void FoFiTrueType::writeAsType0(const char *psName, const uint16_t *cidToGlyph, int n,
                                bool vertical, FontOutputFunc output, void *stream) const {
  // The array comes first, under its own name, because the Type 42 fonts below refer to it instead
  // of carrying copies.
  std::string sfntsName = std::string(psName) + "_sfnts";
  writeSfntsArray(sfntsName.c_str(), vertical, output, stream);
  if (!cidToGlyph)
    n = glyphCount;
  // Each block of 256 CIDs becomes one font with a hexadecimal suffix: 600 CIDs give _00, _01 and
  // _02, the last with 88 codes.
  for (int s = 0; s < n; s += 256) {
    writeFontText(output, stream, "10 dict begin\n/FontName /");
    writeFontText(output, stream, psName);
    writeFontFormat(output, stream, "_%02x def\n", s / 256);
    writeFontText(output, stream, "/FontType 42 def\n/FontMatrix [1 0 0 1 0 0] def\n");
    writeFontFormat(output, stream, "/FontBBox [%d %d %d %d] def\n", bbox[0], bbox[1], bbox[2],
                    bbox[3]);
    writeFontText(output, stream, "/PaintType 0 def\n/sfnts ");
    writeFontText(output, stream, psName);
    writeFontText(output, stream, "_sfnts def\n/Encoding 256 array\n");
    // The last block may hold fewer than 256 CIDs.
    int blockSize = std::min(256, n - s);
    for (int i = 0; i < blockSize; ++i)
      writeFontFormat(output, stream, "dup %d /c%02x put\n", i, i);
    writeFontText(output, stream,
                  "readonly def\n/CharStrings 257 dict dup begin\n"
                  "/.notdef 0 def\n");
    // The high byte of a CID chooses the font and the low byte the code: CID 300 is code 44, named
    // /c2c, in font _01.
    for (int i = 0; i < blockSize; ++i)
      writeFontFormat(output, stream, "/c%02x %d def\n", i, cidToGlyph ? cidToGlyph[s + i] : s + i);
    writeFontText(output, stream, "end readonly def\nFontName currentdict end definefont pop\n");
  }
  writeFontText(output, stream, "16 dict begin\n/FontName /");
  writeFontText(output, stream, psName);
  // FMapType 2 takes two bytes per character: the first indexes Encoding, whose number selects a
  // font in FDepVector, and the second is the code in that font.
  writeFontText(output, stream,
                " def\n/FontType 0 def\n/FontMatrix [1 0 0 1 0 0] def\n"
                "/FMapType 2 def\n/Encoding [\n");
  for (int s = 0; s < n; s += 256)
    writeFontFormat(output, stream, "%d\n", s / 256);
  writeFontText(output, stream, "] def\n/FDepVector [\n");
  // findfont runs while this dictionary is built, so the fonts must be defined earlier and the
  // name pattern must match theirs.
  for (int s = 0; s < n; s += 256) {
    writeFontText(output, stream, "/");
    writeFontText(output, stream, psName);
    writeFontFormat(output, stream, "_%02x findfont\n", s / 256);
  }
  writeFontText(output, stream, "] def\nFontName currentdict end definefont pop\n");
}

// First decides whether the font can go out unchanged. Otherwise it collects an entry with source
// and checksum for each table, sorts them, lays out the directory and only then writes. A head
// table below 54 bytes makes it write nothing.
void FoFiTrueType::writeSfnt(FontOutputFunc output, void *stream, const char *name,
                             const uint16_t *codeToGlyph) const {
  int headIndex = findTable("head");
  if (tables[headIndex].length < 54)
    return;
  int cmapIndex = findTable("cmap");
  bool hasName = findTable("name") >= 0, hasPost = findTable("post") >= 0;
  GlyphLayout layout;
  buildGlyphLayout(&layout);
  bool zeroLengthTable = false;
  // An empty table forces a rewrite, because the loop that collects the entries drops it.
  for (int i = 0; i < tableCount; ++i)
    zeroLengthTable |= tables[i].length == 0;
  int64_t cmapEnd = 0;
  if (cmapIndex >= 0) {
    // A cmap at 1000 with length 100 and a subtable at 1020 of length 262 gives an end of 1282, so
    // the table needs 282 bytes and counts as short.
    for (int i = 0; i < cmapCount; ++i)
      cmapEnd = std::max(cmapEnd, int64_t(cmaps[i].offset) + cmaps[i].length);
    // A subtable that claims to run past the end of the file lengthens the table only to there.
    cmapEnd = std::min<int64_t>(cmapEnd, length) - tables[cmapIndex].offset;
  }
  bool cmapShort = cmapIndex >= 0 && tables[cmapIndex].length < cmapEnd;

  if (cmapIndex >= 0 && hasName && hasPost && !layout.unsorted && !cmapShort && !zeroLengthTable &&
      !name && !codeToGlyph) {
    output(stream, reinterpret_cast<const char *>(data), length);
    return;
  }

  // The head table with its checksum adjustment cleared (and the loca form it now has).
  const TrueTypeTable &headTable = tables[headIndex];
  std::vector<uint8_t> head(data + headTable.offset, data + headTable.offset + headTable.length);
  set32(&head[8], 0);
  // When the offsets were in order the file's own loca is copied, so head must keep its form even
  // if the new layout would be long.
  if (layout.unsorted && layout.longFormat) {
    head[50] = 0;
    head[51] = 1;
  }

  std::vector<uint8_t> newName;
  if (name) {
    // The strings take 6n + 14 bytes behind 54 bytes of records: at 10911 the table ends at 65534,
    // and a name one byte longer would pass 65535.
    int n = std::min<int>(int(std::strlen(name)), maxNewName);
    auto utf16 = [&](const char *text, int count) {
      for (int i = 0; i < count; ++i) {
        newName.push_back(0);
        newName.push_back(uint8_t(text[i]));
      }
    };
    put16(newName, 0);
    put16(newName, 4);
    // The strings begin after the 6-byte header and four records of 12 bytes: 6 + 48 = 54.
    put16(newName, 54);
    const int ids[4] = {1, 2, 3, 4};
    int stringOffset = 0;
    for (int id : ids) {
      int size = id == 2 ? 14 : 2 * n;
      // A record holds platform, encoding, language, name id, length and offset; 3, 1 and 0x0409
      // mean Windows, Unicode and US English. For a 5-byte name the offsets are 0, 10, 24 and 34.
      for (uint32_t v : {3u, 1u, 0x0409u, uint32_t(id), uint32_t(size), uint32_t(stringOffset)})
        put16(newName, v);
      stringOffset += size;
    }
    // These four calls must follow the order of `ids`, from which the offsets were computed.
    utf16(name, n);
    utf16("Regular", 7);
    utf16(name, n);
    utf16(name, n);
    newName.resize(size_t(padded(int64_t(newName.size()))), 0);
  }

  std::vector<uint8_t> newCmap;
  if (codeToGlyph) {
    for (uint32_t v : {0u, 1u, 3u, 1u})
      put16(newCmap, v);
    put32(newCmap, 12);
    // A format 4 subtable with two segments, 0 to 0xFF and the closing 0xFFFF. Its 16 words and
    // 256 glyph indices take 32 + 512 = 544 bytes. The range offset 4 leads from its own place
    // past the second range offset to the glyph array, so code 65 finds element 65; the last
    // segment's delta of 1 turns 0xFFFF into glyph 0.
    for (uint32_t v :
         {4u, 544u, 0u, 4u, 4u, 1u, 0u, 0x00FFu, 0xFFFFu, 0u, 0u, 0xFFFFu, 0u, 1u, 4u, 0u})
      put16(newCmap, v);
    for (int code = 0; code < 256; ++code)
      put16(newCmap, codeToGlyph[code]);
  }

  // What each table of the new file writes.
  enum Source { headSource, bytesSource, fileSource, locaSource, glyfSource };
  struct Entry {
    uint32_t tag, checksum;
    int64_t offset, length;
    Source source;
    int64_t filePos;      // for fileSource
    // Not owned: newCmap and newName must be complete before addBytes is called and stay unchanged
    // until written.
    const uint8_t *bytes; // for bytesSource
  };
  std::vector<Entry> entries;
  auto addBytes = [&](const char *tag, const uint8_t *bytes, int size) {
    entries.push_back({tagOf(tag), tableChecksum(bytes, size), 0, size, bytesSource, 0, bytes});
  };
  for (int i = 0; i < tableCount; ++i) {
    const TrueTypeTable &t = tables[i];
    if (t.length == 0)
      continue;
    Entry e{t.tag,  tableChecksum(data + t.offset, t.length), 0, t.length, fileSource, t.offset,
            nullptr};
    if (i == headIndex) {
      e.checksum = tableChecksum(head.data(), int(head.size()));
      e.source = headSource;
    } else if (i == cmapIndex && codeToGlyph) {
      addBytes("cmap", newCmap.data(), int(newCmap.size()));
      continue;
    } else if (i == cmapIndex && cmapShort) {
      // The table now also takes in the bytes that follow it in the file, up to the end of its
      // furthest subtable.
      e.length = cmapEnd;
      e.checksum = cmapEnd <= INT_MAX && isValidRange(t.offset, int(cmapEnd))
                       ? tableChecksum(data + t.offset, int(cmapEnd))
                       : 0;
    } else if (t.tag == tagOf("loca") && layout.unsorted) {
      e.length = int64_t(layout.loca.size());
      e.checksum = tableChecksum(layout.loca.data(), int(layout.loca.size()));
      e.source = locaSource;
    } else if (t.tag == tagOf("glyf") && layout.unsorted) {
      // glyf must be replaced whenever loca is, since the new offsets fit only the glyphs in their
      // new, padded places.
      e.length = layout.glyfLength;
      e.checksum = layout.glyfChecksum;
      e.source = glyfSource;
    } else if (t.tag == tagOf("name") && name) {
      addBytes("name", newName.data(), int(newName.size()));
      continue;
    }
    entries.push_back(e);
  }
  if (cmapIndex < 0) {
    if (codeToGlyph)
      addBytes("cmap", newCmap.data(), int(newCmap.size()));
    else
      addBytes("cmap", stubCmap, sizeof stubCmap);
  }
  if (!hasName) {
    if (name)
      addBytes("name", newName.data(), int(newName.size()));
    else
      addBytes("name", stubName, sizeof stubName);
  }
  if (!hasPost)
    addBytes("post", stubPost, sizeof stubPost);
  // Readers may search the directory by tag, and tables added above stand at the end of the list.
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return a.tag < b.tag; });

  int entrySelector = 0;
  // Finds the exponent of the largest power of two not above the table count: 10 tables give 3, a
  // search range of 128 and a range shift of 32.
  while ((2 << entrySelector) <= int(entries.size()))
    ++entrySelector;
  std::vector<uint8_t> dir;
  set32(&head[8], layoutDirectory(entries, 16 << entrySelector, entrySelector, &dir));
  output(stream, reinterpret_cast<const char *>(dir.data()), int(dir.size()));

  const TrueTypeTable &glyf = tables[findTable("glyf")];
  for (const Entry &e : entries) {
    switch (e.source) {
    case headSource:
      output(stream, reinterpret_cast<const char *>(head.data()), int(head.size()));
      break;
    case bytesSource:
      output(stream, reinterpret_cast<const char *>(e.bytes), int(e.length));
      break;
    case fileSource:
      writeFileBytes(e.filePos, e.length, output, stream);
      break;
    case locaSource:
      output(stream, reinterpret_cast<const char *>(layout.loca.data()), int(layout.loca.size()));
      break;
    case glyfSource:
      for (const LocaEntry &g : layout.entries) {
        writeFileBytes(glyf.offset + g.origOffset, g.length, output, stream);
        // Position -1 is never in the file, so this writes the zeros that bring the next glyph to
        // its new offset.
        writeFileBytes(-1, padded(g.length) - g.length, output, stream);
      }
      break;
    }
    // Table lengths in the directory exclude this padding. A rebuilt glyf is a multiple of 4
    // already and gets none.
    writeFileBytes(-1, padded(e.length) - e.length, output, stream);
  }
}
