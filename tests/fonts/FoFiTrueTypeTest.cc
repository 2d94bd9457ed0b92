#include "fonts/fontfile/FoFiTrueType.h"

#include "fonts/FontFileTestSupport.h"

#include <gtest/gtest.h>

#ifdef HARVEL_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_IDS_H
#endif

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

using fonttest::be32;
using fonttest::fixture;

namespace {

// A parser together with its own copy of the bytes (parsers borrow them).
struct OwnedBytes {
  std::string *bytes = nullptr;
  void operator()(FoFiTrueType *font) {
    delete font;
    delete bytes;
    bytes = nullptr;
  }
};
using ParsedFont = std::unique_ptr<FoFiTrueType, OwnedBytes>;

ParsedFont parse(const std::string &bytes) {
  auto *copy = new std::string(bytes);
  FoFiTrueType *font = FoFiTrueType::fromBuffer(copy->data(), int(copy->size()));
  if (!font) {
    delete copy;
    return ParsedFont(nullptr, OwnedBytes{});
  }
  return ParsedFont(font, OwnedBytes{copy});
}

void appendTo(void *stream, const char *bytes, int count) {
  static_cast<std::string *>(stream)->append(bytes, size_t(count));
}

std::string be16(int v) {
  return std::string{char(v >> 8), char(v)};
}

std::string be32s(uint32_t v) {
  return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

// A TrueType file of the given tables (tag, bytes), in that order, each at a multiple of 4.
std::string sfnt(const std::vector<std::pair<std::string, std::string>> &tables) {
  std::string dir = be32s(0x00010000) + be16(int(tables.size())) + be16(128) + be16(3) + be16(0);
  std::string body;
  size_t offset = 12 + 16 * tables.size();
  for (const auto &[tag, bytes] : tables) {
    dir += tag + be32s(0) + be32s(uint32_t(offset + body.size())) + be32s(uint32_t(bytes.size()));
    body += bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
  }
  return dir + body;
}

// The tables every parse needs, for a font of `glyphs` empty glyphs, with `extra` tables added.
std::string minimalFont(int glyphs, std::vector<std::pair<std::string, std::string>> extra) {
  std::string head(54, '\0');
  head[18] = 4; // 1024 units per em
  head.replace(36, 8, be16(-10) + be16(-20) + be16(300) + be16(400));
  std::string maxp = be32s(0x00005000) + be16(glyphs);
  std::string loca;
  for (int i = 0; i <= glyphs; ++i)
    loca += be16(0);
  extra.insert(extra.begin(), {{"head", head},
                               {"hhea", std::string(36, '\0')},
                               {"hmtx", std::string(4, '\0')},
                               {"loca", loca},
                               {"maxp", maxp},
                               {"glyf", std::string(4, '\0')}});
  return sfnt(extra);
}

// A cmap table holding one subtable (3, 1).
std::string cmapWith(const std::string &subtable) {
  return be16(0) + be16(1) + be16(3) + be16(1) + be32s(12) + subtable;
}

std::string format4(const std::vector<std::array<int, 4>> &segments, const std::string &tail) {
  // Each segment: end, start, delta, range offset.
  std::string s =
      be16(4) + be16(0) + be16(0) + be16(2 * int(segments.size())) + be16(0) + be16(0) + be16(0);
  for (const auto &seg : segments)
    s += be16(seg[0]);
  s += be16(0);
  for (int field = 1; field < 4; ++field)
    for (const auto &seg : segments)
      s += be16(seg[field]);
  s += tail;
  s.replace(2, 2, be16(int(s.size())));
  return s;
}

std::string describeFile(const std::string &bytes, const std::string &expected) {
  ParsedFont font = parse(bytes);
  if (!font)
    return "(not parsed)";
  // The lines of the expected kinds, from this parse.
  std::ostringstream out;
  if (expected.find("cmap ") != std::string::npos)
    for (int i = 0; i < font->getCmapCount(); ++i)
      out << "cmap " << font->getCmapPlatformId(i) << " " << font->getCmapEncodingId(i) << " "
          << font->getCmapFormat(i) << "\n";
  int unicode = font->findCmapIndex(3, 1);
  if (unicode >= 0 && expected.find("map ") != std::string::npos)
    for (int code = 0; code < 0x10000; ++code)
      if (int glyph = font->mapCodeToGlyph(unicode, code))
        out << "map " << code << " " << glyph << "\n";
  std::istringstream lines(expected);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 10, "glyphname ") != 0)
      continue;
    std::string name = line.substr(line.find(' ', 10) + 1);
    out << "glyphname " << font->mapNameToGlyph(name.c_str()) << " " << name << "\n";
  }
  return out.str();
}

TEST(FoFiTrueType, FixturesMatchFontTools) {
  for (const char *name : {"TinyTrueType", "TinyTrueType-Unsorted", "TinyTrueType-Post25"}) {
    std::string expected = testfiles::readFile(fixture(std::string(name) + ".expected"));
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(describeFile(testfiles::readFile(fixture(std::string(name) + ".ttf")), expected),
              expected)
        << name;
  }
  // A collection is read from its first font.
  std::unique_ptr<FoFiTrueType> ttc(FoFiTrueType::fromFile(fixture("TinyTrueType.ttc").c_str()));
  ASSERT_TRUE(ttc);
  EXPECT_EQ(ttc->getGlyphCount(), 9);
  EXPECT_EQ(ttc->mapCodeToGlyph(ttc->findCmapIndex(3, 1), 'A'), 2);
  EXPECT_EQ(FoFiTrueType::fromFile(fixture("missing.ttf").c_str()), nullptr);
}

TEST(FoFiTrueType, ParseChecks) {
  std::string good = minimalFont(2, {});
  ASSERT_TRUE(parse(good));
  // Each required table, renamed away, fails the parse (a CFF-based font has no glyf).
  for (const char *tag : {"head", "hhea", "hmtx", "loca", "maxp", "glyf"}) {
    std::string bytes = good;
    bytes.replace(bytes.find(tag, 12), 4, "zzzz");
    EXPECT_EQ(parse(bytes), nullptr) << tag;
  }
  // A table past the end of the file, or with offset + length overflowing.
  std::string bytes = good;
  bytes.replace(12 + 8, 4, be32s(0xFFFFFFF0));
  EXPECT_EQ(parse(bytes), nullptr);
  // A loca too short for the glyph count, or one whose values leave the file.
  EXPECT_EQ(parse(minimalFont(2, {}).replace(12 + 16 * 3 + 12, 4, be32s(4))), nullptr);
  std::string far = minimalFont(2, {});
  far.replace(be32(far, 12 + 16 * 3 + 8), 2, be16(0xFFFF));
  EXPECT_EQ(parse(far), nullptr);
  // A cmap subtable whose 32-bit offset points outside the file.
  EXPECT_EQ(
      parse(minimalFont(2, {{"cmap", be16(0) + be16(1) + be16(3) + be16(1) + be32s(0x7FFFFFF0)}})),
      nullptr);
  EXPECT_EQ(parse(""), nullptr);
  EXPECT_EQ(parse("ttcf"), nullptr);
}

TEST(FoFiTrueType, CmapFormats) {
  std::string format0 = be16(0) + be16(262) + be16(0);
  for (int code = 0; code < 256; ++code)
    format0 += char(code == 0x41 ? 7 : 0);
  std::string format6 =
      be16(6) + be16(16) + be16(0) + be16(0x30) + be16(3) + be16(4) + be16(5) + be16(6);
  struct Case {
    const char *what;
    std::string subtable;
    std::vector<std::pair<int, int>> codes; // code, glyph
  };
  const Case cases[] = {
      {"format 0", format0, {{0x41, 7}, {0x42, 0}, {0x100, 0}, {-1, 0}}},
      {"format 4 with delta",
       format4({{0x7E, 0x20, 0xFFE3, 0}, {0xFFFF, 0xFFFF, 1, 0}}, ""),
       {{0x41, 0x24}, {0x20, 3}, {0x1F, 0}, {0x7F, 0}, {0x10000, 0}}},
      {"format 4 with a glyph array",
       format4({{0x42, 0x41, 10, 4}, {0xFFFF, 0xFFFF, 1, 0}}, be16(5) + be16(0)),
       {{0x41, 15}, {0x42, 0}, {0x43, 0}}},
      {"format 4 without segments", format4({}, ""), {{0, 0}, {0x41, 0}}},
      {"format 6", format6, {{0x30, 4}, {0x32, 6}, {0x33, 0}, {0x2F, 0}}},
      {"format 4 running past the file", format4({{0x42, 0x41, 0, 400}}, ""), {{0x41, 0}}},
  };
  for (const Case &c : cases) {
    ParsedFont font = parse(minimalFont(2, {{"cmap", cmapWith(c.subtable)}}));
    ASSERT_TRUE(font) << c.what;
    ASSERT_EQ(font->getCmapCount(), 1) << c.what;
    for (auto [code, glyph] : c.codes)
      EXPECT_EQ(font->mapCodeToGlyph(0, code), glyph) << c.what << " code " << code;
    EXPECT_EQ(font->mapCodeToGlyph(-1, 0x41), 0);
    EXPECT_EQ(font->mapCodeToGlyph(1, 0x41), 0);
    EXPECT_EQ(font->findCmapIndex(3, 1), 0);
    EXPECT_EQ(font->findCmapIndex(3, 10), -1);
  }
  // Formats 8, 10, 12 and 13 keep their 32-bit length.
  std::string format12 = be16(12) + be16(0) + be32s(28) + be32s(0) + be32s(1) + be32s(0x1F600) +
                         be32s(0x1F600) + be32s(3);
  ParsedFont font = parse(minimalFont(2, {{"cmap", cmapWith(format12)}}));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getCmapFormat(0), 12);
  EXPECT_EQ(font->mapCodeToGlyph(0, 0x1F600), 0);
}

TEST(FoFiTrueType, PostNames) {
  std::string head = be32s(0x00020000) + std::string(28, '\0');
  std::string post2 = head + be16(10);
  const int indices[10] = {0, 259, 258, 258, 260, 3, 36, 259, 0, 3};
  for (int j : indices)
    post2 += be16(j);
  post2 += std::string("\x04") + "four" + "\x03" + "one" + "\x03" + "two";
  ParsedFont font = parse(minimalFont(10, {{"post", post2}}));
  ASSERT_TRUE(font);
  // Later glyphs of a name win; strings out of order read right.
  for (auto [name, glyph] : {std::pair{"four", 3},
                             {"one", 7},
                             {"two", 4},
                             {"space", 9},
                             {"A", 6},
                             {".notdef", 8},
                             {"missing", 0}})
    EXPECT_EQ(font->mapNameToGlyph(name), glyph) << name;

  // A string past the end of the data drops every name.
  std::string cut = head + be16(2) + be16(0) + be16(258) + "\x10" + "abc";
  font = parse(minimalFont(2, {{"post", cut}}));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->mapNameToGlyph(".notdef"), 0);
  EXPECT_EQ(font->mapNameToGlyph("abc"), 0);

  // Format 1: the standard order; no post table: no names.
  font = parse(minimalFont(2, {{"post", be32s(0x00010000) + std::string(28, '\0')}}));
  EXPECT_EQ(font->mapNameToGlyph("dmacron"), 257);
  EXPECT_EQ(font->mapNameToGlyph("CR"), 2);
  font = parse(minimalFont(2, {}));
  EXPECT_EQ(font->mapNameToGlyph("space"), 0);

  // Format 2.5 whose offsets run past the data drops every name.
  std::string post25 = be32s(0x00028000) + std::string(28, '\0') + be16(3) + "\x03\x01";
  font = parse(minimalFont(3, {{"post", post25}}));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->mapNameToGlyph("space"), 0);
}

TEST(FoFiTrueType, HexStrings) {
  std::string out;
  const uint8_t three[] = {0xAB, 0xCD, 0xEF};
  FoFiTrueType::writeHexString(three, 3, appendTo, &out);
  EXPECT_EQ(out, "<ABCDEF0000>\n");
  out.clear();
  const uint8_t eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  FoFiTrueType::writeHexString(eight, 8, appendTo, &out);
  EXPECT_EQ(out, "<010203040506070800>\n");
  // Long data: 64 digits a line, a new string every 65504 bytes.
  std::vector<uint8_t> big(70000, 0x11);
  out.clear();
  FoFiTrueType::writeHexString(big.data(), int(big.size()), appendTo, &out);
  EXPECT_EQ(out.find(">\n<"), 1 + 2 * 65504 + 2046);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LE(line.size(), 66u);
  EXPECT_EQ(out.substr(out.size() - 4), "00>\n");
  EXPECT_EQ(FoFiTrueType::tableChecksum(three, 3), 0xABCDEF00u);
  EXPECT_EQ(FoFiTrueType::tableChecksum(eight, 8), 0x01020304u + 0x05060708u);
}

// The glyph programs of an sfnt by glyph index, without the zero bytes that pad them.
std::vector<std::string> glyphsOf(const std::string &file) {
  std::string head = fonttest::sfntTable(file, "head");
  std::string loca = fonttest::sfntTable(file, "loca");
  std::string glyf = fonttest::sfntTable(file, "glyf");
  bool longForm = head.size() > 51 && head[51] != 0;
  std::vector<std::string> glyphs;
  size_t step = longForm ? 4 : 2;
  auto at = [&](size_t i) {
    return longForm ? be32(loca, i * 4)
                    : 2 * (uint32_t(uint8_t(loca[2 * i])) << 8 | uint8_t(loca[2 * i + 1]));
  };
  for (size_t i = 0; i + 1 < loca.size() / step; ++i) {
    std::string g = glyf.substr(at(i), at(i + 1) - at(i));
    while (!g.empty() && g.back() == '\0')
      g.pop_back();
    glyphs.push_back(g);
  }
  return glyphs;
}

// Writer output as a string.
template <typename F> std::string capture(F write) {
  std::string out;
  write(appendTo, &out);
  return out;
}

// The bytes of the hex strings of the PostScript array named `name` in `ps`, concatenated, less the
// extra zero byte that ends each table's strings.
std::string sfntsBytes(const std::string &ps, const std::string &name) {
  size_t at = ps.find("/" + name + " [");
  std::string bytes;
  if (at == std::string::npos)
    return bytes;
  size_t end = ps.find("] def", at);
  std::string piece;
  for (size_t i = ps.find('<', at); i < end; ++i) {
    char c = ps[i];
    if (c == '<') {
      piece.clear();
    } else if (c == '>') {
      // Only the last string of a table carries the extra byte; a string split off a long table
      // holds a multiple of 4 bytes.
      bytes += piece.size() % 4 == 1 ? piece.substr(0, piece.size() - 1) : piece;
    } else if (std::isxdigit(uint8_t(c)) && std::isxdigit(uint8_t(ps[i + 1]))) {
      piece.push_back(char(std::stoi(ps.substr(i, 2), nullptr, 16)));
      ++i;
    }
  }
  return bytes;
}

// Table checksums of an sfnt and the file's checksum: every entry must match its table, and the
// whole file must sum to 0xB1B0AFBA. Gives a description of the first fault, or "".
std::string checkSums(const std::string &file) {
  int count = uint8_t(file[4]) << 8 | uint8_t(file[5]);
  uint32_t total =
      FoFiTrueType::tableChecksum(reinterpret_cast<const uint8_t *>(file.data()), int(file.size()));
  if (total != 0xB1B0AFBA)
    return "file checksum " + std::to_string(total);
  for (int i = 0; i < count; ++i) {
    size_t rec = 12 + 16 * size_t(i);
    std::string tag = file.substr(rec, 4);
    uint32_t sum = be32(file, rec + 4), off = be32(file, rec + 8), len = be32(file, rec + 12);
    if (off % 4 || off + len > file.size())
      return tag + " misplaced";
    std::string table = file.substr(off, len);
    if (tag == "head")
      table.replace(8, 4, std::string(4, '\0'));
    if (FoFiTrueType::tableChecksum(reinterpret_cast<const uint8_t *>(table.data()),
                                    int(table.size())) != sum)
      return tag + " checksum";
  }
  return "";
}

TEST(FoFiTrueType, WriteSfnt) {
  std::string sound = testfiles::readFile(fixture("TinyTrueType.ttf"));
  ParsedFont font = parse(sound);
  ASSERT_TRUE(font);
  EXPECT_EQ(capture([&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, nullptr, nullptr); }),
            sound);

  // The unsorted font gains name and post tables and a loca in glyph order.
  std::string broken = testfiles::readFile(fixture("TinyTrueType-Unsorted.ttf"));
  font = parse(broken);
  ASSERT_TRUE(font);
  std::string repaired =
      capture([&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, nullptr, nullptr); });
  EXPECT_EQ(checkSums(repaired), "");
  ParsedFont again = parse(repaired);
  ASSERT_TRUE(again);
  EXPECT_GE(again->findTable("name"), 0);
  EXPECT_GE(again->findTable("post"), 0);
  std::string expected = testfiles::readFile(fixture("TinyTrueType-Unsorted.expected"));
  EXPECT_EQ(describeFile(repaired, expected), expected);
  std::string loca = fonttest::sfntTable(repaired, "loca");
  for (size_t i = 4; i < loca.size(); i += 4) {
    EXPECT_LE(be32(loca, i - 4), be32(loca, i));
    EXPECT_EQ(be32(loca, i) % 4, 0u);
  }
  // Its glyphs are the sound font's glyphs, in glyph order.
  EXPECT_EQ(glyphsOf(repaired), glyphsOf(sound));

  // A new name table and cmap.
  uint16_t codeToGlyph[256] = {};
  codeToGlyph['x'] = 3;
  codeToGlyph[0] = 1;
  font = parse(sound);
  std::string renamed = capture(
      [&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, "Renamed-Font", codeToGlyph); });
  EXPECT_EQ(checkSums(renamed), "");
  again = parse(renamed);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->getCmapCount(), 1);
  EXPECT_EQ(again->mapCodeToGlyph(0, 'x'), 3);
  EXPECT_EQ(again->mapCodeToGlyph(0, 0), 1);
  EXPECT_EQ(again->mapCodeToGlyph(0, 'y'), 0);
  EXPECT_EQ(again->mapCodeToGlyph(0, 0x100), 0);
  std::string name = fonttest::sfntTable(renamed, "name");
  EXPECT_EQ(name.size(), 6 * 12 + 68u);
  EXPECT_NE(name.find(std::string("\0R\0e\0n\0a\0m\0e\0d", 14)), std::string::npos);

  // A cmap table shorter than its subtables is lengthened to reach the last one.
  std::string shortCmap = sound;
  size_t rec = 12;
  while (shortCmap.compare(rec, 4, "cmap") != 0)
    rec += 16;
  uint32_t cmapLength = be32(shortCmap, rec + 12);
  shortCmap.replace(rec + 12, 4, be32s(cmapLength - 6));
  font = parse(shortCmap);
  ASSERT_TRUE(font);
  std::string lengthened =
      capture([&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, nullptr, nullptr); });
  EXPECT_EQ(checkSums(lengthened), "");
  EXPECT_EQ(fonttest::sfntTable(lengthened, "cmap"), fonttest::sfntTable(sound, "cmap"));

  // A font without cmap, name and post gets the stand-ins.
  font = parse(minimalFont(2, {}));
  std::string stubbed =
      capture([&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, nullptr, nullptr); });
  EXPECT_EQ(checkSums(stubbed), "");
  EXPECT_EQ(fonttest::sfntTable(stubbed, "post").size(), 32u);
  EXPECT_EQ(fonttest::sfntTable(stubbed, "name").size(), 8u);
  again = parse(stubbed);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->getCmapCount(), 1);
  // The stand-in cmap is one (1,0) segment over every code with delta 0.
  EXPECT_EQ(again->findCmapIndex(1, 0), 0);
  EXPECT_EQ(again->mapCodeToGlyph(0, 'A'), 'A');
}

TEST(FoFiTrueType, LongLocaWhenGlyphsOutgrowShortOffsets) {
  // Glyph 1 (0x10000 bytes) is stored before glyph 0 (0xFFFE bytes). In glyph order, glyph 0
  // padded to 4 pushes the end to 0x20000, past what short offsets hold: the rebuilt loca takes
  // the long form and the head copy says so.
  std::string glyf(0x1FFFE, '\x01');
  std::string head(54, '\0');
  std::string loca = be16(0x10000 / 2) + be16(0) + be16(0x1FFFE / 2);
  std::string bytes = sfnt({{"head", head},
                            {"hhea", std::string(36, '\0')},
                            {"hmtx", std::string(4, '\0')},
                            {"loca", loca},
                            {"maxp", be32s(0x5000) + be16(2)},
                            {"glyf", glyf}});
  ParsedFont font = parse(bytes);
  ASSERT_TRUE(font);
  std::string out =
      capture([&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, nullptr, nullptr); });
  EXPECT_EQ(checkSums(out), "");
  std::string newHead = fonttest::sfntTable(out, "head");
  EXPECT_EQ(newHead.substr(50, 2), be16(1));
  std::string newLoca = fonttest::sfntTable(out, "loca");
  ASSERT_EQ(newLoca.size(), 12u);
  EXPECT_EQ(be32(newLoca, 0), 0u);
  EXPECT_EQ(be32(newLoca, 4), 0x10000u);
  EXPECT_EQ(be32(newLoca, 8), 0x20000u);

  std::string ps = capture(
      [&](FontOutputFunc f, void *s) { font->writeAsCidType2("Big", nullptr, 0, false, f, s); });
  std::string sfntsFile = sfntsBytes(ps, "sfnts");
  EXPECT_EQ(checkSums(sfntsFile), "");
  EXPECT_EQ(fonttest::sfntTable(sfntsFile, "head").substr(50, 2), be16(1));
}

TEST(FoFiTrueType, PostScriptWriters) {
  std::string sound = testfiles::readFile(fixture("TinyTrueType.ttf"));
  ParsedFont font = parse(sound);
  ASSERT_TRUE(font);
  const char *encoding[256] = {};
  encoding['A'] = "A";
  encoding['B'] = ".notdef";
  encoding['C'] = "Cee";
  uint16_t codeToGlyph[256] = {};
  codeToGlyph['A'] = 2;
  codeToGlyph['B'] = 3;
  codeToGlyph['C'] = 4;
  codeToGlyph['D'] = 40;
  std::string t42 = capture([&](FontOutputFunc f, void *s) {
    font->writeAsType42("Tiny42", encoding, codeToGlyph, f, s);
  });
  EXPECT_EQ(t42.find("%!PS-TrueTypeFont-1\n10 dict begin\n/FontName /Tiny42 def\n"), 0u);
  EXPECT_NE(t42.find("dup 65 /A put\ndup 66 /.notdef put\ndup 67 /Cee put\n"), std::string::npos);
  EXPECT_NE(t42.find("/CharStrings 256 dict dup begin\n/.notdef 0 def\n/Cee 4 def\n/A 2 def\n"
                     "end readonly def\n"),
            std::string::npos);
  std::string file = sfntsBytes(t42, "sfnts");
  EXPECT_EQ(checkSums(file), "");
  ParsedFont inner = parse(file);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->getGlyphCount(), 9);
  EXPECT_EQ(glyphsOf(file), glyphsOf(sound));
  EXPECT_EQ(fonttest::sfntTable(file, "cvt "), fonttest::sfntTable(sound, "cvt "));

  // Without any cmap subtable only .notdef is a charstring.
  ParsedFont bare = parse(minimalFont(2, {}));
  std::string t42bare = capture(
      [&](FontOutputFunc f, void *s) { bare->writeAsType42("B", nullptr, codeToGlyph, f, s); });
  EXPECT_NE(t42bare.find("/CharStrings 256 dict dup begin\n/.notdef 0 def\nend readonly def\n"),
            std::string::npos);
  EXPECT_NE(t42bare.find("dup 255 /cff put\n"), std::string::npos);
  EXPECT_NE(t42bare.find("/FontBBox [-10 -20 300 400] def\n"), std::string::npos);

  // CIDFontType 2: a map of 40000 CIDs takes two strings; vertical metrics are made up.
  std::vector<uint16_t> cids(40000);
  for (size_t i = 0; i < cids.size(); ++i)
    cids[i] = uint16_t(i % 9);
  std::string cid2 = capture([&](FontOutputFunc f, void *s) {
    font->writeAsCidType2("TinyCID", cids.data(), int(cids.size()), true, f, s);
  });
  size_t mapAt = cid2.find("/CIDMap [<\n");
  ASSERT_NE(mapAt, std::string::npos);
  size_t mid = cid2.find("  ><\n", mapAt), last = cid2.find("  >\n] def\n", mapAt);
  ASSERT_NE(mid, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  auto entries = [&](size_t from, size_t to) {
    size_t digits = 0;
    for (size_t i = from; i < to; ++i)
      digits += std::isxdigit(uint8_t(cid2[i])) != 0;
    return digits / 4;
  };
  EXPECT_EQ(entries(mapAt + 10, mid), 32752u);
  EXPECT_EQ(entries(mid + 5, last), 7248u);
  EXPECT_NE(cid2.find("/CIDCount 40000 def\n"), std::string::npos);
  std::string vfile = sfntsBytes(cid2, "sfnts");
  EXPECT_EQ(checkSums(vfile), "");
  EXPECT_EQ(fonttest::sfntTable(vfile, "vhea").size(), 36u);
  EXPECT_EQ(fonttest::sfntTable(vfile, "vmtx").size(), 4u * 9);

  // A small map in one string; the identity as a procedure.
  std::string small = capture(
      [&](FontOutputFunc f, void *s) { font->writeAsCidType2("S", cids.data(), 20, false, f, s); });
  EXPECT_NE(small.find("/CIDMap <\n  00000001000200030004000500060007000800000001000200030004"
                       "00050006\n  0007000800000001\n> def\n"),
            std::string::npos);
  std::string identity = capture(
      [&](FontOutputFunc f, void *s) { font->writeAsCidType2("I", nullptr, 0, false, f, s); });
  EXPECT_NE(identity.find("/CIDCount 9 def\n/CIDMap 18 string\n  0 1 8 {\n"), std::string::npos);

  // Type 0 over Type 42 blocks; the last block stops at the end of the map.
  std::string t0 = capture([&](FontOutputFunc f, void *s) {
    font->writeAsType0("Tiny0", cids.data(), 300, false, f, s);
  });
  EXPECT_NE(t0.find("/Tiny0_sfnts ["), std::string::npos);
  EXPECT_NE(t0.find("/FontName /Tiny0_01 def\n"), std::string::npos);
  EXPECT_EQ(t0.find("/FontName /Tiny0_02 def\n"), std::string::npos);
  EXPECT_NE(t0.find("/c2b 2 def\nend readonly def\n"), std::string::npos); // CID 299 is glyph 2
  EXPECT_EQ(t0.find("/c2c ", t0.find("/FontName /Tiny0_01")), std::string::npos);
  EXPECT_NE(t0.find("/FDepVector [\n/Tiny0_00 findfont\n/Tiny0_01 findfont\n] def\n"),
            std::string::npos);
  EXPECT_EQ(checkSums(sfntsBytes(t0, "Tiny0_sfnts")), "");
}

#ifdef HARVEL_HAVE_FREETYPE
struct FreeType {
  FreeType() { FT_Init_FreeType(&library); }
  ~FreeType() { FT_Done_FreeType(library); }
  FT_Library library = nullptr;
};

// The (3,1) charmap of `face`, selected; false when it has none.
bool selectUnicodeBmp(FT_Face face) {
  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->platform_id == 3 && face->charmaps[i]->encoding_id == 1)
      return FT_Set_Charmap(face, face->charmaps[i]) == 0;
  return false;
}

// Compares the parse of `bytes` with FreeType's reading: the glyph count, every code of the (3,1)
// subtable, and the glyph of every post name that is unique in the font.
void compareWithFreeType(FT_Library library, const std::string &bytes, const std::string &what) {
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte *>(bytes.data()),
                               FT_Long(bytes.size()), 0, &face),
            0)
      << what;
  ParsedFont font = parse(bytes);
  ASSERT_TRUE(font) << what;
  EXPECT_EQ(font->getGlyphCount(), face->num_glyphs) << what;
  int unicode = font->findCmapIndex(3, 1);
  if (selectUnicodeBmp(face)) {
    ASSERT_GE(unicode, 0) << what;
    int differ = 0;
    for (FT_ULong code = 0; code < 0x10000; ++code)
      differ += font->mapCodeToGlyph(unicode, int(code)) != int(FT_Get_Char_Index(face, code));
    EXPECT_EQ(differ, 0) << what;
  }
  if (FT_HAS_GLYPH_NAMES(face)) {
    std::map<std::string, std::vector<int>> glyphsOf;
    char buf[256];
    for (FT_Long g = 0; g < face->num_glyphs; ++g)
      if (FT_Get_Glyph_Name(face, FT_UInt(g), buf, sizeof buf) == 0)
        glyphsOf[buf].push_back(int(g));
    int differ = 0;
    for (const auto &[name, glyphs] : glyphsOf)
      // FreeType names three standard glyphs otherwise (".null", "nonmarkingreturn", "dcroat").
      if (glyphs.size() == 1 && name != ".null" && name != "nonmarkingreturn" && name != "dcroat")
        differ += font->mapNameToGlyph(name.c_str()) != glyphs[0];
    EXPECT_EQ(differ, 0) << what;
  }
  FT_Done_Face(face);
}

TEST(FoFiTrueType, AgreesWithFreeType) {
  FreeType ft;
  for (const char *name : {"TinyTrueType.ttf", "TinyTrueType.ttc"})
    compareWithFreeType(ft.library, testfiles::readFile(fixture(name)), name);
  // The repaired font of the unsorted one loads with the same glyphs and codes.
  std::string broken = testfiles::readFile(fixture("TinyTrueType-Unsorted.ttf"));
  ParsedFont font = parse(broken);
  ASSERT_TRUE(font);
  std::string repaired =
      capture([&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, nullptr, nullptr); });
  compareWithFreeType(ft.library, repaired, "repaired");
}

TEST(FoFiTrueType, FreeTypeLoadsTheType42Font) {
  std::unique_ptr<FoFiTrueType> font(FoFiTrueType::fromFile(fixture("TinyTrueType.ttf").c_str()));
  ASSERT_TRUE(font);
  const char *encoding[256] = {};
  uint16_t codeToGlyph[256] = {};
  for (auto [code, name, glyph] : {std::tuple{'A', "A", 2}, {'B', "B", 3}, {'z', "uni2603", 6}}) {
    encoding[int(code)] = name;
    codeToGlyph[int(code)] = uint16_t(glyph);
  }
  std::string t42 = capture([&](FontOutputFunc f, void *s) {
    font->writeAsType42("Tiny42", encoding, codeToGlyph, f, s);
  });
  FreeType ft;
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte *>(t42.data()),
                               FT_Long(t42.size()), 0, &face),
            0);
  EXPECT_STREQ(FT_Get_Postscript_Name(face), "Tiny42");
  EXPECT_EQ(face->num_glyphs, 4); // .notdef and the three named glyphs
  // Every charstring names a glyph with an outline. (FreeType's name lookup in Type 42 fonts
  // answers TrueType glyph numbers, so the glyphs are walked by index.)
  std::set<std::string> names;
  for (FT_Long i = 0; i < face->num_glyphs; ++i) {
    char name[64];
    ASSERT_EQ(FT_Get_Glyph_Name(face, FT_UInt(i), name, sizeof name), 0);
    names.insert(name);
    EXPECT_EQ(FT_Load_Glyph(face, FT_UInt(i), FT_LOAD_NO_SCALE), 0) << name;
    EXPECT_GT(face->glyph->outline.n_points, 0) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{".notdef", "A", "B", "uni2603"}));
  FT_Done_Face(face);
}

TEST(FoFiTrueType, InstalledFontsAgreeWithFreeType) {
  std::vector<std::string> fonts =
      fonttest::filesWithSuffix("/usr/share/fonts/truetype/dejavu", {".ttf"});
  if (fonts.empty())
    GTEST_SKIP() << "fonts-dejavu-core is not installed";
  FreeType ft;
  for (const std::string &path : fonts) {
    std::string bytes = testfiles::readFile(path);
    compareWithFreeType(ft.library, bytes, path);
    // Written again with a new name and cmap, the font loads and keeps its glyphs.
    ParsedFont font = parse(bytes);
    ASSERT_TRUE(font) << path;
    uint16_t codeToGlyph[256];
    int unicode = font->findCmapIndex(3, 1);
    for (int code = 0; code < 256; ++code)
      codeToGlyph[code] = uint16_t(font->mapCodeToGlyph(unicode, code));
    std::string out = capture(
        [&](FontOutputFunc f, void *s) { font->writeSfnt(f, s, "Written-Again", codeToGlyph); });
    EXPECT_EQ(checkSums(out), "") << path;
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte *>(out.data()),
                                 FT_Long(out.size()), 0, &face),
              0)
        << path;
    EXPECT_EQ(face->num_glyphs, font->getGlyphCount()) << path;
    EXPECT_STREQ(face->family_name, "Written-Again") << path;
    ASSERT_TRUE(selectUnicodeBmp(face)) << path;
    for (int code = 0; code < 256; ++code)
      EXPECT_EQ(FT_Get_Char_Index(face, FT_ULong(code)), codeToGlyph[code]) << path << code;
    FT_Done_Face(face);
  }
}
#endif

} // namespace
