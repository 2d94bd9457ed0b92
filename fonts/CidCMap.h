// CMaps of CID fonts: the bytes of a string to CIDs. An identity CMap reads every two bytes as a
// CID; any other is a byte tree read from a CMap file, one level per byte of a code. CMaps are
// reference-counted, shared through the settings store's four-slot CidCMapCache, and never
// change once loaded.
#pragma once

#include "foundation/Limits.h"

#include <cstdint>

class CidCMapCache;
class DynString;
class EncodingFileFinder;
class PsLexer;

class CidCMap {
public:
  // The CMap `cMapName` of `collection` (both copied), read from the file that the cache's finder
  // opens; without a file, "Identity" and "Identity-H" give the horizontal and "Identity-V" the
  // vertical identity CMap, and any other name is reported and gives null. A usecmap loads the
  // named CMap through `cache`. Gives a new CMap with one reference for the caller. Problems in
  // the file are reported and skipped.
  static CidCMap *load(CidCMapCache *cache, const DynString *collection, const DynString *cMapName);
  // An empty tree CMap (writing mode 0) and an identity CMap; names copied, one reference.
  CidCMap(const DynString *collection, const DynString *cMapName);
  CidCMap(const DynString *collection, const DynString *cMapName, int writingMode);
  CidCMap(const CidCMap &) = delete;
  CidCMap &operator=(const CidCMap &) = delete;

  void addRef() { ++refCount; }
  // Drops one reference; the last deletes the CMap.
  void release();

  // True when both names equal the CMap's.
  bool matches(const DynString *collection, const DynString *cMapName) const;
  // The CID of the code at the start of `bytes` (`count` available) and in *used the bytes it
  // took: an identity CMap always takes 2 (CID 0 when fewer are there); a tree CMap takes bytes
  // until a slot holds a CID (0 for an empty slot), or all `count` of them (CID 0), so *used is 0
  // only when `count` is.
  uint32_t lookupCid(const unsigned char *bytes, int count, int *used) const;

  // Owned by the CMap.
  const DynString *getCollection() const { return collection; }
  const DynString *getCMapName() const { return cMapName; }
  // 0 horizontal, 1 vertical (or whatever /WMode said).
  int getWritingMode() const { return writingMode; }

private:
  ~CidCMap();
  void parse(CidCMapCache *cache, PsLexer *lexer);
  void inheritFrom(CidCMapCache *cache, const char *name);
  bool mergeTree(int table, const CidCMap *source, int sourceTable);
  bool addCodeSpaceRange(int table, uint32_t low, uint32_t high, int nBytes);
  void assignCids(uint32_t low, uint32_t high, int nBytes, uint32_t firstCid);
  // A new empty sub-table's index, or -1 when the CMap has used its budget.
  int newSubTable();

  DynString *collection;
  DynString *cMapName;
  int writingMode;
  // Tables of 256 slots, tables[0] the root; null for an identity CMap. A slot holds a CID below
  // subTableFlag, or subTableFlag plus the index of the sub-table of the code's next byte.
  uint32_t **tables;
  int tableCount;
  int tableCapacity;
  int refCount;
};

// The four most recently used CMaps (slot 0 first), with one reference to each.
class CidCMapCache {
public:
  // `finder` opens CMap files; it must outlive the cache.
  explicit CidCMapCache(EncodingFileFinder *finder);
  // Releases the four slots.
  ~CidCMapCache();
  CidCMapCache(const CidCMapCache &) = delete;
  CidCMapCache &operator=(const CidCMapCache &) = delete;

  // The CMap with a reference for the caller, loaded on a miss (the CMap that falls out of the
  // last slot is released); null when it cannot be loaded (reported by the loader).
  CidCMap *fetch(const DynString *collection, const DynString *cMapName);
  EncodingFileFinder *getFinder() const { return finder; }

private:
  friend class CidCMap;
  static constexpr int slotCount = 4;
  CidCMap *slots[slotCount];
  EncodingFileFinder *finder;
  // The CMaps being loaded, outermost first: a usecmap of one of them is a loop.
  const DynString *loadingNames[limits::maxUseCMapDepth];
  int loadingDepth;
};
