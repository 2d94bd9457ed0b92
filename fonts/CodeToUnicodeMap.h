// Character codes of a font (bytes of a simple font, CIDs, two-byte codes) to the Unicode text
// they stand for: usually one value, sometimes up to eight. Maps come from ToUnicode CMaps,
// cidToUnicode and unicodeToUnicode files and from a simple font's own table; they are
// reference-counted and shared through the settings store's caches.
#pragma once

#include <cstdint>

class DynString;
class EncodingFileFinder;

// The values of one code that has more than one.
struct MultiUnicodeMapping {
  uint32_t code;
  uint32_t values[8]; // UTF-16 code units, surrogate pairs not combined
  int valueCount;     // 1 to 8
};

class CodeToUnicodeMap {
public:
  // Each maker gives a new map with one reference for the caller; problems in the input are
  // reported and skipped.

  // A cidToUnicode file (one hexadecimal value per line, line n for CID n), keyed by a copy of
  // `collection`; null (reported) when the file does not open.
  static CodeToUnicodeMap *readCollectionFile(const DynString *fileName,
                                              const DynString *collection);
  // A unicodeToUnicode file (a code and up to eight values per line), keyed by a copy of the
  // file name; null (reported) when the file does not open.
  static CodeToUnicodeMap *readFontMapFile(const DynString *fileName);
  // A map without key over a copy of 256 values.
  static CodeToUnicodeMap *fromTable256(const uint32_t *values);
  // A ToUnicode CMap's text (read up to its first NUL byte) for codes of `nBits` bits (8 or 16),
  // without key. A usecmap opens the named file through `finder` (may be null: none is found).
  static CodeToUnicodeMap *fromCMapText(const DynString *text, int nBits,
                                        EncodingFileFinder *finder);
  // Adds the mappings of a ToUnicode CMap's text to `map`, which must be one the caller made.
  static void mergeCMapText(CodeToUnicodeMap *map, const DynString *text, int nBits,
                            EncodingFileFinder *finder);

  // An empty map of 256 codes; `key` (may be null) is copied.
  explicit CodeToUnicodeMap(const DynString *key);
  // A map over `length` values of `table` (copied when `copyTable`, else taken over: a block
  // from memAlloc) and `multiCount` multi-value entries of `multi` (taken over; may be null);
  // `key` (may be null) is copied.
  CodeToUnicodeMap(const DynString *key, uint32_t *table, uint32_t length, bool copyTable,
                   MultiUnicodeMapping *multi, int multiCount, int multiCapacity);
  CodeToUnicodeMap(const CodeToUnicodeMap &) = delete;
  CodeToUnicodeMap &operator=(const CodeToUnicodeMap &) = delete;

  void addRef() { ++refCount; }
  // Drops one reference; the last deletes the map.
  void release();

  // True when the map has a key equal to `key`; a map without key matches nothing.
  bool matchesKey(const DynString *key) const;
  // Writes the values of `code` into `out` (at most `capacity`) and gives their number; 0 for a
  // code without values.
  int lookupCode(uint32_t code, uint32_t *out, int capacity) const;
  // Sets the values of `code` (one to eight are kept); a code beyond the table is ignored. Only
  // for maps the caller made itself.
  void assign(uint32_t code, const uint32_t *values, int count);
  // Codes the table covers.
  uint32_t getLength() const { return codeTableLength; }

private:
  ~CodeToUnicodeMap();
  struct CMapReader;
  void growTable(uint32_t length);
  // The multi-value entry of `code` (below the table length), made (empty) when it has none;
  // entries are rewritten in place, so a code never has two.
  MultiUnicodeMapping *multiEntryFor(uint32_t code, int growBy);
  void indexMultiEntries();

  DynString *key; // owned, or null
  uint32_t *codeTable;
  uint32_t codeTableLength;
  uint32_t codeTableCapacity; // entries allocated (codeTable and multiIndex), >= the length
  MultiUnicodeMapping *multiMappings;
  int multiCount;
  int multiCapacity;
  // Per code of the table: 1 + the index of its entry in multiMappings, 0 for none. From
  // memAlloc, made with the first entry.
  int32_t *multiIndex;
  int refCount;
};

// The most recently used maps (slot 0 first), one reference to each.
class CodeToUnicodeCache {
public:
  explicit CodeToUnicodeCache(int slotCount);
  // Releases every cached map.
  ~CodeToUnicodeCache();
  CodeToUnicodeCache(const CodeToUnicodeCache &) = delete;
  CodeToUnicodeCache &operator=(const CodeToUnicodeCache &) = delete;

  // The cached map with this key, moved to the front, with a reference for the caller; null when
  // none is cached.
  CodeToUnicodeMap *fetch(const DynString *key);
  // Puts `map` in front with a reference of the cache's own; the map in the last slot is
  // released. The caller inserts only after a failed fetch.
  void insert(CodeToUnicodeMap *map);

private:
  CodeToUnicodeMap **slots;
  int slotCount;
};
