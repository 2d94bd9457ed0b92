// The slot moves shared by the four-slot caches of maps, encoders and CMaps: slot 0 holds the
// most recently used object, and each cache holds one reference to every object in its slots.
#pragma once

// Moves the object of slot `index` to slot 0 (the ones before it move down by one), gives it a
// reference for the caller and returns it.
template <class T> T *takeFromSlot(T **slots, int index) {
  T *item = slots[index];
  for (int j = index; j > 0; --j)
    slots[j] = slots[j - 1];
  slots[0] = item;
  item->addRef();
  return item;
}

// Puts `item` into slot 0 with a reference of the cache's own; the object of the last of the
// `count` slots is released.
template <class T> void pushToFront(T **slots, int count, T *item) {
  if (count < 1)
    return;
  if (slots[count - 1])
    slots[count - 1]->release();
  for (int j = count - 1; j > 0; --j)
    slots[j] = slots[j - 1];
  slots[0] = item;
  item->addRef();
}
