/*
 * Checks the edge cases of the allocation wrappers: zero sizes give null, impossible sizes end the
 * process with exit code 1, and the try variant returns null instead. The fatal cases are death
 * tests, which run the statement in a child process and match its exit code and stderr.
 */
#include "foundation/Memory.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>

using testing::ExitedWithCode;

TEST(Memory, ZeroSizesAndCountsGiveNull) {
  EXPECT_EQ(memAlloc(0), nullptr);
  EXPECT_EQ(memAllocArray(0, -1), nullptr); // the zero count is tested before the size
  void *block = memAlloc(16);
  ASSERT_NE(block, nullptr);
  // The test gives the block up here and never frees it, so shrinking to zero has to release it.
  EXPECT_EQ(memRealloc(block, 0), nullptr);
  block = memAllocArray(4, 4);
  EXPECT_EQ(memReallocArray(block, 0, 4), nullptr);
  memFree(nullptr);
}

TEST(Memory, ReallocKeepsTheBytesAndDupCopiesTheTerminator) {
  char *block = static_cast<char *>(memRealloc(nullptr, 4));
  std::memcpy(block, "abc", 4);
  // Growing from 4 to 2000 bytes may move the block, so the result replaces the old pointer.
  block = static_cast<char *>(memReallocArray(block, 1000, 2));
  EXPECT_STREQ(block, "abc");
  memFree(block);
  char *copy = dupCString("text");
  EXPECT_STREQ(copy, "text");
  memFree(copy);
}

TEST(Memory, TryAllocFailsIntoNullInsteadOfExiting) {
  EXPECT_EQ(memTryAlloc(0), nullptr);
  EXPECT_EQ(memTryAlloc(-1), nullptr);
  EXPECT_EQ(memTryAlloc(int64_t(1) << 40), nullptr);
  void *block = memTryAlloc(100);
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, 100);
  memFree(block);
}

TEST(MemoryDeathTest, ImpossibleSizesAreFatal) {
  const char *bogus = "^Bogus memory allocation size\n$";
  EXPECT_EXIT(memAlloc(-5), ExitedWithCode(1), bogus);
  EXPECT_EXIT(memRealloc(nullptr, -1), ExitedWithCode(1), bogus);
  EXPECT_EXIT(memAllocArray(1, 0), ExitedWithCode(1), bogus);
  EXPECT_EXIT(memAllocArray(-1, 4), ExitedWithCode(1), bogus);
  // INT_MAX / 4 is 536870911, and this count is refused although 536870911 x 4 = 2147483644 would
  // still fit an int. One less, tested below, is accepted.
  EXPECT_EXIT(memAllocArray(536870911, 4), ExitedWithCode(1), bogus); // count must be below
  EXPECT_EXIT(memReallocArray(nullptr, 536870911, 4), ExitedWithCode(1), bogus);
  EXPECT_EXIT(
      {
        void *p = memAllocArray(536870910, 4);
        memFree(p);
        std::exit(p ? 0 : 2);
      },
      ExitedWithCode(0), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// Keeps the compiler from dropping the allocation.
static char *volatile outOfMemorySink;

// The volatile size hides the impossible request from the compiler. AddressSanitizer handles such
// sizes itself, hence the guard around this test.
TEST(MemoryDeathTest, FailedNewTakesTheOutOfMemoryExit) {
  EXPECT_EXIT(
      {
        installOutOfMemoryHandler();
        volatile size_t huge = static_cast<size_t>(-1) / 4;
        outOfMemorySink = new char[huge];
      },
      ExitedWithCode(1), "^Out of memory\n$");
}
#endif
