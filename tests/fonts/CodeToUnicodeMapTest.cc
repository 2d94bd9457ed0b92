// Code-to-Unicode maps: ToUnicode CMaps (bfchar, bfrange, usecmap), cidToUnicode and
// unicodeToUnicode files, in-place changes and the cache; hostile inputs and real ToUnicode
// streams of the corpus.
#include "fonts/CodeToUnicodeMap.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/XrefTable.h"
#include "fonts/EncodingFilesForTests.h"
#include "foundation/DynString.h"
#include "support/StreamTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using Values = std::vector<uint32_t>;

// Collects what a lookup gives for one code, and an empty result stands for a code without a
// mapping. The buffer holds eight values, so capacity must not exceed 8; tests pass 1 or 0 to see
// a lookup cut short.
Values valuesOf(const CodeToUnicodeMap *map, uint32_t code, int capacity = 8) {
  uint32_t out[8];
  int n = map->lookupCode(code, out, capacity);
  return Values(out, out + n);
}

// Empty output becomes an empty list here without reaching the line splitter, so a quiet run
// compares equal to a case that expects no messages.
std::vector<std::string> messagesOf(const std::string &errors) {
  return errors.empty() ? std::vector<std::string>{} : testfiles::messageLines(errors);
}

// Parses under a stderr capture and replaces the contents of messages, so each call reports just
// its own errors. The caller gets a reference to the map and must release it. No other stderr
// capture may be running, since googletest allows one at a time.
CodeToUnicodeMap *parse(const std::string &text, int nBits, std::vector<std::string> *messages,
                        EncodingFileFinder *finder = nullptr) {
  // The length is passed explicitly so that a NUL inside the text reaches the parser rather than
  // ending the string here.
  DynString t(text.data(), int(text.size()));
  CaptureStderr();
  CodeToUnicodeMap *map = CodeToUnicodeMap::fromCMapText(&t, nBits, finder);
  *messages = messagesOf(GetCapturedStderr());
  return map;
}

TEST(ToUnicodeCMap, BfcharAndBfrangeEntries) {
  // Empty values mean that the code must have no mapping.
  struct Lookup {
    uint32_t code;
    Values values;
  };
  // nBits fixes how many hex digits a code has: at 8 bits <41> is accepted and <0041> is rejected.
  // A range adds the code's offset to the last destination value alone, so <20> <22> <00410301>
  // gives 0x21 the values 0x41 0x302. A surrogate pair such as d83dde00 stays two values, and of
  // the ten units made from forty digits eight come back.
  struct Case {
    std::string text;
    int nBits;
    std::vector<Lookup> lookups;
    // Expected errors in the order of the text. An entry can be reported and still leave its
    // neighbours intact: with [<0041> x <00430044>] code 0x21 stays empty while 0x22 gets 0x43
    // 0x44.
    std::vector<std::string> messages;
  } cases[] = {
      {"1 beginbfchar <41> <0041> endbfchar", 8, {{0x41, {0x41}}, {0x42, {}}}, {}},
      {"1 beginbfchar <0041> <0041> endbfchar",
       8,
       {{0x41, {}}},
       {"Illegal entry in bfchar block in ToUnicode CMap"}},
      {"1 beginbfchar <41> endbfchar", 8, {}, {"Illegal entry in bfchar block in ToUnicode CMap"}},
      {"1 beginbfchar <41> (x) <42> <00420043> endbfchar",
       8,
       {{0x41, {}}, {0x42, {0x42, 0x43}}},
       {"Illegal entry in bfchar block in ToUnicode CMap"}},
      {"1 beginbfchar <41> <zz> <42> <> endbfchar",
       8,
       {{0x41, {}}, {0x42, {}}},
       {"Illegal entry in ToUnicode CMap", "Illegal entry in ToUnicode CMap"}},
      {"1 beginbfrange <20> <22> <0041> endbfrange",
       8,
       {{0x20, {0x41}}, {0x22, {0x43}}, {0x23, {}}},
       {}},
      {"1 beginbfrange <20> <22> <00410301> endbfrange",
       8,
       {{0x20, {0x41, 0x301}}, {0x21, {0x41, 0x302}}, {0x22, {0x41, 0x303}}},
       {}},
      {"1 beginbfrange <20> <21> [<0041> <0042> <0043>] endbfrange",
       8,
       {{0x20, {0x41}}, {0x21, {0x42}}, {0x22, {}}},
       {"Illegal entry in bfrange block in ToUnicode CMap"}},
      {"1 beginbfrange <20> <22> [<0041> x <00430044>] endbfrange",
       8,
       {{0x20, {0x41}}, {0x21, {}}, {0x22, {0x43, 0x44}}},
       {"Illegal entry in bfrange block in ToUnicode CMap"}},
      {"1 beginbfrange <22> <20> <0041> <0030> <0031> <0041> <30> <31> x endbfrange",
       8,
       {{0x20, {}}, {0x30, {}}},
       {"Illegal entry in bfrange block in ToUnicode CMap",
        "Illegal entry in bfrange block in ToUnicode CMap"}},
      {"1 beginbfrange <0000> <0001> endbfrange",
       16,
       {},
       {"Illegal entry in bfrange block in ToUnicode CMap"}},
      // A bad destination is reported once, not once per code.
      {"1 beginbfrange <20> <22> <zz410042> <30> <31> <zz> endbfrange",
       8,
       {{0x20, {0, 0x42}}, {0x22, {0, 0x44}}, {0x30, {}}},
       {"Illegal entry in ToUnicode CMap", "Illegal entry in ToUnicode CMap"}},
      {"1 beginbfchar <1234> <" + std::string(40, '1') + "> endbfchar",
       16,
       {{0x1234, Values(8, 0x1111)}},
       {}},
      {"1 beginbfchar <ffff> <d83dde00> endbfchar", 16, {{0xFFFF, {0xD83D, 0xDE00}}}, {}},
      // Tokens outside the blocks are skipped, whatever they are.
      {"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
       "/CMapName /Adobe-Identity-UCS def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
       "2 beginbfchar <0003> <0020> <0011> <002E> endbfchar endcmap",
       16,
       {{3, {0x20}}, {0x11, {0x2E}}},
       {}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> messages;
    CodeToUnicodeMap *map = parse(c.text, c.nBits, &messages);
    // Even text with nothing but bad entries yields a map, so null would be a failure here.
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(messages, c.messages) << c.text;
    for (const Lookup &l : c.lookups)
      EXPECT_EQ(valuesOf(map, l.code), l.values) << c.text << " code " << l.code;
    map->release();
  }
}

TEST(ToUnicodeCMap, TableGrowsToTheCodeAndTextEndsAtNul) {
  std::vector<std::string> messages;
  CodeToUnicodeMap *map = parse("1 beginbfchar <1234> <0041> endbfchar", 16, &messages);
  // The length is the end of the 256-code block holding 0x1234, which is 0x1300. So 0x12FF is
  // inside the table but unmapped and 0x1300 is outside it; both must read as no values.
  EXPECT_EQ(map->getLength(), 0x1300u);
  EXPECT_EQ(valuesOf(map, 0x1234), Values{0x41});
  EXPECT_EQ(valuesOf(map, 0x12FF), Values{});
  EXPECT_EQ(valuesOf(map, 0x1300), Values{});
  map->release();
  // The comment holds bytes above 0x7F. As a signed char 0xFF equals -1, the usual EOF, so a
  // reader that mixed the two up would stop before the entry for 0x41.
  std::string text = "% \xFF\xFE\n1 beginbfchar <41> <0041> endbfchar";
  // Added as a single char because a NUL within the literal would end it. The block behind it is
  // well formed, so 0x42 staying empty shows that the parse stopped at the NUL.
  text += '\0';
  text += " 1 beginbfchar <42> <0042> endbfchar";
  map = parse(text, 8, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(valuesOf(map, 0x41), Values{0x41});
  EXPECT_EQ(valuesOf(map, 0x42), Values{});
  map->release();
}

TEST(ToUnicodeCMap, LaterMappingsReplaceEarlierOnes) {
  std::vector<std::string> messages;
  // Covers two kinds of replacement: 0x41 goes from one pair of values to another within a block,
  // and 0x42 goes from a pair to a single value in a later block. A stale pair would show up as
  // 0x45 0x46 for 0x42.
  CodeToUnicodeMap *map =
      parse("1 beginbfchar <41> <00410042> <41> <00430044> <42> <00450046> endbfchar "
            "1 beginbfchar <42> <0047> endbfchar",
            8, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(valuesOf(map, 0x41), (Values{0x43, 0x44}));
  // A capacity below the number of values gives the leading ones, and zero gives none.
  EXPECT_EQ(valuesOf(map, 0x41, 1), Values{0x43});
  EXPECT_EQ(valuesOf(map, 0x41, 0), Values{});
  EXPECT_EQ(valuesOf(map, 0x42), Values{0x47});
  map->release();
}

TEST(ToUnicodeCMap, AFloodOfWholeRangeLinesStaysSmallAndQuick) {
  std::string text = "1 beginbfrange\n";
  for (int i = 0; i < 2000; ++i)
    text += "<0000> <FFFF> <00410042>\n";
  text += "endbfrange 1 beginbfchar <0001> <0030> endbfchar";
  std::vector<std::string> messages;
  // The clock starts after the text is built, so only the parse is timed, and a steady clock is
  // unaffected by changes to the system time.
  auto start = std::chrono::steady_clock::now();
  CodeToUnicodeMap *map = parse(text, 16, &messages);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 2000 lines would ask for 131 million stores; the parse stops storing at its budget, once
  // reported, and the stores it made replaced one entry per code.
  EXPECT_EQ(messages, std::vector<std::string>{"Illegal entry in bfrange block in ToUnicode CMap"});
  EXPECT_EQ(valuesOf(map, 0), (Values{0x41, 0x42}));
  // The offset is added in 32 bits: 0x42 + 0xFFFF is 0x10041, not a value wrapped to 16 bits.
  EXPECT_EQ(valuesOf(map, 0xFFFF), (Values{0x41, 0x42 + 0xFFFF}));
  // The bfchar entry for code 1 comes after the budget is spent, so its 0x30 is not stored and the
  // range's value stays: 0x42 + 1 = 0x43.
  EXPECT_EQ(valuesOf(map, 1), (Values{0x41, 0x43}));
  EXPECT_LT(seconds, 30.0);
  map->release();
}

TEST(ToUnicodeCMap, UsecmapReadsNamedFilesWithinADepthBound) {
  testfiles::ScratchDir dir;
  FolderFileFinder finder;
  // Names in usecmap resolve to files directly in this folder, so each file written below can be
  // reached by its bare name.
  finder.toUnicodeDir = dir.root();
  testfiles::writeFile(dir.path("Base"), "1 beginbfchar <41> <0061> <42> <0062> endbfchar");
  // Loop names itself before and after the long chain, and its own entry comes last. That entry is
  // stored only if the parser carries on after each refused usecmap.
  testfiles::writeFile(dir.path("Loop"), "/Loop usecmap /C0 usecmap /Loop usecmap "
                                         "1 beginbfchar <43> <0063> endbfchar");
  // A chain longer than the depth bound.
  for (int i = 0; i < 30; ++i)
    testfiles::writeFile(dir.path("C" + std::to_string(i)),
                         "/C" + std::to_string(i + 1) + " usecmap");
  std::vector<std::string> messages;
  CodeToUnicodeMap *map =
      parse("/Base usecmap 1 beginbfchar <42> <0042> endbfchar", 8, &messages, &finder);
  EXPECT_TRUE(messages.empty());
  // 0x41 comes from Base alone. Both texts map 0x42, and the outer entry wins because it follows
  // the usecmap.
  EXPECT_EQ(valuesOf(map, 0x41), Values{0x61});
  EXPECT_EQ(valuesOf(map, 0x42), Values{0x42});
  map->release();

  map = parse("/Missing usecmap /Loop usecmap", 8, &messages, &finder);
  // Missing has no file. The first Loop message is the file naming itself while it is still being
  // read, C15 exists but lies past the depth bound, and the last message is Loop's second
  // reference to itself. Refused names get the same message as absent ones.
  EXPECT_EQ(messages, (std::vector<std::string>{"Couldn't find ToUnicode CMap file for 'Missing'",
                                                "Couldn't find ToUnicode CMap file for 'Loop'",
                                                "Couldn't find ToUnicode CMap file for 'C15'",
                                                "Couldn't find ToUnicode CMap file for 'Loop'"}));
  // Base before; then Loop, and C0 to C14 below it: 16 files deep.
  EXPECT_EQ(finder.opened, 1 + 1 + 15);
  // Loop's entry was stored although three usecmap lines led to refusals before it.
  EXPECT_EQ(valuesOf(map, 0x43), Values{0x63});
  map->release();

  // Without a finder, a usecmap finds nothing.
  map = parse("/Base usecmap", 8, &messages);
  EXPECT_EQ(messages, std::vector<std::string>{"Couldn't find ToUnicode CMap file for 'Base'"});
  map->release();
}

TEST(CodeToUnicodeMap, MadeMapsChangeInPlace) {
  uint32_t table[256] = {};
  table[0x41] = 0x61;
  CodeToUnicodeMap *map = CodeToUnicodeMap::fromTable256(table);
  table[0x41] = 0; // copied
  EXPECT_EQ(valuesOf(map, 0x41), Values{0x61});
  EXPECT_EQ(map->getLength(), 256u);
  uint32_t ffi[] = {0x66, 0x66, 0x69};
  // The entry for 0x41 goes from one value to three, back to one, then to two. Each assign must
  // replace the whole entry, so no value of a longer predecessor may remain.
  map->assign(0x41, ffi, 3);
  EXPECT_EQ(valuesOf(map, 0x41), (Values{0x66, 0x66, 0x69}));
  map->assign(0x41, ffi + 2, 1);
  EXPECT_EQ(valuesOf(map, 0x41), Values{0x69});
  map->assign(0x41, ffi, 2);
  EXPECT_EQ(valuesOf(map, 0x41), (Values{0x66, 0x66}));
  uint32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Nine values are cut to the first eight.
  map->assign(0x42, nine, 9);
  EXPECT_EQ(valuesOf(map, 0x42), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
  map->assign(300, ffi, 1); // beyond the table: ignored
  EXPECT_EQ(valuesOf(map, 300), Values{});
  DynString text("1 beginbfchar <43> <0043> endbfchar");
  // Merging changes the given map instead of making another, so there is still one map to release.
  // Codes the text doesn't mention keep their values, as the eight at 0x42 show.
  CodeToUnicodeMap::mergeCMapText(map, &text, 8, nullptr);
  EXPECT_EQ(valuesOf(map, 0x43), Values{0x43});
  EXPECT_EQ(valuesOf(map, 0x42).size(), 8u);
  DynString key("k");
  // This map was built from a bare table and given no key, so a lookup key must not match it.
  EXPECT_FALSE(map->matchesKey(&key));
  map->release();
}

// googletest builds a new fixture for each test, so the tests get separate folder objects and can
// reuse file names.
class MapFiles : public ::testing::Test {
protected:
  // Writes a file into the scratch folder and returns its full path, which the readers take and
  // quote in their messages.
  std::string add(const std::string &name, const std::string &body) {
    testfiles::writeFile(dir.path(name), body);
    return dir.path(name);
  }
  testfiles::ScratchDir dir;
};

TEST_F(MapFiles, CidToUnicodeFileHasOneLinePerCid) {
  DynString file(add("c2u", "0020\n\n0041\n  0x4e00 rest\n" + std::string(70, '5') + "\n").c_str());
  DynString collection("Adobe-Test");
  CaptureStderr();
  CodeToUnicodeMap *map = CodeToUnicodeMap::readCollectionFile(&file, &collection);
  std::vector<std::string> messages = messagesOf(GetCapturedStderr());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(messages, (std::vector<std::string>{"Bad line (2) in cidToUnicode file '" +
                                                std::string(file.text()) + "'"}));
  // The 70-digit line fills one read of 63 bytes and a second with the rest: two CIDs.
  EXPECT_EQ(map->getLength(), 6u);
  EXPECT_EQ(valuesOf(map, 0), Values{0x20});
  EXPECT_EQ(valuesOf(map, 1), Values{});
  EXPECT_EQ(valuesOf(map, 2), Values{0x41});
  EXPECT_EQ(valuesOf(map, 3), Values{0x4E00});
  EXPECT_EQ(valuesOf(map, 4), Values{0xFFFFFFFF}); // saturated, not wrapped
  EXPECT_EQ(valuesOf(map, 5), Values{0x5555555});
  // The key is the collection name, not the path of the file the map was read from.
  EXPECT_TRUE(map->matchesKey(&collection));
  EXPECT_FALSE(map->matchesKey(&file));
  map->release();

  DynString missing(dir.path("none").c_str());
  CaptureStderr();
  // A file that can't be opened gives null and one message, so there is nothing to release.
  EXPECT_EQ(CodeToUnicodeMap::readCollectionFile(&missing, &collection), nullptr);
  EXPECT_EQ(messagesOf(GetCapturedStderr()),
            std::vector<std::string>{"Couldn't open cidToUnicode file '" +
                                     std::string(missing.text()) + "'"});
}

// A cidToUnicode file made from Adobe's Korea1 CID table (its UTF-32 column, first value),
// read back CID by CID.
TEST_F(MapFiles, Korea1CidToUnicodeFromAdobesTable) {
  std::string table = testfiles::sharedFolder() + "/data/cmaps/Adobe-Korea1/cid2code.txt";
  std::ifstream in(table);
  if (!in)
    GTEST_SKIP() << "Adobe's Korea1 cid2code table is not at " << table;
  std::vector<uint32_t> expected;
  std::string line, lines;
  while (std::getline(in, line)) {
    // Skips blank lines, comments and the header row. Every other row must be kept, as its
    // position is its CID.
    if (line.empty() || line[0] == '#' || line.rfind("CID\t", 0) == 0)
      continue;
    // The UTF-32 column is the last one, so it starts after the final tab.
    std::string utf32 = line.substr(line.rfind('\t') + 1);
    // An asterisk marks a CID without Unicode and becomes 0. Otherwise the first eight hex digits
    // are the first value, and further values in the column are dropped.
    uint32_t value = utf32 == "*" ? 0 : uint32_t(std::stoul(utf32.substr(0, 8), nullptr, 16));
    expected.push_back(value);
    // Writes one line per kept row, in step with expected. The unmapped CIDs get "0" rather than
    // an empty line, since an empty line would be reported as bad.
    lines += (utf32 == "*" ? std::string("0") : utf32.substr(0, 8)) + "\n";
  }
  // Checks the row count before reading back, so a table that was skipped over or cut short can't
  // pass with few comparisons.
  ASSERT_EQ(expected.size(), 18352u);
  DynString file(add("Adobe-Korea1", lines).c_str());
  DynString collection("Adobe-Korea1");
  CaptureStderr();
  CodeToUnicodeMap *map = CodeToUnicodeMap::readCollectionFile(&file, &collection);
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_NE(map, nullptr);
  // Lengths must agree before the loop, which uses a CID as the index into expected. A stored 0
  // must read as no mapping, not as the value 0.
  ASSERT_EQ(map->getLength(), expected.size());
  for (uint32_t cid = 0; cid < expected.size(); ++cid)
    EXPECT_EQ(valuesOf(map, cid), expected[cid] ? Values{expected[cid]} : Values{}) << cid;
  map->release();
}

TEST_F(MapFiles, UnicodeToUnicodeFile) {
  DynString file(add("u2u", "0066 0066 0069\n"
                            "\n"
                            "zz 0041\n"
                            "0041\n"
                            "0042 0062 xx 0063\n"
                            "110000 0041\n"
                            "0043 1 2 3 4 5 6 7 8 9\n"
                            "0066 0046\n"
                            "0067 0061 0062\n"
                            "0067 0063 0064\n"
                            "2000 0020\n")
                     .c_str());
  CaptureStderr();
  CodeToUnicodeMap *map = CodeToUnicodeMap::readFontMapFile(&file);
  std::vector<std::string> messages = messagesOf(GetCapturedStderr());
  ASSERT_NE(map, nullptr);
  std::string name = file.text();
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Bad line (2) in unicodeToUnicode file '" + name + "'",
                          "Bad line (3) in unicodeToUnicode file '" + name + "'",
                          "Bad line (4) in unicodeToUnicode file '" + name + "'",
                          "Bad line (5) in unicodeToUnicode file '" + name + "'",
                          "Bad line (6) in unicodeToUnicode file '" + name + "'",
                      }));
  // The table ends right after the highest accepted code, 0x2000, with no rounding up to a block
  // of 256 as in the CMap parse.
  EXPECT_EQ(map->getLength(), 0x2001u);
  EXPECT_EQ(valuesOf(map, 0x66), Values{0x46}); // a later single value wins
  EXPECT_EQ(valuesOf(map, 0x67), (Values{0x63, 0x64}));
  EXPECT_EQ(valuesOf(map, 0x42), Values{0x62});
  EXPECT_EQ(valuesOf(map, 0x43), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(valuesOf(map, 0x41), Values{});
  EXPECT_EQ(valuesOf(map, 0x2000), Values{0x20});
  // Here the key is the file's path, unlike the cidToUnicode reader, which uses the collection.
  EXPECT_TRUE(map->matchesKey(&file));
  map->release();

  // The same line as the first of the file above, but with no later line to replace it, so both
  // values survive and a capacity of 1 gives the first.
  DynString twoValues(add("two", "0066 0066 0069\n").c_str());
  map = CodeToUnicodeMap::readFontMapFile(&twoValues);
  EXPECT_EQ(valuesOf(map, 0x66, 1), Values{0x66});
  EXPECT_EQ(valuesOf(map, 0x66), (Values{0x66, 0x69}));
  map->release();
}

TEST(CodeToUnicodeCache, MostRecentFirstAndTheLastSlotReleased) {
  CodeToUnicodeCache cache(4);
  // All keys are added before an address is taken, because growing the vector may move its
  // elements.
  std::vector<DynString> keys;
  for (const char *k : {"a", "b", "c", "d", "e"})
    keys.emplace_back(k);
  std::vector<CodeToUnicodeMap *> maps;
  for (int i = 0; i < 4; ++i) {
    maps.push_back(new CodeToUnicodeMap(&keys[i]));
    // A miss gives null and leaves the insertion to the caller. The test keeps its own reference
    // to each map next to the one the cache holds.
    EXPECT_EQ(cache.fetch(&keys[i]), nullptr);
    cache.insert(maps[i]);
  }
  // Slots now d c b a; b (slot 2) moves to the front: b d c a.
  CodeToUnicodeMap *b = cache.fetch(&keys[1]);
  EXPECT_EQ(b, maps[1]);
  // A hit hands out a reference of its own, so each successful fetch needs a release.
  b->release();
  // Our own references go; the cache's keep the maps alive.
  for (CodeToUnicodeMap *m : maps)
    m->release();
  CodeToUnicodeMap *e = new CodeToUnicodeMap(&keys[4]);
  cache.insert(e); // a falls out and, with no other holder, is deleted
  e->release();
  EXPECT_EQ(cache.fetch(&keys[0]), nullptr);
  // The slots are now e b d c. These fetches reorder them but push nothing out, so all four must
  // still be found.
  for (int i : {1, 2, 3, 4}) {
    CodeToUnicodeMap *m = cache.fetch(&keys[i]);
    ASSERT_NE(m, nullptr) << i;
    EXPECT_TRUE(m->matchesKey(&keys[i]));
    m->release();
  }
}

// Every ToUnicode stream of the corpus's fonts parses without a message.
TEST(ToUnicodeCMap, CorpusStreamsParseCleanly) {
  std::string root = testfiles::sharedFolder() + "/corpus/public";
  DIR *dir = opendir(root.c_str());
  if (!dir)
    GTEST_SKIP() << "no corpus at " << root;
  std::vector<std::string> files;
  while (dirent *entry = readdir(dir))
    if (std::string(entry->d_name).size() > 4 &&
        std::string(entry->d_name).substr(std::string(entry->d_name).size() - 4) == ".pdf")
      files.push_back(root + "/" + entry->d_name);
  closedir(dir);
  int streams = 0, cidStreams = 0;
  for (const std::string &path : files) {
    // Messages from opening the document are captured and dropped, since only those of the
    // ToUnicode parse count. The capture must end before parse starts its own.
    CaptureStderr();
    PdfDocument doc(new DynString(path.c_str()), nullptr, nullptr, nullptr);
    GetCapturedStderr();
    if (!doc.isOk())
      continue;
    XrefTable *xref = doc.getXref();
    // Object 0 heads the free list in a PDF, so numbering starts at 1.
    for (int num = 1; num < xref->getSize(); ++num) {
      const XrefRecord *entry = xref->getEntry(num);
      if (!entry || entry->kind == XrefEntryFree)
        continue;
      PdfObject font;
      CaptureStderr();
      // Objects kept in object streams have generation 0 by definition, so the entry's gen is used
      // for uncompressed ones alone.
      xref->fetch(num, entry->kind == XrefEntryUncompressed ? entry->gen : 0, &font);
      GetCapturedStderr();
      if (!font.isDict("Font")) {
        font.free();
        continue;
      }
      PdfObject toUnicode, subtype;
      font.dictLookup("ToUnicode", &toUnicode);
      font.dictLookup("Subtype", &subtype);
      if (toUnicode.isStream()) {
        // Type0 fonts are parsed with two-byte codes and all other fonts with one-byte codes.
        int nBits = subtype.isName("Type0") ? 16 : 8;
        std::string data = streamtest::readAll(toUnicode.getStream());
        std::vector<std::string> messages;
        CodeToUnicodeMap *map = parse(data, nBits, &messages);
        // googletest evaluates the streamed text only on failure, so messages[0] is read only when
        // there is a message.
        EXPECT_TRUE(messages.empty()) << path << " object " << num << ": " << messages[0];
        map->release();
        ++streams;
        cidStreams += nBits == 16;
      }
      subtype.free();
      toUnicode.free();
      font.free();
    }
  }
  std::printf("ToUnicode streams parsed: %d (%d of CID fonts)\n", streams, cidStreams);
  // Without this check, a corpus in which no stream was found would pass.
  EXPECT_GT(streams, 0);
}

} // namespace
