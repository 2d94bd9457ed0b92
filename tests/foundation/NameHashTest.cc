#include "foundation/NameHash.h"

#include "foundation/DynString.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

static int bucketOf(const std::string &key, int buckets) {
  return static_cast<int>(hashNameBytes(key.data(), static_cast<int>(key.size())) % buckets);
}

TEST(NameHash, HashesLikeTheSharedNameHash) {
  EXPECT_EQ(hashNameText("ab"), 97u * 17 + 98);
  EXPECT_EQ(hashNameText("ab") % 7, 4u);
  EXPECT_EQ(hashNameBytes("a\0b", 3), (97u * 17 + 0) * 17 + 98);
}

TEST(NameHash, GrowsBeforeTheAddThatWouldOverfill) {
  NameHash table(true);
  EXPECT_EQ(table.getBucketCount(), 7);
  for (int i = 0; i < 16; ++i) {
    table.add(DynString::fromInt(i), i + 100);
    int expected = i < 7 ? 7 : i < 15 ? 15 : 31;
    EXPECT_EQ(table.getBucketCount(), expected) << "after entry " << i + 1;
  }
  EXPECT_EQ(table.length(), 16);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(table.lookupInt(std::to_string(i).c_str()), i + 100);
}

// The order iteration must give: bucket by bucket, newest first within a bucket.
static std::vector<std::string> expectedOrder(const std::vector<std::string> &added, int buckets) {
  std::vector<std::pair<int, int>> order; // bucket, -index of adding
  for (size_t i = 0; i < added.size(); ++i)
    order.push_back({bucketOf(added[i], buckets), -static_cast<int>(i)});
  std::sort(order.begin(), order.end());
  std::vector<std::string> keys;
  for (auto &o : order)
    keys.push_back(added[-o.second]);
  return keys;
}

static std::vector<std::string> iterate(const NameHash &table) {
  std::vector<std::string> keys;
  NameHashIterator *iter;
  table.beginIteration(&iter);
  DynString *key;
  void *value;
  while (table.nextEntry(&iter, &key, &value))
    keys.push_back(std::string(key->text(), key->length()));
  EXPECT_EQ(iter, nullptr);
  return keys;
}

TEST(NameHash, IterationAndDuplicateLookupsKeepTheirOrderAcrossGrowth) {
  NameHash table(true);
  std::vector<std::string> added;
  int values[40];
  for (int i = 0; i < 40; ++i) {
    // Every fifth key repeats an earlier one, so chains hold duplicates when the table grows.
    std::string key = i % 5 == 4 ? added[i - 3] : "k" + std::to_string(i * 7);
    added.push_back(key);
    values[i] = i;
    table.add(new DynString(key.c_str()), &values[i]);
    EXPECT_EQ(iterate(table), expectedOrder(added, table.getBucketCount())) << "after " << i;
  }
  EXPECT_EQ(table.getBucketCount(), 63);
  // Key of entry 1 was added again as entry 4 (and later as nothing else).
  EXPECT_EQ(table.lookup(added[1].c_str()), &values[4]);
  DynString key(added[1].c_str());
  EXPECT_EQ(table.remove(&key), &values[4]);
  EXPECT_EQ(table.lookup(&key), &values[1]);
  EXPECT_EQ(table.remove(&key), &values[1]);
  EXPECT_EQ(table.lookup(&key), nullptr);
  EXPECT_EQ(table.remove(&key), nullptr);
  EXPECT_EQ(table.length(), 38);
}

TEST(NameHash, BorrowedKeysAreNeverDeleted) {
  // Keys on the stack: deleting any of them would crash or trip the sanitizer.
  DynString a("alpha"), b("beta"), a2("alpha");
  {
    NameHash table(false);
    table.add(&a, 1);
    table.add(&b, 2);
    table.replace(&a2, 3); // the existing entry takes the value; a2 stays the caller's
    EXPECT_EQ(table.length(), 2);
    EXPECT_EQ(table.lookupInt("alpha"), 3);
    EXPECT_EQ(table.removeByNameInt("beta"), 2);
    EXPECT_EQ(table.removeByNameInt("beta"), 0);
  }
  EXPECT_STREQ(a2.text(), "alpha");
}

TEST(NameHash, OwnedKeysAreDeletedOnReplaceRemoveAndDestruction) {
  // Leaks or double frees here show in the sanitizer build.
  NameHash table(true);
  table.add(new DynString("x"), 1);
  table.add(new DynString("y"), 2);
  table.replace(new DynString("x"), 5);
  table.replace(new DynString("z"), 6);
  EXPECT_EQ(table.lookupInt("x"), 5);
  EXPECT_EQ(table.lookupInt("z"), 6);
  EXPECT_EQ(table.removeByNameInt("y"), 2);
  DynString z("z");
  EXPECT_EQ(table.removeInt(&z), 6);
  EXPECT_EQ(table.length(), 1);
}

TEST(NameHash, IterationOverAnEmptyTableAndEarlyEnd) {
  NameHash table(false);
  NameHashIterator *iter;
  table.beginIteration(&iter);
  DynString *key;
  int value;
  EXPECT_FALSE(table.nextEntry(&iter, &key, &value));
  EXPECT_EQ(iter, nullptr);
  EXPECT_FALSE(table.nextEntry(&iter, &key, &value));

  DynString k("k");
  table.add(&k, 9);
  table.beginIteration(&iter);
  ASSERT_TRUE(table.nextEntry(&iter, &key, &value));
  EXPECT_EQ(value, 9);
  EXPECT_EQ(key, &k);
  table.endIteration(&iter);
  EXPECT_EQ(iter, nullptr);
}
