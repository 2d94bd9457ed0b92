#include "stream/Stream.h"

#include "document/PdfObject.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "support/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef HARVEL_HAVE_ZLIB
#include <zlib.h>
#endif

using streamtest::ascii85Encode;
using streamtest::readAll;

namespace {

// Small builders for dictionary values; each gives an object the caller moves into a container.
PdfObject name(const char *text) {
  PdfObject o;
  o.initName(text);
  return o;
}
PdfObject integer(int value) {
  PdfObject o;
  o.initInt(value);
  return o;
}
PdfObject boolean(bool value) {
  PdfObject o;
  o.initBool(value);
  return o;
}
PdfObject real(double value) {
  PdfObject o;
  o.initReal(value);
  return o;
}
PdfObject null() {
  PdfObject o;
  o.initNull();
  return o;
}
PdfObject array(std::vector<PdfObject> elements) {
  PdfObject o;
  o.initArray(nullptr);
  for (PdfObject &e : elements)
    o.arrayAdd(&e);
  return o;
}
PdfObject dict(std::vector<std::pair<const char *, PdfObject>> entries) {
  PdfObject o;
  o.initDict(nullptr);
  for (auto &[key, value] : entries)
    o.dictAdd(dupCString(key), &value);
  return o;
}

// The chain over `data` for the stream dictionary `streamDict` (freed here), and the messages
// reported while it was built.
struct Chain {
  Stream *top;
  std::string messages;
};
Chain buildChain(const std::string &data, PdfObject streamDict) {
  Stream *base = new MemStream(data.data(), 0, unsigned(data.size()), nullptr);
  testing::internal::CaptureStderr();
  Stream *top = base->applyFilters(&streamDict);
  std::string messages = testing::internal::GetCapturedStderr();
  streamDict.free();
  return {top, messages};
}

Stream *sourceOf(Stream *stream) {
  return static_cast<FilterStream *>(stream)->getSource();
}

bool hasPredictor(Stream *flate) {
  // A Flate decoder cannot be expressed in PostScript only when it has a predictor.
  DynString *text = flate->buildPsFilterText(3, "");
  delete text;
  return text == nullptr;
}

} // namespace

TEST(FilterChain, FilterAndAbbreviatedKeys) {
  // "Filter" wins over "F", "DecodeParms" over "DP"; the abbreviations apply when the full keys
  // are absent or null.
  std::string hex = "48656c6c6f>";
  Chain c = buildChain(hex, dict({{"Filter", name("AHx")}, {"F", name("A85")}}));
  EXPECT_EQ(readAll(c.top), "Hello");
  delete c.top;
  c = buildChain(hex, dict({{"Filter", null()}, {"F", name("ASCIIHexDecode")}}));
  EXPECT_EQ(readAll(c.top), "Hello");
  delete c.top;
  c = buildChain(hex, dict({{"F", name("AHx")}}));
  EXPECT_EQ(readAll(c.top), "Hello");
  EXPECT_EQ(c.messages, "");
  delete c.top;

  std::string none;
  c = buildChain(none, dict({{"Filter", name("Fl")},
                             {"DecodeParms", dict({{"Columns", integer(4)}})},
                             {"DP", dict({{"Predictor", integer(12)}})}}));
  EXPECT_EQ(c.top->getKind(), StreamType::Flate);
  EXPECT_FALSE(hasPredictor(c.top));
  delete c.top;
  c = buildChain(none, dict({{"Filter", name("Fl")},
                             {"DP", dict({{"Predictor", integer(12)}, {"Columns", integer(4)}})}}));
  EXPECT_TRUE(hasPredictor(c.top));
  delete c.top;
}

TEST(FilterChain, ParametersByPosition) {
  std::string none;
  // [/FlateDecode /DCTDecode] with [null << /Predictor 12 /Columns 5 >>]: Flate without
  // predictor below whatever the DCT name gives.
  Chain c = buildChain(
      none, dict({{"Filter", array({name("FlateDecode"), name("DCTDecode")})},
                  {"DecodeParms",
                   array({null(), dict({{"Predictor", integer(12)}, {"Columns", integer(5)}})})}}));
  Stream *flate = sourceOf(c.top);
  ASSERT_EQ(flate->getKind(), StreamType::Flate);
  EXPECT_FALSE(hasPredictor(flate));
  delete c.top;
  // An array of parameters for a single name is not read.
  c = buildChain(none, dict({{"Filter", name("FlateDecode")},
                             {"DecodeParms", array({dict({{"Predictor", integer(2)}})})}}));
  EXPECT_FALSE(hasPredictor(c.top));
  delete c.top;
  // A single dictionary is not applied to the elements of an array.
  c = buildChain(none, dict({{"Filter", array({name("FlateDecode")})},
                             {"DecodeParms", dict({{"Predictor", integer(12)}})}}));
  EXPECT_FALSE(hasPredictor(c.top));
  delete c.top;
  // A parameter of the wrong kind keeps its default.
  c = buildChain(none, dict({{"Filter", name("FlateDecode")},
                             {"DecodeParms", dict({{"Predictor", real(12.0)}})}}));
  EXPECT_FALSE(hasPredictor(c.top));
  EXPECT_EQ(c.messages, "");
  delete c.top;
}

TEST(FilterChain, BadFilters) {
  std::string data = "raw bytes";
  struct Case {
    const char *what;
    PdfObject streamDict;
    const char *messages; // exactly
    std::string output;
  };
  std::vector<Case> cases;
  cases.push_back({"bad element", dict({{"Filter", array({name("AHx"), integer(7)})}}),
                   "Error (0): Bad filter name\n", ""});
  cases.push_back({"wrong case", dict({{"Filter", name("flatedecode")}}),
                   "Error (0): Unknown filter 'flatedecode'\n", ""});
  cases.push_back({"not a name or array", dict({{"Filter", integer(5)}}),
                   "Error (0): Bad 'Filter' attribute in stream\n", data});
  cases.push_back({"no filter", dict({}), "", data});
  cases.push_back({"not a dictionary", null(), "", data});
  for (Case &c : cases) {
    Chain chain = buildChain(data, c.streamDict);
    EXPECT_EQ(chain.messages, c.messages) << c.what;
    EXPECT_EQ(readAll(chain.top), c.output) << c.what;
    delete chain.top;
  }
}

TEST(FilterChain, LongChainsAreCut) {
  // 40 names: 32 decoders, then one message and an empty stream on top.
  std::vector<PdfObject> names;
  for (int i = 0; i < 40; ++i)
    names.push_back(name("AHx"));
  std::string data = "41>";
  Chain c = buildChain(data, dict({{"Filter", array(std::move(names))}}));
  EXPECT_EQ(c.messages, "Error (0): Bad filter name\n");
  EXPECT_EQ(c.top->getKind(), StreamType::Other);
  int depth = 0;
  for (Stream *s = sourceOf(c.top); s->getKind() == StreamType::ASCIIHex; s = sourceOf(s))
    ++depth;
  EXPECT_EQ(depth, 32);
  delete c.top;
}

TEST(FilterChain, FaxParameters) {
  // The parameters reach the decoder, as its PostScript text shows; BlackIs1 given as an
  // integer keeps its default.
  std::string none;
  Chain c = buildChain(none, dict({{"Filter", name("CCF")},
                                   {"DecodeParms", dict({{"K", integer(-1)},
                                                         {"EndOfLine", boolean(true)},
                                                         {"Columns", integer(8)},
                                                         {"Rows", integer(5)},
                                                         {"EndOfBlock", boolean(false)},
                                                         {"BlackIs1", integer(1)}})}}));
  ASSERT_EQ(c.top->getKind(), StreamType::CCITTFax);
  EXPECT_EQ(c.messages, "");
  DynString *text = c.top->buildPsFilterText(2, "");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "<< /K -1 /EndOfLine true /Columns 8 /Rows 5 /EndOfBlock false >> "
                             "/CCITTFaxDecode filter\n");
  delete text;
  delete c.top;
  c = buildChain(none, dict({{"Filter", name("CCITTFaxDecode")}}));
  text = c.top->buildPsFilterText(2, "");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "<< /Columns 1728 >> /CCITTFaxDecode filter\n");
  delete text;
  delete c.top;
}

TEST(FilterChain, StacksDecodersInOrder) {
  // RunLength, then ASCIIHex of that, then ASCII85 of that: decoded in array order.
  std::string rl = std::string("\x02"
                               "abc"
                               "\xfe"
                               "x"
                               "\x80",
                               7);
  std::string hex;
  for (unsigned char ch : rl) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[ch >> 4];
    hex += digits[ch & 15];
  }
  hex += '>';
  std::string a85 = ascii85Encode(hex);
  Chain c = buildChain(a85, dict({{"Filter", array({name("A85"), name("AHx"), name("RL")})}}));
  EXPECT_EQ(readAll(c.top), "abcxxx");
  EXPECT_EQ(c.top->getKind(), StreamType::RunLength);
  delete c.top;
}

TEST(FilterChain, DecodersEndOnRandomInput) {
  // Every decoder and predictor over random bytes and odd parameters: the data ends, twice
  // alike (the sanitizer build checks the memory accesses).
  const char *filters[] = {"AHx", "A85", "LZW", "RL", "Fl", "CCF"};
  const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
  std::mt19937 rng(77);
  setErrorQuietQuery([] { return true; });
  for (int round = 0; round < 600; ++round) {
    std::string data;
    size_t n = rng() % 400;
    if (round % 6 == 4)
      data = "\x78\x9c"; // past the zlib header
    while (data.size() < n)
      data.push_back(char(rng() % 4 == 0 ? '0' + rng() % 10 : rng()));
    const char *filter = filters[round % 6];
    PdfObject params = dict({{"Predictor", integer(predictors[rng() % 8])},
                             {"Columns", integer(int(rng() % 40) - 2)},
                             {"Colors", integer(1 + int(rng() % 5))},
                             {"BitsPerComponent", integer(1 << (rng() % 5))},
                             {"EarlyChange", integer(int(rng() % 3))},
                             {"K", integer(int(rng() % 5) - 2)}});
    Chain c =
        buildChain(data, dict({{"Filter", name(filter)}, {"DecodeParms", std::move(params)}}));
    std::string first = readAll(c.top);
    EXPECT_EQ(readAll(c.top), first) << filter << " round " << round;
    delete c.top;
  }
  setErrorQuietQuery(nullptr);
}

#ifdef HARVEL_HAVE_ZLIB
TEST(FilterChain, FlateWithPredictorAndLzwParameters) {
  // PNG Up rows of 3 bytes, deflated by zlib.
  std::string filtered = std::string("\x02\x01\x01\x01\x02\x01\x01\x01", 8);
  uLongf size = compressBound(filtered.size());
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef *>(&z[0]), &size,
           reinterpret_cast<const Bytef *>(filtered.data()), filtered.size());
  z.resize(size);
  Chain c = buildChain(
      z, dict({{"Filter", name("FlateDecode")},
               {"DecodeParms", dict({{"Predictor", integer(12)}, {"Columns", integer(3)}})}}));
  EXPECT_EQ(readAll(c.top), std::string("\x01\x01\x01\x02\x02\x02", 6));
  delete c.top;
  // LZW codes 256, 65, 66, 257 with EarlyChange 0 from the parameters.
  std::string lzw = std::string("\x80\x10\x48\x50\x10", 5);
  c = buildChain(
      lzw, dict({{"Filter", name("LZW")}, {"DecodeParms", dict({{"EarlyChange", integer(0)}})}}));
  EXPECT_EQ(readAll(c.top), "AB");
  DynString *text = c.top->buildPsFilterText(2, "");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "<< /EarlyChange 0 >> /LZWDecode filter\n");
  delete text;
  delete c.top;
}
#endif
