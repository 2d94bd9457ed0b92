/*
 * Growable array of untyped pointers that owns its slot array but never frees the items. Adding
 * grows the array when it is full, and removing gives slots back once enough are unused; both
 * follow the same rule, a fixed step when increment is positive and otherwise doubling or halving.
 */
#include "foundation/PtrList.h"

#include "foundation/Memory.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

PtrList::PtrList() : PtrList(8) {}

PtrList::PtrList(int initialCapacity)
    : items(nullptr), capacity(initialCapacity < 0 ? 0 : initialCapacity), count(0), increment(0) {
  items = static_cast<void **>(memAllocArray(capacity, sizeof(void *)));
}

PtrList::~PtrList() {
  memFree(items);
}

void *PtrList::get(int i) const {
  assert(i >= 0 && i < count);
  return items[i];
}

void PtrList::grow() {
  // Computed in 64 bits so that doubling past INT_MAX is caught below instead of wrapping.
  long long next = increment > 0 ? static_cast<long long>(capacity) + increment
                                 : static_cast<long long>(capacity) * 2;
  // An empty list with the doubling rule would stay at 0 slots forever.
  if (next == 0)
    next = 8;
  if (next > INT_MAX)
    exitBogusAllocationSize();
  capacity = static_cast<int>(next);
  items = static_cast<void **>(memReallocArray(items, capacity, sizeof(void *)));
}

void PtrList::shrink() {
  capacity -= increment > 0 ? increment : capacity / 2;
  items = static_cast<void **>(memReallocArray(items, capacity, sizeof(void *)));
}

void PtrList::append(void *item) {
  if (count >= capacity)
    grow();
  items[count++] = item;
}

void PtrList::appendAll(const PtrList &other) {
  int added = other.count; // `other` may be this list
  if (added > INT_MAX - count)
    exitBogusAllocationSize();
  while (capacity < count + added)
    grow();
  // The source pointer is read after growing, so a list appended to itself copies from the new
  // block, not the freed one.
  if (added > 0)
    std::memcpy(items + count, other.items, added * sizeof(void *));
  count += added;
}

void PtrList::insertAt(int index, void *item) {
  assert(index >= 0 && index <= count);
  if (count >= capacity)
    grow();
  if (index < count)
    std::memmove(items + index + 1, items + index, (count - index) * sizeof(void *));
  items[index] = item;
  ++count;
}

void *PtrList::removeAt(int index) {
  assert(index >= 0 && index < count);
  void *item = items[index];
  if (index < count - 1)
    std::memmove(items + index, items + index + 1, (count - index - 1) * sizeof(void *));
  --count;
  // Equals the number of slots shrink gives up, so capacity never drops below count. Under
  // halving, 16 slots become 8 when the eighth item is left.
  int threshold = increment > 0 ? increment : capacity / 2;
  if (capacity - count >= threshold)
    shrink();
  return item;
}

void PtrList::sort(int (*compare)(const void *, const void *)) {
  // The comparator receives pointers to slots, so it must dereference once to reach an item
  // pointer.
  if (count > 1)
    std::qsort(items, count, sizeof(void *), compare);
}
