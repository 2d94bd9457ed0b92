// The configuration file: every command with one good and one bad line, the tokens of a line,
// includes, nameToUnicode files and the places the file is looked for.
#include "fonts/CidCMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/UnicodeEncoder.h"
#include "foundation/DynString.h"
#include "settings/SettingsTestSupport.h"

#include <functional>
#include <sys/stat.h>

namespace {

using Messages = std::vector<std::string>;

using settingstest::text;

// Writes a null pointer as "(null)", so an absent string can be compared like any other. The
// length is passed on, so a NUL inside the text is kept and does not cut it short.
std::string str(const DynString *s) {
  return s ? std::string(s->text(), s->length()) : "(null)";
}

// The expected report of a refused line. CONFIG stands where normalized() puts it in place of the
// real path, and the line defaults to 1 because each bad line of the command table is alone in its
// file.
std::string bad(const std::string &command, int line = 1) {
  return "Bad '" + command + "' config file command (CONFIG:" + std::to_string(line) + ")";
}

// Messages with the configuration file's path written as CONFIG.
Messages normalized(const Messages &messages, const std::string &path) {
  Messages out;
  for (std::string m : messages) {
    // Replaces each occurrence, searching again from the start until none is left. The path must
    // not be empty: find would then match at 0 every time and the loop would not end.
    for (size_t at; (at = m.find(path)) != std::string::npos;)
      m.replace(at, path.size(), "CONFIG");
    out.push_back(m);
  }
  return out;
}

// One row of the command table. The test builds settings once from the good line and once from the
// bad one, and reads both through the same getter, so a row shows both that the command works and
// that a refused line changes nothing.
struct Command {
  std::string good;                                 // a line that sets the setting
  std::string bad;                                  // a line that is refused
  Messages badMessages;                             // what the refused line reports
  std::function<std::string(GlobalSettings *)> get; // the setting, read back
  // What get returns after the bad line, and after the good one. Both are text, so that numbers,
  // paths and font entries fit one table.
  std::string defaultValue, goodValue;
};

// Turns an int getter into the text getter a row needs. The member pointer is captured by value
// because the returned function outlives this call.
std::function<std::string(GlobalSettings *)> flag(int (GlobalSettings::*getter)() const) {
  return [getter](GlobalSettings *s) { return std::to_string((s->*getter)()); };
}

// Builds the row of a yes/no command from its default. The good line asks for the opposite of the
// default, since a line that repeated it would pass even if the command did nothing. The bad line
// is the same word in capitals: with default 1, "psCrop no" must give 0, while "psCrop NO" is
// refused and leaves 1.
Command yesNo(const std::string &name, int (GlobalSettings::*getter)() const, int defaultValue) {
  std::string value = defaultValue ? "no" : "yes";
  return {name + " " + value,
          name + " " + (defaultValue ? "NO" : "YES"),
          {bad(name)},
          flag(getter),
          std::to_string(defaultValue),
          std::to_string(!defaultValue)};
}

// Runs the whole table. The files the good lines name are written first, because a command that
// reads its file at once would otherwise report it missing, and the good run expects no messages.
TEST(ConfigFile, EveryCommandWithAGoodAndABadLine) {
  ScratchSettings scratch;
  std::string dir = scratch.work.root();
  // Code first, then name, with the code in hexadecimal: 0041 is read back as 65 in the
  // nameToUnicode row.
  scratch.write("names", "0041 myglyph\n");
  // One code to a line, where the line's position counted from 0 is the CID. CID 1 is therefore
  // the second line, 0x42, which the row expects as 66.
  scratch.write("c2u", "0041\n0042\n");
  // Maps 0x41 to 0x61, read back as 97.
  scratch.write("u2u", "0041 0061\n");
  scratch.write("umap", "0041 41\n");
  scratch.write("included", "psCrop no\n");
  mkdir((dir + "/cmaps").c_str(), 0700);
  // Serves two rows: cMapDir parses it, and the byte 0x41 must give CID 7, while toUnicodeDir only
  // has to open it.
  testfiles::writeFile(dir + "/cmaps/Test-H", "1 begincidchar <41> 7 endcidchar");
  // An empty file is enough, as the fontDir row compares only the path that is found.
  testfiles::writeFile(dir + "/Font.pfb", "");
  // The table's lambdas capture these strings by reference, so they must live until the loop at
  // the end has run. "XPatternY" has the pattern in its middle, so the unicodeToUnicode row passes
  // only if a pattern matches anywhere in a font name.
  DynString collection("Adobe-Test"), font("Font"), fontX("XPatternY"), name("Test-H");
  // Extensions in the order they are tried, ended by a null pointer. Only Font.pfb exists, so the
  // search has to go past ".pfa".
  const char *const type1[] = {".pfa", ".pfb", nullptr};

  auto fontEntry = [](DisplayFontEntry *e) {
    return e ? str(e->fileName) + (e->kind == displayFontType1 ? " T1" : " TT") : "(none)";
  };
  // The encoding name can be null: a plain psFont entry has none and reads "Courier 0 (null)",
  // where 0 is horizontal writing.
  auto psEntry = [](PsFontEntry *e) {
    return e ? str(e->psFontName) + " " + std::to_string(e->writingMode) + " " +
                   str(e->encodingName)
             : "(none)";
  };
  DynString f1("F1"), adobeJapan("Adobe-Japan1");
  // Each row gives the good line, the bad line, its messages, the getter, the default and the good
  // value, in that order. The display font commands share one message, "display*Font*", whichever
  // of them is refused.
  std::vector<Command> commands = {
      {"include " + dir + "/included",
       "include",
       {bad("include")},
       flag(&GlobalSettings::getPsCrop),
       "1",
       "0"},
      {"nameToUnicode " + dir + "/names",
       "nameToUnicode a b",
       {bad("nameToUnicode")},
       [](GlobalSettings *s) { return std::to_string(s->lookupGlyphUnicode("myglyph")); },
       "0",
       "65"},
      {"cidToUnicode Adobe-Test " + dir + "/c2u",
       "cidToUnicode Adobe-Test",
       {bad("cidToUnicode")},
       [&](GlobalSettings *s) {
         // A loaded map comes with a reference that the caller must release. With no cidToUnicode
         // line the result is null and u keeps its 0, which is the row's default value.
         CodeToUnicodeMap *map = s->loadCollectionUnicodeMap(&collection);
         uint32_t u = 0;
         if (map) {
           map->lookupCode(1, &u, 1);
           map->release();
         }
         return std::to_string(u);
       },
       "0",
       "66"},
      {"unicodeToUnicode Pattern " + dir + "/u2u",
       "unicodeToUnicode Pattern",
       {bad("unicodeToUnicode")},
       [&](GlobalSettings *s) {
         CodeToUnicodeMap *map = s->loadFontUnicodeMap(&fontX);
         uint32_t u = 0;
         if (map) {
           map->lookupCode(0x41, &u, 1);
           map->release();
         }
         return std::to_string(u);
       },
       "0",
       "97"},
      {"unicodeMap Test " + dir + "/umap",
       "unicodeMap Test",
       {bad("unicodeMap")},
       [&](GlobalSettings *s) {
         DynString encoding("Test");
         // After the bad line the encoding is unknown and findEncoder reports that on stderr. The
         // capture keeps this expected report out of the test's output.
         testing::internal::CaptureStderr();
         UnicodeEncoder *e = s->findEncoder(&encoding);
         testing::internal::GetCapturedStderr();
         char bytes[4];
         // encode returns the number of bytes it wrote, not the character. The map file gives 0x41
         // the single byte 41, hence "1"; the 4 is the room in the buffer.
         std::string out = e ? std::to_string(e->encode(0x41, bytes, 4)) : "(none)";
         if (e)
           e->release();
         return out;
       },
       "(none)",
       "1"},
      {"cMapDir Adobe-Test " + dir + "/cmaps",
       "cMapDir Adobe-Test",
       {bad("cMapDir")},
       [&](GlobalSettings *s) {
         // Captured for the same reason as in the unicodeMap row: after the bad line no directory
         // is known for the collection, and the failed load is reported.
         testing::internal::CaptureStderr();
         CidCMap *cMap = s->loadCMap(&collection, &name);
         testing::internal::GetCapturedStderr();
         std::string out = "(none)";
         if (cMap) {
           int used;
           // The byte "A" is 0x41, which the scratch CMap maps to CID 7. The result is turned into
           // text before the CMap is released.
           out = std::to_string(
               cMap->lookupCid(reinterpret_cast<const unsigned char *>("A"), 1, &used));
           cMap->release();
         }
         return out;
       },
       "(none)",
       "7"},
      {"toUnicodeDir " + dir + "/cmaps",
       "toUnicodeDir",
       {bad("toUnicodeDir")},
       [&](GlobalSettings *s) {
         // The stream is handed over open, and closing it is the caller's task. The row needs to
         // know only whether the file was found.
         FILE *f = s->openToUnicodeFile(&name);
         if (f)
           std::fclose(f);
         return std::string(f ? "found" : "(none)");
       },
       "(none)",
       "found"},
      {"displayFontT1 Font /f.pfb",
       "displayFontT1 Font",
       {bad("display*Font*")},
       [&](GlobalSettings *s) { return fontEntry(s->lookupDisplayFont(&font)); },
       "(none)",
       "/f.pfb T1"},
      {"displayFontTT Font /f.ttf",
       "displayFontTT Font a b",
       {bad("display*Font*")},
       [&](GlobalSettings *s) { return fontEntry(s->lookupDisplayFont(&font)); },
       "(none)",
       "/f.ttf TT"},
      {"displayNamedCIDFontT1 Font /n.pfb",
       "displayNamedCIDFontT1",
       {bad("display*Font*")},
       [&](GlobalSettings *s) { return fontEntry(s->lookupDisplayCIDFont(&font, &collection)); },
       "(none)",
       "/n.pfb T1"},
      {"displayCIDFontT1 Adobe-Test /c.pfb",
       "displayCIDFontT1 x",
       {bad("display*Font*")},
       [&](GlobalSettings *s) { return fontEntry(s->lookupDisplayCIDFont(nullptr, &collection)); },
       "(none)",
       "/c.pfb T1"},
      {"displayNamedCIDFontTT Font /n.ttf",
       "displayNamedCIDFontTT x",
       {bad("display*Font*")},
       [&](GlobalSettings *s) { return fontEntry(s->lookupDisplayCIDFont(&font, &collection)); },
       "(none)",
       "/n.ttf TT"},
      {"displayCIDFontTT Adobe-Test /c.ttf",
       "displayCIDFontTT x",
       {bad("display*Font*")},
       [&](GlobalSettings *s) { return fontEntry(s->lookupDisplayCIDFont(&font, &collection)); },
       "(none)",
       "/c.ttf TT"},
      {"psFile out.ps",
       "psFile",
       {bad("psFile")},
       [](GlobalSettings *s) { return text(s->getPsFile()); },
       "(null)",
       "out.ps"},
      {"psFont F1 Courier",
       "psFont F1",
       {bad("psFont")},
       [&](GlobalSettings *s) { return psEntry(s->lookupPsFont(&f1)); },
       "(none)",
       "Courier 0 (null)"},
      {"psNamedFont16 F1 V Ryumin UniJIS-UCS2-V",
       "psNamedFont16 F1 X Ryumin E",
       {bad("psNamedFont16")},
       [&](GlobalSettings *s) { return psEntry(s->lookupPsFont16(&f1, nullptr, 1)); },
       "(none)",
       "Ryumin 1 UniJIS-UCS2-V"},
      {"psFont16 Adobe-Japan1 H Gothic E",
       "psFont16 Adobe-Japan1 H Gothic",
       {bad("psFont16")},
       [&](GlobalSettings *s) { return psEntry(s->lookupPsFont16(nullptr, &adobeJapan, 0)); },
       "(none)",
       "Gothic 0 E"},
      {"psPaperSize A4",
       "psPaperSize a4",
       {bad("psPaperSize")},
       [](GlobalSettings *s) {
         // The imageable area is read together with the size because a new paper size also resets
         // it to the full page: A4 gives 595x842 and the area 0,0,595,842.
         int a, b, c, d;
         s->getPsImageableArea(&a, &b, &c, &d);
         return std::to_string(s->getPsPaperWidth()) + "x" + std::to_string(s->getPsPaperHeight()) +
                " " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                std::to_string(d);
       },
       "612x792 0,0,612,792",
       "595x842 0,0,595,842"},
      {"psImageableArea 10 -20 +30 40x",
       "psImageableArea 1 2 3",
       {bad("psImageableArea")},
       [](GlobalSettings *s) {
         // The good line also pins how numbers are read: a sign is accepted, so "+30" gives 30,
         // and text after the digits is dropped, so "40x" gives 40.
         int a, b, c, d;
         s->getPsImageableArea(&a, &b, &c, &d);
         return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
                std::to_string(d);
       },
       "0,0,612,792",
       "10,-20,30,40"},
      yesNo("psCrop", &GlobalSettings::getPsCrop, 1),
      yesNo("psExpandSmaller", &GlobalSettings::getPsExpandSmaller, 0),
      yesNo("psShrinkLarger", &GlobalSettings::getPsShrinkLarger, 1),
      yesNo("psCenter", &GlobalSettings::getPsCenter, 1),
      yesNo("psDuplex", &GlobalSettings::getPsDuplex, 0),
      {"psLevel level3Sep",
       "psLevel level3sep",
       {bad("psLevel")},
       [](GlobalSettings *s) { return std::to_string(s->getPsLevel()); },
       "2",
       "5"},
      yesNo("psEmbedType1Fonts", &GlobalSettings::getPsEmbedType1, 1),
      yesNo("psEmbedTrueTypeFonts", &GlobalSettings::getPsEmbedTrueType, 1),
      yesNo("psEmbedCIDPostScriptFonts", &GlobalSettings::getPsEmbedCIDPostScript, 1),
      yesNo("psEmbedCIDTrueTypeFonts", &GlobalSettings::getPsEmbedCIDTrueType, 1),
      yesNo("psOPI", &GlobalSettings::getPsOPI, 0),
      yesNo("psASCIIHex", &GlobalSettings::getPsASCIIHex, 0),
      {"textEncoding UTF-8",
       "textEncoding",
       {bad("textEncoding")},
       [](GlobalSettings *s) { return text(s->getTextEncodingName()); },
       "Latin1",
       "UTF-8"},
      {"textEOL dos",
       "textEOL DOS",
       {bad("textEOL")},
       [](GlobalSettings *s) { return std::to_string(s->getTextEol()); },
       "0",
       "1"},
      yesNo("textPageBreaks", &GlobalSettings::getTextPageBreaks, 1),
      yesNo("textKeepTinyChars", &GlobalSettings::getTextKeepTinyChars, 0),
      {"fontDir " + dir,
       "fontDir a b",
       {bad("fontDir")},
       [&](GlobalSettings *s) { return text(s->locateFontFile(&font, type1)); },
       "(null)",
       dir + "/Font.pfb"},
      {"initialZoom width",
       "initialZoom",
       {bad("initialZoom")},
       [](GlobalSettings *s) { return text(s->getInitialZoom()); },
       "125",
       "width"},
      yesNo("continuousView", &GlobalSettings::getContinuousView, 0),
      yesNo("enableT1lib", &GlobalSettings::getEnableT1lib, 1),
      yesNo("enableFreeType", &GlobalSettings::getEnableFreeType, 1),
      yesNo("antialias", &GlobalSettings::getAntialias, 1),
      // Stored only: nothing reads them back, and nothing ever runs them.
      {"urlCommand 'browser %s'",
       "urlCommand a b",
       {bad("urlCommand")},
       [](GlobalSettings *) { return std::string(); },
       "",
       ""},
      {"movieCommand \"player %s\"",
       "movieCommand",
       {bad("movieCommand")},
       [](GlobalSettings *) { return std::string(); },
       "",
       ""},
      yesNo("mapNumericCharNames", &GlobalSettings::getMapNumericCharNames, 1),
      yesNo("printCommands", &GlobalSettings::getPrintCommands, 0),
      yesNo("errQuiet", &GlobalSettings::getErrQuiet, 0),
  };
  // Update this count when a command is added to or taken from the table; it catches a row that
  // was lost by accident.
  EXPECT_EQ(commands.size(), 46u);
  for (const Command &c : commands) {
    // Names the row in a failure, since the expectations below are shared by all of them.
    SCOPED_TRACE(c.good);
    GlobalSettings *s = scratch.withConfig(c.good + "\n");
    EXPECT_EQ(scratch.messages, Messages{});
    EXPECT_EQ(c.get(s), c.goodValue);
    // The path is kept here, unlike for the good line, because normalized() needs it to write
    // CONFIG into the messages.
    std::string path = scratch.write("config", c.bad + "\n");
    // New settings, so the value of the good line is gone and the default must show again.
    s = scratch.build(path);
    EXPECT_EQ(normalized(scratch.messages, path), c.badMessages) << c.bad;
    EXPECT_EQ(c.get(s), c.defaultValue) << c.bad;
  }
}

TEST(ConfigFile, TokensCommentsAndLines) {
  ScratchSettings scratch;
  // 8 characters of command, 590 of "x" and the newline make 599. The first read takes 510 of
  // them, the command and 502 "x", and leaves 88 "x" to be taken for a command name.
  std::string longLine = "fontDir " + std::string(590, 'x') + "\n";
  std::string path = scratch.write("config", "# comment\n"
                                             "   \"#quoted comment\" x y\n"
                                             "\n"
                                             "textEncoding #x\n"
                                             "fontDir \"a b\"\n"
                                             "fontDir a b\n"
                                             "FontDir x\n"
                                             "initialZoom 'two words'rest\n" +
                                                 longLine + "psFile \"unclosed\n");
  GlobalSettings *s = scratch.build(path);
  EXPECT_EQ(normalized(scratch.messages, path),
            (Messages{bad("fontDir", 6), "Unknown config file command 'FontDir' (CONFIG:7)",
                      bad("initialZoom", 8),
                      // 600 characters read as two lines: the second piece is a line of its
                      // own, and the lines after it count one more.
                      "Unknown config file command '" + std::string(88, 'x') + "' (CONFIG:10)"}));
  EXPECT_EQ(text(s->getTextEncodingName()), "#x");
  // An unclosed quote runs to the end of the line, its end included.
  EXPECT_EQ(text(s->getPsFile()), "unclosed\n");
}

TEST(ConfigFile, OldCommandsGetAHint) {
  ScratchSettings scratch;
  std::string path = scratch.write("config", "displayFontX a b\nt1libControl x\nfontpath a\n");
  scratch.build(path);
  EXPECT_EQ(normalized(scratch.messages, path),
            (Messages{"Unknown config file command 'displayFontX' (CONFIG:1)",
                      "-- Korvid no longer supports X fonts",
                      "Unknown config file command 't1libControl' (CONFIG:2)",
                      "-- The t1libControl and freetypeControl options have been replaced",
                      "   by the enableT1lib, enableFreeType, and antialias options",
                      "Unknown config file command 'fontpath' (CONFIG:3)",
                      "-- the config file format has changed since Korvid 0.9x"}));
}

// An include is read in place, at the point where it stands. An error inside it does not stop the
// files above it, which go on with their next line.
TEST(ConfigFile, IncludesNestStopAtMissingFilesAndAtTheDepthBound) {
  ScratchSettings scratch;
  std::string dir = scratch.work.root();
  scratch.write("inner", "psDuplex yes\nbogus\n");
  // The missing file stands between two good lines, so psOPI is set only if reading goes on after
  // the failure.
  scratch.write("middle", "include " + dir + "/inner\ninclude " + dir + "/missing\npsOPI yes\n");
  scratch.write("self", "include " + dir + "/self\n");
  std::string path = scratch.write("config", "include " + dir + "/middle\ninclude " + dir +
                                                 "/self\npsASCIIHex yes\n");
  GlobalSettings *s = scratch.build(path);
  // Real paths are compared here instead of CONFIG, as the point is which file each message names.
  // The order is that of reading: inner's line comes before middle's, though middle was opened
  // first. The chain of "self" gives one message only, from the deepest level, because the levels
  // above return without an error.
  Messages expected = {"Unknown config file command 'bogus' (" + dir + "/inner:2)",
                       "Couldn't find included config file: '" + dir + "/missing' (" + dir +
                           "/middle:2)",
                       // The file that includes itself is read 15 times below the first.
                       "Bad 'include' config file command (" + dir + "/self:1)"};
  EXPECT_EQ(scratch.messages, expected);
  // One setting from each level: psDuplex from inner, psOPI after the missing file, and psASCIIHex
  // after the refused chain of includes.
  EXPECT_EQ(s->getPsDuplex(), 1);
  EXPECT_EQ(s->getPsOPI(), 1);
  EXPECT_EQ(s->getPsASCIIHex(), 1);
}

TEST(ConfigFile, NameToUnicodeFiles) {
  ScratchSettings scratch;
  std::string names = scratch.write("names", "0041 A2\n\nzz B\n0x20AC euro extra\nC0\n"
                                             "0042\tspace\n");
  // The second command names a file that does not exist. It is reported by path alone, without the
  // line of the configuration file.
  GlobalSettings *s = scratch.withConfig("nameToUnicode " + names + "\nnameToUnicode " +
                                         scratch.work.path("none") + "\n");
  EXPECT_EQ(scratch.messages,
            (Messages{"Bad line in 'nameToUnicode' file (" + names + ":2)",
                      "Bad line in 'nameToUnicode' file (" + names + ":3)",
                      "Bad line in 'nameToUnicode' file (" + names + ":5)",
                      "Couldn't open 'nameToUnicode' file '" + scratch.work.path("none") + "'"}));
  EXPECT_EQ(s->lookupGlyphUnicode("A2"), 0x41);
  EXPECT_EQ(s->lookupGlyphUnicode("euro"), 0x20AC);
  EXPECT_EQ(s->lookupGlyphUnicode("space"), 0x42); // a built-in name takes the file's value
  EXPECT_EQ(s->lookupGlyphUnicode("B"), 0x42);     // the bad line changed nothing
}

// The places are tried in order and the first file that opens is the only one read; settings from
// two places are never merged. Each step adds a file and builds again to show which one wins.
TEST(ConfigFile, TheThreePlacesItIsLookedFor) {
  ScratchSettings scratch;
  // Nowhere: the defaults, without a word.
  GlobalSettings *s = scratch.build("");
  EXPECT_EQ(scratch.messages, Messages{});
  EXPECT_EQ(s->getPsCrop(), 1);
  // The current directory's korvidrc.
  scratch.write("korvidrc", "psCrop no\n");
  // An empty name means that no file was asked for. The file is found because the scratch work
  // directory is the current one.
  s = scratch.build("");
  EXPECT_EQ(s->getPsCrop(), 0);
  // The home directory's .korvidrc comes first.
  testfiles::writeFile(scratch.home.path(".korvidrc"), "psDuplex yes\n");
  s = scratch.build("");
  // Back to the default: korvidrc still says "no", but it is not read once the home file is found.
  EXPECT_EQ(s->getPsCrop(), 1);
  EXPECT_EQ(s->getPsDuplex(), 1);
  // A named file comes before both; one that does not open is reported, then the others are
  // tried.
  std::string named = scratch.write("named", "psOPI yes\n");
  s = scratch.build(named);
  EXPECT_EQ(s->getPsOPI(), 1);
  // The home file would have set this to 1, so 0 shows that it was left unread.
  EXPECT_EQ(s->getPsDuplex(), 0);
  std::string missing = scratch.work.path("missing");
  s = scratch.build(missing);
  EXPECT_EQ(scratch.messages, Messages{"Couldn't open config file '" + missing + "'"});
  // The fallback ends at the home file, whose psDuplex line is applied despite the message.
  EXPECT_EQ(s->getPsDuplex(), 1);
  // Messages name the file as it was tried.
  testfiles::writeFile(scratch.home.path(".korvidrc"), "bogus\n");
  s = scratch.build("");
  EXPECT_EQ(scratch.messages, Messages{"Unknown config file command 'bogus' (" +
                                       scratch.home.path(".korvidrc") + ":1)"});
}

} // namespace
