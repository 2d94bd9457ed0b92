// The settings store: defaults, the built-in tables, setters, the lookups of fonts, CMaps and
// Unicode maps (with names from documents kept inside the configured directories), the caches,
// and the print-commands trace of a run.
#include "fonts/CidCMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/UnicodeEncoder.h"
#include "foundation/DynString.h"
#include "settings/SettingsTestSupport.h"

#include <sys/stat.h>

namespace {

using Messages = std::vector<std::string>;

using settingstest::text;

// Built with no configuration file in either place, so each value below comes from the store
// itself. A changed default also has to be changed in the table of ConfigFileTest.cc.
TEST(GlobalSettings, DefaultsAndBuiltinTables) {
  ScratchSettings scratch;
  GlobalSettings *s = scratch.build("");
  EXPECT_EQ(scratch.messages, Messages{});
  // The base directory follows the home directory, which the scratch settings replace with one of
  // their own.
  EXPECT_EQ(text(s->getBaseDir()), scratch.home.path(".korvid"));
  EXPECT_EQ(text(s->getPsFile()), "(null)");
  EXPECT_EQ(text(s->getTextEncodingName()), "Latin1");
  EXPECT_EQ(text(s->getInitialZoom()), "125");
  EXPECT_EQ(s->getPsPaperWidth(), 612);
  EXPECT_EQ(s->getPsPaperHeight(), 792);
  EXPECT_EQ(s->getPsLevel(), psLevel2);
  EXPECT_EQ(s->getTextEol(), eolUnix);
  int flags[] = {s->getPsCrop(),
                 s->getPsExpandSmaller(),
                 s->getPsShrinkLarger(),
                 s->getPsCenter(),
                 s->getPsDuplex(),
                 s->getPsEmbedType1(),
                 s->getPsEmbedTrueType(),
                 s->getPsEmbedCIDPostScript(),
                 s->getPsEmbedCIDTrueType(),
                 s->getPsOPI(),
                 s->getPsASCIIHex(),
                 s->getTextPageBreaks(),
                 s->getTextKeepTinyChars(),
                 s->getContinuousView(),
                 s->getEnableT1lib(),
                 s->getEnableFreeType(),
                 s->getAntialias(),
                 s->getMapNumericCharNames(),
                 s->getPrintCommands(),
                 s->getErrQuiet()};
  // Matched with flags by position, so the two lists must change together. The zeros are
  // psExpandSmaller, psDuplex, psOPI, psASCIIHex, textKeepTinyChars, continuousView, printCommands
  // and errQuiet.
  int defaults[] = {1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0};
  // The 20 is the length of both arrays and has to grow with them. The index in a failure counts
  // from 0, so "flag 4" is psDuplex.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(flags[i], defaults[i]) << "flag " << i;

  EXPECT_EQ(s->lookupMacRomanCode("space"), 32); // not 202: the lowest code wins
  EXPECT_EQ(s->lookupMacRomanCode("Adieresis"), 0x80);
  EXPECT_EQ(s->lookupMacRomanCode("apple"), 0xF0);
  // 0 is the answer for a name that is not in the table, here and for lookupGlyphUnicode.
  EXPECT_EQ(s->lookupMacRomanCode("Euro"), 0);
  EXPECT_EQ(s->lookupGlyphUnicode("A"), 0x41);
  // A few characters are names in their own right: "$" is found, while "[" is not and has to be
  // asked for as "bracketleft".
  EXPECT_EQ(s->lookupGlyphUnicode("$"), 0x24);
  EXPECT_EQ(s->lookupGlyphUnicode("["), 0);
  EXPECT_EQ(s->lookupGlyphUnicode("bracketleft"), 0x5B);
  EXPECT_EQ(s->lookupGlyphUnicode("copyrightserif"), 0xA9);
  EXPECT_EQ(s->lookupGlyphUnicode("no-such-glyph"), 0);

  // The six resident encoders, and nothing else without a unicodeMap file.
  for (const char *name : {"Latin1", "ASCII7", "Symbol", "ZapfDingbats", "UTF-8", "UCS-2"}) {
    DynString n(name);
    // Each encoder is returned with a reference for the caller, resident ones included, so each
    // call needs its release.
    UnicodeEncoder *e = s->getBuiltinEncoder(&n);
    ASSERT_NE(e, nullptr) << name;
    // compare gives 0 for equal strings, so the right side is true for UTF-8 and UCS-2 alone. The
    // other four must say that they are not Unicode.
    EXPECT_EQ(e->isUnicode(), n.compare("UTF-8") == 0 || n.compare("UCS-2") == 0) << name;
    e->release();
  }
  // This variable hides the helper text() for the rest of the test, which is why the string checks
  // stand above it.
  UnicodeEncoder *text = s->getTextOutputEncoder();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->getEncodingName()->text(), "Latin1");
  text->release();
  DynString other("KOI8-R");
  // Looking among the resident encoders fails silently; findEncoder, which also tries unicodeMap
  // files, reports the failure on stderr.
  EXPECT_EQ(s->getBuiltinEncoder(&other), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(s->findEncoder(&other), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Couldn't find unicodeMap file for the 'KOI8-R' encoding\n");
}

TEST(GlobalSettings, Setters) {
  ScratchSettings scratch;
  GlobalSettings *s = scratch.build("");
  // "match" is stored as -1 for both width and height, and the imageable area takes over the same
  // values as its right and top edges.
  EXPECT_TRUE(s->setPsPaperSize("match"));
  int a, b, c, d;
  s->getPsImageableArea(&a, &b, &c, &d);
  EXPECT_EQ(s->getPsPaperWidth(), -1);
  EXPECT_EQ(s->getPsPaperHeight(), -1);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 0, -1, -1}));
  EXPECT_TRUE(s->setPsPaperSize("legal"));
  // A refused name returns false and leaves the last good size in place, so the height is still
  // legal's 1008.
  EXPECT_FALSE(s->setPsPaperSize("a4"));
  EXPECT_EQ(s->getPsPaperHeight(), 1008);
  // Setting the width resets only the horizontal edges: left becomes 0 and right 500, while the 2
  // and the 4 of the vertical edges stay.
  s->setPsImageableArea(1, 2, 3, 4);
  s->setPsPaperWidth(500);
  s->getPsImageableArea(&a, &b, &c, &d);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({0, 2, 500, 4}));
  EXPECT_TRUE(s->setTextEol("dos"));
  EXPECT_FALSE(s->setTextEol("DOS"));
  EXPECT_EQ(s->getTextEol(), eolDos);
  EXPECT_TRUE(s->setAntialias("no"));
  EXPECT_FALSE(s->setAntialias("maybe"));
  EXPECT_EQ(s->getAntialias(), 0);
  EXPECT_TRUE(s->setEnableT1lib("no"));
  EXPECT_TRUE(s->setEnableFreeType("no"));
  // A sum of 0 for two flags that are 0 or 1 means that both are off.
  EXPECT_EQ(s->getEnableT1lib() + s->getEnableFreeType(), 0);
  s->setPsFile("x.ps");
  s->setTextEncoding("UTF-8");
  s->setInitialZoom("fit");
  s->setBaseDir("/b");
  EXPECT_EQ(text(s->getPsFile()), "x.ps");
  EXPECT_EQ(text(s->getTextEncodingName()), "UTF-8");
  EXPECT_EQ(text(s->getInitialZoom()), "fit");
  EXPECT_EQ(text(s->getBaseDir()), "/b");
  // The encoder is looked up by the name now stored, so the change from Latin1 to UTF-8 takes
  // effect at once.
  UnicodeEncoder *utf8 = s->getTextOutputEncoder();
  EXPECT_TRUE(utf8->isUnicode());
  utf8->release();
}

TEST(GlobalSettings, FontFilesAreFoundOnlyInsideTheFontDirectories) {
  ScratchSettings scratch;
  std::string dir = scratch.work.root();
  testfiles::writeFile(dir + "/Font.pfb", "");
  testfiles::writeFile(dir + "/Font.pfa", "");
  testfiles::writeFile(dir + "/Bare", "");
  // Carries a font extension but is a directory, so a search that tested only for existence would
  // return it.
  mkdir((dir + "/Folder.pfa").c_str(), 0700);
  mkdir((dir + "/sub").c_str(), 0700);
  // A real file one level down: asking for "sub/Inner" must fail because of the slash and not
  // because nothing is there.
  testfiles::writeFile(dir + "/sub/Inner.pfa", "");
  // The order decides between files of the same name, and "" tries the name as it stands, which is
  // how "Bare" is found.
  const char *const type1[] = {".pfa", ".pfb", ".ps", "", nullptr};
  const char *const trueType[] = {".ttf", nullptr};
  auto locate = [](GlobalSettings *s, const std::string &name, const char *const *ext) {
    // The size is given explicitly so that a NUL inside a name reaches the search. Built from the
    // C string alone, the last case of this test would just be "Font".
    DynString n(name.data(), int(name.size()));
    return text(s->locateFontFile(&n, ext));
  };
  GlobalSettings *s = scratch.build("");
  EXPECT_EQ(locate(s, "Font", type1), "(null)"); // no fontDir
  // The first directory does not exist, and the search simply moves on to the second.
  s = scratch.withConfig("fontDir " + dir + "/none\nfontDir " + dir + "\n");
  // Both Font.pfa and Font.pfb exist; ".pfa" is earlier in the list and wins.
  EXPECT_EQ(locate(s, "Font", type1), dir + "/Font.pfa");
  EXPECT_EQ(locate(s, "Font", trueType), "(null)");
  EXPECT_EQ(locate(s, "Bare", type1), dir + "/Bare");
  EXPECT_EQ(locate(s, "Folder", type1), "(null)"); // a directory is not a font file
  for (const char *name : {"", ".", "..", "sub/Inner", "../work/Font", "CON", "aux.pfa"})
    EXPECT_EQ(locate(s, name, type1), "(null)") << name;
  // Six characters: "Font", a NUL and "x". Cut at the NUL, the name would match Font.pfa, so
  // finding nothing shows that the full length counts.
  EXPECT_EQ(locate(s, std::string("Font\0x", 6), type1), "(null)");
}

TEST(GlobalSettings, CMapAndToUnicodeNamesStayInsideTheirDirectories) {
  ScratchSettings scratch;
  std::string cmaps = std::string(HARVEL_TEST_DATA) + "/cmaps";
  std::string dir = scratch.work.root();
  mkdir((dir + "/tu").c_str(), 0700);
  // Base maps 0x41 to 0x61 and Outside maps it to 0x62, so the value looked up at the end tells
  // which of the two files was read.
  testfiles::writeFile(dir + "/tu/Base", "1 beginbfchar <41> <0061> endbfchar");
  testfiles::writeFile(dir + "/Outside", "1 beginbfchar <41> <0062> endbfchar");
  mkdir((dir + "/tu/Folder").c_str(), 0700);
  // Adobe-Japan1 gets two directories, and the first holds no CMaps. A load therefore succeeds
  // only if it goes on to the second.
  GlobalSettings *s = scratch.withConfig("cMapDir Adobe-Japan1 " + dir + "\ncMapDir Adobe-Japan1 " +
                                         cmaps + "/Adobe-Japan1\ncMapDir Adobe-Korea1 " + cmaps +
                                         "/Adobe-Korea1\ntoUnicodeDir " + dir + "/tu\n");
  ASSERT_EQ(scratch.messages, Messages{});
  DynString japan("Adobe-Japan1"), korea("Adobe-Korea1"), none("Adobe-None");
  // Loads a CMap and hands back what was printed meanwhile. Each CMap that is returned has to be
  // released by the caller.
  auto load = [&](const DynString &collection, const std::string &name, std::string *errors) {
    DynString n(name.c_str());
    testing::internal::CaptureStderr();
    CidCMap *cMap = s->loadCMap(&collection, &n);
    *errors = testing::internal::GetCapturedStderr();
    return cMap;
  };
  std::string errors;
  // Found in the second directory of the collection, with its usecmap.
  CidCMap *v = load(japan, "90ms-RKSJ-V", &errors);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(v->getWritingMode(), 1);
  // The first reference is still held, so an equal pointer means one shared object and not a new
  // one at a reused address. Both references are then released separately.
  CidCMap *again = load(japan, "90ms-RKSJ-V", &errors);
  EXPECT_EQ(again, v); // from the cache
  again->release();
  v->release();
  // Names that lead elsewhere find nothing, as if there were no such file.
  for (const char *name : {"../Adobe-Korea1/KSCms-UHC-H",
                           "Adobe-Korea1/../Adobe-Japan1/90ms-RKSJ-H", "..", ".", "tu"}) {
    EXPECT_EQ(load(japan, name, &errors), nullptr) << name;
    EXPECT_EQ(errors, "Error: Couldn't find '" + std::string(name) +
                          "' CMap file for 'Adobe-Japan1' collection\n");
  }
  // The collection chooses the directories: nothing is configured for Adobe-None, so a CMap name
  // known to another collection does not help.
  EXPECT_EQ(load(none, "KSCms-UHC-H", &errors), nullptr);
  // Identity CMaps need no file.
  CidCMap *identity = load(none, "Identity-H", &errors);
  ASSERT_NE(identity, nullptr);
  identity->release();

  DynString base("Base"), up("../Outside"), folder("Folder");
  FILE *f = s->openToUnicodeFile(&base);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(s->openToUnicodeFile(&up), nullptr);
  EXPECT_EQ(s->openToUnicodeFile(&folder), nullptr);
  // A usecmap in a document's ToUnicode stream reaches the directory through the store; a name
  // token holds no "/", and ".." is refused.
  DynString toUnicode("/Base usecmap /.. usecmap /../Outside usecmap");
  testing::internal::CaptureStderr();
  CodeToUnicodeMap *map = CodeToUnicodeMap::fromCMapText(&toUnicode, 8, s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Couldn't find ToUnicode CMap file for '..'\n"
            "Error: Couldn't find ToUnicode CMap file for 'Outside'\n");
  uint32_t u = 0;
  // The return value is the number of code points stored, and 0x61 is Base's mapping. The two
  // failed usecmaps did not undo the one that worked before them.
  EXPECT_EQ(map->lookupCode(0x41, &u, 1), 1);
  EXPECT_EQ(u, 0x61u);
  map->release();
}

TEST(GlobalSettings, UnicodeMapsComeFromTheirFilesThroughTheCaches) {
  ScratchSettings scratch;
  std::string c2u = scratch.write("c2u", "0020\n0041\n");
  std::string u2u = scratch.write("u2u", "0041 0061\n");
  std::string other = scratch.write("other", "0041 0062\n");
  GlobalSettings *s = scratch.withConfig(
      "cidToUnicode Adobe-Test " + c2u + "\nunicodeToUnicode Arial " + u2u +
      "\nunicodeToUnicode Times " + other + "\ncidToUnicode Adobe-Missing " + c2u + ".none\n");
  DynString collection("Adobe-Test"), missing("Adobe-Missing"), unknown("Adobe-Unknown");
  CodeToUnicodeMap *first = s->loadCollectionUnicodeMap(&collection);
  ASSERT_NE(first, nullptr);
  // Loaded while the first reference is held, so equal pointers prove that the cache gave out the
  // same map.
  CodeToUnicodeMap *second = s->loadCollectionUnicodeMap(&collection);
  EXPECT_EQ(first, second);
  first->release();
  second->release();
  // A collection without a cidToUnicode line gives null and no message. One whose line names a
  // file that cannot be opened gives null too, but is reported at the time of the load.
  EXPECT_EQ(s->loadCollectionUnicodeMap(&unknown), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(s->loadCollectionUnicodeMap(&missing), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Couldn't open cidToUnicode file '" + c2u + ".none'\n");

  // The patterns are "Arial" and "Times", matched as a part of the font's name: the prefix
  // "ABCDEF+" and the suffix "-Bold" do not matter.
  DynString arial("ABCDEF+Arial-Bold"), times("Times-Roman"), helvetica("Helvetica");
  CodeToUnicodeMap *a = s->loadFontUnicodeMap(&arial);
  ASSERT_NE(a, nullptr);
  CodeToUnicodeMap *a2 = s->loadFontUnicodeMap(&arial);
  EXPECT_EQ(a, a2);
  uint32_t u = 0;
  a->lookupCode(0x41, &u, 1);
  EXPECT_EQ(u, 0x61u);
  a->release();
  a2->release();
  CodeToUnicodeMap *t = s->loadFontUnicodeMap(&times);
  ASSERT_NE(t, nullptr);
  // 0x62 comes from the second file, so the map cached for Arial was not given out for another
  // pattern.
  t->lookupCode(0x41, &u, 1);
  EXPECT_EQ(u, 0x62u);
  t->release();
  EXPECT_EQ(s->loadFontUnicodeMap(&helvetica), nullptr);
}

TEST(GlobalSettings, DisplayAndPostScriptFonts) {
  ScratchSettings scratch;
  std::string dir = scratch.work.root();
  // One file for each of the fourteen standard fonts. They can stay empty because installing only
  // looks for them and does not open them as fonts.
  const char *files[] = {"n022003l.pfb", "n022004l.pfb", "n022024l.pfb", "n022023l.pfb",
                         "n019003l.pfb", "n019004l.pfb", "n019024l.pfb", "n019023l.pfb",
                         "s050000l.pfb", "n021004l.pfb", "n021024l.pfb", "n021023l.pfb",
                         "n021003l.pfb", "d050000l.pfb"};
  for (const char *f : files)
    testfiles::writeFile(dir + "/" + f, "");
  // Two psNamedFont16 lines differ only in writing mode, the psFont16 line covers horizontal
  // writing alone, and F1 is given twice; the lookups below depend on each of these.
  GlobalSettings *s = scratch.withConfig(
      "displayFontT1 Courier /mine.pfb\n"
      "psNamedFont16 F H NamedH E\npsNamedFont16 F V NamedV E\npsFont16 Adobe-Japan1 H CollH E\n"
      "psFont F1 First\npsFont F1 Second\n");
  testing::internal::CaptureStderr();
  s->installStandardDisplayFonts(dir.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  DynString courier("Courier"), zapf("ZapfDingbats"), times("Times-Roman");
  // Courier was configured before the installation and keeps its file, though n022003l.pfb is
  // there. Installing fills only the gaps.
  EXPECT_STREQ(s->lookupDisplayFont(&courier)->fileName->text(), "/mine.pfb");
  EXPECT_EQ(std::string(s->lookupDisplayFont(&zapf)->fileName->text()), dir + "/d050000l.pfb");
  // The settings take over the new entry, so it is not deleted here. It replaces the installed one
  // for the same name, and its file name stays null until one is set.
  s->putDisplayFont(new DisplayFontEntry(new DynString("Times-Roman"), displayFontTrueType));
  EXPECT_EQ(s->lookupDisplayFont(&times)->kind, displayFontTrueType);
  EXPECT_EQ(s->lookupDisplayFont(&times)->fileName, nullptr);

  DynString f("F"), g("G"), japan("Adobe-Japan1"), f1("F1");
  // A named font entry with the right writing mode comes first, and the collection is the
  // fallback. F has entries for both modes; G has none and gets the collection's font for mode 0
  // but nothing for mode 1.
  EXPECT_STREQ(s->lookupPsFont16(&f, &japan, 0)->psFontName->text(), "NamedH");
  EXPECT_STREQ(s->lookupPsFont16(&f, &japan, 1)->psFontName->text(), "NamedV");
  EXPECT_STREQ(s->lookupPsFont16(&g, &japan, 0)->psFontName->text(), "CollH");
  EXPECT_EQ(s->lookupPsFont16(&g, &japan, 1), nullptr);
  EXPECT_EQ(s->lookupPsFont16(nullptr, nullptr, 0), nullptr);
  EXPECT_STREQ(s->lookupPsFont(&f1)->psFontName->text(), "Second"); // the newer entry

  // A directory without the files: each font found nowhere is reported.
  s = scratch.build("");
  testing::internal::CaptureStderr();
  s->installStandardDisplayFonts((dir + "/none").c_str());
  std::string errors = testing::internal::GetCapturedStderr();
  // (The usual font folders may hold some of them on this machine.)
  for (const char *font :
       {"Courier", "Helvetica-Oblique", "Symbol", "Times-Roman", "ZapfDingbats"}) {
    DynString name(font);
    bool reported =
        errors.find("No display font for '" + std::string(font) + "'") != std::string::npos;
    // Exactly one of the two must hold: the font has an entry, or it was reported as missing. This
    // stays true whatever fonts the machine has.
    EXPECT_NE(s->lookupDisplayFont(&name) != nullptr, reported) << font;
  }
}

TEST(GlobalSettings, PrintCommandsFromTheConfigurationFileTraceTheRun) {
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("config"), "printCommands yes\n");
  std::string sample = std::string(HARVEL_SOURCE_DIR) + "/samples/sample.pdf";
  // The paths are in single quotes because the arguments form one command line, where a space
  // would split them.
  testfiles::RunResult run = testfiles::runHarvel("-cfg '" + dir.path("config") + "' '" + sample +
                                                  "' '" + dir.path("img") + "'");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("***** page 1 *****"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("***** page 2 *****"), std::string::npos);
  testfiles::RunResult plain = testfiles::runHarvel("'" + sample + "' '" + dir.path("img") + "'");
  // The same run without the configuration file prints nothing, so the page lines above come from
  // printCommands.
  EXPECT_EQ(plain.output, "");
  // A -cfg file that does not open is said, also with -q, and the run goes on.
  testfiles::RunResult missing = testfiles::runHarvel("-q -cfg '" + dir.path("none") + "' '" +
                                                      sample + "' '" + dir.path("img") + "'");
  EXPECT_EQ(missing.exitCode, 0);
  // The whole error output is compared: -q must not hide this message, and nothing else may be
  // printed beside it.
  EXPECT_EQ(missing.errors, "Error: Couldn't open config file '" + dir.path("none") + "'\n");
}

} // namespace
