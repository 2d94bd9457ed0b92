/*
 * Adding and looking up walk the same path: from the hashed slot forward, wrapping to slot 0,
 * until the name or an empty slot turns up. Names are never removed, so no search stops short at a
 * gap.
 */
#include "fonts/GlyphNameMap.h"

#include "foundation/Memory.h"
#include "foundation/NameHash.h"

#include <climits>
#include <cstring>

GlyphNameMap::GlyphNameMap() : slots(nullptr), size(31), count(0) {
  slots = static_cast<Slot *>(memAllocArray(size, sizeof(Slot)));
  std::memset(slots, 0, sizeof(Slot) * size);
}

GlyphNameMap::~GlyphNameMap() {
  for (int i = 0; i < size; ++i)
    memFree(slots[i].name);
  memFree(slots);
}

int GlyphNameMap::hash(const char *name) const {
  return static_cast<int>(hashNameText(name) % static_cast<unsigned>(size));
}

void GlyphNameMap::grow() {
  if (size > (INT_MAX - 1) / 2)
    exitBogusAllocationSize();
  Slot *old = slots;
  int oldSize = size;
  size = 2 * size + 1;
  slots = static_cast<Slot *>(memAllocArray(size, sizeof(Slot)));
  std::memset(slots, 0, sizeof(Slot) * size);
  for (int i = 0; i < oldSize; ++i) {
    if (!old[i].name)
      continue;
    // The hash depends on the new size, so each name is placed afresh.
    int at = hash(old[i].name);
    while (slots[at].name)
      at = at + 1 == size ? 0 : at + 1;
    // The name's copy moves along with its slot, so only the old array is freed below.
    slots[at] = old[i];
  }
  memFree(old);
}

void GlyphNameMap::add(const char *name, int value) {
  // Growth comes before hashing because it changes the slots. With 31 slots the limit is 15, so
  // the 16th add grows the map to 63.
  if (count >= size / 2)
    grow();
  int at = hash(name);
  while (slots[at].name) {
    if (std::strcmp(slots[at].name, name) == 0) {
      slots[at].value = value;
      ++count;
      return;
    }
    at = at + 1 == size ? 0 : at + 1;
  }
  slots[at].name = dupCString(name);
  slots[at].value = value;
  ++count;
}

int GlyphNameMap::lookup(const char *name) const {
  for (int at = hash(name); slots[at].name; at = at + 1 == size ? 0 : at + 1)
    if (std::strcmp(slots[at].name, name) == 0)
      return slots[at].value;
  return 0;
}
