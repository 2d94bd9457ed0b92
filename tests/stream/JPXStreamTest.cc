// The JPEG 2000 decoder against openjpeg: files made by opj_compress (tests/data/jpx,
// make_fixtures.sh) over tiles, image and tile offsets, every progression order with precincts
// and layers, resolution counts, code-block sizes and styles, depths, subsampling, a palette and
// an opacity channel. Lossless files must give their source picture (which opj_decompress gives
// too); lossy ones opj_decompress's decode within 45 dB. Then the boxes, the headers and damage,
// on edited copies of those files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "stream/JPXStream.h"
#include "support/StreamTestSupport.h"
#include "support/TestFiles.h"

namespace {

// Runs JPXStream over stored fixtures, edited copies of them and codestreams assembled in memory,
// and checks samples, reported format and messages. Most tests take one path: fixture bytes,
// changed or wrapped where needed, go through decode, whose output unpack turns into one integer
// per sample for expectSamples or expectClose to compare with a picture read by readPnm or
// readPgx. The box and marker helpers in the second unnamed namespace build or patch input for the
// later tests. Messages are checked through captured stderr, so a decode has to finish and its
// stream be destroyed before they are read.
std::string fixture(const std::string &name) {
  return testfiles::readFile(std::string(HARVEL_TEST_DATA) + "/jpx/" + name);
}

// Bits and mode keep these starting values if the format query writes nothing, so a failed query
// shows up as 0 and Unknown in the comparisons.
struct Decoded {
  std::string bytes;
  std::string errors;
  int bits = 0;
  ImageColorMode mode = ImageColorMode::Unknown;
};

// Asks the format, then decodes `data` through a JPXStream over a memory stream; with
// `indexed`, the stream's dictionary gives an Indexed colour space.
Decoded decode(const std::string &data, bool indexed = false) {
  Decoded out;
  PdfObject dictObj;
  // Without `indexed` the stream still gets the address of this object, so it has to hold a valid
  // null value and not be left unset.
  dictObj.initNull();
  if (indexed) {
    PdfObject space, family;
    dictObj.initDict(nullptr);
    space.initArray(nullptr);
    family.initName("Indexed");
    // The array holds only its family name, with no base space, highest index or table: the family
    // alone has to be enough for the decoder to leave the palette out.
    space.arrayAdd(&family);
    dictObj.dictAdd(dupCString("ColorSpace"), &space);
  }
  // Capturing begins before the stream exists and ends after the inner block has destroyed it, so
  // messages from the constructor, the format query, the decoding and the destructor all land in
  // `errors`.
  testing::internal::CaptureStderr();
  {
    JPXStream stream(new MemStream(data.data(), 0, unsigned(data.size()), &dictObj));
    // The query comes before reset, so the stream has to find the format on its own and still
    // deliver the picture from its first byte afterwards. ResetStartsOverAndTheFormatStaysPut uses
    // the other order.
    stream.getImageFormat(&out.bits, &out.mode);
    stream.reset();
    streamtest::readPeekingToEnd(&stream, &out.bytes);
    stream.close();
  }
  out.errors = testing::internal::GetCapturedStderr();
  return out;
}

// A picture as rows of samples, each pixel's channels together.
struct Picture {
  int width = 0, height = 0, channels = 0;
  // Rows from top to bottom, width * height * channels integers for a complete file. A 16-bit
  // sample takes one element, and signed PGX samples stay negative here.
  std::vector<int> samples;
};

// P5 and P6 files (comment lines allowed), one or two bytes per sample.
Picture readPnm(const std::string &data) {
  Picture p;
  // Skips the two-byte magic number; its digit is looked at further down to tell colour from gray.
  size_t pos = 2;
  int fields[3];
  // The three numbers are the width, the height and the largest sample value, in that order.
  for (int &field : fields) {
    while (pos < data.size() && (isspace((unsigned char)data[pos]) || data[pos] == '#')) {
      if (data[pos] == '#')
        pos = data.find('\n', pos);
      ++pos;
    }
    field = std::atoi(data.c_str() + pos);
    while (pos < data.size() && isdigit((unsigned char)data[pos]))
      ++pos;
  }
  // Exactly one whitespace byte separates the largest value from the samples. Skipping more would
  // swallow leading samples that happen to equal a space or a newline, such as 32 or 10.
  ++pos;
  p.width = fields[0];
  p.height = fields[1];
  p.channels = data[1] == '6' ? 3 : 1;
  // A largest value above 255 means two bytes per sample, high byte first, as in gray16.pgm.
  int bytes = fields[2] > 255 ? 2 : 1;
  for (size_t i = pos; i + size_t(bytes) <= data.size(); i += size_t(bytes))
    p.samples.push_back(bytes == 1 ? (unsigned char)data[i]
                                   : (unsigned char)data[i] << 8 | (unsigned char)data[i + 1]);
  return p;
}

// One component written by opj_decompress as PGX: "PG ML +|- depth width height", then the
// samples big-endian in 1, 2 or 4 bytes.
Picture readPgx(const std::string &data, bool *isSigned = nullptr, int *depth = nullptr) {
  Picture p;
  char sign = '+';
  int bits = 0;
  std::sscanf(data.c_str(), "PG ML %c %d %d %d", &sign, &bits, &p.width, &p.height);
  size_t pos = data.find('\n') + 1;
  // Samples are not packed: 1-bit samples still take a whole byte each and 12-bit ones take two.
  int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
  p.channels = 1;
  for (size_t i = pos; i + size_t(bytes) <= data.size(); i += size_t(bytes)) {
    int v = 0;
    for (int k = 0; k < bytes; ++k)
      v = v << 8 | (unsigned char)data[i + size_t(k)];
    // Sign extension from the stored width. In one byte, 0x80 reads as 128, its top bit is set,
    // and 128 - 256 gives -128; 0x7F stays 127.
    if (sign == '-' && (v >> (8 * bytes - 1)))
      v -= 1 << (8 * bytes);
    p.samples.push_back(v);
  }
  if (isSigned)
    *isSigned = sign == '-';
  if (depth)
    *depth = bits;
  return p;
}

// The samples of `bytes` delivered as rows of `width` pixels of `channels` samples of `bits`,
// each row starting on a byte boundary.
std::vector<int> unpack(const std::string &bytes, int width, int height, int channels, int bits) {
  std::vector<int> out;
  // Rounded up to whole bytes: 67 samples of 1 bit take (67 + 7) / 8 = 9 bytes, the last 5 bits
  // being padding that is never unpacked.
  size_t rowBytes = (size_t(width) * size_t(channels) * size_t(bits) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < width * channels; ++i) {
      size_t bit = size_t(y) * rowBytes * 8 + size_t(i) * size_t(bits);
      int v = 0;
      for (int k = 0; k < bits; ++k) {
        size_t b = bit + size_t(k);
        // Bits past the end of the data read as 0, so the result has the full number of samples
        // even for short output, and surplus bytes go unnoticed. Callers that care about the exact
        // length therefore compare the byte count as well.
        v = v << 1 | (b / 8 < bytes.size() ? ((unsigned char)bytes[b / 8] >> (7 - b % 8)) & 1 : 0);
      }
      out.push_back(v);
    }
  }
  return out;
}

void expectSamples(const std::vector<int> &got, const std::vector<int> &want,
                   const std::string &what) {
  // A fatal failure in a helper returns from the helper only; the calling test goes on with its
  // next case.
  ASSERT_EQ(got.size(), want.size()) << what;
  size_t differ = 0;
  // Differences are counted and reported once, so a wrong picture gives one line with its extent
  // and not thousands of failures.
  for (size_t i = 0; i < got.size(); ++i)
    differ += got[i] != want[i];
  EXPECT_EQ(differ, 0u) << what;
}

// PSNR of 8-bit samples and the largest difference.
void expectClose(const std::vector<int> &got, const std::vector<int> &want, double minPsnr,
                 int maxDiff, const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  double squares = 0;
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    int d = std::abs(got[i] - want[i]);
    // The largest difference is kept beside the mean because a few badly wrong samples hardly move
    // the PSNR of a whole picture.
    worst = std::max(worst, d);
    squares += double(d) * d;
  }
  double mse = squares / double(got.size());
  // Equal pictures have no finite PSNR, so 99 stands in and passes the limits used here. For
  // scale, a mean squared error of 1 gives about 48.1 dB, and 45 dB allows about 2.06.
  double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  EXPECT_GE(psnr, minPsnr) << what;
  EXPECT_LE(worst, maxDiff) << what;
}

} // namespace

TEST(JPXStream, LosslessFilesGiveTheirSource) {
  struct Case {
    const char *file;
    const char *source;
    int bits;
    ImageColorMode mode;
  } cases[] = {
      {"gray.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"rgb.jp2", "photo.ppm", 8, ImageColorMode::RGB},
      {"gray-1res.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-2res.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-cb4x4.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-cb64x16.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-cb16x256.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray16.j2k", "gray16.pgm", 16, ImageColorMode::Gray},
      {"rgb-LRCP.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-RLCP.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-RPCL.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-PCRL.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-CPRL.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-LRCP-tiles.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-RLCP-tiles.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-RPCL-tiles.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-PCRL-tiles.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-CPRL-tiles.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-tiles-offsets.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-tileparts.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-sop-eph.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"rgb-plt-tlm.j2k", "photo.ppm", 8, ImageColorMode::RGB},
      {"gray-reset.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-causal.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-pterm.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-segsym.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"gray-modes.j2k", "gray.pgm", 8, ImageColorMode::Gray},
      {"rgba.jp2", "rgba.rgb.ppm", 8, ImageColorMode::RGB},
  };
  for (const Case &c : cases) {
    Picture want = readPnm(fixture(c.source));
    // An empty source would make both sample lists empty and the comparison would pass without
    // testing anything, so the test stops here.
    ASSERT_GT(want.samples.size(), 0u) << c.source;
    Decoded got = decode(fixture(c.file));
    EXPECT_EQ(got.bits, c.bits) << c.file;
    EXPECT_EQ(got.mode, c.mode) << c.file;
    expectSamples(unpack(got.bytes, want.width, want.height, want.channels, c.bits), want.samples,
                  c.file);
    // unpack hides missing and surplus bytes, so the length is checked by itself. Whole bytes
    // suffice because the table holds only 8 and 16 bits. For rgba.jp2 this also shows that the
    // opacity channel is not delivered: three bytes per pixel, not four.
    EXPECT_EQ(got.bytes.size(), want.samples.size() * size_t(c.bits / 8)) << c.file;
  }
}

TEST(JPXStream, LossyFilesMatchTheReferenceDecoder) {
  struct Case {
    const char *file;
    const char *reference;
  } cases[] = {
      {"rgb-97.jp2", "rgb-97.ref.ppm"},
      {"rgb-97-tiles.j2k", "rgb-97-tiles.ref.ppm"},
      {"gray-97-layers.j2k", "gray-97-layers.ref.pgm"},
      {"rgb-53-layers.j2k", "rgb-53-layers.ref.ppm"},
  };
  for (const Case &c : cases) {
    Picture want = readPnm(fixture(c.reference));
    Decoded got = decode(fixture(c.file));
    EXPECT_EQ(got.bits, 8) << c.file;
    // Both limits must hold: a mean squared error of at most about 2, and no sample further than 3
    // from the reference.
    expectClose(unpack(got.bytes, want.width, want.height, want.channels, 8), want.samples, 45, 3,
                c.file);
  }
  // Truncated layers of the reversible filter leave no rounding: bit for bit.
  Picture want = readPnm(fixture("rgb-53-layers.ref.ppm"));
  expectSamples(unpack(decode(fixture("rgb-53-layers.j2k")).bytes, want.width, want.height, 3, 8),
                want.samples, "rgb-53-layers.j2k");
}

TEST(JPXStream, DepthsSignsAndSubsampling) {
  // Every component comes at 1, 2, 4, 8 or 16 bits: 12 bits are scaled to 16, signed samples
  // offset by half their range, and rows of fewer than 8 bits start on a byte boundary.
  struct Case {
    const char *file;
    const char *reference;
    int bits;
  } cases[] = {
      {"gray12.j2k", "gray12.ref_0.pgx", 16},
      {"signed8.j2k", "signed8.ref_0.pgx", 8},
      {"bilevel.j2k", "bilevel.ref_0.pgx", 1},
      {"gray2.j2k", "gray2.ref_0.pgx", 2},
  };
  for (const Case &c : cases) {
    bool isSigned;
    int depth;
    Picture ref = readPgx(fixture(c.reference), &isSigned, &depth);
    std::vector<int> want;
    for (int v : ref.samples) {
      // Moves signed samples to an unsigned range: at depth 8, -128 becomes 0 and 127 becomes 255.
      int u = isSigned ? v + (1 << (depth - 1)) : v;
      int top = (1 << depth) - 1, outTop = (1 << c.bits) - 1;
      // Scales full range to full range, rounding to nearest. From 12 to 16 bits, 2048 gives (2048
      // * 65535 + 2047) / 4095 = 32776 and 4095 gives 65535; a plain shift by 4 would give 32768
      // and 65520.
      want.push_back(depth == c.bits ? u : (u * outTop + top / 2) / top);
    }
    Decoded got = decode(fixture(c.file));
    EXPECT_EQ(got.bits, c.bits) << c.file;
    EXPECT_EQ(got.mode, ImageColorMode::Gray) << c.file;
    expectSamples(unpack(got.bytes, ref.width, ref.height, 1, c.bits), want, c.file);
    // Each row is rounded up to whole bytes separately, so for 1 and 2 bits this can be more than
    // the total number of bits divided by 8.
    EXPECT_EQ(got.bytes.size(), size_t(ref.height) * ((size_t(ref.width) * c.bits + 7) / 8))
        << c.file;
  }

  // Two components, the second subsampled 2 x 2: each position takes the sample at or before it.
  Picture full = readPgx(fixture("sub2.ref_0.pgx"));
  Picture half = readPgx(fixture("sub2.ref_1.pgx"));
  std::vector<int> want;
  for (int y = 0; y < full.height; ++y) {
    for (int x = 0; x < full.width; ++x) {
      want.push_back(full.samples[size_t(y * full.width + x)]);
      // Rows of the second component are half.width long, not full.width / 2, which would be one
      // too few for an odd width. Position x = 5, y = 3 takes sample 2 of row 1.
      want.push_back(half.samples[size_t((y / 2) * half.width + x / 2)]);
    }
  }
  Decoded got = decode(fixture("sub2.j2k"));
  EXPECT_EQ(got.bits, 8);
  // A bare codestream names no colour space, and two components match none of Gray, RGB and CMYK.
  EXPECT_EQ(got.mode, ImageColorMode::Unknown);
  expectSamples(unpack(got.bytes, full.width, full.height, 2, 8), want, "sub2.j2k");

  // Four components of a bare codestream: CMYK for the format query.
  std::string planes = fixture("cmyk.ref.raw");
  // The raw reference has no header and stores one whole plane after another, while the decoder
  // interleaves: sample i of channel c lies at c * area + i.
  size_t area = planes.size() / 4;
  want.clear();
  for (size_t i = 0; i < area; ++i)
    for (size_t c = 0; c < 4; ++c)
      want.push_back((unsigned char)planes[c * area + i]);
  got = decode(fixture("cmyk.j2k"));
  EXPECT_EQ(got.bits, 8);
  EXPECT_EQ(got.mode, ImageColorMode::CMYK);
  expectSamples(unpack(got.bytes, 67, 45, 4, 8), want, "cmyk.j2k");
}

TEST(JPXStream, PaletteUnlessTheDictionaryIndexes) {
  Picture want = readPnm(fixture("palette.ref.ppm"));
  Decoded got = decode(fixture("palette.jp2"));
  EXPECT_EQ(got.bits, 8);
  EXPECT_EQ(got.mode, ImageColorMode::RGB);
  expectSamples(unpack(got.bytes, want.width, want.height, 3, 8), want.samples, "palette.jp2");

  // With an Indexed colour space in the image dictionary the indices come as they are: 4 bits,
  // which the palette of make_palette_jp2.py maps to the same picture.
  got = decode(fixture("palette.jp2"), true);
  // The format has to follow the dictionary as well: the same file that gave 8-bit RGB above is
  // now one channel of 4 bits.
  EXPECT_EQ(got.bits, 4);
  EXPECT_EQ(got.mode, ImageColorMode::Gray);
  std::vector<int> mapped;
  // Each index is expanded by the palette's formulas, taken modulo 256: index 15 gives 555 & 255 =
  // 43, then 15, then 1125 & 255 = 101.
  for (int i : unpack(got.bytes, want.width, want.height, 1, 4)) {
    mapped.push_back((i * 37) & 255);
    mapped.push_back((255 - i * 16) & 255);
    mapped.push_back((i * i * 5) & 255);
  }
  expectSamples(mapped, want.samples, "palette.jp2 indexed");
}

TEST(JPXStream, PacketHeaderEndingOnFFTakesTheNextByte) {
  // The code-block data begins after the byte that carries the stuffed bit; read one byte
  // early, the picture differs from opj_decompress's in most samples.
  Picture want = readPnm(fixture("ff-header.ref.pgm"));
  Decoded got = decode(fixture("ff-header.j2k"));
  expectSamples(unpack(got.bytes, 4, 4, 1, 8), want.samples, "ff-header.j2k");
}

TEST(JPXStream, UnsupportedCodeBlockStylesAreReportedOnce) {
  struct Case {
    const char *file;
    const char *message;
  } cases[] = {
      {"gray-bypass.j2k", "JPX code-block style 01 is not supported"},
      {"gray-termall.j2k", "JPX code-block style 04 is not supported"},
  };
  for (const Case &c : cases) {
    Decoded got = decode(fixture(c.file));
    EXPECT_EQ(got.bytes.size(), 0u) << c.file;
    std::vector<std::string> lines = testfiles::messageLines(got.errors);
    // decode both asks for the format and reads the picture, so a message repeated by the second
    // pass, or for each code-block, would raise this count above 1.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.message), 1) << got.errors;
  }
}

namespace {

// Conversion to char keeps the low eight bits, so no masking is needed: 45 gives the bytes 00 00
// 00 2D. be16 likewise drops whatever lies above 16 bits.
std::string be32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string be16(uint32_t v) {
  return std::string{char(v >> 8), char(v)};
}

// The length counts its own eight bytes of length and type, so a 14-byte body gives 22. `type` has
// to be exactly four characters; `body` is a string object and may contain zero bytes.
std::string box(const char *type, const std::string &body) {
  return be32(uint32_t(8 + body.size())) + type + body;
}

// The height (45) comes before the width (67), matching the fixtures that get wrapped. The depth
// byte holds the depth minus one, so 7 means 8 bits, and 0xFF says that the depths follow in a
// bpcc box. 7 is the compression type for JPEG 2000.
std::string imageHeader(uint32_t components, int depthByte, int compression = 7) {
  return box("ihdr", be32(45) + be32(67) + be16(components) + char(depthByte) + char(compression) +
                         std::string(2, '\0'));
}

// Method 1 selects an enumerated space: 16 is sRGB, 17 grayscale and 18 sYCC. The precedence is
// one byte, so -1 is stored as 0xFF. The braces build the string from characters and so keep the
// zero bytes a literal would lose.
std::string colorSpec(int enumCS, int precedence = 0) {
  return box("colr", std::string{1, char(precedence), 0} + be32(uint32_t(enumCS)));
}

std::string signature() {
  return box("jP  ", "\r\n\x87\n") + box("ftyp", std::string("jp2 ") + be32(0) + "jp2 ");
}

// The position of the first marker `code` in a codestream.
size_t findMarker(const std::string &data, int code) {
  // A plain byte search that does not step from segment to segment: the first matching pair wins,
  // wherever it is. It suits markers near the start of the stream.
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if ((unsigned char)data[i] == 0xFF && (unsigned char)data[i + 1] == code)
      return i;
  return std::string::npos;
}

// Overwrites in place without changing the size, so lengths elsewhere in the stream stay right;
// the caller has to make sure that both bytes exist.
void put16(std::string &data, size_t at, uint32_t v) {
  data[at] = char(v >> 8);
  data[at + 1] = char(v);
}

void put32(std::string &data, size_t at, uint32_t v) {
  put16(data, at, v >> 16);
  put16(data, at + 2, v & 0xFFFF);
}

bool hasMessage(const Decoded &d, const std::string &message) {
  std::vector<std::string> lines = testfiles::messageLines(d.errors);
  // The whole line has to match, not a part of it. Other messages may be present, such as the one
  // about a missing wrapper.
  return std::find(lines.begin(), lines.end(), message) != lines.end();
}

} // namespace

TEST(JPXStream, BoxesAroundACodestream) {
  const std::string cs = fixture("gray.j2k");
  const std::vector<int> gray = readPnm(fixture("gray.pgm")).samples;
  const std::string header = signature();
  struct Case {
    const char *what;
    // Some lengths are written by hand. 0 means that the box runs to the end of the data; 1 means
    // that a 64-bit length follows the type, which is why that case counts 16 header bytes. In the
    // palette case the depth byte 0x20 is 32, meaning 33 bits.
    std::string file;
    bool delivers;
    const char *message; // expected among the messages, or null
  } cases[] = {
      {"header and colour",
       header + box("jp2h", imageHeader(1, 7) + colorSpec(17)) + box("jp2c", cs), true, nullptr},
      {"no header boxes", header + box("jp2c", cs), true,
       "JPX stream is missing the image header box"},
      {"no colour box", header + box("jp2h", imageHeader(1, 7)) + box("jp2c", cs), true,
       "JPX stream has no supported color spec"},
      {"sign bit of the depth byte, depths given per component",
       header + imageHeader(1, 0xFF) + box("bpcc", "\x07") + colorSpec(17) + box("jp2c", cs), true,
       nullptr},
      {"unknown boxes are read over", header + box("xml ", "<a/>") + box("jp2c", cs), true,
       nullptr},
      {"a codestream box running to the end", header + be32(0) + "jp2c" + cs, true, nullptr},
      {"a 64-bit box length",
       header + be32(1) + "jp2c" + be32(0) + be32(uint32_t(16 + cs.size())) + cs, true, nullptr},
      {"CIE Lab with the default parameters",
       header + box("colr", std::string{1, 0, 0} + be32(14)) + box("jp2c", cs), true, nullptr},
      {"components of the header and the codestream differ",
       header + imageHeader(3, 7) + box("jp2c", cs), false,
       "Different number of components in JPX SIZ marker segment"},
      {"depths before the header", header + box("bpcc", "\x07") + box("jp2c", cs), false,
       "Found bits per component box before image header box in JPX stream"},
      {"depths of another count",
       header + imageHeader(1, 0xFF) + box("bpcc", "\x07\x07") + box("jp2c", cs), false,
       "Invalid bits per component box in JPX stream"},
      {"compression type 8", header + imageHeader(1, 7, 8) + box("jp2c", cs), false,
       "Unknown compression type in JPX stream"},
      {"image header cut short", header + box("ihdr", be32(45) + be32(67)) + box("jp2c", cs), false,
       "Unexpected EOF in JPX stream"},
      {"unsupported enumerated space", header + colorSpec(2) + box("jp2c", cs), false,
       "Error in JPX color spec"},
      {"CIE Lab of a bad length",
       header + box("colr", std::string{1, 0, 0} + be32(14) + "xy") + box("jp2c", cs), false,
       "Error in JPX color spec"},
      {"palette column of 33 bits",
       header + box("pclr", be16(2) + "\x01\x20" + std::string(10, '\0')) + box("jp2c", cs), false,
       "Invalid palette box in JPX stream"},
      {"component map claiming 4 GiB", header + be32(0xFFFFFFF0) + "cmap" + be32(0) + cs, false,
       "Unexpected EOF in JPX stream"},
      {"box past the end of the data", header + be32(0x7FFFFFFF) + "xml " + "abc", false,
       "Unexpected EOF in JPX stream"},
      {"a box of length 0 is the last one", header + be32(0) + "xml " + box("jp2c", cs), false,
       nullptr},
      {"a box beyond 2^32 bytes", header + be32(1) + "xml " + be32(1) + be32(0) + box("jp2c", cs),
       false, "JPX stream contains a box larger than 2^32 bytes"},
  };
  for (const Case &c : cases) {
    Decoded got = decode(c.file);
    if (c.delivers) {
      EXPECT_EQ(got.bits, 8) << c.what;
      EXPECT_EQ(got.mode, ImageColorMode::Gray) << c.what;
      expectSamples(unpack(got.bytes, 67, 45, 1, 8), gray, c.what);
    } else {
      // Only the absence of picture data is required here; bits and mode are left open, since the
      // format query may have had its answer before the bad box.
      EXPECT_EQ(got.bytes.size(), 0u) << c.what;
    }
    // A null message asks for nothing, not for silence. For the length-0 box, empty output is the
    // whole expectation.
    if (c.message) {
      EXPECT_TRUE(hasMessage(got, c.message)) << c.what << ": " << got.errors;
    }
  }
}

TEST(JPXStream, ColourBoxPrecedence) {
  // sYCC components are delivered as RGB (as opj_decompress converts them); the colour box of
  // the highest precedence counts, the first of equal ones.
  std::string file = fixture("sycc.jp2");
  Picture converted = readPnm(fixture("sycc.ref.ppm"));
  Decoded got = decode(file);
  expectClose(unpack(got.bytes, 67, 45, 3, 8), converted.samples, 50, 1, "sycc.jp2");

  // Takes everything after the type of the codestream box, to be wrapped again with a new length
  // behind other colour boxes.
  std::string cs = file.substr(file.find("jp2c") + 4);
  // The three components of sycc.jp2 are the photo's own values, merely labelled sYCC. When sRGB
  // wins they must therefore come out unchanged, and when sYCC wins they must equal the converted
  // picture.
  Picture raw = readPnm(fixture("photo.ppm"));
  std::string header = signature() + imageHeader(3, 7);
  // The rows put the winner second (2 over 0, then 1 over 0), then first on a tie at 2, then first
  // with -1 over -2. The last row would fail if the search for the highest precedence started at 0
  // and found neither box.
  struct Case {
    std::string boxes;
    bool ycc;
  } cases[] = {
      {colorSpec(18, 0) + colorSpec(16, 2), false},
      {colorSpec(16, 0) + colorSpec(18, 1), true},
      {colorSpec(18, 2) + colorSpec(16, 2), true},
      {colorSpec(16, -1) + colorSpec(18, -2), false},
  };
  for (const Case &c : cases) {
    got = decode(header + c.boxes + box("jp2c", cs));
    std::vector<int> samples = unpack(got.bytes, 67, 45, 3, 8);
    if (c.ycc)
      expectClose(samples, converted.samples, 50, 1, "converted");
    else
      expectSamples(samples, raw.samples, "as coded");
  }
}

TEST(JPXStream, MainHeaderChecks) {
  const std::string cs = fixture("gray.j2k");
  const size_t siz = findMarker(cs, 0x51), cod = findMarker(cs, 0x52), qcd = findMarker(cs, 0x5C);
  ASSERT_NE(siz, std::string::npos);
  ASSERT_NE(cod, std::string::npos);
  ASSERT_NE(qcd, std::string::npos);
  struct Edit {
    const char *what;
    // Offsets count from the FF of the marker: two marker bytes, two length bytes, then the
    // fields. In SIZ the grid size is at 6 and 10, the tile size at 22 and 26, and the component's
    // depth at 40.
    size_t at;
    int size; // 1, 2 or 4 bytes
    // Several fields are stored with a bias. Depth 16 means 17 bits, and code-block sizes are
    // exponents less 2, so 9 means 2^11; a height byte of 5 means 2^7, which together with a width
    // of 2^6 exceeds the limit of 2^12 samples.
    uint32_t value;
    const char *message;
  } edits[] = {
      {"horizontal subsampling 0", siz + 41, 1, 0, "Error in JPX SIZ marker segment"},
      {"vertical subsampling 0", siz + 42, 1, 0, "Error in JPX SIZ marker segment"},
      {"tile width 0", siz + 22, 4, 0, "Error in JPX SIZ marker segment"},
      {"tile offset beyond the image offset", siz + 30, 4, 1, "Error in JPX SIZ marker segment"},
      {"image offset at the grid width", siz + 14, 4, 67, "Error in JPX SIZ marker segment"},
      {"17-bit samples", siz + 40, 1, 16, "Error in JPX SIZ marker segment"},
      {"no components", siz + 38, 2, 0, "Error in JPX SIZ marker segment"},
      {"90000 tiles", siz + 22, 4, 1, "Bad tile count in JPX SIZ marker segment"},
      {"33 levels", cod + 9, 1, 33, "Error in JPX COD marker segment"},
      {"code-blocks 2^11 wide", cod + 10, 1, 9, "Error in JPX COD marker segment"},
      {"code-blocks of 2^13 samples", cod + 11, 1, 5, "Error in JPX COD marker segment"},
      {"progression order 5", cod + 5, 1, 5, "Error in JPX COD marker segment"},
      {"no layers", cod + 6, 2, 0, "Error in JPX COD marker segment"},
      {"wavelet 2", cod + 13, 1, 2, "Error in JPX COD marker segment"},
      {"quantisation style 3", qcd + 4, 1, 3, "Error in JPX QCD marker segment"},
      {"quantisation segment of no values", qcd + 2, 2, 2, "Error in JPX QCD marker segment"},
      {"fewer exponents than bands", qcd + 2, 2, 5, "Error in JPX QCD marker segment"},
      {"COD read as COC first", cod + 1, 1, 0x53, "JPX COC marker segment before COD segment"},
      {"QCD read as QCC first", qcd + 1, 1, 0x5D, "JPX QCC marker segment before QCD segment"},
      {"no SIZ", siz + 1, 1, 0x64, "Missing SIZ marker segment in JPX stream"},
      // 2^30 samples; 16 million code-blocks of 4 x 4.
      {"sample budget", cod + 11, 1, 4, "Error in JPX SIZ marker segment"},
      {"code-block budget", cod + 11, 1, 0, "Error in JPX COD marker segment"},
  };
  for (const Edit &e : edits) {
    // Each edit starts from a fresh copy, so a rejection can come only from that row's change.
    std::string data = cs;
    if (e.size == 1)
      data[e.at] = char(e.value);
    else if (e.size == 2)
      put16(data, e.at, e.value);
    else
      put32(data, e.at, e.value);
    std::string what = e.what;
    // One edit is not enough here. With a 300 x 300 grid and tiles of 1 x 1 there are 90000 tiles,
    // more than a 16-bit tile index can name.
    if (what == "90000 tiles") {
      put32(data, siz + 6, 300);
      put32(data, siz + 10, 300);
      put32(data, siz + 26, 1);
    } else if (what.find("budget") != std::string::npos) {
      // One tile as large as the image.
      uint32_t side = what == "sample budget" ? 32768 : 16384;
      for (int field : {6, 10, 22, 26})
        put32(data, siz + size_t(field), side);
      if (what == "code-block budget")
        data[cod + 10] = 0;
    }
    Decoded got = decode(data);
    EXPECT_EQ(got.bytes.size(), 0u) << e.what;
    EXPECT_TRUE(hasMessage(got, e.message)) << e.what << ": " << got.errors;
  }
}

TEST(JPXStream, TilePartsAndTheEndOfTheCodestream) {
  const Picture photo = readPnm(fixture("photo.ppm"));

  // The last tile-part may give length 0: it runs to the end of the codestream.
  std::string parts = fixture("rgb-tileparts.j2k");
  // Searched from the end, because the length to change is that of the last tile-part.
  size_t last = parts.rfind("\xff\x90");
  ASSERT_NE(last, std::string::npos);
  // The length follows the marker, the segment length and the tile index, two bytes each.
  put32(parts, last + 6, 0);
  Decoded got = decode(parts);
  // Compared in full: apart from the missing wrapper nothing may be reported, so length 0 counts
  // as valid.
  EXPECT_EQ(got.errors, "Error (0): Naked JPEG 2000 codestream, missing JP2/JPX wrapper\n");
  expectSamples(unpack(got.bytes, 67, 45, 3, 8), photo.samples, "tile-part length 0");

  // A wrapped codestream that is cut short delivers nothing.
  std::string wrapped = fixture("rgb.jp2");
  got = decode(wrapped.substr(0, wrapped.size() * 2 / 3));
  EXPECT_EQ(got.bytes.size(), 0u);
  EXPECT_TRUE(hasMessage(got, "Error in JPX stream")) << got.errors;
  // Only the two bytes of the end marker are gone, so all tile data is there, yet a wrapped file
  // is still refused, with a different message from the one above.
  got = decode(wrapped.substr(0, wrapped.size() - 2));
  EXPECT_EQ(got.bytes.size(), 0u);
  EXPECT_TRUE(hasMessage(got, "Error in JPX codestream")) << got.errors;

  // A bare one delivers what its tiles got: here the first of three layers and part of the
  // second, a coarser picture of the same size.
  std::string layered = fixture("rgb-LRCP.j2k");
  got = decode(layered.substr(0, layered.size() / 3));
  EXPECT_TRUE(hasMessage(got, "Error in JPX stream")) << got.errors;
  // A difference of 255 is always allowed, so only the PSNR counts; 24 dB is a mean squared error
  // of about 259. Rows that were not delivered would be unpacked as 0 and pull it down.
  expectClose(unpack(got.bytes, 67, 45, 3, 8), photo.samples, 24, 255, "cut bare codestream");

  // A tile index beyond the tiles.
  std::string single = fixture("gray.j2k");
  // The tile index is at offset 4 of the tile-part header. The file has a single tile, so 0 is the
  // only valid index.
  put16(single, findMarker(single, 0x90) + 4, 1);
  got = decode(single);
  EXPECT_EQ(got.bytes.size(), 0u);
  EXPECT_TRUE(hasMessage(got, "Weird tile index in JPX stream")) << got.errors;
}

TEST(JPXStream, FeaturesReadOverWriteTheirLineEvenWhenQuiet) {
  // An RGN segment (no region is coded, so the picture stays the same) and a POC one.
  std::string cs = fixture("gray.j2k");
  size_t qcd = findMarker(cs, 0x5C);
  // The explicit lengths are needed because the segments contain zero bytes, at which a plain
  // literal would end.
  cs.insert(qcd, std::string("\xff\x5e\x00\x05\x00\x00\x07", 7));
  // Inserted at the same position as the RGN segment, so it ends up in front of it; that is why
  // POC is expected first.
  cs.insert(qcd, std::string("\xff\x5f\x00\x09\x00\x00\x00\x01\x05\x00\x00", 11));
  setErrorQuietQuery([] { return true; });
  Decoded got = decode(cs);
  // The query outlives this test unless it is removed, and the tests after it rely on messages
  // being written.
  setErrorQuietQuery(nullptr);
  // The line about the missing wrapper, which a bare codestream otherwise causes, is absent: that
  // one obeys the quiet setting and these two do not.
  EXPECT_EQ(got.errors, "POC\nRGN\n");
  expectSamples(unpack(got.bytes, 67, 45, 1, 8), readPnm(fixture("gray.pgm")).samples, "RGN");
}

TEST(JPXStream, ResetStartsOverAndTheFormatStaysPut) {
  std::string data = fixture("rgb-97-tiles.j2k");
  MemStream *base = new MemStream(data.data(), 0, unsigned(data.size()), nullptr);
  JPXStream stream(base);
  testing::internal::CaptureStderr();
  std::string first, second;
  stream.reset();
  // A row is 67 * 3 = 201 bytes, so 500 bytes end in the third row, two samples into a pixel: a
  // place that a restart or a skip to a row boundary would visibly disturb.
  for (int i = 0; i < 500; ++i)
    first.push_back(char(stream.getChar()));
  // The format query in the middle of reading leaves the reading where it was.
  int bits = 0;
  ImageColorMode mode = ImageColorMode::Unknown;
  stream.getImageFormat(&bits, &mode);
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(mode, ImageColorMode::RGB);
  // A negative value marks the end, so a sample of 255 does not stop the loop.
  for (int c; (c = stream.getChar()) >= 0;)
    first.push_back(char(c));
  stream.close();
  stream.reset();
  for (int c; (c = stream.getChar()) >= 0;)
    second.push_back(char(c));
  stream.close();
  testing::internal::GetCapturedStderr();
  // The size is checked first because two empty strings would also be equal.
  EXPECT_EQ(first.size(), size_t(67 * 45 * 3));
  EXPECT_EQ(first, second);
}

TEST(JPXStream, ComponentsWithoutDataAreTheirMiddleValue) {
  // One tile, one empty packet (a single 0 byte): nothing is coded, every sample is the middle
  // of the range after the level shift (signed samples too, offset by half their range).
  auto codestream = [](int ssiz) {
    // A 5 x 3 grid with no offsets and one tile of the same size. The top bit of `ssiz` marks
    // signed samples and the rest is the depth minus one, so 0x87 is signed 8 bits and 11 is
    // unsigned 12 bits.
    std::string siz = be16(0) + be32(5) + be32(3) + be32(0) + be32(0) + be32(5) + be32(3) +
                      be32(0) + be32(0) + be16(1) + char(ssiz) + "\x01\x01";
    // One layer, no component transform, no decomposition levels, 64 x 64 code-blocks and the
    // reversible filter. With one component this leaves exactly one packet for the tile.
    std::string cod = std::string{0, 0} + be16(1) + std::string{0, 0, 4, 4, 0, 1};
    std::string packet(1, '\0');
    // Segment lengths include their own two bytes, hence the + 2. The tile-part length counts from
    // its marker: 12 bytes of tile-part header, 2 of the start-of-data marker and the packet, 15
    // in all. Zero bytes come from be16, be32 or braces, since a literal would end at them.
    return "\xff\x4f" + ("\xff\x51" + be16(uint32_t(siz.size() + 2)) + siz) +
           ("\xff\x52" + be16(uint32_t(cod.size() + 2)) + cod) + "\xff\x5c" + be16(4) + "\x40\x48" +
           "\xff\x90" + be16(10) + be16(0) + be32(uint32_t(14 + packet.size())) +
           std::string{0, 1} + "\xff\x93" + packet + "\xff\xd9";
  };
  struct Case {
    int ssiz;
    int bits;
    // The middle is 128 at 8 bits, where a signed 0 also lands after its offset. At 12 bits it is
    // 2048, scaled to 16 bits as 32776.
    int value;
  } cases[] = {{7, 8, 128}, {0x87, 8, 128}, {11, 16, (2048 * 65535 + 2047) / 4095}};
  for (const Case &c : cases) {
    Decoded got = decode(codestream(c.ssiz));
    EXPECT_EQ(got.bits, c.bits) << c.ssiz << got.errors;
    expectSamples(unpack(got.bytes, 5, 3, 1, c.bits), std::vector<int>(15, c.value), "no data");
  }
}
