// The MQ decoder: the coded test sequence of the standard, round trips through the test-side
// encoder (decisions, integers, symbol IDs), and the byte-input rules at limits and markers.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stream/ArithDecoder.h"
#include "stream/Stream.h"
#include "support/MqEncoder.h"

namespace {

std::vector<uint8_t> h2Vector(const std::string &name) {
  std::ifstream in(std::string(HARVEL_SOURCE_DIR) + "/data/arith/h2_vector.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key, hex;
    std::getline(fields, key, '\t');
    if (key != name)
      continue;
    std::vector<uint8_t> bytes;
    while (fields >> hex)
      bytes.push_back(uint8_t(std::stoi(hex, nullptr, 16)));
    return bytes;
  }
  return {};
}

struct Source {
  explicit Source(const std::vector<uint8_t> &data)
      : bytes(data.begin(), data.end()),
        stream(new MemStream(bytes.data(), 0, unsigned(bytes.size()), nullptr)) {
    stream->reset();
  }
  ~Source() { delete stream; }
  std::string bytes;
  Stream *stream;
};

TEST(ArithDecoder, DecodesAndEncodesTheStandardTestSequence) {
  std::vector<uint8_t> decisions = h2Vector("decisions"), coded = h2Vector("coded");
  ASSERT_EQ(decisions.size(), 32u);
  ASSERT_EQ(coded.size(), 30u);

  Source source(coded);
  ArithDecoder decoder;
  decoder.setStream(source.stream);
  decoder.start();
  ArithContextTable table(1);
  std::vector<uint8_t> got;
  for (int i = 0; i < 32; ++i)
    got.push_back(uint8_t(decoder.decodeByte(0, &table)));
  EXPECT_EQ(got, decisions);

  mqtest::MqEncoder encoder;
  std::vector<uint8_t> contexts(1);
  for (uint8_t byte : decisions)
    for (int bit = 7; bit >= 0; --bit)
      encoder.encodeBit(contexts, 0, (byte >> bit) & 1);
  EXPECT_EQ(encoder.finish(), coded);
}

TEST(ArithDecoder, RoundTripsDecisionsIntegersAndSymbolIds) {
  std::mt19937 random(11);
  struct Step {
    int kind; // 0 bit, 1 integer, 2 out-of-band, 3 symbol ID
    unsigned cx;
    int64_t value;
  };
  std::vector<Step> steps;
  const int64_t edges[] = {0, 1, -1, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, -4436, 65535,
                           2147483647, -2147483647, -340, 1000, -3, -2147483648LL,
                           // the 32-bit range wraps: (0xFFFFFFFF + 4436) mod 2^32 = 4435
                           4436 + 0xffffffffLL};
  for (int i = 0; i < 20000; ++i) {
    int pick = int(random() % 16);
    if (pick < 11) {
      // Skewed decisions over a few contexts walk the table through most of its states.
      unsigned cx = random() % 8;
      int bit = int(random() % 100) < int(cx * 12 + 3);
      steps.push_back({0, cx, bit});
    } else if (pick < 14) {
      steps.push_back({1, 0, edges[random() % (sizeof edges / sizeof edges[0])]});
    } else if (pick == 14) {
      steps.push_back({2, 0, 0});
    } else {
      unsigned codeLen = random() % 11;
      steps.push_back({3, codeLen, int64_t(random() % (1u << codeLen))});
    }
  }
  mqtest::MqEncoder encoder;
  std::vector<uint8_t> bitContexts(8), intContexts(512), idContexts(1 << 10);
  for (const Step &s : steps) {
    if (s.kind == 0)
      encoder.encodeBit(bitContexts, s.cx, int(s.value));
    else if (s.kind == 1)
      encoder.encodeInt(intContexts, s.value);
    else if (s.kind == 2)
      encoder.encodeInt(intContexts, 0, true);
    else
      encoder.encodeSymbolId(idContexts, s.cx, unsigned(s.value));
  }
  std::vector<uint8_t> coded = encoder.finish();
  bool stuffed = false; // an 0xFF followed by a byte below 0x90 occurred
  for (size_t i = 0; i + 2 < coded.size(); ++i)
    stuffed = stuffed || (coded[i] == 0xff && coded[i + 1] < 0x90);
  EXPECT_TRUE(stuffed);

  Source source(coded);
  ArithDecoder decoder;
  decoder.setStream(source.stream);
  decoder.start();
  ArithContextTable bits(8), ints(512), ids(1 << 10);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step &s = steps[i];
    if (s.kind == 0) {
      ASSERT_EQ(decoder.decodeBit(s.cx, &bits), s.value) << "step " << i;
    } else if (s.kind == 3) {
      ASSERT_EQ(decoder.decodeSymbolId(s.cx, &ids), unsigned(s.value)) << "step " << i;
    } else {
      int value = 12345;
      bool inBand = decoder.decodeInt(&value, &ints);
      ASSERT_EQ(inBand, s.kind == 1) << "step " << i;
      ASSERT_EQ(value, s.kind == 1 ? int(s.value) : 12345) << "step " << i;
    }
  }
  // Every later read hits the end-of-data marker; nothing past the coded bytes was consumed.
  EXPECT_LE(source.stream->getPos(), int64_t(coded.size()));
}

TEST(ArithDecoder, ByteInputStopsAtLimitsMarkersAndTheEnd) {
  // A limit of 0: the decoder runs on fill bytes and never touches the stream.
  {
    Source source({0x12, 0x34});
    ArithDecoder decoder;
    decoder.setStream(source.stream, 0);
    decoder.start();
    ArithContextTable table(1);
    for (int i = 0; i < 100; ++i)
      decoder.decodeBit(0, &table);
    EXPECT_EQ(source.stream->getPos(), 0);
  }
  // 0xFF 0x90 is a marker: input stops in front of it, however long decoding goes on.
  {
    Source source({0x00, 0xff, 0x90, 0x55, 0x66});
    ArithDecoder decoder;
    decoder.setStream(source.stream);
    decoder.start();
    ArithContextTable table(2);
    for (int i = 0; i < 2000; ++i)
      decoder.decodeBit(unsigned(i & 1), &table);
    EXPECT_EQ(source.stream->getPos(), 3);
  }
  // A limited contribution reads no further than its limit; finish moves to its end, and stops
  // at the end of the source whatever the length claims.
  {
    Source source({0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    ArithDecoder decoder;
    decoder.setStream(source.stream, 5);
    decoder.start(); // reads three bytes
    EXPECT_EQ(source.stream->getPos(), 3);
    decoder.finish();
    EXPECT_EQ(source.stream->getPos(), 5);
    decoder.restart(1000000);
    decoder.finish();
    EXPECT_EQ(source.stream->getPos(), 6);
  }
  // finish without a limit reads nothing.
  {
    Source source({0x10, 0x20, 0x30, 0x40});
    ArithDecoder decoder;
    decoder.setStream(source.stream);
    decoder.start();
    decoder.finish();
    EXPECT_EQ(source.stream->getPos(), 3);
  }
}

TEST(ArithDecoder, RestartTakesBackFillBytesReadPastTheLimit) {
  // start reads three bytes. Under a limit of 1 the last two are fill bytes, under 2 the last
  // one, under 3 none: restart reads as many real bytes in their place.
  for (int limit : {1, 2, 3}) {
    Source source({0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    ArithDecoder decoder;
    decoder.setStream(source.stream, limit);
    decoder.start();
    EXPECT_EQ(source.stream->getPos(), limit);
    decoder.restart(3);
    EXPECT_EQ(source.stream->getPos(), 3) << "limit " << limit;
  }
}

TEST(ArithDecoder, IntegerCornersAndContextTables) {
  // Sign 1, prefix 0, value bits 0 0 is out-of-band; 0 1 gives -1.
  mqtest::MqEncoder encoder;
  std::vector<uint8_t> ints(512), ids(1);
  encoder.encodeInt(ints, 0, true);
  encoder.encodeInt(ints, -1);
  encoder.encodeSymbolId(ids, 0, 0);
  encoder.encodeInt(ints, 7);
  std::vector<uint8_t> coded = encoder.finish();
  Source source(coded);
  ArithDecoder decoder;
  decoder.setStream(source.stream);
  decoder.start();
  ArithContextTable table(512), idTable(1);
  int value = 99;
  EXPECT_FALSE(decoder.decodeInt(&value, &table));
  EXPECT_EQ(value, 99);
  EXPECT_TRUE(decoder.decodeInt(&value, &table));
  EXPECT_EQ(value, -1);
  EXPECT_EQ(decoder.decodeSymbolId(0, &idTable), 0u); // decodes nothing
  EXPECT_TRUE(decoder.decodeInt(&value, &table));
  EXPECT_EQ(value, 7);

  // A clone is independent of its original; copyFrom copies the receiver's size.
  ArithContextTable original(4);
  original.setState(1, 20, 1);
  ArithContextTable *copy = original.clone();
  original.clear();
  ArithContextTable small(2);
  small.copyFrom(*copy);
  delete copy;
  // Decoding from equal states gives equal results: the state of context 1 survived the copy.
  std::vector<uint8_t> data = {0x3c, 0x81, 0x7e, 0x55, 0xa5, 0x0f};
  Source s1(data), s2(data);
  ArithDecoder d1, d2;
  d1.setStream(s1.stream);
  d1.start();
  d2.setStream(s2.stream);
  d2.start();
  ArithContextTable reference(2);
  reference.setState(1, 20, 1);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(d1.decodeBit(unsigned(i & 1), &small), d2.decodeBit(unsigned(i & 1), &reference));
}

} // namespace
