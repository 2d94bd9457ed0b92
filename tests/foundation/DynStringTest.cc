/*
 * Checks a growable byte string: how its buffer grows, how edits change its bytes, how it compares
 * and how it writes integers. The length is kept apart from the terminator, so zero bytes can be
 * content while text() still ends in one. Several tests compare the address from text() before and
 * after a change to see whether the buffer was replaced.
 */
#include "foundation/DynString.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

// The size is the length plus one for the terminator, rounded up to a multiple of 8 up to 256 and
// of 256 beyond that: 255 needs 256 bytes, while 256 needs 257 and gets 512.
TEST(DynString, BufferSizesFollowTheGrowthSteps) {
  struct Case {
    int length, size;
  } cases[] = {{0, 8},     {7, 8},     {8, 16},    {15, 16},   {248, 256},
               {255, 256}, {256, 512}, {511, 512}, {512, 768}, {767, 768}};
  for (const Case &c : cases)
    EXPECT_EQ(DynString::bufferSize(c.length), c.size) << c.length;
}

TEST(DynString, ByteByByteGrowthReallocatesOnlyAtTheSteps) {
  DynString s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.text()[0], '\0');
  const char *buffer = s.text();
  int moves = 0, firstMoveAt = -1;
  for (int i = 0; i < 1000; ++i) {
    s.appendChar('x');
    if (s.text() != buffer) {
      buffer = s.text();
      if (firstMoveAt < 0)
        firstMoveAt = s.length();
      ++moves;
    }
  }
  EXPECT_EQ(firstMoveAt, 8); // the 8th byte leaves the 8-byte buffer
  // From 8 to 256 in steps of 8 makes 31 moves; 512, 768 and 1024 add three.
  EXPECT_EQ(moves, 31 + 3);
  EXPECT_EQ(s.length(), 1000);
  EXPECT_EQ(s.text()[1000], '\0');
}

TEST(DynString, EraseAndClearNeverShrinkTheBuffer) {
  // 600 bytes take a buffer of 768. The 50 left after the erase would fit in 56, yet the address
  // must stay the same.
  DynString s(std::string(600, 'a').c_str());
  const char *buffer = s.text();
  s.erase(0, 550);
  EXPECT_EQ(s.length(), 50);
  EXPECT_EQ(s.text(), buffer);
  s.clear();
  EXPECT_EQ(s.text(), buffer);
  EXPECT_EQ(s.text()[0], '\0');
}

TEST(DynString, HoldsNulBytesAndKeepsATerminator) {
  DynString s("a\0b", 3);
  EXPECT_EQ(s.length(), 3);
  EXPECT_EQ(s.byteAt(1), '\0');
  EXPECT_EQ(s.text()[3], '\0');
  // The comparison goes on past the zero byte, so the string counts as longer than "a".
  EXPECT_GT(s.compare("a"), 0);
  DynString copy(s);
  EXPECT_EQ(copy.compare(s), 0);
}

TEST(DynString, ConstructorsAndChangesGiveTheExpectedBytes) {
  DynString abc("abc");
  DynString slice(DynString("hello world"), 6, 5);
  EXPECT_STREQ(slice.text(), "world");
  DynString joined(abc, slice);
  EXPECT_STREQ(joined.text(), "abcworld");

  DynString s("ace");
  s.insert(1, 'b').insert(3, "d").insert(5, DynString("f")).insert(0, "__", 1);
  EXPECT_STREQ(s.text(), "_abcdef");
  s.append(s); // appending itself reads the bytes before they move
  EXPECT_STREQ(s.text(), "_abcdef_abcdef");
  s.insert(0, s);
  EXPECT_EQ(s.length(), 28);
  s.erase(7, 0).erase(7, -3);
  EXPECT_EQ(s.length(), 28);
  // Leaves the first underscore and the last six of the 28 bytes.
  s.erase(1, 21);
  EXPECT_STREQ(s.text(), "_abcdef");

  DynString mixed("aZ\xe9\x80-q");
  mixed.toUpper();
  EXPECT_STREQ(mixed.text(), "AZ\xe9\x80-Q");
  mixed.toLower();
  EXPECT_STREQ(mixed.text(), "az\xe9\x80-q");

  DynString assigned;
  assigned = joined;
  EXPECT_STREQ(assigned.text(), "abcworld");
}

TEST(DynString, EraseClipsAHugeCountWithoutOverflow) {
  DynString s("abcde");
  s.erase(2, 100);
  EXPECT_STREQ(s.text(), "ab");
  // 1 + INT_MAX would overflow an int, so the count must be cut to the one byte left before it is
  // added to the position.
  s.erase(1, INT_MAX);
  EXPECT_STREQ(s.text(), "a");
}

static int sign(int v) {
  return (v > 0) - (v < 0);
}

// As a signed value 0xE9 is -23 and sorts before 'e', which is 101. strcmp() compares unsigned
// bytes and would give the opposite order.
TEST(DynString, ComparesBytesAsSignedValues) {
  struct Case {
    const char *a;
    const char *b;
    int expected;
  } cases[] = {{"abc", "abd", -1}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"abc", "abc", 0},
               {"\xe9", "e", -1},  {"", "", 0},       {"", "a", -1}};
  for (const Case &c : cases) {
    DynString a(c.a), b(c.b);
    EXPECT_EQ(sign(a.compare(b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(a.compare(c.b)), c.expected) << c.a << " vs text " << c.b;
  }
}

TEST(DynString, ComparesPrefixes) {
  struct Case {
    const char *a;
    const char *b;
    int n;
    int expected;
  } cases[] = {{"abcdef", "abcxyz", 3, 0}, {"abcdef", "abcxyz", 4, -1}, {"ab", "abc", 3, -1},
               {"abc", "ab", 3, 1},        {"ab", "ab", 5, 0},          {"x", "y", 0, 0}};
  for (const Case &c : cases) {
    DynString a(c.a), b(c.b);
    EXPECT_EQ(sign(a.comparePrefix(b, c.n)), c.expected) << c.a << " vs " << c.b << " " << c.n;
    EXPECT_EQ(sign(a.comparePrefix(c.b, c.n)), c.expected) << c.a << " vs text " << c.b;
  }
}

TEST(DynString, FromIntWritesDecimalText) {
  struct Case {
    int value;
    const char *text;
  } cases[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const Case &c : cases) {
    // The string is allocated for the caller, who has to delete it. INT_MIN is tried because its
    // negation has no int value.
    std::unique_ptr<DynString> s(DynString::fromInt(c.value));
    EXPECT_STREQ(s->text(), c.text);
    EXPECT_EQ(s->length(), static_cast<int>(std::strlen(c.text)));
  }
}

TEST(DynStringDeathTest, LengthsBeyondTheIntRangeAreFatal) {
  EXPECT_EXIT(DynString::bufferSize(INT_MAX - 100), testing::ExitedWithCode(1),
              "Bogus memory allocation size");
  // The length must be checked before any copying, since "x" doesn't have the bytes announced. The
  // exit happens in a child process, so the other tests still run.
  EXPECT_EXIT(DynString("abc").append("x", INT_MAX), testing::ExitedWithCode(1),
              "Bogus memory allocation size");
}
