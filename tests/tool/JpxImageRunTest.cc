// Whole runs on PDF files that draw JPEG 2000 images (opj_compress output from tests/data/jpx)
// without a ColorSpace entry: the decoder's format gives the image operators the colour space
// and depth, so the images are written, and their pixels are the source pictures.
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using testfiles::readFile;
using testfiles::runHarvel;
using testfiles::ScratchDir;

namespace {

std::string jpxFixture(const std::string &name) {
  return readFile(std::string(HARVEL_TEST_DATA) + "/jpx/" + name);
}

// The samples of a PNM file after its header of three (P4: two) numbers.
std::string pnmSamples(const std::string &pnm) {
  size_t pos = 2;
  for (int fields = pnm[1] == '4' ? 2 : 3; fields > 0; --fields) {
    while (pos < pnm.size() && (isspace((unsigned char)pnm[pos]) || pnm[pos] == '#')) {
      if (pnm[pos] == '#')
        pos = pnm.find('\n', pos);
      ++pos;
    }
    while (pos < pnm.size() && isdigit((unsigned char)pnm[pos]))
      ++pos;
  }
  return pnm.substr(pos + 1);
}

} // namespace

TEST(JpxImageRun, ImagesWithoutColorSpaceTakeTheDecodersFormat) {
  std::string photo = pnmSamples(jpxFixture("photo.ppm"));
  std::string gray = pnmSamples(jpxFixture("gray.pgm"));
  std::string grayAsRgb;
  for (char v : gray)
    grayAsRgb += std::string(3, v);
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", (i * 37) & 255, (255 - i * 16) & 255,
                  (i * i * 5) & 255);
    palette += hex;
  }
  struct Case {
    const char *file;
    std::string extra; // further entries of the image dictionary
    const char *header;
    std::string pixels;
  } cases[] = {
      {"rgb.jp2", "", "P6\n67 45\n255\n", photo},
      {"gray.j2k", "", "P6\n67 45\n255\n", grayAsRgb},
      {"palette.jp2", "", "P6\n67 45\n255\n", pnmSamples(jpxFixture("palette.ref.ppm"))},
      {"rgba.jp2", "", "P6\n67 45\n255\n", pnmSamples(jpxFixture("rgba.rgb.ppm"))},
      // The dictionary's own Indexed space (the palette of make_jp2.py) maps the indices.
      {"palette.jp2", "/ColorSpace [/Indexed /DeviceRGB 15 <" + palette + ">] /BitsPerComponent 4",
       "P6\n67 45\n255\n", pnmSamples(jpxFixture("palette.ref.ppm"))},
  };
  for (const Case &c : cases) {
    testpdf::PdfBuilder b;
    int image = b.addStream("/Type /XObject /Subtype /Image /Width 67 /Height 45 "
                            "/Filter /JPXDecode " +
                                c.extra,
                            jpxFixture(c.file));
    std::string pdf =
        b.buildPages({"q 67 0 0 45 0 0 cm /Im0 Do Q\n"},
                     "<< /XObject << /Im0 " + testpdf::PdfBuilder::ref(image) + " >> >>");
    ScratchDir dir;
    testfiles::writeFile(dir.path("in.pdf"), pdf);
    auto run = runHarvel("-q '" + dir.path("in.pdf") + "' '" + dir.path("a") + "'");
    EXPECT_EQ(run.exitCode, 0) << c.file << run.errors;
    std::string written = readFile(dir.path("a-000.ppm"));
    EXPECT_EQ(written.substr(0, std::string(c.header).size()), c.header) << c.file;
    EXPECT_TRUE(pnmSamples(written) == c.pixels) << c.file << " " << c.extra;
  }
}
