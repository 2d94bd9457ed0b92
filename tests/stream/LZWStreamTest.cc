#include "stream/LZWStream.h"

#include "support/StreamTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using streamtest::memStream;
using streamtest::readAll;
using streamtest::readAllReporting;

namespace {

// Packs codes of the given widths, most significant bit first.
std::string packCodes(const std::vector<std::pair<int, int>> &codes) {
  std::string out;
  uint32_t acc = 0;
  int held = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | uint32_t(code);
    held += width;
    while (held >= 8) {
      held -= 8;
      out.push_back(char(acc >> held));
    }
    acc &= (1u << held) - 1;
  }
  if (held > 0)
    out.push_back(char(acc << (8 - held)));
  return out;
}

// A test-side LZW encoder in the PDF and TIFF convention: codes most significant bit first,
// clear-table at the start and whenever the table is nearly full, end-of-data at the end. The
// code width grows one code earlier with `earlyChange` 1 than with 0.
class LzwEncoder {
public:
  explicit LzwEncoder(int earlyChange) : earlyChange(earlyChange) {}

  std::string encode(const std::string &data) {
    clear();
    emit(256);
    int w = -1;
    for (unsigned char c : data) {
      if (w < 0) {
        w = c;
        continue;
      }
      auto it = table.find({w, c});
      if (it != table.end()) {
        w = it->second;
        continue;
      }
      emit(w);
      table[{w, c}] = next;
      grow();
      w = c;
      if (next >= 4094) {
        emit(256);
        clear();
      }
    }
    if (w >= 0) {
      emit(w);
      grow();
    }
    emit(257);
    return packCodes(codes);
  }

private:
  void clear() {
    table.clear();
    next = 258;
    width = 9;
  }
  // The decoder adds its entry one code later than the encoder, so its count lags by one.
  void grow() {
    ++next;
    int decoderNext = next - 1;
    if (decoderNext + earlyChange == 512)
      width = 10;
    else if (decoderNext + earlyChange == 1024)
      width = 11;
    else if (decoderNext + earlyChange == 2048)
      width = 12;
  }
  void emit(int code) { codes.push_back({code, width}); }

  int earlyChange;
  std::map<std::pair<int, int>, int> table;
  int next = 258, width = 9;
  std::vector<std::pair<int, int>> codes;
};

std::string decode(const std::string &data, int earlyChange = 1, std::string *messages = nullptr,
                   int predictor = 1, int columns = 1, int colors = 1, int bits = 8) {
  LZWStream lzw(memStream(data), predictor, columns, colors, bits, earlyChange);
  std::string out;
  std::string reported = readAllReporting(&lzw, &out);
  if (messages)
    *messages = reported;
  return out;
}

std::string makeData(int kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    if (kind == 0)
      s.push_back(char(rng()));
    else if (kind == 1)
      s.append(1 + rng() % 40, char('a' + rng() % 3));
    else
      s += "stream obj endobj "[rng() % 18];
  }
  s.resize(n);
  return s;
}

} // namespace

TEST(LZWStream, MatchesIndependentEncoder) {
  // Both early-change variants, data that fills the table several times (clear codes) and data
  // that exercises the code-equal-to-next-free case (runs).
  for (int earlyChange : {0, 1}) {
    for (int kind : {0, 1, 2}) {
      for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(600), size_t(100000)}) {
        std::string data = makeData(kind, n, uint32_t(n + kind));
        std::string encoded = LzwEncoder(earlyChange).encode(data);
        std::string messages;
        EXPECT_EQ(decode(encoded, earlyChange, &messages), data)
            << "earlyChange " << earlyChange << " kind " << kind << " n " << n;
        EXPECT_EQ(messages, "");
        // Read with the wrong variant, the data goes wrong at the first width change.
        if (n == 100000 && kind == 0) {
          EXPECT_NE(decode(encoded, 1 - earlyChange), data);
        }
      }
    }
  }
}

TEST(LZWStream, MatchesLibtiffStrips) {
  // Fixtures written by libtiff (see tests/data/stream/lzw/make-fixtures.py).
  struct Case {
    const char *name;
    int predictor, columns, colors, bits;
  } cases[] = {
      {"gray", 1, 1, 1, 8},
      {"noise", 1, 1, 1, 8},
      {"rgb-pred2", 2, 40, 3, 8},
      {"gray16-pred2", 2, 40, 1, 16},
  };
  std::string dir = std::string(HARVEL_TEST_DATA) + "/stream/lzw/";
  for (const Case &c : cases) {
    std::string encoded = testfiles::readFile(dir + c.name + ".lzw");
    std::string raw = testfiles::readFile(dir + c.name + ".raw");
    ASSERT_FALSE(raw.empty()) << c.name;
    std::string messages;
    EXPECT_EQ(decode(encoded, 1, &messages, c.predictor, c.columns, c.colors, c.bits), raw)
        << c.name;
    EXPECT_EQ(messages, "");
  }
}

TEST(LZWStream, CodeWidthSwitchPoints) {
  // After the clear and the first code, each code adds one entry. With EarlyChange 1 the width
  // becomes 10 once the entry 510 is stored (next free 511); with 0 once 511 is (next free 512).
  for (int earlyChange : {0, 1}) {
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    std::string expected;
    int codesAt9 = 253 + (1 - earlyChange); // 'A' then 252 or 253 more before the switch
    for (int i = 0; i < codesAt9 + 1; ++i) {
      codes.push_back({'A' + i % 20, 9});
      expected.push_back(char('A' + i % 20));
    }
    codes.push_back({'z', 10});
    codes.push_back({257, 10});
    expected.push_back('z');
    EXPECT_EQ(decode(packCodes(codes), earlyChange), expected) << earlyChange;
  }
}

TEST(LZWStream, HandBuiltSequences) {
  struct Case {
    std::vector<std::pair<int, int>> codes;
    std::string expected;
    const char *message; // null: none
  } cases[] = {
      // A code equal to the next free code repeats the previous sequence plus its first byte.
      {{{256, 9}, {65, 9}, {258, 9}, {257, 9}}, "AAA", nullptr},
      // No end-of-data code: the data ends with its source.
      {{{256, 9}, {66, 9}, {67, 9}}, "BC", nullptr},
      // Right after a clear there is no previous sequence to build the next free code from.
      {{{256, 9}, {258, 9}, {65, 9}}, "", "Bad LZW stream - unexpected code"},
      // A code beyond the next free one.
      {{{256, 9}, {65, 9}, {300, 9}}, "A", "Bad LZW stream - unexpected code"},
      // No clear at the start is fine too.
      {{{72, 9}, {105, 9}, {257, 9}}, "Hi", nullptr},
  };
  for (const Case &c : cases) {
    std::string messages;
    EXPECT_EQ(decode(packCodes(c.codes), 1, &messages), c.expected);
    if (c.message)
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    else
      EXPECT_EQ(messages, "");
  }
}

TEST(LZWStream, FullTableWithoutClear) {
  // An encoder that never clears overruns the table: reported, the table is cleared, and the
  // code that came is read as the first after a clear.
  std::vector<std::pair<int, int>> codes = {{256, 9}};
  std::string expected;
  int width = 9;
  for (int next = 258; next <= 4097; ++next) {
    codes.push_back({'x', width});
    expected.push_back('x');
    if (next == 511)
      width = 10;
    else if (next == 1023)
      width = 11;
    else if (next == 2047)
      width = 12;
  }
  codes.push_back({'y', 12});
  codes.push_back({'y', 9});
  codes.push_back({257, 9});
  expected += "yy";
  std::string messages;
  EXPECT_EQ(decode(packCodes(codes), 1, &messages), expected);
  EXPECT_NE(messages.find("Bad LZW stream - expected clear-table code"), std::string::npos);
}

TEST(LZWStream, ReadsTwiceAlikeAndTextForPostScript) {
  std::string data = makeData(1, 20000, 3);
  std::string encoded = LzwEncoder(1).encode(data);
  LZWStream lzw(memStream(encoded), 1, 1, 1, 8, 1);
  EXPECT_EQ(readAll(&lzw, 777), data.substr(0, 777));
  EXPECT_EQ(readAll(&lzw), data);
  DynString *text = lzw.buildPsFilterText(2, "");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "<< >> /LZWDecode filter\n");
  delete text;
  LZWStream early0(memStream(encoded), 1, 1, 1, 8, 0);
  text = early0.buildPsFilterText(2, "  ");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "  << /EarlyChange 0 >> /LZWDecode filter\n");
  delete text;
  EXPECT_EQ(early0.buildPsFilterText(1, ""), nullptr);
  LZWStream predicted(memStream(encoded), 12, 4, 1, 8, 1);
  EXPECT_EQ(predicted.buildPsFilterText(2, ""), nullptr);
}
