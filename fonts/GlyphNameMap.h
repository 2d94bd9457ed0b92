// A hash map from glyph names to integers (Unicode values, character codes), filled once with
// about a thousand names and then queried for every glyph name of every simple font: open
// addressing with linear probing, grown to 2n + 1 slots at half load, so probing always ends.
#pragma once

class GlyphNameMap {
public:
  // An empty map of 31 slots.
  GlyphNameMap();
  // Frees every stored name and the slots.
  ~GlyphNameMap();
  GlyphNameMap(const GlyphNameMap &) = delete;
  GlyphNameMap &operator=(const GlyphNameMap &) = delete;

  // Stores a copy of `name` with `value`, or replaces the value of a name already present.
  void add(const char *name, int value);
  // The value of `name`; 0 when it is absent (so a stored 0 reads as absent).
  int lookup(const char *name) const;
  // The slot where probing for `name` starts.
  int hash(const char *name) const;
  int slotCount() const { return size; }

private:
  struct Slot {
    char *name; // owned copy from dupCString; null for an empty slot
    int value;
  };
  void grow();

  Slot *slots; // from memAllocArray
  int size;
  int count; // raised by every add, replacements too; drives growth only
};
