// Whole documents with every kind of font (tests/data/fonts/make_font_pdfs.py): the page road
// shows their text on a device that keeps each character's code, Unicode values and advance. The
// files made here are checked against values worked out by hand; those of packaged producers
// against the text they were given and fontTools' advances of the source fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/PdfDocument.h"
#include "fonts/FontTestSupport.h"
#include "foundation/DynString.h"
#include "graphics/ContentPageInterpreter.h"
#include "graphics/RecordingOutputDev.h"
#include "support/TestFiles.h"

namespace {

using Strings = std::vector<std::string>;

struct ShownChar {
  uint32_t code;
  std::vector<uint32_t> unicode;
  double dx, dy, originX, originY;
  int bytes;
};

class CharDev : public testdev::RecordingOutputDev {
public:
  CharDev() { glyphCalls = true; }
  void drawGlyph(GraphicsState *state, double x, double y, double dx, double dy, double originX,
                 double originY, uint32_t code, int byteCount, const uint32_t *unicode,
                 int unicodeCount) override {
    shown.push_back({code, std::vector<uint32_t>(unicode, unicode + unicodeCount), dx, dy, originX,
                     originY, byteCount});
  }
  std::vector<ShownChar> shown;
};

std::string fixture(const std::string &name) {
  return std::string(HARVEL_TEST_DATA) + "/fonts/" + name;
}

// Renders page 1 of the fixture; the messages.
Strings render(const std::string &name, CharDev *dev) {
  PdfDocument doc(new DynString(fixture(name).c_str()), nullptr, nullptr, nullptr);
  EXPECT_TRUE(doc.isOk()) << name;
  installContentInterpreterFactory();
  testing::internal::CaptureStderr();
  doc.renderPages(dev, 1, 1, 72, 72, 0, true, false, false, nullptr, nullptr);
  std::string errors = testing::internal::GetCapturedStderr();
  return errors.empty() ? Strings{} : testfiles::messageLines(errors);
}

// "code U+XXXX... dx dy" of a character, numbers with %g.
std::string describe(const ShownChar &c) {
  char buf[160];
  std::string unicode;
  for (uint32_t u : c.unicode) {
    std::snprintf(buf, sizeof buf, " U+%04X", u);
    unicode += buf;
  }
  std::snprintf(buf, sizeof buf, "%u%s %g %g", c.code, unicode.c_str(), c.dx, c.dy);
  return buf;
}

Strings describeAll(const std::vector<ShownChar> &shown) {
  Strings out;
  for (const ShownChar &c : shown)
    out.push_back(describe(c));
  return out;
}

// UTF-8 of code points (UTF-16 surrogate pairs are combined first).
std::string utf8(const std::vector<uint32_t> &units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size())
      u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xF0 | (u >> 18));
      out += char(0x80 | ((u >> 12) & 0x3F));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

} // namespace

TEST(FontDocuments, SimpleFontsOfEveryKind) {
  fonttest::PublishedSettings settings;
  CharDev dev;
  EXPECT_EQ(render("fonts-simple.pdf", &dev), Strings{});
  EXPECT_EQ(describeAll(dev.shown),
            (Strings{// Helvetica from its built-in metrics; Arial,Bold as Helvetica-Bold; Symbol.
                     "65 U+0041 6.67 0", "66 U+0042 6.67 0", "65 U+0041 7.22 0", "97 U+03B1 6.31 0",
                     // Type 1 file: its own encoding; code 200 (uni2603) through ToUnicode, with
                     // no width (MissingWidth 0).
                     "65 U+0041 5 0", "66 U+0042 5.1 0", "200 U+2603 0 0",
                     // CFF file: its own encoding; code 228 (uni2603) has no Unicode value and
                     // MissingWidth 250.
                     "65 U+0041 6 0", "228 2.5 0",
                     // TrueType with WinAnsiEncoding: 128 is the Euro.
                     "65 U+0041 4 0", "128 U+20AC 7 0",
                     // Type 3: widths in glyph space through FontMatrix 0.01.
                     "97 U+0061 6 0", "98 U+0062 8 0"}));
}

TEST(FontDocuments, TypeZeroFonts) {
  fonttest::PublishedSettings settings("cMapDir Adobe-Japan1 " + std::string(HARVEL_TEST_DATA) +
                                       "/cmaps/Adobe-Japan1\n");
  CharDev dev;
  EXPECT_EQ(render("fonts-cid.pdf", &dev), Strings{"Unknown character collection 'Adobe-Japan1'"});
  EXPECT_EQ(describeAll(dev.shown),
            (Strings{// Identity-H over CIDFontType0C: W for CID 1, DW 700, ToUnicode for CID 2.
                     "1 5 0", "2 U+4E00 7 0", "3 7 0",
                     // Identity-V over CIDFontType2: W2 for CID 5, DW2 for CID 6.
                     "5 0 -8", "6 0 -11",
                     // 90ms-RKSJ-H: one byte, then two.
                     "264 5 0", "633 10 0"}));
  ASSERT_EQ(dev.shown.size(), 7u);
  EXPECT_DOUBLE_EQ(dev.shown[3].originX, 2.5);
  EXPECT_DOUBLE_EQ(dev.shown[3].originY, 7);
  EXPECT_DOUBLE_EQ(dev.shown[4].originX, 3);
  EXPECT_DOUBLE_EQ(dev.shown[4].originY, 9);
  EXPECT_EQ(dev.shown[5].bytes, 1);
  EXPECT_EQ(dev.shown[6].bytes, 2);
}

TEST(FontDocuments, FilesOfPackagedProducers) {
  fonttest::PublishedSettings settings;
  std::ifstream table(fixture("producers.tsv"));
  ASSERT_TRUE(table.good());
  std::string line;
  int files = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::stringstream fields(line);
    std::string name, text, advances;
    std::getline(fields, name, '\t');
    std::getline(fields, text, '\t');
    std::getline(fields, advances);
    SCOPED_TRACE(name);
    CharDev dev;
    EXPECT_EQ(render(name, &dev), Strings{});
    // Every character shown, with the Unicode text it was made from (producers may leave out
    // the spaces, which they draw as moves).
    std::string shown, expected;
    for (const ShownChar &c : dev.shown)
      shown += utf8(c.unicode);
    for (char ch : text)
      if (ch != ' ')
        expected += ch;
    std::string withoutSpaces;
    for (char ch : shown)
      if (ch != ' ')
        withoutSpaces += ch;
    EXPECT_EQ(withoutSpaces, expected);
    // Each advance as the source font gives it, within the rounding of the file's widths.
    std::stringstream numbers(advances);
    std::vector<double> want;
    for (double a; numbers >> a;)
      want.push_back(a);
    std::vector<double> got;
    for (const ShownChar &c : dev.shown)
      got.push_back(std::fabs(c.dx));
    size_t j = 0;
    std::vector<uint32_t> codePoints;
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char b = text[i];
      if (b < 0x80 || b >= 0xC0)
        codePoints.push_back(b);
    }
    ASSERT_EQ(codePoints.size(), want.size());
    for (size_t i = 0; i < want.size() && j < got.size(); ++i) {
      if (codePoints[i] == ' ' && utf8(dev.shown[j].unicode) != " ")
        continue; // a space the producer did not show as a character
      EXPECT_NEAR(got[j], want[i], 0.02) << "character " << i;
      ++j;
    }
    EXPECT_EQ(j, got.size());
    ++files;
  }
  EXPECT_GE(files, 5);
}
