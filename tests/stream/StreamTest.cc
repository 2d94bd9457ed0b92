/*
 * Checks the streams that read bytes directly, FileStream and MemStream, the EmbedStream view on
 * another stream, and the defaults that base and filter streams inherit. Most tests lay a known
 * byte pattern in a temporary file or a memory block, open a window on it, read it through getChar
 * or getChars and compare the result with the matching substring. Streams over one FILE share its
 * position, so a nested reader has to be closed before the outer one reads on. The last tests
 * follow ownership: who frees a dictionary, a source or a shared stream.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/Decryptor.h"
#include "foundation/DynString.h"
#include "stream/Stream.h"
#include "support/ObjectTesting.h"
#include "support/TestFiles.h"

using testobjects::DeleteWatch;

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Bytes 0..n-1 of a file whose byte i is i mod 251, so every position is recognisable.
std::string patterned(size_t n) {
  std::string data(n, '\0');
  // 251 keeps the pattern out of step with 256-byte buffers: byte 256 is 5, not 0, so a buffer
  // delivered twice or left out shows up.
  for (size_t i = 0; i < n; ++i)
    data[i] = static_cast<char>(i % 251);
  return data;
}

// Everything a stream delivers until -1 through getChar, with a cap against runaways.
std::string drain(Stream *str, size_t cap = 1 << 20) {
  std::string out;
  // Reading starts wherever the stream stands, without a reset. The cap is tested before getChar,
  // so no byte is taken and then dropped, and c is an int so that a byte 0xff differs from -1.
  for (int c; out.size() < cap && (c = str->getChar()) != -1;)
    out += static_cast<char>(c);
  return out;
}

// The same through the bulk path, in chunks of `chunk` bytes.
std::string drainChars(Stream *str, int chunk) {
  std::string out;
  std::vector<unsigned char> buf(chunk);
  // A short count is not the end; only 0 or less stops the loop, and just the bytes delivered are
  // appended.
  for (int got; (got = str->getChars(buf.data(), chunk)) > 0;)
    out.append(reinterpret_cast<char *>(buf.data()), got);
  return out;
}

// A real temporary file holding `data`, open for reading.
class TempFile {
public:
  explicit TempFile(const std::string &data) {
    testfiles::writeFile(dir.path("f.pdf"), data);
    file = std::fopen(dir.path("f.pdf").c_str(), "rb");
  }
  // The FILE is closed before the members go, so dir outlives it. A FileStream on it must be gone
  // by then, which holds when it is declared after its TempFile.
  ~TempFile() { std::fclose(file); }
  FILE *get() { return file; }

private:
  testfiles::ScratchDir dir;
  FILE *file;
};

} // namespace

TEST(FileStream, WindowsDeliverExactlyTheirBytes) {
  const std::string data = patterned(1000);
  TempFile file(data);
  struct Case {
    unsigned start;
    bool bounded;
    unsigned length;
    std::string expected;
  } cases[] = {
      {0, true, 0, ""},
      {10, true, 300, data.substr(10, 300)}, // 256, then 44, then the end
      {0, false, 0, data},
      {990, true, 100, data.substr(990)},       // the file ends first
      {10, true, 0xFFFFFFFFu, data.substr(10)}, // a huge length runs to the end, not to nothing
      {2000, true, 5, ""},
  };
  // In 32 bits, 10 + 0xFFFFFFFF wraps to 9, an end before the start, so the huge length shows
  // whether the sum is guarded. After the end both getChar and peekChar must keep giving -1, and a
  // reset must make the window readable again through the bulk path.
  for (const Case &c : cases) {
    FileStream str(file.get(), c.start, c.bounded, c.length, nullptr);
    str.reset();
    EXPECT_EQ(drain(&str), c.expected) << c.start << " " << c.length;
    EXPECT_EQ(str.getChar(), -1);
    EXPECT_EQ(str.peekChar(), -1);
    str.reset();
    EXPECT_EQ(drainChars(&str, 100), c.expected);
    str.close();
  }
}

TEST(FileStream, PositionsAndPeeks) {
  const std::string data = patterned(600);
  TempFile file(data);
  FileStream str(file.get(), 0, false, 0, nullptr);
  str.reset();
  EXPECT_EQ(str.getPos(), 0);
  // 300 bytes take the reader past its first 256-byte fill, so getPos has to count bytes
  // delivered, not bytes fetched from the file.
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(str.getByte(), i % 251);
  EXPECT_EQ(str.getPos(), 300);
  EXPECT_EQ(str.peekByte(), 300 % 251);
  EXPECT_EQ(str.peekChar(), 300 % 251);
  EXPECT_EQ(str.getPos(), 300);

  str.setPos(5);
  EXPECT_EQ(str.getPos(), 5);
  EXPECT_EQ(str.getChar(), 5);
  // With -1 the offset counts back from the end: 600 - 10 = 590.
  str.setPos(10, -1);
  EXPECT_EQ(str.getPos(), 590);
  EXPECT_EQ(drain(&str), data.substr(590));
  str.setPos(100000, -1); // further back than the file: its start
  EXPECT_EQ(str.getPos(), 0);
  EXPECT_EQ(str.getChar(), 0);

  // moveStart is relative to the present start, and reset then goes to the new one. From 100, a
  // move by -1000 would give -900 and stops at 0.
  str.moveStart(100);
  EXPECT_EQ(str.getStart(), 100u);
  str.reset();
  EXPECT_EQ(str.getChar(), 100);
  str.moveStart(-1000); // clamped at offset 0
  EXPECT_EQ(str.getStart(), 0u);
  str.close();
}

TEST(FileStream, NestedReadersRestoreTheOuterPosition) {
  const std::string data = patterned(2000);
  TempFile file(data);
  FileStream outer(file.get(), 0, false, 0, nullptr);
  outer.reset();
  std::string outerBytes;
  // The outer reader now holds buffered bytes beyond the 300 delivered. A wrong file position
  // would show only at its next refill, which is why the whole remainder is compared below.
  for (int i = 0; i < 300; ++i)
    outerBytes += static_cast<char>(outer.getChar());

  // The sub-stream moves the FILE position it shares with outer. Its reset saves that position and
  // its close puts it back, so it must be closed before outer reads again; the caller deletes it.
  BaseStream *inner = outer.makeSubStream(1000, true, 500, nullptr);
  inner->reset();
  EXPECT_EQ(inner->getChar(), 1000 % 251);
  inner->reset(); // a second reset keeps the outer reader's saved position
  EXPECT_EQ(drain(inner), data.substr(1000, 500));
  inner->close();
  inner->close(); // nothing left to restore
  delete inner;

  outerBytes += drain(&outer);
  EXPECT_EQ(outerBytes, data);
  outer.close();
}

TEST(FileStream, DecryptsEveryPassFromTheStart) {
  const unsigned char key[5] = {1, 2, 3, 4, 5};
  const std::string plain = patterned(700);
  std::string cipher = plain;
  // Running decryptBytes over plain text encrypts it, since the cipher undoes itself. The stream
  // needs the same key and numbers to get the text back.
  Decryptor enc(key, 5, 7, 0);
  enc.decryptBytes(reinterpret_cast<uint8_t *>(&cipher[0]), static_cast<int>(cipher.size()));
  TempFile file("head" + cipher + "tail");
  FileStream str(file.get(), 4, true, static_cast<unsigned>(cipher.size()), nullptr);
  str.enableDecryption(key, 5, 7, 0);
  // If both decryptors were applied, they would cancel out and the cipher text would come through.
  str.enableDecryption(key, 5, 7, 0); // replaces the first decryptor
  // The decryptor's state advances with the bytes, so reset has to start it afresh or the second
  // pass would give garbage. Chunks of 97 bytes don't line up with the buffer, and "head" and
  // "tail" must stay outside the window.
  for (int pass = 0; pass < 2; ++pass) {
    str.reset();
    EXPECT_EQ(drainChars(&str, 97), plain);
    str.close();
  }
}

TEST(MemStream, WindowsPositionsAndSubStreams) {
  const std::string data = patterned(100);
  // The window covers offsets 10 to 60 of the block, and a new stream already stands at its start.
  // setPos is held within these bounds: 3 becomes 10, 99 becomes 60, and 5 back from the end is
  // 55.
  MemStream str(data.data(), 10, 50, nullptr);
  EXPECT_EQ(str.getKind(), StreamType::Other);
  EXPECT_EQ(drain(&str), data.substr(10, 50));
  str.reset();
  EXPECT_EQ(str.getPos(), 10); // positions count from the block
  str.setPos(3);
  EXPECT_EQ(str.getPos(), 10);
  str.setPos(99);
  EXPECT_EQ(str.getPos(), 60);
  str.setPos(5, -1);
  EXPECT_EQ(str.getPos(), 55);
  str.setPos(500, -1);
  EXPECT_EQ(str.getPos(), 10);

  struct Case {
    unsigned start;
    bool bounded;
    unsigned length;
    std::string expected;
  } cases[] = {
      {20, true, 5, data.substr(20, 5)},
      {20, false, 5, data.substr(20, 40)},
      {50, true, 30, data.substr(50, 10)},          // cut at the parent's end
      {50, true, 0xFFFFFFF0u, data.substr(50, 10)}, // no wrap around past the window
      {0xFFFFFFF0u, true, 0x20, ""},                // start beyond the window
      {2, true, 10, data.substr(10, 10)},           // start before the window: clamped
  };
  // An unbounded sub-stream ignores its length and runs to the parent's end at 60. In 32 bits 50 +
  // 0xFFFFFFF0 would wrap to 34. A start of 2 is raised to 10 and the length counts from there,
  // giving 10 to 20 rather than 2 to 12.
  for (const Case &c : cases) {
    BaseStream *sub = str.makeSubStream(c.start, c.bounded, c.length, nullptr);
    sub->reset();
    EXPECT_EQ(drain(sub), c.expected) << c.start << " " << c.length;
    delete sub;
  }

  // moveStart also repositions the stream, so no reset is needed before draining. The end stays at
  // 60, which leaves 45 bytes from 15. Moving back can pass the original start of 10, down to the
  // first byte of the block.
  str.moveStart(5);
  EXPECT_EQ(str.getStart(), 15u);
  EXPECT_EQ(drain(&str), data.substr(15, 45));
  str.moveStart(100); // not past the window end
  EXPECT_EQ(drain(&str), "");
  str.moveStart(-1000); // not before the block
  EXPECT_EQ(str.getStart(), 0u);
  EXPECT_EQ(drainChars(&str, 7), data.substr(0, 60));
}

TEST(MemStream, DecryptionMakesAnOwnedPlainCopy) {
  const unsigned char key[5] = {9, 8, 7, 6, 5};
  const std::string plain = "stream bytes of object 3";
  std::string cipher = "xx" + plain;
  Decryptor enc(key, 5, 3, 0);
  // Encryption starts behind the "xx", because the key stream has to begin at the first byte of
  // the window.
  enc.decryptBytes(reinterpret_cast<uint8_t *>(&cipher[2]), static_cast<int>(plain.size()));
  MemStream str(cipher.data(), 2, static_cast<unsigned>(plain.size()), nullptr);
  str.getChar();
  str.enableDecryption(key, 5, 3, 0);
  // One byte was read, so the position was 3 in the old block; in the copy, which starts at 0, the
  // same distance is 1.
  EXPECT_EQ(str.getPos(), 1); // keeps its distance from the window start
  str.reset();
  EXPECT_EQ(drain(&str), plain);
  str.enableDecryption(key, 5, 3, 0); // the first copy is freed, not leaked
  str.reset();
  EXPECT_EQ(str.getStart(), 0u);
}

TEST(Stream, ReadLineSplitsAtEveryLineEnd) {
  struct Case {
    std::string data;
    int size;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd", 256, {"ab", "cd"}}, {"ab\rcd", 256, {"ab", "cd"}},
      {"ab\ncd\n", 256, {"ab", "cd"}}, {"\n\n", 256, {"", ""}},
      {"abcdef", 4, {"abc", "def"}},   {"", 256, {}},
  };
  for (const Case &c : cases) {
    MemStream str(c.data.data(), 0, static_cast<unsigned>(c.data.size()), nullptr);
    char buf[256];
    std::vector<std::string> lines;
    // The size includes the terminator, so 4 gives lines of three characters. A line end at the
    // very end adds no empty line, and null ends the loop.
    while (str.readLine(buf, c.size))
      lines.push_back(buf);
    EXPECT_EQ(lines, c.lines) << c.data;
  }
  MemStream str("ab", 0, 2, nullptr);
  char buf[4] = {'x', 'x', 'x', 'x'};
  // A size of 1 returns an empty line and consumes nothing, so a loop like the one above needs at
  // least 2 to get on.
  EXPECT_STREQ(str.readLine(buf, 1), ""); // room for the terminator only
  EXPECT_EQ(str.getPos(), 0);
  EXPECT_EQ(str.readLine(buf + 1, 0), nullptr); // no room at all: nothing written
  EXPECT_EQ(buf[1], 'x');
}

TEST(EmbedStream, ViewsWithoutOwningItsSource) {
  const std::string data = patterned(50);
  MemStream source(data.data(), 0, 50, nullptr);
  // The source now stands at 1, and each view below goes on from where the source was left.
  source.getChar();
  {
    EmbedStream none(&source, nullptr, true, 0);
    EXPECT_EQ(none.getChar(), -1);
    EXPECT_EQ(none.peekChar(), -1);
    unsigned char buf[8];
    EXPECT_EQ(none.getChars(buf, 8), 0);
    EXPECT_EQ(source.getPos(), 1); // the source was not touched
  }
  {
    EmbedStream some(&source, nullptr, true, 10);
    some.reset(); // a view never rewinds its source
    EXPECT_EQ(some.getPos(), 1);
    EXPECT_EQ(some.peekChar(), 1);
    EXPECT_EQ(some.getChar(), 1);
    // One of the 10 bytes is used up, and the peek did not count. The 9 left arrive as 4, 4 and 1
    // and leave the source at 11.
    EXPECT_EQ(drainChars(&some, 4), data.substr(2, 9));
    EXPECT_EQ(some.getChar(), -1);
    some.close();
  }
  EXPECT_EQ(source.getPos(), 11);
  {
    EmbedStream rest(&source, nullptr, false, 0);
    EXPECT_EQ(rest.getKind(), StreamType::Other);
    EXPECT_EQ(drain(&rest), data.substr(11));
  }
  EXPECT_EQ(source.getChar(), -1);
}

TEST(EmbedStream, RefusesPositioningAndSubStreams) {
  MemStream source("abc", 0, 3, nullptr);
  EmbedStream view(&source, nullptr, false, 0);
  PdfObject dict;
  dict.initDict(nullptr);
  CaptureStderr();
  // Callers (the parser of an object inside an object stream) must handle the null.
  EXPECT_EQ(view.makeSubStream(0, true, 10, &dict), nullptr);
  // A successful call would take the dictionary over; after a refusal the caller still has to free
  // it.
  EXPECT_TRUE(dict.isDict()); // left with the caller
  view.setPos(1);
  EXPECT_EQ(view.getStart(), 0u);
  view.moveStart(1);
  EXPECT_EQ(GetCapturedStderr(), "Error: Internal: called makeSubStream() on EmbedStream\n"
                                 "Error: Internal: called setPos() on EmbedStream\n"
                                 "Error: Internal: called getStart() on EmbedStream\n"
                                 "Error: Internal: called moveStart() on EmbedStream\n");
  // The refused setPos left the position alone, and the view can still be read.
  EXPECT_EQ(view.getChar(), 'a');
  dict.free();
}

TEST(Stream, BaseAndFilterDefaults) {
  TempFile file("abc");
  PdfObject dict;
  dict.initDict(nullptr);
  // The pointer is taken now because the constructor below empties dict.
  PdfDict *dictPtr = dict.getDict();
  bool deleted = false;
  {
    // On the heap because the EOFStream below takes ownership and deletes it; nothing else may.
    FileStream *base = new FileStream(file.get(), 0, false, 0, &dict);
    EXPECT_TRUE(dict.isNone()); // moved in
    EXPECT_EQ(base->getDict(), dictPtr);
    EXPECT_EQ(base->findBaseStream(), base);
    EXPECT_TRUE(base->producesBinary());
    EXPECT_FALSE(base->isEncodingFilter());
    CaptureStderr();
    EXPECT_EQ(base->getRawChar(), -1);
    EXPECT_EQ(GetCapturedStderr(),
              "Error: Internal: called getRawChar() on non-predictor stream\n");
    // A base stream answers with an empty text, which the caller deletes, while EOFStream answers
    // null further down.
    DynString *ps = base->buildPsFilterText(2, "");
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->length(), 0);
    delete ps;

    EOFStream eof(base);
    eof.reset();
    EXPECT_EQ(eof.getChar(), -1);
    EXPECT_EQ(eof.getSource(), base);
    EXPECT_EQ(eof.findBaseStream(), base);
    EXPECT_EQ(eof.getDict(), dictPtr);
    EXPECT_FALSE(eof.producesBinary());
    EXPECT_EQ(eof.buildPsFilterText(2, ""), nullptr);
    CaptureStderr();
    eof.setPos(0);
    EXPECT_EQ(GetCapturedStderr(), "Error: Internal: called setPos() on FilterStream\n");
    // Values a default would hardly set, to show that getImageFormat leaves both untouched.
    int bpc = 99;
    ImageColorMode mode = ImageColorMode::CMYK;
    eof.getImageFormat(&bpc, &mode);
    EXPECT_EQ(bpc, 99);
    EXPECT_EQ(mode, ImageColorMode::CMYK);
  } // the EOFStream deletes the chain below it
  {
    EOFStream eof(new DeleteWatch(&deleted));
    EXPECT_EQ(eof.getPos(), 0);
  }
  EXPECT_TRUE(deleted);

  deleted = false;
  PdfObject holder, second;
  holder.initStream(new DeleteWatch(&deleted));
  // The copy shares the stream instead of duplicating it, so only the last free deletes it.
  holder.copy(&second);
  holder.free();
  EXPECT_FALSE(deleted);
  second.free();
  EXPECT_TRUE(deleted);
}
