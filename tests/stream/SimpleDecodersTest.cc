// ASCIIHex, ASCII85 and RunLength decoding.
#include "stream/ASCII85Stream.h"
#include "stream/ASCIIHexStream.h"
#include "stream/RunLengthStream.h"

#include "support/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using streamtest::ascii85Encode;
using streamtest::bytes;
using streamtest::memStream;
using streamtest::readAll;
using streamtest::readAllReporting;

namespace {

// A message only has to occur somewhere in what the decoder reports, but null demands an empty
// report, so a stray warning fails the case.
struct Case {
  std::string input;
  std::string expected;
  const char *message; // null: none
};

template <class Decoder> void runCases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    Decoder decoder(memStream(c.input));
    std::string out;
    std::string messages = readAllReporting(&decoder, &out);
    EXPECT_EQ(out, c.expected) << c.input;
    if (c.message)
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.input << ": " << messages;
    else
      EXPECT_EQ(messages, "") << c.input;
  }
}

// Test-side encoder, written from the format description.
std::string runLengthEncode(const std::string &data) {
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i])
      ++run;
    // A repeat's length byte is 257 less the run, so 2 to 128 copies become 255 down to 129. The
    // cap of 128 keeps it from reaching 128, the end marker.
    if (run >= 2) {
      out.push_back(char(257 - run));
      out.push_back(data[i]);
      i += run;
      continue;
    }
    // A run of 1 means the first byte differs from its successor, so it is literal. The literal
    // stops before a byte that equals the next one: "abcc" gives lit 2 for "ab", and the next
    // round codes "cc" as a repeat.
    size_t lit = 1;
    while (i + lit < data.size() && lit < 128 &&
           !(i + lit + 1 < data.size() && data[i + lit] == data[i + lit + 1]))
      ++lit;
    out.push_back(char(lit - 1));
    out.append(data, i, lit);
    i += lit;
  }
  return out + char(128);
}

std::string sampleData(uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  // Runs reach 300 bytes, more than one run-length code can hold: the encoder splits 300 into 128,
  // 128 and 44.
  while (s.size() < 5000) {
    if (rng() % 3 == 0)
      s.append(1 + rng() % 300, char(rng()));
    else
      s.push_back(char(rng()));
  }
  s.append(8, '\0'); // two zero groups for ASCII85's 'z'
  return s;
}

} // namespace

// An odd digit before > is the high half of a byte, so 6 gives 0x60. The illegal g is reported and
// counts as digit 0, so 4g gives 0x40.
TEST(ASCIIHexStream, Decodes) {
  runCases<ASCIIHexStream>({
      {"48 65 6C>", "\x48\x65\x6c", nullptr},
      {"486>", "\x48\x60", nullptr},
      {"4g>", "\x40", "Illegal character <67> in ASCIIHex stream"},
      {"\t4\n8\f6\r5\v>", "\x48\x65", nullptr},
      {"aBcD>ff", "\xab\xcd", nullptr},
      {"4865", "\x48\x65", nullptr},
      {"486", bytes({0x48, 0x00}), nullptr}, // an odd digit at the very end gives 0
      {">", "", nullptr},
      {"", "", nullptr},
  });
}

// A short last group is filled up with the highest digit, 84. For "/c", 14 x 85^4 + 66 x 85^3 has
// the top byte 0x2d; the three filled digits add 614124 and carry it to the expected 0x2e.
TEST(ASCII85Stream, Decodes) {
  runCases<ASCII85Stream>({
      {"87cURD]j7BEbo80~>", "Hello world!", nullptr},
      {"z~>", std::string(4, '\0'), nullptr},
      {"/c~>", "\x2e", nullptr},
      {"/~>", "", nullptr},
      // z inside a group is a digit: 89 x 85^2; a lone character before the end gives nothing.
      {"!!z!!!~>", bytes({0x00, 0x09, 0xcf, 0xd1}), nullptr},
      {std::string("8 7\0c\nURD]j7BEbo80", 18), "Hello world!", nullptr},
      {"87cURD]j7BEbo80", "Hello world!", nullptr},
      {"", "", nullptr},
  });
}

TEST(ASCII85Stream, RoundTripsAnIndependentEncoder) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::string data = sampleData(seed);
    // Four successive lengths leave every remainder modulo 4, so the last group is tested full and
    // with 1, 2 and 3 bytes.
    for (size_t cut : {data.size(), data.size() - 1, data.size() - 2, data.size() - 3}) {
      std::string part = data.substr(0, cut);
      std::string encoded = ascii85Encode(part);
      ASCII85Stream again(memStream(encoded));
      EXPECT_EQ(readAll(&again), part);
    }
  }
}

TEST(RunLengthStream, Decodes) {
  runCases<RunLengthStream>({
      {bytes({2, 0x61, 0x62, 0x63, 254, 0x78, 128}), "abcxxx", nullptr},
      {bytes({0, 0x61, 129, 0x62}), "a" + std::string(128, 'b'), nullptr}, // no end marker
      {bytes({3, 0x61, 0x62}), "ab\xff\xff", nullptr}, // a literal run cut short
      {bytes({255}), "\xff\xff", nullptr},             // a repeat whose byte is missing
      {bytes({128, 0, 0x61}), "", nullptr},
  });
}

TEST(RunLengthStream, RoundTripsAnIndependentEncoder) {
  for (uint32_t seed : {4u, 5u}) {
    std::string data = sampleData(seed);
    std::string encoded = runLengthEncode(data);
    RunLengthStream decoder(memStream(encoded));
    EXPECT_EQ(readAll(&decoder), data);
    // The second pass must give the whole data again, although the first one ended at the end
    // marker.
    EXPECT_EQ(readAll(&decoder), data);
  }
}

TEST(SimpleDecoders, PostScriptText) {
  std::string empty;
  ASCIIHexStream hex(memStream(empty));
  ASCII85Stream a85(memStream(empty));
  RunLengthStream rl(memStream(empty));
  struct {
    Stream *stream;
    const char *line;
  } cases[] = {{&hex, "/ASCIIHexDecode filter\n"},
               {&a85, "/ASCII85Decode filter\n"},
               {&rl, "/RunLengthDecode filter\n"}};
  for (auto &c : cases) {
    // The caller owns the returned text. Null is the answer when the filter can't be expressed, as
    // for 1 below.
    DynString *text = c.stream->buildPsFilterText(2, "  ");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->text()), std::string("  ") + c.line);
    delete text;
    EXPECT_EQ(c.stream->buildPsFilterText(1, ""), nullptr);
  }
}
