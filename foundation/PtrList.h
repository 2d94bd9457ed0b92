// A growable array of untyped pointers. It never owns its items: whoever fills it frees them.
#pragma once

class PtrList {
public:
  // Capacity 8.
  PtrList();
  explicit PtrList(int initialCapacity);
  ~PtrList();
  PtrList(const PtrList &) = delete;
  PtrList &operator=(const PtrList &) = delete;

  int length() const { return count; }
  // Item i; the caller keeps 0 <= i < length().
  void *get(int i) const;

  void append(void *item);
  void appendAll(const PtrList &other);
  // Items from `index` on move up by one; 0 <= index <= length().
  void insertAt(int index, void *item);
  // Takes out item `index` (later items move down) and gives it back; shrinks when enough is free.
  void *removeAt(int index);
  // Sorts with qsort; `compare` gets the addresses of two slots (pointers to the item pointers).
  void sort(int (*compare)(const void *, const void *));

  // Growth and shrink step; 0 or less (the default) doubles and halves.
  void setIncrement(int step) { increment = step; }
  int getCapacity() const { return capacity; }

private:
  void grow();
  void shrink();

  void **items; // slot array from memAllocArray; null while capacity is 0
  int capacity; // slots
  int count;    // slots in use
  int increment;
};
