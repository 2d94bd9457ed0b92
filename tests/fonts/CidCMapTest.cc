// The CMap tokenizer and CMaps: the token rules, the code tree built from code-space ranges and
// CID entries, real Adobe CMaps against an independent reader, usecmap, the cache, and hostile
// files.
#include "fonts/CidCMap.h"
#include "fonts/EncodingFilesForTests.h"
#include "fonts/PsLexer.h"
#include "foundation/DynString.h"
#include "support/TestFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Feeds short texts to the tokenizer and small or real CMap files to the cache, then checks
// tokens, CIDs, bytes consumed and messages. CMap tests follow one path: files under a root
// folder, a finder that opens them, a cache that parses on fetch, and lookups on the result.
// Problems in a file are reported on stderr, so loading captures that stream and returns its lines
// with the CMap. A fetched CMap carries a reference that the test must release, and the finder has
// to outlive the cache that points to it.
std::vector<std::string> tokensOf(const std::string &text, int size = 256) {
  const char *cursor = text.c_str();
  PsLexer lexer(readCharFromString, &cursor);
  std::vector<std::string> tokens;
  std::vector<char> buffer(size);
  int length;
  while (lexer.nextToken(buffer.data(), size, &length)) {
    EXPECT_EQ(int(std::strlen(buffer.data())), length);
    tokens.push_back(std::string(buffer.data(), length));
  }
  EXPECT_EQ(length, 0);
  return tokens;
}

// A token opened by < runs to the first >, spaces and slashes included, which is why << and >> are
// not tokens here and the last > stands alone. A brace ends the token before it and begins a new
// one. Vertical tab does not separate tokens, and byte 0xFF inside a comment must not pass for the
// -1 that marks the end of input.
TEST(PsLexer, TokenRules) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V tokens;
  } cases[] = {
      {"/CIDInit /ProcSet findresource begin", {"/CIDInit", "/ProcSet", "findresource", "begin"}},
      {"<8140> <9ffc>", {"<8140>", "<9ffc>"}},
      {"<</Registry (Adobe)>>", {"<</Registry (Adobe)>", ">"}},
      {"(a\\)b) (c\\\\) d)", {"(a\\)b)", "(c\\\\)", "d", ")"}},
      {"(open", {"(open"}},
      {"<0041", {"<0041"}},
      {"[<0041><0042>]", {"[", "<0041>", "<0042>", "]"}},
      {"%comment\xFF line\n1 begincidrange %x\r\n2", {"1", "begincidrange", "2"}},
      {"a\vb\tc\fd\re", {"a\vb", "c", "d", "e"}},
      {"/a/b{c}d", {"/a", "/b", "{c", "}d"}},
      {"usecmap", {"usecmap"}},
      {"  \n ", {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tokensOf(c.text), c.tokens) << c.text;
  // A long token keeps size - 1 bytes and the rest of it is dropped, not read as more tokens.
  EXPECT_EQ(tokensOf("abcdefgh ij", 4), (V{"abc", "ij"}));
  // Three bytes fit beside the terminating NUL, and the dropped part reaches through the closing
  // parenthesis, so x is the next token.
  EXPECT_EQ(tokensOf("(abcdef) x", 4), (V{"(ab", "x"}));
}

TEST(PsLexer, StringSourceEndsAtTheFirstNul) {
  // The explicit length keeps the NUL and the c in the string; without it the literal would stop
  // at the NUL and the test would prove nothing.
  std::string text("a b\0c", 5);
  const char *cursor = text.c_str();
  PsLexer lexer(readCharFromString, &cursor);
  EXPECT_EQ(lexer.peekChar(), 'a');
  EXPECT_EQ(lexer.readChar(), 'a');
  EXPECT_EQ(lexer.readChar(), ' ');
  EXPECT_EQ(lexer.readChar(), 'b');
  EXPECT_EQ(lexer.readChar(), -1);
  // Reading at the end does not step over the NUL, so asking again still gives -1.
  EXPECT_EQ(lexer.peekChar(), -1);
}

// A CMap folder of hand-written files for one test.
class CMapFiles {
public:
  // The finder looks for root/collection/name, so the folder "Test" serves as the collection that
  // the tests pass to load.
  CMapFiles() {
    finder.cmapRoot = dir.root();
    mkdir(dir.path("Test").c_str(), 0700);
  }
  void add(const std::string &name, const std::string &body) {
    testfiles::writeFile(dir.path("Test/" + name), body);
  }
  FolderFileFinder finder;

private:
  testfiles::ScratchDir dir;
};

// cMap is null when the fetch failed; otherwise the test owns one reference to it.
struct Loaded {
  CidCMap *cMap;
  std::vector<std::string> messages;
};

Loaded load(CidCMapCache *cache, const std::string &collection, const std::string &name) {
  DynString c(collection.c_str()), n(name.c_str());
  // Capturing around the fetch alone ties the messages to this one load. Googletest allows one
  // stderr capture at a time, so it has to be closed before the next load.
  CaptureStderr();
  CidCMap *cMap = cache->fetch(&c, &n);
  std::string errors = GetCapturedStderr();
  return {cMap, errors.empty() ? std::vector<std::string>{} : testfiles::messageLines(errors)};
}

// used receives the number of bytes the lookup consumed, which is how a caller steps through a
// string.
uint32_t cidOf(const CidCMap *cMap, const std::string &bytes, int *used) {
  return cMap->lookupCid(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()),
                         used);
}

TEST(CidCMap, IdentityCMapsWithoutFiles) {
  // No finder is needed for the Identity names; the same null finder makes another name fail with
  // a message below.
  CidCMapCache cache(nullptr);
  for (const char *name : {"Identity", "Identity-H", "Identity-V"}) {
    Loaded l = load(&cache, "Adobe-Identity", name);
    ASSERT_NE(l.cMap, nullptr) << name;
    EXPECT_TRUE(l.messages.empty());
    EXPECT_EQ(l.cMap->getWritingMode(), std::string(name) == "Identity-V" ? 1 : 0);
    int used = 0;
    EXPECT_EQ(cidOf(l.cMap, "\x12\x34\x56", &used), 0x1234u);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(cidOf(l.cMap, "\x12", &used), 0u);
    // A lone byte still counts as a two-byte code, so used can exceed the length passed in.
    EXPECT_EQ(used, 2);
    l.cMap->release();
  }
  Loaded missing = load(&cache, "Adobe-Japan1", "90ms-RKSJ-H");
  EXPECT_EQ(missing.cMap, nullptr);
  EXPECT_EQ(missing.messages,
            std::vector<std::string>{"Couldn't find '90ms-RKSJ-H' CMap file for 'Adobe-Japan1' "
                                     "collection"});
}

// Code space ranges decide how many bytes a code takes, and CID entries fill in the values. 0x817E
// gives 633 + 0x3E = 695, while 0x817F is inside the code space without a CID and so gives 0 but
// consumes two bytes. 0x20 lies outside and consumes one. The entry for 0x30 works without a code
// space range of its own.
TEST(CidCMap, CodeSpaceRangesAndCidEntriesBuildTheTree) {
  CMapFiles files;
  files.add("T", "/WMode 1 def\n"
                 "1 begincodespacerange <8140> <9FFC> endcodespacerange\n"
                 "2 begincidrange <8140> <817E> 633 <9F40> <A0FF> 7000 endcidrange\n"
                 "1 begincidchar <30> 16 endcidchar\n");
  CidCMapCache cache(&files.finder);
  Loaded l = load(&cache, "Test", "T");
  ASSERT_NE(l.cMap, nullptr);
  // The streamed message is evaluated only on failure, so indexing the empty vector is never
  // reached when the check passes.
  EXPECT_TRUE(l.messages.empty()) << l.messages[0];
  EXPECT_EQ(l.cMap->getWritingMode(), 1);
  struct Case {
    std::string bytes;
    uint32_t cid;
    int used;
  } cases[] = {
      {"\x81\x40", 633, 2},  {"\x81\x7E", 695, 2},
      {"\x81\x7F", 0, 2},    {"\x81", 0, 1},
      {"\x20", 0, 1},        {"\x30\x81\x40", 16, 1},
      {"\x9F\x40", 7000, 2}, {"\x9F\xFF", 7000 + 191, 2},
      {"\xA0\x40", 0, 1},    {"", 0, 0},
  };
  for (const Case &c : cases) {
    int used = -1;
    EXPECT_EQ(cidOf(l.cMap, c.bytes, &used), c.cid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(used, c.used) << testing::PrintToString(c.bytes);
  }
  l.cMap->release();
}

TEST(CidCMap, EntriesOutsideTheTreeAndBadTokensAreReported) {
  CMapFiles files;
  // 0x90 has no sub-table, <123> has an odd number of digits, and 0x81 already leads to a
  // sub-table, so it cannot take a CID itself. The one-digit and six-byte code space ranges add no
  // message. The last three blocks end in the middle of an entry and give one message each.
  files.add("T", "1 begincodespacerange <8140> <82FF> endcodespacerange\n"
                 "1 begincidrange <8140> <82FF> 1 endcidrange\n"
                 "1 begincidrange <9040> <907E> 1 endcidrange\n"
                 "3 begincidchar <123> 5 <8150> 9 <81> 4 endcidchar\n"
                 "2 begincodespacerange <0> <F> <001122334455> <001122334466> endcodespacerange\n"
                 "1 begincidrange <8240> endcidrange\n"
                 "1 begincidchar <8241> endcidchar\n"
                 "1 begincodespacerange <00> endcodespacerange\n");
  CidCMapCache cache(&files.finder);
  Loaded l = load(&cache, "Test", "T");
  ASSERT_NE(l.cMap, nullptr);
  EXPECT_EQ(l.messages, (std::vector<std::string>{
                            "Invalid CID (9040 - 907e) in CMap",
                            "Illegal entry in cidchar block in CMap",
                            "Invalid CID (81 - 81) in CMap",
                            "Illegal entry in cidrange block in CMap",
                            "Illegal entry in cidchar block in CMap",
                            "Illegal entry in codespacerange block in CMap",
                        }));
  int used;
  // Only the last byte of a range varies: <8140> <82FF> is 0x8140 to 0x81FF.
  EXPECT_EQ(cidOf(l.cMap, "\x81\xFF", &used), 192u);
  // The long range stops at 0x81FF and the entry for <8240> lacks its CID, so nothing was stored
  // for this code.
  EXPECT_EQ(cidOf(l.cMap, "\x82\x40", &used), 0u);
  // The cidchar after a bad one still counts; the overwritten one takes its CID.
  EXPECT_EQ(cidOf(l.cMap, "\x81\x50", &used), 9u);
  l.cMap->release();
}

struct Expected {
  std::string cmap, code;
  int used;
  uint32_t cid;
  int wmode;
};

std::vector<Expected> readExpected() {
  std::vector<Expected> rows;
  // A missing file yields no rows rather than an error; the caller's check on the row count
  // catches that.
  std::ifstream in(std::string(HARVEL_TEST_DATA) + "/cmaps/expected_cids.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Expected e;
    fields >> e.cmap >> e.code >> e.used >> e.cid >> e.wmode;
    rows.push_back(e);
  }
  return rows;
}

TEST(CidCMap, AdobeCMapsMatchAnIndependentReader) {
  FolderFileFinder finder;
  finder.cmapRoot = std::string(HARVEL_TEST_DATA) + "/cmaps";
  CidCMapCache cache(&finder);
  std::vector<Expected> rows = readExpected();
  ASSERT_GT(rows.size(), 4000u);
  std::string current;
  CidCMap *cMap = nullptr;
  for (const Expected &e : rows) {
    // Rows for one CMap are expected to be adjacent, so it is loaded once per run of equal names
    // and its reference is held until the name changes.
    if (e.cmap != current) {
      if (cMap)
        cMap->release();
      current = e.cmap;
      size_t slash = e.cmap.find('/');
      Loaded l = load(&cache, e.cmap.substr(0, slash), e.cmap.substr(slash + 1));
      cMap = l.cMap;
      ASSERT_NE(cMap, nullptr) << e.cmap;
      EXPECT_TRUE(l.messages.empty()) << e.cmap << ": " << l.messages[0];
      EXPECT_EQ(cMap->getWritingMode(), e.wmode) << e.cmap;
    }
    std::string bytes;
    // Turns hex digits into bytes two at a time, "8140" becoming 0x81 0x40.
    for (size_t i = 0; i + 1 < e.code.size(); i += 2)
      bytes.push_back(char(std::stoi(e.code.substr(i, 2), nullptr, 16)));
    bytes += "\x41\x42"; // bytes after the code are not taken
    int used = -1;
    EXPECT_EQ(cidOf(cMap, bytes, &used), e.cid) << e.cmap << " " << e.code;
    EXPECT_EQ(used, e.used) << e.cmap << " " << e.code;
  }
  if (cMap)
    cMap->release();
}

TEST(CidCMap, CacheKeepsFourAndUsecmapGoesThroughIt) {
  FolderFileFinder finder;
  finder.cmapRoot = std::string(HARVEL_TEST_DATA) + "/cmaps";
  CidCMapCache cache(&finder);
  // 90ms-RKSJ-V uses 90ms-RKSJ-H: two files, and H lands in the cache too.
  Loaded v = load(&cache, "Adobe-Japan1", "90ms-RKSJ-V");
  ASSERT_NE(v.cMap, nullptr);
  EXPECT_EQ(finder.opened, 2);
  // This hit moves H ahead of V in the cache. The three loads that follow then push out V and keep
  // H, which the count of opened files relies on later.
  Loaded h = load(&cache, "Adobe-Japan1", "90ms-RKSJ-H");
  EXPECT_EQ(finder.opened, 2);
  ASSERT_NE(h.cMap, nullptr);
  EXPECT_EQ(h.cMap->getWritingMode(), 0);
  EXPECT_EQ(v.cMap->getWritingMode(), 1);
  for (const char *name : {"UniJIS-UCS2-H", "UniJIS-UTF16-H", "UniJIS-UTF32-H"}) {
    Loaded l = load(&cache, "Adobe-Japan1", name);
    ASSERT_NE(l.cMap, nullptr);
    l.cMap->release();
  }
  EXPECT_EQ(finder.opened, 5);
  // Five distinct CMaps: V fell out of slot 3; UTF32 is still in slot 0.
  Loaded again = load(&cache, "Adobe-Japan1", "UniJIS-UTF32-H");
  again.cMap->release();
  EXPECT_EQ(finder.opened, 5);
  Loaded vAgain = load(&cache, "Adobe-Japan1", "90ms-RKSJ-V");
  EXPECT_EQ(finder.opened, 6); // H is cached, so only V is read again
  // The old V is still referenced, so its address cannot have been reused and a different pointer
  // proves a new object.
  EXPECT_NE(vAgain.cMap, v.cMap);
  EXPECT_TRUE(vAgain.cMap->matches(v.cMap->getCollection(), v.cMap->getCMapName()));
  vAgain.cMap->release();
  // The caller's references outlive the cache.
  h.cMap->release();
  v.cMap->release();
}

// A CMap still being parsed cannot be fetched again, so the inner request is reported as not found
// and parsing goes on. A therefore holds its own entry plus the one from B.
TEST(CidCMap, UsecmapLoopsAndChainsStop) {
  CMapFiles files;
  files.add("A", "/B usecmap 1 begincidchar <41> 1 endcidchar");
  files.add("B", "/A usecmap 1 begincidchar <42> 2 endcidchar");
  files.add("Self", "/Self usecmap 1 begincidchar <43> 3 endcidchar");
  for (int i = 0; i < 40; ++i)
    files.add("C" + std::to_string(i),
              "/C" + std::to_string(i + 1) + " usecmap 1 begincidchar <44> 4 endcidchar");
  CidCMapCache cache(&files.finder);
  Loaded a = load(&cache, "Test", "A");
  ASSERT_NE(a.cMap, nullptr);
  EXPECT_EQ(a.messages,
            std::vector<std::string>{"Couldn't find 'A' CMap file for 'Test' collection"});
  int used;
  EXPECT_EQ(cidOf(a.cMap, "B", &used), 2u);
  EXPECT_EQ(cidOf(a.cMap, "A", &used), 1u);
  a.cMap->release();
  Loaded self = load(&cache, "Test", "Self");
  ASSERT_NE(self.cMap, nullptr);
  EXPECT_EQ(self.messages,
            std::vector<std::string>{"Couldn't find 'Self' CMap file for 'Test' collection"});
  self.cMap->release();
  // Earlier loads in this test already opened files, so only the difference counts. C0 to C15 make
  // 16, and C16 is refused although its file exists.
  int before = files.finder.opened;
  Loaded chain = load(&cache, "Test", "C0");
  ASSERT_NE(chain.cMap, nullptr);
  EXPECT_EQ(files.finder.opened - before, 16); // the depth bound, not the 41 files
  EXPECT_EQ(chain.messages,
            std::vector<std::string>{"Couldn't find 'C16' CMap file for 'Test' collection"});
  chain.cMap->release();
}

TEST(CidCMap, UsecmapMergesTreesAndReportsCollisions) {
  CMapFiles files;
  files.add("Base", "1 begincodespacerange <8140> <81FF> endcodespacerange\n"
                    "1 begincidrange <8140> <8150> 10 endcidrange\n"
                    "1 begincidchar <20> 1 endcidchar\n");
  // The order inside the file matters: the CID at 0x81 is there before Base brings a sub-table for
  // that byte, and <8141> comes after Base, replacing the 11 its range gave.
  files.add("Top", "1 begincidchar <81> 5 endcidchar\n/Base usecmap\n"
                   "1 begincidchar <8141> 99 endcidchar\n");
  // The reverse case: 0x20 already leads to a sub-table when Base offers a CID for it. The
  // sub-table stays, so a code starting with 0x20 still takes two bytes and has no CID.
  files.add("Clash", "1 begincodespacerange <2000> <20FF> endcodespacerange\n/Base usecmap\n");
  CidCMapCache cache(&files.finder);
  Loaded top = load(&cache, "Test", "Top");
  ASSERT_NE(top.cMap, nullptr);
  EXPECT_TRUE(top.messages.empty());
  int used;
  EXPECT_EQ(cidOf(top.cMap, "\x81\x40", &used), 10u); // the CID at 0x81 gave way to the tree
  EXPECT_EQ(cidOf(top.cMap, "\x81\x41", &used), 99u); // a later entry wins
  EXPECT_EQ(cidOf(top.cMap, " ", &used), 1u);
  top.cMap->release();
  Loaded clash = load(&cache, "Test", "Clash");
  ASSERT_NE(clash.cMap, nullptr);
  EXPECT_EQ(clash.messages, std::vector<std::string>{"Collision in usecmap"});
  EXPECT_EQ(cidOf(clash.cMap, " A", &used), 0u);
  EXPECT_EQ(used, 2);
  clash.cMap->release();
}

// Covering this range in full would take a table for every three-byte prefix, 16777216 at the last
// level alone. Building stops early with one message per range, and the CMap remains usable.
TEST(CidCMap, CodeSpaceOverAllFourByteCodesStopsAtTheBudget) {
  CMapFiles files;
  files.add("Huge", "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n"
                    "1 begincidrange <00000041> <0000005A> 100 endcidrange\n"
                    "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n");
  CidCMapCache cache(&files.finder);
  Loaded l = load(&cache, "Test", "Huge");
  ASSERT_NE(l.cMap, nullptr);
  EXPECT_EQ(l.messages,
            (std::vector<std::string>{"Illegal entry in codespacerange block in CMap",
                                      "Illegal entry in codespacerange block in CMap"}));
  // The first sub-tables were made, so the start of the range still works.
  int used;
  // The length of 4 keeps the leading NULs, and B is 0x42, one past the start of the range, hence
  // 101.
  EXPECT_EQ(cidOf(l.cMap, std::string("\0\0\0B", 4), &used), 101u);
  EXPECT_EQ(used, 4);
  l.cMap->release();
}

} // namespace
