// A hash table from string keys to a pointer or an int. It may own its keys (deleting each key
// DynString when its entry goes) but never its values. A key added twice gives two entries; the
// newer one is found until it is removed.
#pragma once

#include <cstdint>

class DynString;

// The string hash shared by every name table: h = 17 * h + byte, unsigned 32-bit.
uint32_t hashNameBytes(const char *bytes, int length);
uint32_t hashNameText(const char *text);

struct NameHashEntry {
  DynString *key; // the caller's key string, not a copy
  union {
    void *pointer;
    int integer;
  } value;
  NameHashEntry *next; // next entry of the same chain
  uint64_t serial;     // order of adding, so growth keeps newer entries first
};

struct NameHashIterator {
  int bucket = -1;                // current chain, -1 before the first step
  NameHashEntry *entry = nullptr; // current entry
};

class NameHash {
public:
  explicit NameHash(bool ownsKeys);
  // Deletes every entry (and its key when owned); values are not touched.
  ~NameHash();
  NameHash(const NameHash &) = delete;
  NameHash &operator=(const NameHash &) = delete;

  // Entries held.
  int length() const { return count; }
  int getBucketCount() const { return bucketCount; }

  // Takes `key` when the table owns its keys.
  void add(DynString *key, void *value);
  void add(DynString *key, int value);
  // Sets the value of the entry for `key`, or adds one. When an entry exists and the table owns
  // its keys, `key` is deleted; a borrowed key stays the caller's.
  void replace(DynString *key, void *value);
  void replace(DynString *key, int value);

  // The newest entry's value; null or 0 when absent.
  void *lookup(const DynString *key) const;
  void *lookup(const char *key) const;
  int lookupInt(const DynString *key) const;
  int lookupInt(const char *key) const;

  // Unlinks the newest entry for the key (deleting an owned key) and gives its value; null or 0
  // when absent.
  void *remove(const DynString *key);
  int removeInt(const DynString *key);
  void *removeByName(const char *key);
  int removeByNameInt(const char *key);

  // Iteration: bucket by bucket from 0, newest first within a bucket. The table must not change
  // while an iteration runs. nextEntry answers false at the end, deleting the iterator and
  // setting *iter to null; endIteration stops early.
  void beginIteration(NameHashIterator **iter) const;
  bool nextEntry(NameHashIterator **iter, DynString **key, void **value) const;
  bool nextEntry(NameHashIterator **iter, DynString **key, int *value) const;
  void endIteration(NameHashIterator **iter) const;

private:
  NameHashEntry *addEntry(DynString *key);
  void grow();
  int bucketOf(uint32_t hash) const { return static_cast<int>(hash % unsigned(bucketCount)); }
  NameHashEntry *find(const DynString *key) const;
  NameHashEntry *find(const char *key) const;
  // Unlinks and deletes `entry` (and its owned key).
  void unlink(NameHashEntry *entry, int bucket);
  bool step(NameHashIterator **iter) const;

  bool ownsKeys;
  int bucketCount;
  int count;
  NameHashEntry **buckets; // chain heads, from memAllocArray
  uint64_t nextSerial;
};
