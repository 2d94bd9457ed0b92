// The image output device on its own: the bytes of PBM, PPM and JPEG files written from sample
// streams, file names and counter, and failures to open or write a file. Expected file contents
// are built here from the raw samples with the formats' own rules.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/GfxColorSpace.h"
#include "graphics/ImageColorMap.h"
#include "stream/Stream.h"
#include "support/PdfObjects.h"
#include "support/TestFiles.h"
#include "tool/ImageOutputDev.h"

using testfiles::readFile;
using testfiles::ScratchDir;
using testfiles::writeFile;
using testobj::Obj;

namespace {

// A decoder that passes its source through and calls itself DCT, standing for a JPEG stream whose
// decoded bytes the test chooses.
class PassThroughDct : public FilterStream {
public:
  explicit PassThroughDct(Stream *source) : FilterStream(source) {}
  ~PassThroughDct() override { delete source; }
  StreamType getKind() override { return StreamType::DCT; }
  void reset() override { source->reset(); }
  int getChar() override { return source->getChar(); }
  int peekChar() override { return source->peekChar(); }
  bool producesBinary(bool last) override { return true; }
};

std::unique_ptr<ImageColorMap> makeMap(int bits, const char *space, const char *decode = nullptr) {
  Obj spaceObj = testobj::parse(space);
  Obj decodeObj = decode ? testobj::parse(decode) : Obj();
  return std::unique_ptr<ImageColorMap>(new ImageColorMap(bits, decode ? decodeObj.get() : nullptr,
                                                          GfxColorSpace::parse(spaceObj.get())));
}

std::string pbm(int w, int h, const std::string &rows) {
  return "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + rows;
}

std::string ppm(int w, int h, const std::string &pixels) {
  return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" + pixels;
}

// The byte of a decoded value v in 0..1, as the colour map's tables and the byte rule give it:
// trunc(v * 65536), then (c * 255 + 32768) / 65536.
uint8_t byteOf(double v) {
  uint32_t c = uint32_t(v * 65536.0);
  return uint8_t((c * 255 + 32768) / 65536);
}

std::string bytes(std::initializer_list<uint8_t> list) {
  return std::string(list.begin(), list.end());
}

TEST(ImageOutputDevTest, StencilAndOneBitGrayAsPbm) {
  ScratchDir dir;
  ImageOutputDev dev(dir.path("img").c_str(), false);
  ASSERT_TRUE(dev.isReady());
  EXPECT_TRUE(dev.isTopDown());
  EXPECT_FALSE(dev.wantsGlyphCalls());
  EXPECT_FALSE(dev.runsType3Glyphs());
  EXPECT_TRUE(dev.wantsNonTextContent());

  // 10 x 3 mask: 2 bytes a row, written as decoded whatever invert says; the last row is short
  // and padded with 0xFF.
  Obj mask = testobj::stream("", std::string("\x12\x34\x56\x78\x9a", 5));
  dev.drawStencilMask(nullptr, nullptr, mask->getStream(), 10, 3, true, false);
  EXPECT_EQ(readFile(dir.path("img-000.pbm")),
            pbm(10, 3, std::string("\x12\x34\x56\x78\x9a\xff", 6)));

  // One-bit gray, whatever the Decode or palette: every byte inverted; missing bytes give 0.
  for (const char *space : {"/DeviceGray", "[/Indexed /DeviceRGB 1 <ff0000 00ff00>]"}) {
    Obj gray = testobj::stream("", std::string("\xf0\x0f\x81", 3));
    auto map = makeMap(1, space, strcmp(space, "/DeviceGray") == 0 ? "[1 0]" : nullptr);
    ASSERT_TRUE(map->isOk());
    dev.drawSampledImage(nullptr, nullptr, gray->getStream(), 9, 2, map.get(), nullptr, false);
  }
  std::string inverted("\x0f\xf0\x7e\x00", 4);
  EXPECT_EQ(readFile(dir.path("img-001.pbm")), pbm(9, 2, inverted));
  EXPECT_EQ(readFile(dir.path("img-002.pbm")), pbm(9, 2, inverted));
  EXPECT_FALSE(dev.hadFileFailure());
}

TEST(ImageOutputDevTest, SampledImagesAsPpm) {
  struct Case {
    const char *name;
    int bits;
    const char *space;
    const char *decode;
    int width, height;
    std::string data;
    std::string pixels; // expected RGB bytes
  } cases[] = {
      // 8-bit RGB bytes come back unchanged; a short row is padded with 255.
      {"rgb8", 8, "/DeviceRGB", nullptr, 2, 2, std::string("\x01\x80\xfe\x00\x10\x20\x30\x40", 8),
       std::string("\x01\x80\xfe\x00\x10\x20\x30\x40\xff\xff\xff\xff", 12)},
      // 16-bit RGB: the high byte of each sample.
      {"rgb16", 16, "/DeviceRGB", nullptr, 1, 1, std::string("\x12\x99\x80\x01\xff\x00", 6),
       std::string("\x12\x80\xff", 3)},
      // 2-bit gray, Decode [1 0]: samples 0 1 2 3 decode to 1, 2/3, 1/3, 0; the row of 3 samples
      // uses one byte, the next row starts at a fresh byte.
      {"gray2", 2, "/DeviceGray", "[1 0]", 3, 2, std::string("\x1b\xe4", 2),
       std::string(3, char(byteOf(1))) + std::string(3, char(byteOf(2 / 3.0))) +
           std::string(3, char(byteOf(1 / 3.0))) + std::string(3, char(byteOf(0))) +
           std::string(3, char(byteOf(1 / 3.0))) + std::string(3, char(byteOf(2 / 3.0)))},
      // 4-bit Indexed over RGB: nibbles 1 and 0, then 2 (clipped to hival 1).
      {"indexed4", 4, "[/Indexed /DeviceRGB 1 <102030 ff8000>]", nullptr, 3, 1,
       std::string("\x10\x20", 2), std::string("\xff\x80\x00\x10\x20\x30\xff\x80\x00", 9)},
      // 8-bit gray, Decode [0.5 1]: sample s decodes to 0.5 + s / 510.
      {"grayDecode", 8, "/DeviceGray", "[0.5 1]", 2, 1, std::string("\x00\xff", 2),
       std::string(3, char(byteOf(0.5))) + std::string(3, char(byteOf(1)))},
      // CMYK: full cyan, no ink and full black take the RGB of their corners of the CMYK cube.
      {"cmyk", 8, "/DeviceCMYK", nullptr, 3, 1,
       std::string("\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff", 12),
       bytes({byteOf(0), byteOf(0.6784), byteOf(0.9373), 255, 255, 255, byteOf(0.1373),
              byteOf(0.1216), byteOf(0.1255)})},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    ImageOutputDev dev(dir.path(c.name).c_str(), false);
    Obj image = testobj::stream("", c.data);
    auto map = makeMap(c.bits, c.space, c.decode);
    ASSERT_TRUE(map->isOk()) << c.name;
    dev.drawSampledImage(nullptr, nullptr, image->getStream(), c.width, c.height, map.get(),
                         nullptr, false);
    EXPECT_EQ(readFile(dir.path(std::string(c.name) + "-000.ppm")),
              ppm(c.width, c.height, c.pixels))
        << c.name;
  }
}

TEST(ImageOutputDevTest, JpegPassThroughCopiesTheEncodedBytes) {
  ScratchDir dir;
  std::string encoded("\xff\xd8\xff\xe0 not really a JPEG \xff\xd9", 24);
  auto dctOver = [&](const std::string &data) {
    Obj raw = testobj::stream("", data);
    Stream *base = raw->getStream();
    base->incRef();
    Obj result;
    result->initStream(new PassThroughDct(base));
    return result;
  };
  auto rgb = makeMap(8, "/DeviceRGB");
  auto gray = makeMap(8, "/DeviceGray");
  {
    ImageOutputDev dev(dir.path("j").c_str(), true);
    Obj a = dctOver(encoded), b = dctOver(encoded), c = dctOver(encoded),
        d = dctOver("\x01\x02\x03");
    dev.drawSampledImage(nullptr, nullptr, a->getStream(), 1, 1, rgb.get(), nullptr, false);
    dev.drawStencilMask(nullptr, nullptr, b->getStream(), 8, 1, false, false);
    // Gray DCT: through the colour map (the decoded bytes here are the encoded ones).
    dev.drawSampledImage(nullptr, nullptr, c->getStream(), 2, 1, gray.get(), nullptr, false);
    // An inline DCT image is decoded even with pass-through.
    dev.drawSampledImage(nullptr, nullptr, d->getStream(), 1, 1, rgb.get(), nullptr, true);
  }
  EXPECT_EQ(readFile(dir.path("j-000.jpg")), encoded);
  EXPECT_EQ(readFile(dir.path("j-001.jpg")), encoded);
  EXPECT_EQ(readFile(dir.path("j-002.ppm")), ppm(2, 1, "\xff\xff\xff\xd8\xd8\xd8"));
  EXPECT_EQ(readFile(dir.path("j-003.ppm")), ppm(1, 1, "\x01\x02\x03"));
  {
    // Without pass-through a DCT image is a PPM.
    ImageOutputDev dev(dir.path("n").c_str(), false);
    Obj a = dctOver("\x04\x05\x06");
    dev.drawSampledImage(nullptr, nullptr, a->getStream(), 1, 1, rgb.get(), nullptr, false);
  }
  EXPECT_EQ(readFile(dir.path("n-000.ppm")), ppm(1, 1, "\x04\x05\x06"));
}

TEST(ImageOutputDevTest, CounterRunsPastThreeDigits) {
  ScratchDir dir;
  ImageOutputDev dev(dir.path("m").c_str(), false);
  for (int i = 0; i < 1001; ++i) {
    Obj mask = testobj::stream("", "\x80");
    dev.drawStencilMask(nullptr, nullptr, mask->getStream(), 1, 1, false, false);
  }
  EXPECT_EQ(readFile(dir.path("m-000.pbm")), pbm(1, 1, "\x80"));
  EXPECT_EQ(readFile(dir.path("m-999.pbm")), pbm(1, 1, "\x80"));
  EXPECT_EQ(readFile(dir.path("m-1000.pbm")), pbm(1, 1, "\x80"));
  EXPECT_FALSE(testfiles::fileExists(dir.path("m-1001.pbm")));
}

TEST(ImageOutputDevTest, WhatIsAtAnImageNameIsReplacedNotWrittenThrough) {
  ScratchDir dir;
  // An earlier run's longer file (with a second link, which shows whether it was rewritten in
  // place), a symlink to a file outside the run, a dangling symlink and a directory, at the
  // names of the next four images.
  writeFile(dir.path("img-000.pbm"), std::string(5000, 'x'));
  ASSERT_EQ(link(dir.path("img-000.pbm").c_str(), dir.path("earlier").c_str()), 0);
  writeFile(dir.path("target"), "keep");
  ASSERT_EQ(symlink(dir.path("target").c_str(), dir.path("img-001.pbm").c_str()), 0);
  ASSERT_EQ(symlink(dir.path("nowhere").c_str(), dir.path("img-002.pbm").c_str()), 0);
  ASSERT_EQ(mkdir(dir.path("img-003.pbm").c_str(), 0700), 0);
  ImageOutputDev dev(dir.path("img").c_str(), false);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 4; ++i) {
    Obj mask = testobj::stream("", "\x80");
    dev.drawStencilMask(nullptr, nullptr, mask->getStream(), 1, 1, false, false);
  }
  std::string errors = testing::internal::GetCapturedStderr();
  for (const char *name : {"img-000.pbm", "img-001.pbm", "img-002.pbm"}) {
    struct stat info;
    ASSERT_EQ(lstat(dir.path(name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(readFile(dir.path(name)), pbm(1, 1, "\x80")) << name;
  }
  EXPECT_EQ(readFile(dir.path("earlier")), std::string(5000, 'x'));
  EXPECT_EQ(readFile(dir.path("target")), "keep");
  EXPECT_FALSE(testfiles::fileExists(dir.path("nowhere")));
  EXPECT_EQ(errors, "Error: Couldn't open image file '" + dir.path("img-003.pbm") + "'\n");
  EXPECT_TRUE(dev.hadFileFailure());
}

// An inline image over the content "<data>EI Q": where the device leaves the content stream.
struct InlineImage {
  Obj content;
  Stream *image;
  explicit InlineImage(const std::string &data) {
    content = testobj::stream("", data + "EI Q");
    content->getStream()->reset();
    PdfObject none;
    image = new EmbedStream(content->getStream(), &none, false, 0);
  }
  ~InlineImage() { delete image; }
  std::string rest() {
    std::string out;
    for (int c; (c = content->getStream()->getChar()) >= 0;)
      out += char(c);
    return out;
  }
};

TEST(ImageOutputDevTest, FilesThatCannotBeOpened) {
  ScratchDir dir;
  ImageOutputDev dev(dir.path("missing/img").c_str(), false);
  auto rgb = makeMap(8, "/DeviceRGB");
  testing::internal::CaptureStderr();
  Obj xobject = testobj::stream("", "abc");
  dev.drawSampledImage(nullptr, nullptr, xobject->getStream(), 1, 1, rgb.get(), nullptr, false);
  // Inline images are read past their data all the same, whichever file kind they make.
  InlineImage ppmImage("EIEIEI");
  dev.drawSampledImage(nullptr, nullptr, ppmImage.image, 2, 1, rgb.get(), nullptr, true);
  InlineImage pbmImage("EI");
  dev.drawStencilMask(nullptr, nullptr, pbmImage.image, 16, 1, false, true);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ppmImage.rest(), "EI Q");
  EXPECT_EQ(pbmImage.rest(), "EI Q");
  std::string root = dir.path("missing/img");
  EXPECT_EQ(errors, "Error: Couldn't open image file '" + root + "-000.ppm'\n" +
                        "Error: Couldn't open image file '" + root + "-001.ppm'\n" +
                        "Error: Couldn't open image file '" + root + "-002.pbm'\n");
  EXPECT_TRUE(dev.hadFileFailure());
}

TEST(ImageOutputDevTest, ShortWritesAreReported) {
  ScratchDir dir;
  std::string root = dir.path("full");
  std::string errorsPath = dir.path("errors");
  // In a child process: a file size limit of 1000 bytes makes writes past it fail.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    freopen(errorsPath.c_str(), "w", stderr);
    struct rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    ImageOutputDev dev(root.c_str(), false);
    auto rgb = makeMap(8, "/DeviceRGB");
    Obj big = testobj::stream("", std::string(3 * 100 * 100, '\x40'));
    dev.drawSampledImage(nullptr, nullptr, big->getStream(), 100, 100, rgb.get(), nullptr, false);
    // An inline image whose file fails part way is still read to its end.
    InlineImage image(std::string(3 * 1000, '\x41'));
    dev.drawSampledImage(nullptr, nullptr, image.image, 100, 10, rgb.get(), nullptr, true);
    bool resumed = image.rest() == "EI Q";
    Obj small = testobj::stream("", "\x80");
    dev.drawStencilMask(nullptr, nullptr, small->getStream(), 1, 1, false, false);
    _exit((dev.hadFileFailure() ? 1 : 0) + (resumed ? 2 : 0));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(readFile(errorsPath), "Error: Couldn't write image file '" + root + "-000.ppm'\n" +
                                      "Error: Couldn't write image file '" + root + "-001.ppm'\n");
  EXPECT_EQ(readFile(root + "-002.pbm"), pbm(1, 1, "\x80"));
}

} // namespace
