/*
 * Looks up glyph widths by name through a chained hash table kept in one integer array, and builds
 * or frees such a table for each standard font under a shared count of users.
 */
#include "fonts/BuiltinFontMetrics.h"

#include "foundation/Memory.h"
#include "foundation/NameHash.h"

#include <cstring>

BuiltinFontMetrics::BuiltinFontMetrics(const BuiltinGlyphWidth *widths, int count)
    : widths(widths), size(count), chains(nullptr) {
  if (size < 1)
    return;
  chains = static_cast<int32_t *>(memAllocArray(2 * size, sizeof(int32_t)));
  int32_t *heads = chains, *next = chains + size;
  for (int i = 0; i < size; ++i)
    heads[i] = -1;
  // Each entry goes to the head of its chain, so of two entries with the same name the later one
  // is found. With size 3, chains[0] to chains[2] are the heads and entry 1 keeps its link in
  // chains[4].
  for (int i = 0; i < size; ++i) {
    int bucket = hashName(widths[i].name);
    next[i] = heads[bucket];
    heads[bucket] = i;
  }
}

BuiltinFontMetrics::~BuiltinFontMetrics() {
  memFree(chains);
}

int BuiltinFontMetrics::hashName(const char *name) const {
  return size < 1 ? 0 : static_cast<int>(hashNameText(name) % static_cast<unsigned>(size));
}

bool BuiltinFontMetrics::lookupWidth(const char *name, uint16_t *width) const {
  if (size < 1)
    return false;
  for (int i = chains[hashName(name)]; i >= 0; i = chains[size + i]) {
    if (std::strcmp(widths[i].name, name) == 0) {
      *width = widths[i].width;
      return true;
    }
  }
  return false;
}

static int metricsUsers = 0;

void initBuiltinFontMetrics() {
  if (metricsUsers++ > 0)
    return;
  for (BuiltinFontInfo &info : builtinFontInfos)
    info.metrics = new BuiltinFontMetrics(info.widths, info.widthCount);
}

void freeBuiltinFontMetrics() {
  // A call with no users left does nothing, so the count never drops below zero.
  if (metricsUsers == 0 || --metricsUsers > 0)
    return;
  for (BuiltinFontInfo &info : builtinFontInfos) {
    delete info.metrics;
    info.metrics = nullptr;
  }
}
