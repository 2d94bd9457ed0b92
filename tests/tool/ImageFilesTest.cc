// Whole runs of the built tool on PDF files made by the test builder, comparing the image files
// it writes byte for byte. The expected files are computed here from the raw samples with the
// formats' rules: a decoded value v becomes the component trunc(v x 65536), and a component c the
// byte (c x 255 + 32768) / 65536; PBM rows are the packed bits (inverted for one-bit gray).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FaxTestSupport.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

using testfiles::readFile;
using testfiles::runHarvel;
using testfiles::RunResult;
using testfiles::ScratchDir;

namespace {

uint8_t byteOf(double v) {
  double fixed = std::trunc(v * 65536.0);
  uint32_t c = fixed < 0 ? 0 : fixed > 65536 ? 65536 : uint32_t(fixed);
  return uint8_t((c * 255 + 32768) / 65536);
}

std::string pbm(int w, int h, const std::string &rows) {
  return "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + rows;
}

std::string ppm(int w, int h, const std::string &pixels) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + pixels;
}

// The pixels of samples s (one per pixel) that decode to f(s).
template <typename F> std::string grayPixels(const std::vector<int> &samples, F f) {
  std::string out;
  for (int s : samples)
    out.append(3, char(byteOf(f(s))));
  return out;
}

// Packs samples of `bits` bits, `width` per row, each row starting at a byte boundary.
std::string pack(const std::vector<int> &samples, int width, int bits) {
  std::string out;
  for (size_t start = 0; start < samples.size(); start += width) {
    uint32_t acc = 0;
    int held = 0;
    for (int x = 0; x < width; ++x) {
      acc = (acc << bits) | uint32_t(samples[start + x]);
      held += bits;
      while (held >= 8) {
        out += char((acc >> (held - 8)) & 0xff);
        held -= 8;
      }
    }
    if (held > 0)
      out += char((acc << (8 - held)) & 0xff);
  }
  return out;
}

std::string shellQuoted(const std::string &s) {
  return "'" + s + "'";
}

// One image XObject of the test page.
struct ImageCase {
  const char *what;
  std::string dict; // entries after /Type /XObject /Subtype /Image
  std::string data;
  std::string file;     // expected file name after the root's "-", empty when none is written
  std::string contents; // expected bytes
};

// A file whose one page draws every case in order with "Do"; `extra` objects (masks) are added
// first so the dictionaries can refer to them as 1 0 R, 2 0 R, ...
std::string pageOfImages(const std::vector<ImageCase> &cases,
                         const std::vector<std::pair<std::string, std::string>> &extra = {}) {
  testpdf::PdfBuilder b;
  for (const auto &object : extra)
    b.addStream(object.first, object.second);
  std::string xobjects, content;
  for (size_t i = 0; i < cases.size(); ++i) {
    int num = b.addStream("/Type /XObject /Subtype /Image " + cases[i].dict, cases[i].data);
    xobjects += "/I" + std::to_string(i) + " " + b.ref(num) + " ";
    content += "q 10 0 0 10 0 0 cm /I" + std::to_string(i) + " Do Q\n";
  }
  return b.buildPages({content}, "<< /XObject << " + xobjects + ">> >>");
}

// Runs harvel on `pdf` with `options` and checks every expected file and that no other image
// file was written.
void expectFiles(const std::string &pdf, const std::vector<ImageCase> &cases,
                 const std::string &options = "", const std::vector<std::string> &errors = {}) {
  ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), pdf);
  RunResult run = runHarvel(options + " " + shellQuoted(dir.path("in.pdf")) + " " +
                            shellQuoted(dir.path("img")));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(testfiles::messageLines(run.errors), errors);
  int files = 0;
  for (const ImageCase &c : cases) {
    if (c.file.empty())
      continue;
    ++files;
    EXPECT_EQ(readFile(dir.path("img-" + c.file)), c.contents) << c.what;
  }
  std::string listing = dir.path("listing");
  std::system(("ls '" + dir.root() + "' | grep -c '^img-' > '" + listing + "'").c_str());
  EXPECT_EQ(std::stoi(readFile(listing)), files);
}

} // namespace

TEST(ImageFiles, ColourSpacesDepthsAndDecode) {
  std::vector<int> gray8 = {0, 1, 127, 128, 254, 255};
  std::vector<int> rgb8 = {255, 0, 0, 0, 128, 255, 12, 34, 56, 200, 100, 50};
  std::vector<int> gray4 = {0, 5, 15, 9, 3, 10};
  std::vector<int> gray2 = {0, 1, 2, 3, 2};
  std::vector<int> gray1 = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
  std::vector<int> indexed = {0, 1, 2, 3, 200};
  const std::string palette = "<ff0000 00ff80 102030>";
  auto paletteByte = [](int b) { return byteOf(b / 255.0); };
  std::string indexedPixels;
  const int paletteRgb[3][3] = {{255, 0, 0}, {0, 255, 128}, {16, 32, 48}};
  for (int s : indexed)
    for (int k = 0; k < 3; ++k)
      indexedPixels += char(paletteByte(paletteRgb[s > 2 ? 2 : s][k]));
  auto rgbPixels = [](const std::vector<int> &samples, int maxSample) {
    std::string out;
    for (int s : samples)
      out += char(byteOf(double(s) / maxSample));
    return out;
  };
  // 16-bit samples: the high byte stands for the sample.
  std::vector<int> rgb16 = {0x1234, 0xffff, 0x0080, 0x8000, 0x7fff, 0x0001};
  std::string rgb16Data, rgb16Pixels;
  for (int s : rgb16) {
    rgb16Data += char(s >> 8);
    rgb16Data += char(s & 0xff);
    rgb16Pixels += char(byteOf((s >> 8) / 255.0));
  }
  // Separation: tint t gives (t, t/2, t/4) in DeviceRGB.
  std::string sepPixels;
  for (int s : gray8) {
    double t = s / 255.0;
    sepPixels += char(byteOf(t));
    sepPixels += char(byteOf(t * 0.5));
    sepPixels += char(byteOf(t * 0.25));
  }
  std::string gray1Rows = pack(gray1, 10, 1);
  std::string gray1Inverted = gray1Rows;
  for (char &c : gray1Inverted)
    c = char(~c);

  std::vector<ImageCase> cases = {
      {"gray 8", "/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
       pack(gray8, 3, 8), "000.ppm", ppm(3, 2, grayPixels(gray8, [](int s) { return s / 255.0; }))},
      {"rgb 8", "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", pack(rgb8, 6, 8),
       "001.ppm", ppm(2, 2, rgbPixels(rgb8, 255))},
      {"rgb 16", "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16", rgb16Data,
       "002.ppm", ppm(2, 1, rgb16Pixels)},
      {"gray 4 inverted",
       "/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4 /Decode [1 0]",
       pack(gray4, 3, 4), "003.ppm",
       ppm(3, 2, grayPixels(gray4, [](int s) { return 1 + s * -1.0 / 15; }))},
      {"gray 2 narrow",
       "/Width 5 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2 /Decode [0.25 0.75]",
       pack(gray2, 5, 2), "004.ppm",
       ppm(5, 1, grayPixels(gray2, [](int s) { return 0.25 + s * 0.5 / 3; }))},
      {"gray 1", "/Width 10 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
       gray1Rows, "005.pbm", pbm(10, 2, gray1Inverted)},
      {"indexed",
       "/Width 5 /Height 1 /ColorSpace [/Indexed /DeviceRGB 2 " + palette + "] /BitsPerComponent 8",
       pack(indexed, 5, 8), "006.ppm", ppm(5, 1, indexedPixels)},
      {"separation",
       "/Width 3 /Height 2 /ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 "
       "1] "
       "/C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >>] /BitsPerComponent 8",
       pack(gray8, 3, 8), "007.ppm", ppm(3, 2, sepPixels)},
      {"calrgb",
       "/Width 2 /Height 2 /ColorSpace [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] "
       "/BitsPerComponent 8",
       pack(rgb8, 6, 8), "008.ppm", ppm(2, 2, rgbPixels(rgb8, 255))},
      {"bad depth", "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 3", "xxxx", "",
       ""},
      {"stencil", "/Width 10 /Height 3 /ImageMask true /Decode [1 0]", "\x12\x34\x56\x78\x9a\xbc",
       "009.pbm", pbm(10, 3, "\x12\x34\x56\x78\x9a\xbc")},
      {"short data", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x10",
       "010.ppm", ppm(2, 2, std::string(3, '\x10') + std::string(9, '\xff'))},
      {"abbreviated", "/W 2 /H 1 /CS /G /BPC 8", "\x40\x80", "011.ppm",
       ppm(2, 1, grayPixels({0x40, 0x80}, [](int s) { return s / 255.0; }))},
  };
  expectFiles(pageOfImages(cases), cases, "",
              {"Bad image parameters", "Image data ended early (0 of 2 rows)"});
}

// Data that ends before the last row is padded as always and reported once per image, at the
// position where the image's data ended; the run still ends with 0.
TEST(ImageFiles, ShortDataIsReportedOncePerImage) {
  std::string rows3 = std::string(3 * 2000, '\x40');
  std::vector<ImageCase> cases = {
      {"2000 x 2000 gray of 100 bytes",
       "/Width 2000 /Height 2000 /ColorSpace /DeviceGray /BitsPerComponent 8",
       std::string(100, '\x80'), "000.ppm", ""},
      {"mask of one row and a half", "/Width 16 /Height 3 /ImageMask true", "\x0f\xf0\x33",
       "001.pbm", pbm(16, 3, "\x0f\xf0\x33\xff\xff\xff")},
      {"16-bit pixel without its last byte",
       "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16",
       std::string("\x10\x00\x20\x00\x30", 5), "002.ppm", ppm(1, 1, "\x10\x20\x30")},
      {"whole rows", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01\x02",
       "003.ppm", ppm(2, 1, "\x01\x01\x01\x02\x02\x02")},
  };
  std::string pdf = pageOfImages(cases);
  // Each image's data ends where its "endstream" line begins, less the end of line.
  std::vector<size_t> ends;
  for (size_t at = pdf.find("endstream"); at != std::string::npos;
       at = pdf.find("endstream", at + 1))
    ends.push_back(at - 1);
  ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), pdf);
  RunResult run = runHarvel(shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(dir.path("img")));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors,
            "Error (" + std::to_string(ends[0]) + "): Image data ended early (0 of 2000 rows)\n" +
                "Error (" + std::to_string(ends[1]) + "): Image data ended early (1 of 3 rows)\n" +
                "Error (" + std::to_string(ends[2]) + "): Image data ended early (0 of 1 rows)\n");
  std::string big = readFile(dir.path("img-000.ppm"));
  EXPECT_EQ(big.size(), std::string("P6\n2000 2000\n255\n").size() + 2000 * 2000 * 3);
  EXPECT_EQ(big.substr(big.size() - 3), "\xff\xff\xff");
  for (size_t i = 1; i < cases.size(); ++i)
    EXPECT_EQ(readFile(dir.path("img-" + cases[i].file)), cases[i].contents) << cases[i].what;
}

// A DeviceN space of three inks whose tint transform samples 256 positions per ink (2^25
// samples and more): the table holds what its stream delivers, the rest is 0.
TEST(ImageFiles, LargeSampledTintTransform) {
  std::vector<std::pair<std::string, std::string>> extra = {
      {"/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] /Size [256 256 256] "
       "/BitsPerSample 8",
       std::string("\xff\x80\x00", 3)},
  };
  std::vector<ImageCase> cases = {
      {"devicen",
       "/Width 2 /Height 1 /ColorSpace [/DeviceN [/A /B /C] /DeviceRGB 1 0 R] "
       "/BitsPerComponent 8",
       std::string("\x00\x00\x00\xff\xff\xff", 6), "000.ppm",
       ppm(2, 1, std::string("\xff\x80\x00\x00\x00\x00", 6))},
  };
  expectFiles(pageOfImages(cases, extra), cases);
}

// A Group 4 mask of three rows 00111111 whose second row holds a vertical-left code that cannot
// move (it has no effect): every row is written.
TEST(ImageFiles, FaxRowsGoOnPastAVerticalLeftCodeWithoutEffect) {
  std::vector<uint8_t> bits =
      faxtest::bitsToBytes("001 00110101 11 1  1 0000010 1 1  1 1 1  000000000001 000000000001");
  std::vector<ImageCase> cases = {
      {"fax",
       "/Width 8 /Height 3 /ImageMask true /Filter /CCITTFaxDecode "
       "/DecodeParms << /K -1 /Columns 8 /Rows 3 >>",
       std::string(bits.begin(), bits.end()), "000.pbm", pbm(8, 3, "\x3f\x3f\x3f")},
  };
  expectFiles(pageOfImages(cases), cases);
}

TEST(ImageFiles, MasksWriteOnlyTheBaseImage) {
  // Objects 1 to 3: a stencil mask, a soft mask and an ICC profile stream.
  std::vector<std::pair<std::string, std::string>> extra = {
      {"/Type /XObject /Subtype /Image /Width 4 /Height 4 /ImageMask true", "\xff\x00\xff\x00"},
      {"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8",
       "\x00\x40\x80\xff"},
      {"/N 3 /Alternate /DeviceRGB", std::string(32, '\0')},
      // Objects 4 to 6: masks of no width; the last of a depth that no colour map takes.
      {"/Type /XObject /Subtype /Image /Width 0 /Height 4 /ImageMask true", ""},
      {"/Type /XObject /Subtype /Image /Width 0 /Height 2 /ColorSpace /DeviceGray "
       "/BitsPerComponent 8",
       ""},
      {"/Type /XObject /Subtype /Image /Width 0 /Height 2 /ColorSpace /DeviceGray "
       "/BitsPerComponent 3",
       ""},
  };
  std::string rgb("\x01\x02\x03\xfd\xfe\xff", 6);
  const std::string base = "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  std::vector<ImageCase> cases = {
      {"explicit mask", base + "/Mask 1 0 R", rgb, "000.ppm", ppm(2, 1, rgb)},
      {"soft mask", base + "/SMask 2 0 R", rgb, "001.ppm", ppm(2, 1, rgb)},
      {"colour key", base + "/Mask [0 10 0 10 0 10]", rgb, "002.ppm", ppm(2, 1, rgb)},
      {"bad mask", base + "/Mask 2 0 R", rgb, "", ""},
      {"icc", "/Width 2 /Height 1 /ColorSpace [/ICCBased 3 0 R] /BitsPerComponent 8", rgb,
       "003.ppm", ppm(2, 1, rgb)},
      // A mask of a size this system refuses is reported and dropped: the image is written.
      {"mask of no width", base + "/Mask 4 0 R", rgb, "004.ppm", ppm(2, 1, rgb)},
      {"soft mask of no width", base + "/SMask 5 0 R", rgb, "005.ppm", ppm(2, 1, rgb)},
      {"soft mask of depth 3", base + "/SMask 6 0 R", rgb, "", ""},
  };
  // Object 2 as a Mask is not an image mask: that image is refused; so is the one whose soft
  // mask has no colour map.
  expectFiles(pageOfImages(cases, extra), cases, "",
              std::vector<std::string>(4, "Bad image parameters"));
}

#ifdef HARVEL_HAVE_ZLIB
// Well-formed Flate data of three rows for a 100-row image ends quietly in the decoder; a stream
// whose header the decoder refuses gets the decoder's message. Either way the image gets its
// one line, and its file is written in full.
TEST(ImageFiles, ShortFlateDataIsReportedAfterTheDecodersOwnMessage) {
  const std::string dict =
      "/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
  std::string pixels = std::string(3 * 100 * 3, '\x40') + std::string(97 * 100 * 3, '\xff');
  std::vector<ImageCase> cases = {
      {"three rows", dict, testpdf::PdfBuilder::deflate(std::string(3 * 100, '\x40')), "000.ppm",
       ppm(100, 100, pixels)},
      {"bad header", dict, std::string("\x78\x02\x03\x00", 4), "001.ppm",
       ppm(100, 100, std::string(100 * 100 * 3, '\xff'))},
  };
  expectFiles(pageOfImages(cases), cases, "",
              {"Image data ended early (3 of 100 rows)", "Bad FCHECK in flate stream",
               "Image data ended early (0 of 100 rows)"});
}

TEST(ImageFiles, FlateImagesWithPredictors) {
  // 3 x 2 RGB rows, stored raw and with PNG Up prediction (tag 2 before each row).
  std::string rows("\x10\x20\x30\x40\x50\x60\x70\x80\x90"
                   "\x11\x21\x31\x41\x51\x61\x71\x81\x91",
                   18);
  std::string predicted = std::string(1, '\x02') + rows.substr(0, 9) + std::string(1, '\x02');
  for (int i = 0; i < 9; ++i)
    predicted += char(rows[9 + i] - rows[i]);
  const std::string dict = "/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  std::vector<ImageCase> cases = {
      {"flate", dict + "/Filter /FlateDecode", testpdf::PdfBuilder::deflate(rows), "000.ppm",
       ppm(3, 2, rows)},
      {"flate png up",
       dict + "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 3 >>",
       testpdf::PdfBuilder::deflate(predicted), "001.ppm", ppm(3, 2, rows)},
      {"flate then hex", dict + "/Filter [/ASCIIHexDecode /FlateDecode]",
       [&] {
         std::string packed = testpdf::PdfBuilder::deflate(rows), hex;
         for (unsigned char c : packed) {
           char two[3];
           snprintf(two, sizeof two, "%02x", c);
           hex += two;
         }
         return hex + ">";
       }(),
       "002.ppm", ppm(3, 2, rows)},
  };
  expectFiles(pageOfImages(cases), cases);
}
#endif

TEST(ImageFiles, InlineImages) {
  testpdf::PdfBuilder b;
  std::string content =
      // Whitespace before "EI", and none.
      "BI /W 2 /H 1 /CS /RGB /BPC 8 ID \x01\x02\x03\x04\x05\x06 EI\n"
      "BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20"
      "EI\n"
      // Data holding "EI" is read by the device, so the real "EI" ends the image.
      "BI /W 4 /H 1 /CS /G /BPC 8 ID EIEI\nEI\n"
      // A mask, a one-bit gray image, a filtered image.
      "BI /W 10 /H 1 /IM true ID \xab\xcd EI\n"
      "BI /W 8 /H 1 /BPC 1 /CS /G ID \x0f EI\n"
      "BI /W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 7f80> EI\n"
      // Flate data (zlib's own output): the decoder may not read past its data into the next image.
      "BI /W 32 /H 1 /BPC 8 /CS /G /F /Fl ID "
      "\x78\x9c\x13\x50\x30\x70\x10\xc0\x83\x01\x50\x20\x05\x01 EI\n"
      // A refused image: its data is searched for "EI" from the start.
      "BI /W 2 /H 1 /BPC 8 /CS /Pattern ID zz EI\n"
      "BI /W 1 /H 1 /BPC 8 /CS /G /F ID \x33 EI\n";
  std::string flatePixels;
  for (int i = 0; i < 32; ++i)
    flatePixels += std::string(3, char(0x10 * (i % 4 + 1)));
  std::vector<ImageCase> cases = {
      {"rgb", "", "", "000.ppm", ppm(2, 1, "\x01\x02\x03\x04\x05\x06")},
      {"no space", "", "", "001.ppm", ppm(2, 1, "\x10\x10\x10\x20\x20\x20")},
      {"EI in data", "", "", "002.ppm", ppm(4, 1, "EEEIIIEEEIII")},
      {"mask", "", "", "003.pbm", pbm(10, 1, "\xab\xcd")},
      {"gray 1", "", "", "004.pbm", pbm(8, 1, "\xf0")},
      {"hex", "", "", "005.ppm", ppm(2, 1, "\x7f\x7f\x7f\x80\x80\x80")},
      {"flate", "", "", "006.ppm", ppm(32, 1, flatePixels)},
      {"value-less key", "", "", "007.ppm", ppm(1, 1, "\x33\x33\x33")},
  };
  expectFiles(b.buildPages({content}), cases, "", {"Bad image parameters"});
}

TEST(ImageFiles, JpegPassThrough) {
  std::string rgbJpeg = readFile(std::string(HARVEL_TEST_DATA) + "/dct/q100_444.jpg");
  std::string grayJpeg = readFile(std::string(HARVEL_TEST_DATA) + "/dct/gray.jpg");
  ASSERT_FALSE(rgbJpeg.empty());
  ASSERT_FALSE(grayJpeg.empty());
  testpdf::PdfBuilder b;
  int rgb = b.addStream("/Type /XObject /Subtype /Image /Width 75 /Height 53 /ColorSpace "
                        "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                        rgbJpeg);
  int gray = b.addStream("/Type /XObject /Subtype /Image /Width 75 /Height 53 /ColorSpace "
                         "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                         grayJpeg);
  std::string content =
      "/R Do /G Do BI /W 75 /H 53 /CS /RGB /BPC 8 /F /DCT ID " + rgbJpeg + "\nEI\n";
  std::string pdf =
      b.buildPages({content}, "<< /XObject << /R " + b.ref(rgb) + " /G " + b.ref(gray) + " >> >>");
  for (bool passThrough : {true, false}) {
    SCOPED_TRACE(passThrough ? "-j" : "no -j");
    ScratchDir dir;
    testfiles::writeFile(dir.path("in.pdf"), pdf);
    RunResult run = runHarvel(std::string(passThrough ? "-j " : "") +
                              shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(dir.path("img")));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    // The RGB XObject is copied still encoded; the gray one and the inline one are decoded.
    if (passThrough)
      EXPECT_EQ(readFile(dir.path("img-000.jpg")), rgbJpeg);
    else
      EXPECT_EQ(readFile(dir.path("img-000.ppm")).size(), 13 + 75 * 53 * 3u);
    std::string grayPpm = readFile(dir.path("img-001.ppm"));
    ASSERT_EQ(grayPpm.size(), 13 + 75 * 53 * 3u);
    EXPECT_EQ(grayPpm.substr(0, 13), "P6\n75 53\n255\n");
    for (size_t i = 13; i < grayPpm.size(); i += 3)
      ASSERT_TRUE(grayPpm[i] == grayPpm[i + 1] && grayPpm[i] == grayPpm[i + 2]) << i;
    EXPECT_EQ(readFile(dir.path("img-002.ppm")).substr(0, 13), "P6\n75 53\n255\n");
    EXPECT_EQ(readFile(dir.path("img-002.ppm")).size(), 13 + 75 * 53 * 3u);
  }
}

TEST(ImageFiles, UnwritableFolderEndsWithCodeTwo) {
  testpdf::PdfBuilder b;
  std::string pdf =
      b.buildPages({"BI /W 2 /H 1 /CS /G /BPC 8 ID EI EI BI /W 8 /H 1 /IM true ID \x01 EI",
                    "BI /W 1 /H 1 "
                    "/IM true ID \x80 EI"});
  ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), pdf);
  std::string root = dir.path("missing/img");
  RunResult run = runHarvel(shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(root));
  EXPECT_EQ(run.exitCode, 2);
  // Every image is reported, numbers advance, and the inline data is read past (no stray
  // operators from it).
  EXPECT_EQ(run.errors, "Error: Couldn't open image file '" + root + "-000.ppm'\n" +
                            "Error: Couldn't open image file '" + root + "-001.pbm'\n" +
                            "Error: Couldn't open image file '" + root + "-002.pbm'\n");
  RunResult quiet = runHarvel("-q " + shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(root));
  EXPECT_EQ(quiet.exitCode, 2);
  EXPECT_EQ(quiet.errors, "");
}
