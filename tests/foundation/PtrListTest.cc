/*
 * Checks growth, shrinking, ordering and sorting of the pointer list. Its items are small integers
 * cast to pointers by item and read back by value, so nothing is allocated for them and none may
 * be dereferenced.
 */
#include "foundation/PtrList.h"

#include <cstdint>
#include <gtest/gtest.h>

static void *item(intptr_t n) {
  return reinterpret_cast<void *>(n);
}
static intptr_t value(void *p) {
  return reinterpret_cast<intptr_t>(p);
}

TEST(PtrList, DoublesAndHalvesItsCapacity) {
  PtrList list;
  EXPECT_EQ(list.getCapacity(), 8);
  for (int i = 0; i < 9; ++i)
    list.append(item(i));
  EXPECT_EQ(list.getCapacity(), 16);
  list.removeAt(0); // 9 to 8 in use: 8 free slots reach the threshold 16 / 2
  EXPECT_EQ(list.getCapacity(), 8);
  EXPECT_EQ(list.length(), 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(value(list.get(i)), i + 1);
}

TEST(PtrList, InsertsAndRemovesInOrder) {
  PtrList list;
  for (int i = 0; i < 4; ++i)
    list.append(item(i)); // 0 1 2 3
  list.insertAt(0, item(10));
  // Five items are stored at this point, so index 5 equals the length and inserts at the end.
  list.insertAt(5, item(11));
  list.insertAt(2, item(12)); // 10 0 12 1 2 3 11
  EXPECT_EQ(value(list.removeAt(6)), 11);
  EXPECT_EQ(value(list.removeAt(2)), 12);
  intptr_t expected[] = {10, 0, 1, 2, 3};
  ASSERT_EQ(list.length(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(value(list.get(i)), expected[i]);
}

// Doubling a capacity of 0 would leave it at 0, so the first append needs a step of its own.
TEST(PtrList, AnEmptyCapacityStillGrows) {
  PtrList list(0);
  EXPECT_EQ(list.getCapacity(), 0);
  list.append(item(1));
  PtrList other(0);
  other.appendAll(list);
  other.appendAll(other); // appending itself copies the items it had
  ASSERT_EQ(other.length(), 2);
  EXPECT_EQ(value(other.get(1)), 1);
}

TEST(PtrList, AFixedIncrementCanEmptyTheArrayAndRefillIt) {
  PtrList list(2);
  list.setIncrement(2);
  list.append(item(1));
  list.append(item(2));
  list.append(item(3));
  EXPECT_EQ(list.getCapacity(), 4);
  // Two free slots, one whole increment, give memory back: 4 slots with 2 in use become 2. With 1
  // in use just one slot is free and the size stays; with 0 in use it drops to 0.
  list.removeAt(0);
  EXPECT_EQ(list.getCapacity(), 2);
  list.removeAt(0);
  list.removeAt(0);
  EXPECT_EQ(list.getCapacity(), 0);
  list.append(item(4));
  EXPECT_EQ(list.getCapacity(), 2);
  EXPECT_EQ(value(list.get(0)), 4);
}

// As with qsort, the arguments are addresses of slots, so each is dereferenced once to get the
// item. Comparing instead of subtracting avoids overflow.
static int byValue(const void *a, const void *b) {
  intptr_t x = value(*static_cast<void *const *>(a)), y = value(*static_cast<void *const *>(b));
  return (x > y) - (x < y);
}

TEST(PtrList, SortsThroughSlotAddresses) {
  PtrList list;
  intptr_t input[] = {5, 3, 9, 1, 7, 2, 8, 6, 4, 0};
  for (intptr_t v : input)
    list.append(item(v));
  list.sort(byValue);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(value(list.get(i)), i);
}
