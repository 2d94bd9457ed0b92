/*
 * Checks the big-endian readers, the range check and the file loader of a font parser, mostly at
 * and beyond the edges of the data. The reader tests build a Block, which holds the bytes and a
 * parser over them, and pass an ok flag that a failed read clears. The loader test works on
 * scratch files and frees the block it receives.
 */
#include "fonts/fontfile/FoFiType1.h"
#include "foundation/Memory.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The base's readers, reached through the smallest parser over the caller's bytes.
struct Block {
  // The parser is built over the member's buffer, not the argument's, which may be a temporary.
  // This relies on bytes being declared before font, as members are initialised in that order.
  explicit Block(const std::string &bytes)
      : bytes(bytes), font(FoFiType1::fromBuffer(this->bytes.data(), int(bytes.size()))) {}
  ~Block() { delete font; }
  std::string bytes;
  FoFiType1 *font;
};

TEST(FoFiBase, ReadersStayInsideTheBlock) {
  Block b("\xFF\xFE\x01\x02\x80");
  const FoFiBase &f = *b.font;
  // Lies outside the range of every 32-bit result, signed or unsigned, so it can't be mistaken for
  // a value.
  constexpr long long fails = LLONG_MIN;
  struct Case {
    int reader; // 0 S8, 1 U8, 2 S16, 3 U16, 4 S32, 5 U32
    int pos;
    long long expected; // or `fails`
  };
  // Position 3 is the last for two bytes: 02 80 gives 0x0280, and position 4 would need a sixth
  // byte. Positions near INT_MAX would overflow if the size were simply added.
  const Case cases[] = {
      {0, 0, -1},
      {0, 4, -128},
      {0, 5, fails},
      {0, -1, fails},
      {0, INT_MIN, fails},
      {1, 0, 255},
      {1, 4, 128},
      {1, 5, fails},
      {2, 0, -2},
      {2, 3, 0x0280},
      {2, 4, fails},
      {2, INT_MAX, fails},
      {3, 0, 65534},
      {3, 3, 0x0280},
      {3, 4, fails},
      {3, INT_MAX - 1, fails},
      {4, 1, -33488256},
      {4, 2, fails},
      {4, INT_MAX - 3, fails},
      {4, -3, fails},
      {5, 0, 0xFFFE0102},
      {5, 1, 0xFE010280},
      {5, 2, fails},
  };
  for (const Case &c : cases) {
    // Set anew for each case, because a good read doesn't set it back to true.
    bool ok = true;
    long long v = 0;
    switch (c.reader) {
    case 0:
      v = f.readS8(c.pos, &ok);
      break;
    case 1:
      v = f.readU8(c.pos, &ok);
      break;
    case 2:
      v = f.readS16BE(c.pos, &ok);
      break;
    case 3:
      v = f.readU16BE(c.pos, &ok);
      break;
    case 4:
      v = f.readS32BE(c.pos, &ok);
      break;
    case 5:
      v = f.readU32BE(c.pos, &ok);
      break;
    }
    EXPECT_EQ(ok, c.expected != fails) << "reader " << c.reader << " at " << c.pos;
    EXPECT_EQ(v, c.expected == fails ? 0 : c.expected) << "reader " << c.reader << " at " << c.pos;
  }
  // A failed read leaves a cleared flag cleared; a good one leaves it alone.
  bool ok = false;
  f.readU8(0, &ok);
  EXPECT_FALSE(ok);
}

TEST(FoFiBase, VariableReadsAndRanges) {
  Block b("\x01\x02\x03\x04\x05");
  const FoFiBase &f = *b.font;
  bool ok = true;
  EXPECT_EQ(f.readUVarBE(2, 3, &ok), 0x030405u);
  EXPECT_EQ(f.readUVarBE(1, 4, &ok), 0x02030405u);
  // Zero bytes at the very end is a valid read with the value 0.
  EXPECT_EQ(f.readUVarBE(5, 0, &ok), 0u);
  EXPECT_TRUE(ok);
  for (auto [pos, size] : {std::pair{3, 3}, {2, 5}, {0, -1}, {INT_MAX - 1, 2}, {-1, 1}}) {
    ok = true;
    EXPECT_EQ(f.readUVarBE(pos, size, &ok), 0u);
    EXPECT_FALSE(ok) << pos << " " << size;
  }
  EXPECT_TRUE(f.isValidRange(0, 5));
  EXPECT_TRUE(f.isValidRange(5, 0));
  // 10 - 20 is below the block's size, so a negative length has to be refused in its own right.
  EXPECT_FALSE(f.isValidRange(10, -20));
  EXPECT_FALSE(f.isValidRange(1, 5));
  EXPECT_FALSE(f.isValidRange(INT_MAX, INT_MAX));
  EXPECT_FALSE(f.isValidRange(-1, 2));
}

TEST(FoFiBase, LoadFileGivesTheWholeFileOrNothing) {
  testfiles::ScratchDir dir;
  // The explicit length keeps the NUL inside the content.
  testfiles::writeFile(dir.path("font"), std::string("ab\0cd", 5));
  testfiles::writeFile(dir.path("empty"), "");
  int length = -1;
  char *block = FoFiBase::loadFile(dir.path("font").c_str(), &length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, length), std::string("ab\0cd", 5));
  memFree(block);
  EXPECT_EQ(FoFiBase::loadFile(dir.path("empty").c_str(), &length), nullptr);
  EXPECT_EQ(FoFiBase::loadFile(dir.path("missing").c_str(), &length), nullptr);
  EXPECT_EQ(FoFiBase::loadFile(dir.root().c_str(), &length), nullptr);
  // The successful load had set 5, so 0 shows that a failed load resets the length.
  EXPECT_EQ(length, 0);
}

} // namespace
