#include "stream/FlateStream.h"

#include "foundation/Error.h"

#include "support/DeflateWriter.h"
#include "support/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef HARVEL_HAVE_ZLIB
#include <zlib.h>
#endif

using deflatetest::BitWriter;
using deflatetest::fixedLiteral;
using deflatetest::zlibWrap;
using streamtest::bytes;
using streamtest::memStream;
using streamtest::readAll;
using streamtest::readAllReporting;

namespace {

// Decodes `data` with a FlateStream; `messages` receives what it reported.
std::string inflateWithStream(const std::string &data, std::string *messages = nullptr,
                              int predictor = 1, int columns = 1, int colors = 1, int bits = 8) {
  FlateStream flate(memStream(data), predictor, columns, colors, bits);
  std::string out;
  std::string reported = readAllReporting(&flate, &out);
  if (messages)
    *messages = reported;
  return out;
}

// Test data of several characters: the decoder's paths differ by how much of it is literal.
std::string makeData(const std::string &kind, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  if (kind == "random") {
    while (s.size() < n)
      s.push_back(char(rng()));
  } else if (kind == "text") {
    static const char *words[] = {"stream",   "endstream", "obj", "0",  "R",    "/Type",
                                  "/XObject", "BT",        "ET",  "Tj", "12.5", "q",
                                  "Q",        "cm",        "re",  "f",  "\n"};
    while (s.size() < n) {
      s += words[rng() % (sizeof(words) / sizeof(words[0]))];
      s.push_back(' ');
    }
    s.resize(n);
  } else if (kind == "runs") {
    while (s.size() < n)
      s.append(1 + rng() % 600, char(rng() % 4));
    s.resize(n);
  } else { // "image": smooth rows with noise, as scanned pictures give
    for (size_t i = 0; s.size() < n; ++i)
      s.push_back(char((i % 997) / 4 + rng() % 3));
  }
  return s;
}

} // namespace

TEST(FlateStream, HeaderChecks) {
  struct Case {
    std::string data;
    const char *message; // null: none
  } cases[] = {
      {"", nullptr},
      {"\x78", nullptr},
      {bytes({0x78, 0x9d, 0x03, 0x00}), "Bad FCHECK in flate stream"},
      {bytes({0x79, 0x9c, 0x03, 0x00}), "Unknown compression method in flate stream"},
      {bytes({0x78, 0xbb, 0x03, 0x00}), "FDICT bit set in flate stream"},
  };
  for (const Case &c : cases) {
    std::string messages;
    EXPECT_EQ(inflateWithStream(c.data, &messages), "");
    if (c.message)
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    else
      EXPECT_EQ(messages, "");
  }
}

TEST(FlateStream, FixedBlockCopies) {
  // A copy at distance 1 of length 258 repeats the byte; symbols 286 and 287 also copy 258.
  for (int lengthSymbol : {285, 286, 287}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    auto [code, len] = fixedLiteral('q');
    w.code(code, len);
    std::tie(code, len) = fixedLiteral(lengthSymbol);
    w.code(code, len);
    w.code(0, 5); // distance 1
    std::tie(code, len) = fixedLiteral(256);
    w.code(code, len);
    std::string expected(259, 'q');
    std::string messages;
    EXPECT_EQ(inflateWithStream(zlibWrap(w.finish(), expected), &messages), expected);
    EXPECT_EQ(messages, "");
  }
}

TEST(FlateStream, DistanceBeforeTheDataReadsZeros) {
  // zlib calls this "invalid distance too far back"; here the window starts zeroed, on every
  // pass.
  BitWriter w;
  w.bits(1, 1);
  w.bits(1, 2);
  auto [code, len] = fixedLiteral('x');
  w.code(code, len);
  std::tie(code, len) = fixedLiteral(257); // length 3
  w.code(code, len);
  w.code(4, 5); // distances 5..6
  w.bits(0, 1);
  std::tie(code, len) = fixedLiteral(256);
  w.code(code, len);
  std::string expected = std::string("x") + std::string(3, '\0');
  std::string data = zlibWrap(w.finish(), expected);
  FlateStream flate(memStream(data), 1, 1, 1, 8);
  EXPECT_EQ(readAll(&flate), expected);
  EXPECT_EQ(readAll(&flate), expected);
}

TEST(FlateStream, DistanceSymbols30And31EndTheData) {
  for (int distSymbol : {30, 31}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    for (char c : std::string("ab")) {
      auto [code, len] = fixedLiteral(c);
      w.code(code, len);
    }
    auto [code, len] = fixedLiteral(257);
    w.code(code, len);
    w.code(uint32_t(distSymbol), 5);
    std::tie(code, len) = fixedLiteral(256);
    w.code(code, len);
    std::string messages;
    EXPECT_EQ(inflateWithStream(zlibWrap(w.finish(), "ab"), &messages), "ab");
    EXPECT_NE(messages.find("Unexpected end of file in flate stream"), std::string::npos);
  }
}

TEST(FlateStream, StoredBlocks) {
  // A wrong NLEN is reported and the LEN bytes still delivered; a block of the largest length.
  for (int n : {0, 5, 65535}) {
    std::string payload = makeData("random", size_t(n), 7);
    for (bool badNlen : {false, true}) {
      BitWriter w;
      w.bits(1, 1);
      w.bits(0, 2);
      int nlen = (~n & 0xffff) ^ (badNlen ? 1 : 0);
      w.byte(n & 0xff);
      w.byte(n >> 8);
      w.byte(nlen & 0xff);
      w.byte(nlen >> 8);
      std::string body = w.finish() + payload;
      std::string messages;
      EXPECT_EQ(inflateWithStream(zlibWrap(body, payload), &messages), payload);
      EXPECT_EQ(messages.find("Bad uncompressed block length in flate stream") != std::string::npos,
                badNlen);
    }
  }
}

TEST(FlateStream, DamagedDynamicHeader) {
  // HDIST fields 30 and 31 (31 and 32 distance codes).
  for (int hdistField : {30, 31}) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(uint32_t(hdistField), 5);
    w.bits(0, 4);
    std::string messages;
    EXPECT_EQ(inflateWithStream(zlibWrap(w.finish() + "\0\0\0\0", ""), &messages), "");
    size_t table = messages.find("Bad dynamic code table in flate stream");
    size_t header = messages.find("Bad block header in flate stream");
    EXPECT_NE(table, std::string::npos) << messages;
    EXPECT_NE(header, std::string::npos) << messages;
    EXPECT_LT(table, header);
  }
  // Block type 3.
  BitWriter w;
  w.bits(1, 1);
  w.bits(3, 2);
  std::string messages;
  EXPECT_EQ(inflateWithStream(zlibWrap(w.finish(), ""), &messages), "");
  EXPECT_NE(messages.find("Bad block header in flate stream"), std::string::npos);
}

// A dynamic block whose end-of-block code is 1 bit long and whose longest code is 15 bits,
// followed by a stored block: the decoder's look-ahead already holds the whole bytes of the
// stored block's LEN and NLEN when the dynamic block ends, and must not drop them.
std::string shortEndOfBlockThenStored(const std::string &literals, const std::string &stored,
                                      std::string *expected) {
  std::vector<int> litLengths(257, 0);
  litLengths[256] = 1;
  for (int i = 0; i < 14; ++i)
    litLengths['A' + i] = i + 2; // lengths 2..15
  litLengths['A' + 14] = 15;     // completes the code
  std::vector<uint32_t> codes = deflatetest::canonicalCodes(litLengths);
  BitWriter w;
  deflatetest::dynamicHeader(w, false, litLengths, {0});
  for (char c : literals)
    w.code(codes[uint8_t(c)], litLengths[uint8_t(c)]);
  w.code(codes[256], 1);
  w.bits(1, 1);
  w.bits(0, 2);
  int n = int(stored.size());
  w.byte(n & 0xff);
  w.byte(n >> 8);
  w.byte(~n & 0xff);
  w.byte((~n >> 8) & 0xff);
  *expected = literals + stored;
  return zlibWrap(w.finish() + stored, *expected);
}

TEST(FlateStream, StoredBlockAfterShortEndOfBlockCode) {
  for (const std::string &literals :
       {std::string(""), std::string("A"), std::string("OOB"), std::string("ABCDEFGHIJKLMNO")}) {
    for (int n = 0; n < 16; ++n) {
      std::string expected;
      std::string data =
          shortEndOfBlockThenStored(literals, makeData("text", size_t(n), uint32_t(n)), &expected);
      std::string messages;
      EXPECT_EQ(inflateWithStream(data, &messages), expected) << literals << " " << n;
      EXPECT_EQ(messages, "");
#ifdef HARVEL_HAVE_ZLIB
      std::string check(expected.size() + 1, '\0');
      uLongf size = check.size();
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(&check[0]), &size,
                           reinterpret_cast<const Bytef *>(data.data()), data.size()),
                Z_OK);
      check.resize(size);
      EXPECT_EQ(check, expected); // the hand-built stream is valid deflate
#endif
    }
  }
}

#ifdef HARVEL_HAVE_ZLIB

namespace {

// zlib's output for `data` with the given settings, fed in chunks of `chunk` bytes with `flush`
// after each chunk (Z_NO_FLUSH: one call).
std::string zlibCompress(const std::string &data, int level, int strategy, int windowBits = 15,
                         int memLevel = 8, size_t chunk = 0, int flush = Z_NO_FLUSH) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy), Z_OK);
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  size_t pos = 0;
  if (chunk == 0)
    chunk = data.size() + 1;
  for (;;) {
    size_t n = std::min(chunk, data.size() - pos);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + pos));
    z.avail_in = uInt(n);
    pos += n;
    int mode = pos >= data.size() ? Z_FINISH : flush;
    int rc;
    do {
      z.next_out = buf.data();
      z.avail_out = uInt(buf.size());
      rc = deflate(&z, mode);
      out.append(reinterpret_cast<char *>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (mode == Z_FINISH && rc != Z_STREAM_END));
    if (mode == Z_FINISH)
      break;
  }
  deflateEnd(&z);
  return out;
}

} // namespace

TEST(FlateStream, MatchesZlibOnEveryLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const char *kind : {"random", "text", "runs", "image"}) {
    for (size_t n : {size_t(0), size_t(1), size_t(300), size_t(70000)}) {
      std::string data = makeData(kind, n, uint32_t(n));
      for (int level = 0; level <= 9; ++level) {
        for (int strategy : strategies) {
          std::string messages;
          std::string z = zlibCompress(data, level, strategy);
          ASSERT_EQ(inflateWithStream(z, &messages), data)
              << kind << " n=" << n << " level=" << level << " strategy=" << strategy;
          EXPECT_EQ(messages, "");
        }
      }
    }
  }
}

TEST(FlateStream, MatchesZlibOnLargeStreams) {
  // Several MiB, small windows and small memory levels (many short blocks).
  struct Case {
    const char *kind;
    size_t n;
    int level, strategy, windowBits, memLevel;
  } cases[] = {
      {"text", 5 << 20, 6, Z_DEFAULT_STRATEGY, 15, 8},
      {"image", 3 << 20, 9, Z_FILTERED, 15, 9},
      {"random", 2 << 20, 1, Z_DEFAULT_STRATEGY, 15, 8},
      {"runs", 3 << 20, 6, Z_RLE, 15, 8},
      {"text", 1 << 20, 0, Z_DEFAULT_STRATEGY, 15, 8},
      {"text", 1 << 20, 6, Z_DEFAULT_STRATEGY, 9, 1},
      {"image", 1 << 20, 4, Z_HUFFMAN_ONLY, 12, 2},
  };
  for (const Case &c : cases) {
    std::string data = makeData(c.kind, c.n, 99);
    std::string z = zlibCompress(data, c.level, c.strategy, c.windowBits, c.memLevel);
    std::string messages;
    std::string out = inflateWithStream(z, &messages);
    EXPECT_TRUE(out == data) << c.kind << " level " << c.level << ": " << out.size() << " of "
                             << data.size() << " bytes";
    EXPECT_EQ(messages, "");
  }
}

TEST(FlateStream, MatchesZlibWithFlushedChunks) {
  // Sync and full flushes end blocks early and add empty stored blocks at byte boundaries.
  const int flushes[] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
  std::string data = makeData("text", 200000, 5) + makeData("random", 50000, 6);
  for (int flush : flushes) {
    for (size_t chunk : {size_t(1), size_t(7), size_t(1000), size_t(40000)}) {
      if (chunk == 1 && flush != Z_SYNC_FLUSH)
        continue; // one-byte chunks are slow to make; one flush kind covers them
      std::string part = chunk == 1 ? data.substr(0, 5000) : data;
      for (int level : {0, 1, 6}) {
        std::string z = zlibCompress(part, level, Z_DEFAULT_STRATEGY, 15, 8, chunk, flush);
        std::string messages;
        ASSERT_EQ(inflateWithStream(z, &messages), part)
            << "flush " << flush << " chunk " << chunk << " level " << level;
        EXPECT_EQ(messages, "");
      }
    }
  }
}

TEST(FlateStream, TruncatedData) {
  std::string data = makeData("text", 100000, 3);
  // Inside a Huffman block: the bytes before the cut, then the message.
  std::string z = zlibCompress(data, 6, Z_DEFAULT_STRATEGY);
  std::string messages;
  std::string out = inflateWithStream(z.substr(0, z.size() / 2), &messages);
  EXPECT_GT(out.size(), data.size() / 4);
  EXPECT_EQ(out, data.substr(0, out.size()));
  EXPECT_NE(messages.find("Unexpected end of file in flate stream"), std::string::npos);
  // Inside a stored block: silent.
  z = zlibCompress(data, 0, Z_DEFAULT_STRATEGY);
  out = inflateWithStream(z.substr(0, z.size() / 2), &messages);
  EXPECT_GT(out.size(), data.size() / 4);
  EXPECT_EQ(out, data.substr(0, out.size()));
  EXPECT_EQ(messages, "");
}

TEST(FlateStream, DamageIsReportedOnlyWhenItsBytesAreWanted) {
  // A reader that stops before the damage sees no message.
  std::string data = makeData("text", 100000, 3);
  std::string z = zlibCompress(data, 6, Z_DEFAULT_STRATEGY);
  z.resize(z.size() / 2);
  FlateStream flate(memStream(z), 1, 1, 1, 8);
  testing::internal::CaptureStderr();
  EXPECT_EQ(readAll(&flate, 1000), data.substr(0, 1000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FlateStream, ReadsTwiceAlike) {
  std::string data = makeData("image", 150000, 11);
  std::string z = zlibCompress(data, 6, Z_DEFAULT_STRATEGY);
  FlateStream flate(memStream(z), 1, 1, 1, 8);
  EXPECT_EQ(readAll(&flate, 5000), data.substr(0, 5000));
  EXPECT_EQ(readAll(&flate), data);
  EXPECT_EQ(readAll(&flate), data);
}

TEST(FlateStream, GarbageAfterTheFinalBlockIsIgnored) {
  std::string data = makeData("text", 5000, 8);
  std::string z = zlibCompress(data, 6, Z_DEFAULT_STRATEGY) + "garbage \xff\xff\xff";
  std::string messages;
  EXPECT_EQ(inflateWithStream(z, &messages), data);
  EXPECT_EQ(messages, "");
}

TEST(FlateStream, AgreesWithZlibOnDamagedStreams) {
  // Mutated and random bodies: wherever zlib's raw inflate ends cleanly, the output matches;
  // everywhere else the decoder must merely end (checked by the sanitizer build).
  std::mt19937 rng(1234);
  const std::string bases[] = {
      zlibCompress(makeData("text", 20000, 1), 6, Z_DEFAULT_STRATEGY),
      zlibCompress(makeData("text", 20000, 1), 6, Z_FIXED),
      zlibCompress(makeData("runs", 20000, 1), 6, Z_FIXED),
  };
  int agreed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string z;
    if (round % 4 == 0) {
      z = "\x78\x9c";
      size_t n = rng() % 300;
      while (z.size() < n + 2)
        z.push_back(char(rng()));
    } else {
      const std::string &base = bases[round % 4 - 1];
      z = round % 8 == 1 ? base.substr(0, 3 + rng() % (base.size() - 3)) : base;
      for (int k = 0; k < 1 + int(rng() % 3); ++k)
        z[2 + rng() % (z.size() - 2)] ^= char(1 << (rng() % 8));
    }
    FlateStream flate(memStream(z), 1, 1, 1, 8);
    setErrorQuietQuery([] { return true; });
    std::string out = readAll(&flate);
    setErrorQuietQuery(nullptr);

    z_stream s{};
    inflateInit2(&s, -15);
    std::string ref(1 << 20, '\0');
    s.next_in = reinterpret_cast<Bytef *>(&z[2]);
    s.avail_in = uInt(z.size() - 2);
    s.next_out = reinterpret_cast<Bytef *>(&ref[0]);
    s.avail_out = uInt(ref.size());
    int rc = inflate(&s, Z_FINISH);
    ref.resize(ref.size() - s.avail_out);
    inflateEnd(&s);
    if (rc == Z_STREAM_END) {
      EXPECT_EQ(out, ref) << "round " << round;
      ++agreed;
    }
  }
  EXPECT_GT(agreed, 500);
}

TEST(FlateStream, CopiesReachTheWholeWindow) {
  // 40000 bytes of history, then copies from the far end of the window (distance 32768 and just
  // inside it), short and long, where a copy that wrote past its end could spoil the history
  // the next copy reads. zlib's inflate is the oracle.
  std::string history = makeData("random", 40000, 17);
  BitWriter w;
  w.bits(0, 1);
  w.bits(0, 2);
  w.byte(40000 & 0xff);
  w.byte(40000 >> 8);
  w.byte(~40000 & 0xff);
  w.byte((~40000 >> 8) & 0xff);
  std::string body = w.finish() + history;
  BitWriter fixed;
  fixed.bits(1, 1);
  fixed.bits(1, 2);
  std::string expected = history;
  std::mt19937 rng(5);
  for (int i = 0; i < 400; ++i) {
    // Length symbols 257 (3), 264 (10), 265 (11 + 1 extra bit), 284 (227 + 5 bits), 285 (258).
    const int symbols[] = {257, 264, 265, 284, 285};
    int symbol = symbols[rng() % 5];
    auto [code, len] = fixedLiteral(symbol);
    fixed.code(code, len);
    int length = symbol == 257 ? 3 : symbol == 264 ? 10 : symbol == 285 ? 258 : 0;
    if (symbol == 265) {
      int extra = int(rng() % 2);
      fixed.bits(uint32_t(extra), 1);
      length = 11 + extra;
    } else if (symbol == 284) {
      int extra = int(rng() % 31);
      fixed.bits(uint32_t(extra), 5);
      length = 227 + extra;
    }
    // Distance symbol 29: 24577 + 13 extra bits; the largest extras reach 32768.
    int extra = 8191 - int(rng() % 20);
    fixed.code(29, 5);
    fixed.bits(uint32_t(extra), 13);
    size_t from = expected.size() - size_t(24577 + extra);
    for (int k = 0; k < length; ++k)
      expected.push_back(expected[from + size_t(k)]);
  }
  auto [code, len] = fixedLiteral(256);
  fixed.code(code, len);
  std::string z = zlibWrap(body + fixed.finish(), expected);

  z_stream s{};
  inflateInit(&s);
  std::string ref(expected.size() + 100, '\0');
  s.next_in = reinterpret_cast<Bytef *>(&z[0]);
  s.avail_in = uInt(z.size());
  s.next_out = reinterpret_cast<Bytef *>(&ref[0]);
  s.avail_out = uInt(ref.size());
  ASSERT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  ref.resize(ref.size() - s.avail_out);
  inflateEnd(&s);
  ASSERT_EQ(ref, expected);
  std::string messages;
  EXPECT_TRUE(inflateWithStream(z, &messages) == expected);
  EXPECT_EQ(messages, "");
}

TEST(FlateStream, SourcesOfEveryBufferingAgree) {
  // A source with one large buffer is read eight bytes at a time, one without a buffer a byte
  // at a time, and a file stream's small buffer both ways by turns. All give the same bytes,
  // the same messages at the same positions, and take the same bytes of the source: none after
  // the data (here the checksum and what follows), where an inline image's content goes on.
  std::mt19937 rng(77);
  std::vector<std::string> streams;
  for (const char *kind : {"text", "image", "runs", "random"})
    for (int level : {1, 6, 9})
      streams.push_back(
          zlibCompress(makeData(kind, 30000 + rng() % 50000, rng()), level, Z_DEFAULT_STRATEGY) +
          "EI Q");
  streams.push_back(zlibCompress(makeData("text", 5000, 3), 6, Z_FIXED));
  for (int i = 0; i < 12; ++i) {
    std::string z = streams[i];
    if (i % 2)
      z.resize(z.size() / 2 + rng() % (z.size() / 2));
    for (int k = 0; k < 1 + i % 3; ++k)
      z[2 + rng() % (z.size() - 2)] ^= char(1 << (rng() % 8));
    streams.push_back(z);
  }
  FILE *file = tmpfile();
  ASSERT_NE(file, nullptr);
  for (size_t i = 0; i < streams.size(); ++i) {
    const std::string &z = streams[i];
    std::string outs[3], messages[3];
    int64_t ends[3];
    for (int kind = 0; kind < 3; ++kind) {
      PdfObject none;
      Stream *source;
      std::unique_ptr<Stream> under;
      if (kind == 0) {
        source = memStream(z);
      } else if (kind == 1) {
        under.reset(memStream(z));
        under->reset();
        source = new EmbedStream(under.get(), &none, false, 0);
      } else {
        ASSERT_EQ(std::fseek(file, 0, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(z.data(), 1, z.size(), file), z.size());
        std::fflush(file);
        source = new FileStream(file, 0, true, unsigned(z.size()), &none);
      }
      FlateStream flate(source, 1, 1, 1, 8);
      testing::internal::CaptureStderr();
      flate.reset();
      for (int c; (c = flate.getChar()) >= 0;)
        outs[kind].push_back(char(c));
      ends[kind] = flate.getPos();
      messages[kind] = testing::internal::GetCapturedStderr();
    }
    for (int kind = 1; kind < 3; ++kind) {
      EXPECT_TRUE(outs[kind] == outs[0]) << "stream " << i << " source " << kind;
      EXPECT_EQ(messages[kind], messages[0]) << "stream " << i << " source " << kind;
      EXPECT_EQ(ends[kind], ends[0]) << "stream " << i << " source " << kind;
    }
    if (i < 12) {
      EXPECT_EQ(z.substr(size_t(ends[0]), 4 + 4), z.substr(z.size() - 8)) << "stream " << i;
    }
  }
  std::fclose(file);
}

namespace {

// PNG-filters rows of `bpp`-byte pixels with the filter type each row's index selects, as a PNG
// encoder would (independent of the decoder's predictor).
std::string pngFilter(const std::string &raw, int rowBytes, int bpp) {
  std::string out;
  std::string prev(rowBytes, '\0');
  for (size_t r = 0; r * rowBytes < raw.size(); ++r) {
    std::string row = raw.substr(r * rowBytes, rowBytes);
    int type = int(r % 5);
    out.push_back(char(type));
    for (int i = 0; i < rowBytes; ++i) {
      int a = i >= bpp ? uint8_t(row[i - bpp]) : 0;
      int b = uint8_t(prev[i]);
      int c = i >= bpp ? uint8_t(prev[i - bpp]) : 0;
      int x = uint8_t(row[i]);
      int p = a + b - c;
      int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      int paeth = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      int pred = type == 0 ? 0 : type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : paeth;
      out.push_back(char(x - pred));
    }
    prev = row;
  }
  return out;
}

} // namespace

TEST(FlateStream, UndoesPngPredictorsTwice) {
  const int columns = 37, colors = 3;
  std::string raw = makeData("image", size_t(columns * colors * 40), 21);
  std::string z = zlibCompress(pngFilter(raw, columns * colors, colors), 6, Z_DEFAULT_STRATEGY);
  FlateStream flate(memStream(z), 15, columns, colors, 8);
  EXPECT_EQ(readAll(&flate), raw);
  EXPECT_EQ(readAll(&flate), raw);
}

TEST(FlateStream, InvalidPredictorPassesTheDataUnchanged) {
  std::string data = makeData("text", 1000, 2);
  std::string z = zlibCompress(data, 6, Z_DEFAULT_STRATEGY);
  EXPECT_EQ(inflateWithStream(z, nullptr, 12, 0, 1, 8), data);
  EXPECT_EQ(inflateWithStream(z, nullptr, 12, 5, 0, 8), data);
  EXPECT_EQ(inflateWithStream(z, nullptr, 12, 5, 1, 0), data);
}

#endif // HARVEL_HAVE_ZLIB

TEST(FlateStream, PostScriptText) {
  std::string data;
  FlateStream plain(memStream(data), 1, 1, 1, 8);
  DynString *text = plain.buildPsFilterText(3, "  ");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->text(), "  << >> /FlateDecode filter\n");
  delete text;
  EXPECT_EQ(plain.buildPsFilterText(2, ""), nullptr);
  FlateStream predicted(memStream(data), 12, 4, 1, 8);
  EXPECT_EQ(predicted.buildPsFilterText(3, ""), nullptr);
}
