// The four encoders: exact outputs for small inputs, ASCII85 against Python's encoder, and round
// trips of random, text and run-heavy data through the matching decoders.
#include "stream/Encoders.h"
#include "stream/ASCII85Stream.h"
#include "stream/ASCIIHexStream.h"
#include "stream/RunLengthStream.h"

#include "support/StreamTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using streamtest::bytes;
using streamtest::memStream;
using streamtest::readAll;

namespace {

using MakeEncoder = std::function<Stream *(Stream *)>;

// The factories have the `std::function` type because the cases below hold pointers to them and
// the codec table copies them. Each call makes a new encoder that the caller must delete or hand
// to an owner.
const MakeEncoder hex = [](Stream *s) { return new ASCIIHexEncoder(s); };
const MakeEncoder a85 = [](Stream *s) { return new ASCII85Encoder(s); };
const MakeEncoder runLength = [](Stream *s) { return new RunLengthEncoder(s); };

// What `make` encodes `data` to; the encoder leaves its source to the caller.
std::string encode(const MakeEncoder &make, const std::string &data) {
  // Declared before the encoder so that it is destroyed after it: the encoder reads from this
  // stream and does not delete it.
  std::unique_ptr<Stream> source(memStream(data));
  std::unique_ptr<Stream> encoder(make(source.get()));
  return readAll(encoder.get());
}

std::string repeat(int count, const std::string &piece) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += piece;
  return out;
}

// `count` bytes that never repeat their neighbour.
std::string distinct(int count) {
  std::string out;
  // Even positions give capitals and odd ones small letters ("AbCdEf..."), so neighbours differ
  // even where the alphabet wraps from 'z' at 25 to 'A' at 26. A shorter result is a prefix of a
  // longer one, which the 129-byte case relies on.
  for (int i = 0; i < count; ++i)
    out.push_back(char(i % 2 ? 'a' + i % 26 : 'A' + i % 26));
  return out;
}

} // namespace

TEST(Encoders, ExactOutputs) {
  struct Case {
    const char *what;
    const MakeEncoder *make;
    std::string in, out;
  };
  // Hex breaks its line after 64 digits, ASCII85 after 13 groups (65 characters). A short ASCII85
  // group of n bytes is padded with zeros and gives n + 1 digits: 0x2e becomes 0x2e000000, whose
  // first base-85 digits are 14 and 66, hence "/c". Only a full group of zeros shortens to "z".
  // Run-length writes n - 1 before n literal bytes and 257 - n before a run of n, so 3 gives 254
  // and 128 gives 129. It adds no end byte: empty input gives empty output.
  const Case cases[] = {
      {"hex pair", &hex, bytes({0x00, 0xab}), "00ab>"},
      {"hex empty", &hex, "", ">"},
      {"hex 33 bytes", &hex, repeat(33, "\x5a"), repeat(32, "5a") + "\n5a>"},
      {"a85 zeros", &a85, bytes({0, 0, 0, 0}), "z~>"},
      {"a85 one byte", &a85, "\x2e", "/c~>"},
      {"a85 empty", &a85, "", "~>"},
      {"a85 short zeros", &a85, bytes({0, 0, 0}), "!!!!~>"},
      {"a85 text", &a85, "Hello world!", "87cURD]j7BEbo80~>"},
      {"a85 line", &a85, repeat(52, "\xff"), repeat(13, "s8W-!") + "\n~>"},
      {"rl literal then run", &runLength, "abcxxx", bytes({2, 'a', 'b', 'c', 254, 'x'})},
      {"rl empty", &runLength, "", ""},
      {"rl one byte", &runLength, "a", bytes({0, 'a'})},
      {"rl two bytes", &runLength, "ab", bytes({1, 'a', 'b'})},
      {"rl pair", &runLength, "aa", bytes({255, 'a'})},
      {"rl run of 128", &runLength, repeat(128, "x"), bytes({129, 'x'})},
      {"rl run of 129", &runLength, repeat(129, "x"), bytes({129, 'x', 0, 'x'})},
      {"rl run then other", &runLength, "xxxab", bytes({254, 'x', 1, 'a', 'b'})},
      {"rl single before run", &runLength, "abb", bytes({0, 'a', 255, 'b'})},
      {"rl 128 literal", &runLength, distinct(128), char(127) + distinct(128)},
      {"rl 129 literal", &runLength, distinct(129),
       char(127) + distinct(128) + char(0) + distinct(129).substr(128)},
      // The 128th byte repeats the 127th: 126 literal bytes, then the pair as a run.
      {"rl full literal ending in a pair", &runLength, distinct(127) + distinct(127).back(),
       char(125) + distinct(126) + char(255) + distinct(127).back()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(encode(*c.make, c.in), c.out) << c.what;
}

TEST(Encoders, ASCII85MatchesPythonsEncoder) {
  // Fixtures made by tests/data/stream/ascii85/make-fixtures.py with base64.a85encode.
  std::string dir = std::string(HARVEL_TEST_DATA) + "/stream/ascii85/";
  for (const char *name : {"random", "text", "runs", "full-line"}) {
    std::string raw = testfiles::readFile(dir + name + ".raw");
    std::string expected = testfiles::readFile(dir + name + ".a85");
    ASSERT_FALSE(raw.empty()) << name;
    // The comparison is exact, so line breaks and the closing "~>" must agree with the fixture
    // too.
    EXPECT_EQ(encode(a85, raw), expected) << name;
  }
}

TEST(Encoders, RoundTripsThroughTheDecoders) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(31);
  std::string noise;
  for (int i = 0; i < 5000; ++i)
    noise.push_back(char(random() & 0xff));
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "row " + std::to_string(i) + ": the quick brown fox\n";
  // Runs of 1 to 300 equal bytes pass the 128-byte limit and must be split; with only three
  // values, neighbouring runs can also merge. Each seventh round appends i bytes without repeats,
  // up to 294, to split literals as well.
  std::string runs;
  for (int i = 0; i < 300; ++i)
    runs += std::string(random() % 300 + 1, char(random() % 3)) + (i % 7 ? "" : distinct(i));

  struct Codec {
    const char *name;
    MakeEncoder encoder;
    std::function<Stream *(Stream *)> decoder;
  };
  const Codec codecs[] = {
      {"ASCIIHex", hex, [](Stream *s) { return new ASCIIHexStream(s); }},
      {"ASCII85", a85, [](Stream *s) { return new ASCII85Stream(s); }},
      {"RunLength", runLength, [](Stream *s) { return new RunLengthStream(s); }},
  };
  for (const Codec &codec : codecs) {
    for (const std::string *data : {&noise, &text, &runs}) {
      std::unique_ptr<Stream> source(memStream(*data));
      // The decoder owns the encoder; the encoder leaves the memory stream to this test.
      std::unique_ptr<Stream> decoder(codec.decoder(codec.encoder(source.get())));
      EXPECT_EQ(readAll(decoder.get()), *data) << codec.name;
      // A second pass starts over.
      EXPECT_EQ(readAll(decoder.get()), *data) << codec.name;
    }
  }

  // A chain of encoders is owned from its top, down to the stream being encoded.
  std::unique_ptr<Stream> source(memStream(runs));
  // Read from the inside out: run-length, a pass-through with limit -1, ASCII85, then hex; the
  // decoders undo these in reverse order. One dropped or added byte at any stage would show in the
  // result.
  std::unique_ptr<Stream> decoded(
      new RunLengthStream(new ASCII85Stream(new ASCIIHexStream(new ASCIIHexEncoder(
          new ASCII85Encoder(new FixedLengthEncoder(new RunLengthEncoder(source.get()), -1)))))));
  EXPECT_EQ(readAll(decoded.get()), runs);
}

TEST(Encoders, FixedLengthAndTheStreamQueries) {
  const std::string abc = "abcdef";
  std::unique_ptr<Stream> source(memStream(abc));
  // The limits cover nothing, a cut, the exact length, more than the source has, and no limit.
  for (int limit : {0, 3, 6, 10, -1}) {
    FixedLengthEncoder cut(source.get(), limit);
    std::string expected = limit < 0 ? "abcdef" : std::string("abcdef").substr(0, limit);
    EXPECT_EQ(readAll(&cut), expected) << limit;
    // The read above ran to the end, so the encoder must start over before 'a' can be seen again.
    cut.reset();
    EXPECT_EQ(cut.peekChar(), limit == 0 ? -1 : 'a') << limit;
    EXPECT_EQ(cut.getChar(), limit == 0 ? -1 : 'a') << limit;
    cut.close();
  }

  // Peeking does not consume; every encoder answers the stream queries alike.
  FixedLengthEncoder fixed(source.get(), 2);
  ASCIIHexEncoder hexEncoder(source.get());
  ASCII85Encoder a85Encoder(source.get());
  RunLengthEncoder rlEncoder(source.get());
  struct Query {
    Stream *encoder;
    bool binary;
    int first;
  };
  // First output for "abcdef": 'a' is 0x61, so hex starts with '6'. "abcd" is 0x61626364, whose
  // leading base-85 digit is 31, and 33 + 31 is '@'. Six bytes without a repeat form one literal
  // with length byte 5.
  const Query queries[] = {{&fixed, true, 'a'},
                           {&hexEncoder, false, '6'},
                           {&a85Encoder, false, '@'},
                           {&rlEncoder, true, 5}};
  for (const Query &q : queries) {
    EXPECT_EQ(q.encoder->getKind(), StreamType::Other);
    EXPECT_TRUE(q.encoder->isEncodingFilter());
    EXPECT_EQ(q.encoder->buildPsFilterText(2, ""), nullptr);
    EXPECT_EQ(q.encoder->producesBinary(), q.binary);
    q.encoder->reset();
    EXPECT_EQ(q.encoder->peekChar(), q.first);
    EXPECT_EQ(q.encoder->peekChar(), q.first);
    EXPECT_EQ(q.encoder->getChar(), q.first);
    q.encoder->close();
  }
}
