/*
 * Checks the Type 1 font parser on small fixtures, hand-made headers and, when installed, real
 * fonts. parse() reads the name and encoding of a font, and describe() puts them in the text form
 * of the fontTools oracle, so a font is compared as one string. The header cases aim at the limits
 * of the line scan. written() collects what writeWithEncoding gives out, to show that the encoding
 * alone is replaced.
 */
#include "fonts/fontfile/FoFiType1.h"
#include "fonts/fontfile/FontFileEncodings.h"

#include "fonts/FontFileTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using fonttest::encodingLines;
using fonttest::fixture;

namespace {

struct Parsed {
  std::string name;     // "(null)" when none
  std::string encoding; // the oracle's encoding lines, or "(null)"
  const char *const *table = nullptr;
};

// The font is destroyed on return, so the name and the encoding lines are copied out while it
// lives. Callers may compare table with another address or with null, but must not read names
// through it.
Parsed parse(const std::string &bytes) {
  std::unique_ptr<FoFiType1> font(FoFiType1::fromBuffer(bytes.data(), int(bytes.size())));
  Parsed p;
  const char *name = font->getFontName();
  p.name = name ? name : "(null)";
  p.table = font->getBuiltinEncoding();
  p.encoding = p.table ? encodingLines(p.table) : "(null)";
  return p;
}

std::string describe(const std::string &bytes) {
  Parsed p = parse(bytes);
  return "name " + p.name + "\n" + (p.table ? p.encoding : "");
}

std::string written(const std::string &bytes, const char *const *names) {
  std::unique_ptr<FoFiType1> font(FoFiType1::fromBuffer(bytes.data(), int(bytes.size())));
  std::string out;
  // The callback captures nothing, so it converts to a plain function pointer and reaches the
  // string through the void pointer. It appends by length, which keeps binary bytes intact.
  font->writeWithEncoding(
      names, [](void *s, const char *b, int n) { static_cast<std::string *>(s)->append(b, n); },
      &out);
  return out;
}

TEST(FoFiType1, FixturesMatchFontTools) {
  for (const char *name : {"TinyType1-Custom.pfa", "TinyType1-Standard.pfb"}) {
    std::string bytes = testfiles::readFile(fixture(name));
    ASSERT_FALSE(bytes.empty()) << name;
    std::string expected = std::string(name);
    // Dropping the last four characters turns "TinyType1-Custom.pfa" into "TinyType1-Custom",
    // whose ".expected" file holds the text describe() must give.
    expected = testfiles::readFile(fixture(expected.substr(0, expected.size() - 4) + ".expected"));
    EXPECT_EQ(describe(bytes), expected) << name;
  }
  // The standard encoding is handed out as the built-in table itself.
  std::string pfb = testfiles::readFile(fixture("TinyType1-Standard.pfb"));
  EXPECT_EQ(parse(pfb).table, fontFileStandardEncoding);
}

TEST(FoFiType1, FromFileOwnsTheBytes) {
  std::unique_ptr<FoFiType1> font(FoFiType1::fromFile(fixture("TinyType1-Custom.pfa").c_str()));
  ASSERT_TRUE(font);
  EXPECT_STREQ(font->getFontName(), "TinyType1-Custom");
  EXPECT_STREQ(font->getBuiltinEncoding()[200], "uni2603");
  EXPECT_EQ(FoFiType1::fromFile(fixture("missing.pfa").c_str()), nullptr);
}

TEST(FoFiType1, HeaderScan) {
  std::string head = "%!PS-AdobeFont-1.0: X\n/FontName /Tiny-Font def\n";
  std::string open = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n";
  struct Case {
    const char *what;
    std::string text;
    std::string name;
    std::string encoding;
  };
  std::string many;
  for (int i = 0; i < 400; ++i)
    many += "dup " + std::to_string(i % 200) + " /g" + std::to_string(i) + " put\n";
  std::string fillers;
  for (int i = 0; i < 98; ++i)
    fillers += "% filler\n";
  // In the first case 4294967361 is 2^32 + 65 and would overwrite A if it were cut to 32 bits. An
  // entry without a number counts as code 0, hence "0 C"; one without a name, like "dup 67", is
  // skipped, and "readonly def" ends the list before 68.
  const Case cases[] = {
      {"entries",
       head + open + "dup 65 /A put\n\t dup 66/B put\ndup 300 /B put\ndup /C put\n" +
           "dup 4294967361 /D put\ndup -1 /E put\ndup 67\nreadonly def\ndup 68 /F put\n",
       "Tiny-Font", "encoding 0 C\nencoding 65 A\nencoding 66 B\n"},
      {"a code listed twice keeps the later name",
       head + open + "dup 65 /A put\ndup 65 /Alpha put\nreadonly def\n", "Tiny-Font",
       "encoding 65 Alpha\n"},
      // The "for" line is the first of the 300 entries.
      {"only 300 entries", head + open + many + "readonly def\n", "Tiny-Font",
       [] {
         // 299 entries are left after the "for" line, g0 to g298. The second pass over the codes
         // starts at g200, so it reaches codes 0 to 98, and codes 99 to 199 keep their first
         // names.
         std::string e;
         for (int code = 0; code < 200; ++code)
           e += "encoding " + std::to_string(code) + " g" +
                std::to_string(code < 99 ? code + 200 : code) + "\n";
         return e;
       }()},
      {"CR line ends",
       "/FontName /CR-Font def\r/Encoding 256 array\rdup 32 /space put\r"
       "readonly def\r",
       "CR-Font", "encoding 32 space\n"},
      {"CR LF line ends",
       "/FontName /Crlf\r\n/Encoding 256 array\r\ndup 33 /exclam put\r\n"
       "readonly def\r\n",
       "Crlf", "encoding 33 exclam\n"},
      {"the last line is no entry", head + open + "dup 65 /A put\ndup 66 /B put", "Tiny-Font",
       "encoding 65 A\n"},
      {"an encoding on line 101 is not seen", head + fillers + "/Encoding StandardEncoding def\n",
       "Tiny-Font", "(null)"},
      {"an encoding on line 100 is", "%!\n" + fillers + "/Encoding 256 array\ndup 1 /a put\n\n",
       "(null)", "encoding 1 a\n"},
      {"the name ends at a blank", "/FontName/Slashed\tdef\n/FontName /Second def\n", "Slashed",
       "(null)"},
      {"nothing", "", "(null)", "(null)"},
  };
  for (const Case &c : cases) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.name, c.name) << c.what;
    EXPECT_EQ(p.encoding, c.encoding) << c.what;
  }
  Parsed standard = parse(head + "/Encoding StandardEncoding def\n");
  EXPECT_EQ(standard.table, fontFileStandardEncoding);
}

TEST(FoFiType1, ScanStopsAtTheEndOfTheBlock) {
  // Each text ends right after the bytes a scan compares or copies; the sanitizer build sees any
  // read beyond them.
  for (std::string text : std::vector<std::string>{
           "/FontName", "/FontName /", "/Encoding 256 arra", "/Encoding 256 array",
           "/Encoding 256 array\ndup", "/Encoding 256 array\ndup 1 /x\n",
           "/FontName /" + std::string(400, 'n')}) {
    // A std::string keeps a zero after its last character, which could hide a read one past the
    // end; this array has exactly the text's bytes.
    std::unique_ptr<char[]> exact(new char[text.size()]);
    std::copy(text.begin(), text.end(), exact.get());
    std::unique_ptr<FoFiType1> font(FoFiType1::fromBuffer(exact.get(), int(text.size())));
    const char *name = font->getFontName();
    font->getBuiltinEncoding();
    if (name) {
      // Matters for the 400-character name, which must come back cut.
      EXPECT_LE(std::string(name).size(), 246u) << text;
    }
  }
}

TEST(FoFiType1, WriteWithEncoding) {
  const char *names[256] = {};
  names[65] = "Alpha";
  names[200] = "uni2603";
  std::string newEncoding = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                            "dup 65 /Alpha put\ndup 200 /uni2603 put\nreadonly def\n";
  std::string before = "%!PS-AdobeFont-1.0: X\n/FontName /X def\n";
  std::string after = "/FontBBox {0 0 1 1} readonly def\ncurrentfile eexec\n\x01\x02\x80";
  EXPECT_EQ(written(before + "/Encoding StandardEncoding def\n" + after, names),
            before + newEncoding + after);
  // The old array goes up to and including its "readonly def" line; the bytes after eexec must
  // come through unchanged.
  EXPECT_EQ(written(before + "/Encoding 256 array\ndup 1 /a put\nreadonly def\n" + after, names),
            before + newEncoding + after);
  // Without the closing line nothing after the encoding is kept.
  EXPECT_EQ(written(before + "/Encoding 256 array\ndup 1 /a put\n", names), before + newEncoding);
  EXPECT_EQ(written(before + after, names), before + after);
}

TEST(FoFiType1, InstalledFontsMatchFontTools) {
  std::vector<std::string> fonts =
      fonttest::filesWithSuffix("/usr/share/fonts/type1/urw-base35", {".t1"});
  if (fonts.empty())
    GTEST_SKIP() << "fonts-urw-base35 is not installed";
  if (!fonttest::haveFontTools())
    GTEST_SKIP() << "fontTools (python3-fonttools) is not installed";
  // An oracle run that fails gives an empty string, which cannot equal describe()'s text because
  // that starts with "name ", so a failure there is not taken for a match.
  for (const std::string &path : fonts)
    EXPECT_EQ(describe(testfiles::readFile(path)), fonttest::oracle("type1", path)) << path;
}

} // namespace
