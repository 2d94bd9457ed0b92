/*
 * Chained hash table whose chains stay ordered newest first, which is what makes a lookup stop at
 * the latest entry for a repeated key. Adding puts an entry at the head of its chain, growth
 * re-sorts by serial to keep that order, and removal finds the entry and then unlinks it from the
 * bucket computed from the same key. Iteration state lives in a separate heap object, which
 * stepping past the last bucket deletes.
 */
#include "foundation/NameHash.h"

#include "foundation/DynString.h"
#include "foundation/Memory.h"

#include <climits>
#include <cstring>

uint32_t hashNameBytes(const char *bytes, int length) {
  uint32_t h = 0;
  // The unsigned cast gives bytes above 127 the same hash whether char is signed or not. For "ab"
  // the result is 17 * 97 + 98 = 1747, which falls in bucket 4 of 7.
  for (int i = 0; i < length; ++i)
    h = 17 * h + static_cast<unsigned char>(bytes[i]);
  return h;
}

// Must agree with hashNameBytes byte for byte, or a C string lookup would search a different chain
// from the one its DynString key was filed under.
uint32_t hashNameText(const char *text) {
  uint32_t h = 0;
  for (; *text; ++text)
    h = 17 * h + static_cast<unsigned char>(*text);
  return h;
}

static uint32_t hashKey(const DynString *key) {
  return hashNameBytes(key->text(), key->length());
}

NameHash::NameHash(bool ownsKeys)
    : ownsKeys(ownsKeys), bucketCount(7), count(0), buckets(nullptr), nextSerial(0) {
  buckets = static_cast<NameHashEntry **>(memAllocArray(bucketCount, sizeof(NameHashEntry *)));
  std::memset(buckets, 0, bucketCount * sizeof(NameHashEntry *));
}

NameHash::~NameHash() {
  for (int b = 0; b < bucketCount; ++b) {
    NameHashEntry *entry = buckets[b];
    while (entry) {
      NameHashEntry *next = entry->next;
      if (ownsKeys)
        delete entry->key;
      delete entry;
      entry = next;
    }
  }
  memFree(buckets);
}

void NameHash::grow() {
  // The bound is the largest count for which 2 * n + 1 still fits an int. Counts run 7, 15, 31 and
  // so on, always odd.
  if (bucketCount > (INT_MAX - 1) / 2)
    exitBogusAllocationSize();
  int oldCount = bucketCount;
  NameHashEntry **old = buckets;
  // Updated before any entry moves, because bucketOf divides by the current count.
  bucketCount = 2 * oldCount + 1;
  buckets = static_cast<NameHashEntry **>(memAllocArray(bucketCount, sizeof(NameHashEntry *)));
  std::memset(buckets, 0, bucketCount * sizeof(NameHashEntry *));
  // Moving each entry to the head of its new chain would reverse entries of one key, so a lookup
  // would find the older one; each entry goes in by its serial instead, newest first. Chains hold
  // about one entry, so the walk is short.
  for (int b = 0; b < oldCount; ++b) {
    NameHashEntry *entry = old[b];
    while (entry) {
      NameHashEntry *next = entry->next;
      NameHashEntry **link = &buckets[bucketOf(hashKey(entry->key))];
      // Stops at the first older entry: in a chain with serials 5 and 2, serial 3 goes between
      // them.
      while (*link && (*link)->serial > entry->serial)
        link = &(*link)->next;
      entry->next = *link;
      *link = entry;
      entry = next;
    }
  }
  memFree(old);
}

NameHashEntry *NameHash::addEntry(DynString *key) {
  // Growth comes before the bucket is computed, since it changes the divisor. With 7 buckets, the
  // eighth entry triggers it.
  if (count >= bucketCount)
    grow();
  NameHashEntry *entry = new NameHashEntry;
  entry->key = key;
  entry->value.pointer = nullptr;
  entry->serial = nextSerial++;
  int b = bucketOf(hashKey(key));
  entry->next = buckets[b];
  buckets[b] = entry;
  ++count;
  return entry;
}

void NameHash::add(DynString *key, void *value) {
  addEntry(key)->value.pointer = value;
}

void NameHash::add(DynString *key, int value) {
  addEntry(key)->value.integer = value;
}

void NameHash::replace(DynString *key, void *value) {
  // An existing entry keeps its own key, so the one passed in is surplus. Older duplicates further
  // down the chain keep their values.
  if (NameHashEntry *entry = find(key)) {
    entry->value.pointer = value;
    if (ownsKeys)
      delete key;
  } else {
    add(key, value);
  }
}

void NameHash::replace(DynString *key, int value) {
  if (NameHashEntry *entry = find(key)) {
    entry->value.integer = value;
    if (ownsKeys)
      delete key;
  } else {
    add(key, value);
  }
}

NameHashEntry *NameHash::find(const DynString *key) const {
  // Different keys can share a chain, so the full key is compared; the first match is the newest.
  for (NameHashEntry *e = buckets[bucketOf(hashKey(key))]; e; e = e->next)
    if (e->key->compare(*key) == 0)
      return e;
  return nullptr;
}

NameHashEntry *NameHash::find(const char *key) const {
  for (NameHashEntry *e = buckets[bucketOf(hashNameText(key))]; e; e = e->next)
    if (e->key->compare(key) == 0)
      return e;
  return nullptr;
}

void *NameHash::lookup(const DynString *key) const {
  NameHashEntry *e = find(key);
  return e ? e->value.pointer : nullptr;
}

void *NameHash::lookup(const char *key) const {
  NameHashEntry *e = find(key);
  return e ? e->value.pointer : nullptr;
}

int NameHash::lookupInt(const DynString *key) const {
  NameHashEntry *e = find(key);
  // The table does not record which union member was stored, so callers must read entries back by
  // the type they added. A stored 0 looks the same as an absent key.
  return e ? e->value.integer : 0;
}

int NameHash::lookupInt(const char *key) const {
  NameHashEntry *e = find(key);
  return e ? e->value.integer : 0;
}

// The entry must be in the given bucket, as the walk has no check for the chain's end. Holding the
// address of the link lets the head and later entries be unlinked the same way.
void NameHash::unlink(NameHashEntry *entry, int bucket) {
  NameHashEntry **link = &buckets[bucket];
  while (*link != entry)
    link = &(*link)->next;
  *link = entry->next;
  if (ownsKeys)
    delete entry->key;
  delete entry;
  --count;
}

void *NameHash::remove(const DynString *key) {
  NameHashEntry *e = find(key);
  if (!e)
    return nullptr;
  // Read first, because unlink deletes the entry.
  void *value = e->value.pointer;
  unlink(e, bucketOf(hashKey(key)));
  return value;
}

int NameHash::removeInt(const DynString *key) {
  NameHashEntry *e = find(key);
  if (!e)
    return 0;
  int value = e->value.integer;
  unlink(e, bucketOf(hashKey(key)));
  return value;
}

void *NameHash::removeByName(const char *key) {
  NameHashEntry *e = find(key);
  if (!e)
    return nullptr;
  void *value = e->value.pointer;
  unlink(e, bucketOf(hashNameText(key)));
  return value;
}

int NameHash::removeByNameInt(const char *key) {
  NameHashEntry *e = find(key);
  if (!e)
    return 0;
  int value = e->value.integer;
  unlink(e, bucketOf(hashNameText(key)));
  return value;
}

void NameHash::beginIteration(NameHashIterator **iter) const {
  *iter = new NameHashIterator;
}

// A fresh iterator has no entry and bucket -1, so the first step lands on bucket 0. Empty buckets
// are skipped, and calling again after the end just gives false because the iterator is null by
// then.
bool NameHash::step(NameHashIterator **iter) const {
  NameHashIterator *it = *iter;
  if (!it)
    return false;
  if (it->entry)
    it->entry = it->entry->next;
  while (!it->entry) {
    if (++it->bucket >= bucketCount) {
      delete it;
      *iter = nullptr;
      return false;
    }
    it->entry = buckets[it->bucket];
  }
  return true;
}

bool NameHash::nextEntry(NameHashIterator **iter, DynString **key, void **value) const {
  if (!step(iter))
    return false;
  *key = (*iter)->entry->key;
  *value = (*iter)->entry->value.pointer;
  return true;
}

bool NameHash::nextEntry(NameHashIterator **iter, DynString **key, int *value) const {
  if (!step(iter))
    return false;
  *key = (*iter)->entry->key;
  *value = (*iter)->entry->value.integer;
  return true;
}

void NameHash::endIteration(NameHashIterator **iter) const {
  // Harmless after a finished iteration, when the pointer is already null.
  delete *iter;
  *iter = nullptr;
}
