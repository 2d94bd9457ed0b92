// Whole runs on PDF files that draw real JPEG images (cjpeg output from tests/data/dct): the PPM
// files hold libjpeg's pixels within the decoder tests' tolerance (every sample within 3), and
// with -j the .jpg files are the stored bytes exactly, also beneath a Flate filter.
#include "support/JpegOracle.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using testfiles::readFile;
using testfiles::runHarvel;
using testfiles::ScratchDir;

namespace {

std::string jpegFixture(const std::string &name) {
  return readFile(std::string(HARVEL_TEST_DATA) + "/dct/" + name);
}

// A one-page file drawing an image XObject with `dict` entries over `data`, then the same
// image again inline (inline images are never copied as JPEG).
std::string imagePdf(const std::string &dict, const std::string &data, bool withInline) {
  testpdf::PdfBuilder b;
  int image = b.addStream("/Type /XObject /Subtype /Image " + dict, data);
  std::string content = "q 10 0 0 10 0 0 cm /Im0 Do Q\n";
  if (withInline)
    content += "q BI " + dict + " ID\n" + data + "\nEI Q\n";
  return b.buildPages({content},
                      "<< /XObject << /Im0 " + testpdf::PdfBuilder::ref(image) + " >> >>");
}

std::string shellQuoted(const std::string &s) {
  return "'" + s + "'";
}

} // namespace

TEST(DctImageRun, JpegImagesAsPpmAndAsTheirOwnBytes) {
  struct Case {
    const char *file;
    const char *colorSpace;
  } cases[] = {
      {"q75_420.jpg", "/DeviceRGB"}, {"prog_444.jpg", "/DeviceRGB"}, {"gray.jpg", "/DeviceGray"}};
  for (const Case &c : cases) {
    std::string jpeg = jpegFixture(c.file);
    ASSERT_FALSE(jpeg.empty()) << c.file;
    std::string dict = std::string("/Width 75 /Height 53 /ColorSpace ") + c.colorSpace +
                       " /BitsPerComponent 8 /Filter /DCTDecode";
    ScratchDir dir;
    testfiles::writeFile(dir.path("in.pdf"), imagePdf(dict, jpeg, true));
    auto run = runHarvel(shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(dir.path("a")));
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "") << c.file;
    std::string header = "P6\n75 53\n255\n";
    for (const char *name : {"a-000.ppm", "a-001.ppm"}) {
      std::string ppm = readFile(dir.path(name));
      ASSERT_EQ(ppm.substr(0, header.size()), header) << c.file << " " << name;
#ifdef HARVEL_HAVE_JPEG
      jpegoracle::Image want = jpegoracle::decode(jpeg);
      ASSERT_TRUE(want.ok);
      ASSERT_EQ(ppm.size(), header.size() + size_t(75 * 53 * 3));
      int worst = 0;
      for (size_t i = 0; i < size_t(75 * 53 * 3); i++) {
        int ours = (unsigned char)ppm[header.size() + i];
        int theirs = want.pixels[want.comps == 1 ? i / 3 : i];
        worst = std::max(worst, std::abs(ours - theirs));
      }
      EXPECT_LE(worst, 3) << c.file << " " << name;
#endif
    }

    auto pass =
        runHarvel("-j " + shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(dir.path("j")));
    EXPECT_EQ(pass.exitCode, 0) << pass.errors;
    // Only three-component images are copied; a gray one is decoded as without -j.
    if (std::string(c.colorSpace) == "/DeviceRGB")
      EXPECT_TRUE(readFile(dir.path("j-000.jpg")) == jpeg) << c.file;
    else
      EXPECT_EQ(readFile(dir.path("j-000.ppm")), readFile(dir.path("a-000.ppm"))) << c.file;
    EXPECT_TRUE(testfiles::fileExists(dir.path("j-001.ppm"))) << c.file;
  }
}

#ifdef HARVEL_HAVE_ZLIB
TEST(DctImageRun, PassThroughBeneathFlate) {
  std::string jpeg = jpegFixture("q75_420.jpg");
  std::string dict = "/Width 75 /Height 53 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                     "/Filter [/FlateDecode /DCTDecode]";
  ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"),
                       imagePdf(dict, testpdf::PdfBuilder::deflate(jpeg), false));
  auto pass = runHarvel("-j " + shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(dir.path("j")));
  EXPECT_EQ(pass.exitCode, 0) << pass.errors;
  EXPECT_TRUE(readFile(dir.path("j-000.jpg")) == jpeg);
}
#endif
