/*
 * Holds either one value per code in codeTable or several in a multiMappings entry reached through
 * multiIndex, filled from tables, line-based files or CMap text. lookupCode tries codeTable first,
 * so writers of several values set the code's slot there to 0, and the table must cover a code
 * before it is stored. CMap text goes through CMapReader::read to the bfchar and bfrange readers,
 * which pass each mapping to store; usecmap files take the same path recursively. The cache at the
 * end shares finished maps by reference count.
 */
#include "fonts/CodeToUnicodeMap.h"

#include "fonts/EncodingFileFinder.h"
#include "fonts/PsLexer.h"
#include "fonts/RecentSlots.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/FileUtil.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "foundation/TextNumbers.h"

#include <cstring>

CodeToUnicodeMap::CodeToUnicodeMap(const DynString *key)
    : key(key ? new DynString(*key) : nullptr), codeTable(nullptr), codeTableLength(256),
      codeTableCapacity(256), multiMappings(nullptr), multiCount(0), multiCapacity(0),
      multiIndex(nullptr), refCount(1) {
  // Zero means that a code has no single value, so the table must be cleared before the first
  // lookup. multiIndex stays null until multiEntryFor makes the first entry.
  codeTable = static_cast<uint32_t *>(memAllocArray(256, sizeof(uint32_t)));
  std::memset(codeTable, 0, 256 * sizeof(uint32_t));
}

// Capacity starts equal to length, so the first growTable beyond it reallocates. With copyTable
// false the destructor frees the caller's block, so the caller must not free it too.
CodeToUnicodeMap::CodeToUnicodeMap(const DynString *key, uint32_t *table, uint32_t length,
                                   bool copyTable, MultiUnicodeMapping *multi, int multiCount,
                                   int multiCapacity)
    : key(key ? new DynString(*key) : nullptr), codeTable(table), codeTableLength(length),
      codeTableCapacity(length), multiMappings(multi), multiCount(multiCount),
      multiCapacity(multiCapacity), multiIndex(nullptr), refCount(1) {
  // The copy replaces the pointer set in the initializer list, and the caller's table is only read
  // and stays the caller's to free.
  if (copyTable) {
    codeTable = static_cast<uint32_t *>(memAllocArray(static_cast<int>(length), sizeof(uint32_t)));
    if (length)
      std::memcpy(codeTable, table, length * sizeof(uint32_t));
  }
  // Needs codeTableLength and codeTableCapacity in place, as it sizes the index by one and checks
  // codes against the other.
  indexMultiEntries();
}

CodeToUnicodeMap::~CodeToUnicodeMap() {
  delete key;
  memFree(codeTable);
  memFree(multiMappings);
  memFree(multiIndex);
}

// The map may be gone when this returns, so a caller must not use its pointer after giving up its
// reference.
void CodeToUnicodeMap::release() {
  if (--refCount == 0)
    delete this;
}

// `other` must not be null: it is dereferenced as soon as this map has a key.
bool CodeToUnicodeMap::matchesKey(const DynString *other) const {
  return key && key->compare(*other) == 0;
}

void CodeToUnicodeMap::indexMultiEntries() {
  if (multiCount == 0)
    return;
  // Sized by capacity rather than length, so that growTable can reallocate both arrays together
  // and use one capacity for the two.
  multiIndex =
      static_cast<int32_t *>(memAllocArray(static_cast<int>(codeTableCapacity), sizeof(int32_t)));
  std::memset(multiIndex, 0, codeTableCapacity * sizeof(int32_t));
  // A lookup finds the first entry of a code: a later duplicate stays unreachable.
  for (int i = 0; i < multiCount; ++i) {
    uint32_t code = multiMappings[i].code;
    // The index is stored plus one because 0 means no entry. Entries for codes 5, 9 and 5 give
    // multiIndex[5] = 1 and multiIndex[9] = 2; the third changes nothing. A code outside the table
    // is skipped, as it has no slot.
    if (code < codeTableLength && !multiIndex[code])
      multiIndex[code] = i + 1;
  }
}

void CodeToUnicodeMap::growTable(uint32_t length) {
  if (length <= codeTableLength)
    return;
  // The length grows in steps of 256 codes; the blocks at least double, so a map filled code by
  // code is not copied once per step.
  if (length > codeTableCapacity) {
    // From a capacity of 512, a request for 768 allocates 1024, and the next one for 1024 then
    // needs no reallocation. A request above twice the capacity gets exactly what it asks for.
    uint32_t capacity = codeTableCapacity * 2 > length ? codeTableCapacity * 2 : length;
    codeTable = static_cast<uint32_t *>(
        memReallocArray(codeTable, static_cast<int>(capacity), sizeof(uint32_t)));
    if (multiIndex)
      multiIndex = static_cast<int32_t *>(
          memReallocArray(multiIndex, static_cast<int>(capacity), sizeof(int32_t)));
    codeTableCapacity = capacity;
  }
  // Reallocated memory has no defined contents, and lookupCode would take leftovers for values or
  // entry indexes. The new part of both arrays is therefore zeroed before the length makes it
  // reachable.
  std::memset(codeTable + codeTableLength, 0, (length - codeTableLength) * sizeof(uint32_t));
  if (multiIndex)
    std::memset(multiIndex + codeTableLength, 0, (length - codeTableLength) * sizeof(int32_t));
  codeTableLength = length;
}

// The caller must have checked or grown the table so that `code` is below codeTableLength, because
// multiIndex is read without a check. The pointer given back is good only until the next call,
// which may move multiMappings.
MultiUnicodeMapping *CodeToUnicodeMap::multiEntryFor(uint32_t code, int growBy) {
  if (!multiIndex) {
    multiIndex =
        static_cast<int32_t *>(memAllocArray(static_cast<int>(codeTableCapacity), sizeof(int32_t)));
    std::memset(multiIndex, 0, codeTableCapacity * sizeof(int32_t));
  }
  // An existing entry comes back with its old values, so the caller has to set valueCount as well
  // as the values.
  if (multiIndex[code])
    return &multiMappings[multiIndex[code] - 1];
  if (multiCount == multiCapacity) {
    // At least doubled: a map of 65536 multi-value codes is not copied 4096 times.
    multiCapacity = multiCapacity > growBy ? 2 * multiCapacity : multiCapacity + growBy;
    multiMappings = static_cast<MultiUnicodeMapping *>(
        memReallocArray(multiMappings, multiCapacity, sizeof(MultiUnicodeMapping)));
  }
  MultiUnicodeMapping *entry = &multiMappings[multiCount];
  std::memset(entry, 0, sizeof *entry);
  entry->code = code;
  // The count is raised first, so the stored number is the entry's index plus one: the first
  // entry, at index 0, is recorded as 1.
  multiIndex[code] = ++multiCount;
  return entry;
}

int CodeToUnicodeMap::lookupCode(uint32_t code, uint32_t *out, int capacity) const {
  if (code >= codeTableLength || capacity < 1)
    return 0;
  // A nonzero single value wins over a multi-value entry of the same code.
  if (codeTable[code]) {
    out[0] = codeTable[code];
    return 1;
  }
  if (!multiIndex || !multiIndex[code])
    return 0;
  const MultiUnicodeMapping &entry = multiMappings[multiIndex[code] - 1];
  // Values that do not fit are dropped without notice: an entry of three values and a capacity of
  // 2 gives the first two and returns 2.
  int n = entry.valueCount < capacity ? entry.valueCount : capacity;
  for (int i = 0; i < n; ++i)
    out[i] = entry.values[i];
  return n;
}

void CodeToUnicodeMap::assign(uint32_t code, const uint32_t *values, int count) {
  if (code >= codeTableLength || count < 1)
    return;
  // A nonzero single value hides an entry the code may already have, since lookupCode looks in
  // codeTable first. The entry itself stays allocated.
  if (count == 1) {
    codeTable[code] = values[0];
    return;
  }
  MultiUnicodeMapping *entry = multiEntryFor(code, 8);
  // Without this an earlier single value would keep hiding the entry in lookupCode.
  codeTable[code] = 0;
  entry->valueCount = count < 8 ? count : 8;
  for (int i = 0; i < entry->valueCount; ++i)
    entry->values[i] = values[i];
}

CodeToUnicodeMap *CodeToUnicodeMap::fromTable256(const uint32_t *values) {
  // The cast only satisfies the constructor's parameter type; with copyTable true the values are
  // read and never written.
  return new CodeToUnicodeMap(nullptr, const_cast<uint32_t *>(values), 256, true, nullptr, 0, 0);
}

CodeToUnicodeMap *CodeToUnicodeMap::readCollectionFile(const DynString *fileName,
                                                       const DynString *collection) {
  FILE *file = std::fopen(fileName->text(), "r");
  if (!file) {
    reportError(-1, "Couldn't open cidToUnicode file '%s'", fileName->text());
    return nullptr;
  }
  // n is both the number of lines read and the CID of the next line, so the first line belongs to
  // CID 0.
  int capacity = 32768, n = 0;
  uint32_t *table = static_cast<uint32_t *>(memAllocArray(capacity, sizeof(uint32_t)));
  char line[64];
  while (readLine(line, sizeof line, file)) {
    if (n == capacity) {
      capacity *= 2;
      table = static_cast<uint32_t *>(memReallocArray(table, capacity, sizeof(uint32_t)));
    }
    uint32_t value;
    if (scanHexNumber(line, &value)) {
      table[n] = value;
    } else {
      reportError(-1, "Bad line (%d) in cidToUnicode file '%s'", n + 1, fileName->text());
      // A bad line still takes up its place. Skipping it would shift the values of the lines after
      // it to the wrong CIDs.
      table[n] = 0;
    }
    ++n;
  }
  std::fclose(file);
  // The copy is cut to the n lines read, so the spare part of the working table goes with memFree
  // below. The key is the collection, not the file name, and matchesKey later compares against it.
  CodeToUnicodeMap *map =
      new CodeToUnicodeMap(collection, table, static_cast<uint32_t>(n), true, nullptr, 0, 0);
  memFree(table);
  return map;
}

// Splits `line` in place at space, tab, CR and LF; gives up to `max` fields.
static int splitLineFields(char *line, char **fields, int max) {
  // The fields point into `line` and are valid only as long as that buffer is unchanged. For "0041
  // 0061" the space becomes a NUL, the fields are "0041" and "0061", and the result is 2. A blank
  // line gives 0.
  int n = 0;
  char *p = line;
  while (n < max) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
      ++p;
    if (!*p)
      break;
    fields[n++] = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
      ++p;
    if (*p)
      *p++ = '\0';
  }
  return n;
}

static bool parseHexField(const char *field, uint32_t *value) {
  return parseHexDigits(field, static_cast<int>(std::strlen(field)), value);
}

CodeToUnicodeMap *CodeToUnicodeMap::readFontMapFile(const DynString *fileName) {
  FILE *file = std::fopen(fileName->text(), "r");
  if (!file) {
    reportError(-1, "Couldn't open unicodeToUnicode file '%s'", fileName->text());
    return nullptr;
  }
  // The reading runs on a map of its own; the result gets just the codes seen.
  CodeToUnicodeMap work(nullptr, static_cast<uint32_t *>(memAllocArray(4096, sizeof(uint32_t))),
                        4096, false, nullptr, 0, 0);
  std::memset(work.codeTable, 0, 4096 * sizeof(uint32_t));
  uint32_t length = 0;
  char line[256];
  for (int lineNumber = 1; readLine(line, sizeof line, file); ++lineNumber) {
    // One code and up to eight values; anything after the ninth field is not looked at.
    char *fields[9];
    int n = splitLineFields(line, fields, 9);
    uint32_t code, values[8];
    int count = 0;
    // The order matters: fields[0] exists only when n is at least 1, and `code` is set only when
    // the parse succeeds. The upper limit keeps one line from making the table grow without bound.
    bool good = n >= 1 && parseHexField(fields[0], &code) && code <= limits::maxMappedCode;
    while (good && count < n - 1 && count < 8) {
      if (!parseHexField(fields[1 + count], &values[count]))
        break;
      ++count;
    }
    // A bad value ends the list, but those before it are kept. "0041 0061 zz" has n = 3 and count
    // = 1, so it is reported and 0x41 is still mapped to 0x61. A line without a usable code or
    // value is skipped.
    if (!good || count == 0 || count < n - 1) {
      reportError(-1, "Bad line (%d) in unicodeToUnicode file '%s'", lineNumber, fileName->text());
      if (!good || count == 0)
        continue;
    }
    if (code >= work.codeTableLength) {
      uint32_t capacity = work.codeTableLength;
      // Doubles until the code fits: with 4096 codes, code 5000 leads to 8192. assign ignores
      // codes outside the table, so growing has to come first.
      while (capacity <= code)
        capacity *= 2;
      work.growTable(capacity);
    }
    work.assign(code, values, count);
    // Tracks the highest code seen plus one, whatever the order of the lines.
    if (code >= length)
      length = code + 1;
  }
  std::fclose(file);
  MultiUnicodeMapping *multi = work.multiMappings;
  int multiCount = work.multiCount, multiCapacity = work.multiCapacity;
  // The result takes over this block, so `work` must let go of it before its destructor runs at
  // the return; otherwise both maps would free it.
  work.multiMappings = nullptr;
  work.multiCount = work.multiCapacity = 0;
  // Only `length` values are copied, not the whole grown table. The new map builds its own
  // multiIndex to fit that length, and the codes of the entries are all below it.
  return new CodeToUnicodeMap(fileName, work.codeTable, length, true, multi, multiCount,
                              multiCapacity);
}

// The ToUnicode CMap parser: one per fromCMapText or mergeCMapText, over the text and the files
// its usecmaps name.
struct CodeToUnicodeMap::CMapReader {
  static constexpr int tokenSize = 256;

  // The map being filled; it is borrowed, and nested usecmap files write to it as well.
  CodeToUnicodeMap *map;
  // Hexadecimal digits a source code must have: 2 for 8-bit codes, 4 for 16-bit ones.
  int nDigits;
  EncodingFileFinder *finder;
  // Counted over the text and its usecmap files together, so nesting does not give a fresh budget.
  int64_t stores = 0;
  bool budgetReported = false;
  // The usecmap files being read, outermost first: one that uses itself, directly or through
  // others, is not read again.
  const char *reading[limits::maxUseCMapDepth] = {};

  void read(CharSourceFn source, void *data, int depth);
  void useCMap(const char *name, int depth);
  void readBfChars(PsLexer *lexer);
  void readBfRanges(PsLexer *lexer);
  bool readSourceCode(const char *token, int length, uint32_t *code) const;
  // The values of a destination string: one (up to 4 digits) or up to eight groups of four.
  struct Destination {
    uint32_t values[8];
    int count; // 0: no value could be read
    bool multi;
  };
  // Reads `count` digits into *dest; false (reported) when they give no value at all.
  static bool readDestination(const char *digits, int count, Destination *dest);
  // Maps `code` to the destination, `offset` added to its last value; false once the store
  // budget is spent.
  bool store(uint32_t code, const Destination &dest, uint32_t offset);
};

// Slides a window of two tokens over the input, because usecmap comes after its operand. For
// "/Base usecmap", `a` holds "/Base" when `b` is the operator. After an operator or block, `a` is
// read afresh; otherwise `b` moves into `a`.
void CodeToUnicodeMap::CMapReader::read(CharSourceFn source, void *data, int depth) {
  PsLexer lexer(source, data);
  char a[tokenSize], b[tokenSize];
  int lengthA, lengthB;
  if (!lexer.nextToken(a, tokenSize, &lengthA))
    return;
  while (lexer.nextToken(b, tokenSize, &lengthB)) {
    if (std::strcmp(b, "usecmap") == 0) {
      if (a[0] == '/')
        useCMap(a + 1, depth);
    } else if (std::strcmp(b, "beginbfchar") == 0) {
      readBfChars(&lexer);
    } else if (std::strcmp(b, "beginbfrange") == 0) {
      readBfRanges(&lexer);
    } else {
      // One more than the length, to take the terminating NUL along for the comparisons.
      std::memcpy(a, b, lengthB + 1);
      lengthA = lengthB;
      continue;
    }
    if (!lexer.nextToken(a, tokenSize, &lengthA))
      return;
  }
}

void CodeToUnicodeMap::CMapReader::useCMap(const char *name, int depth) {
  DynString fileName(name);
  bool loop = false;
  // Only the files still open around this one are compared, so the same file may be used twice in
  // a row but not inside itself.
  for (int i = 0; i < depth; ++i)
    loop = loop || std::strcmp(reading[i], name) == 0;
  FILE *file = nullptr;
  // The depth test also keeps the write to reading[depth] below inside the array. A loop, too deep
  // a nesting, a null finder and a file not found end in the same message, and the reading of the
  // current CMap goes on.
  if (!loop && depth < limits::maxUseCMapDepth && finder)
    file = finder->openToUnicodeFile(&fileName);
  if (!file) {
    reportError(-1, "Couldn't find ToUnicode CMap file for '%s'", name);
    return;
  }
  // `name` points into the token buffer of the calling read, which stays unchanged until the
  // nested read is done, so no copy is needed.
  reading[depth] = name;
  read(readCharFromFile, file, depth + 1);
  std::fclose(file);
}

// A code with another number of digits is refused rather than padded: with nDigits 4, "41" fails
// and "0041" gives 0x41.
bool CodeToUnicodeMap::CMapReader::readSourceCode(const char *token, int length,
                                                  uint32_t *code) const {
  const char *digits;
  int count;
  return hexStringDigits(token, length, &digits, &count) && count == nDigits &&
         parseHexDigits(digits, count, code);
}

void CodeToUnicodeMap::CMapReader::readBfChars(PsLexer *lexer) {
  char source[tokenSize], dest[tokenSize];
  int sourceLength, destLength;
  while (lexer->nextTokenBefore("endbfchar", source, tokenSize, &sourceLength)) {
    // A source code without a destination ends the block, since there is nothing left to pair it
    // with.
    if (!lexer->nextTokenBefore("endbfchar", dest, tokenSize, &destLength)) {
      reportError(-1, "Illegal entry in bfchar block in ToUnicode CMap");
      return;
    }
    uint32_t code;
    const char *digits;
    int count;
    Destination values;
    // A malformed pair is reported and the next pair is read. readDestination reports for itself,
    // so its failure needs no message here.
    if (readSourceCode(source, sourceLength, &code) &&
        hexStringDigits(dest, destLength, &digits, &count)) {
      if (readDestination(digits, count, &values))
        store(code, values, 0);
    } else
      reportError(-1, "Illegal entry in bfchar block in ToUnicode CMap");
  }
}

void CodeToUnicodeMap::CMapReader::readBfRanges(PsLexer *lexer) {
  char low[tokenSize], high[tokenSize], dest[tokenSize];
  int lowLength, highLength, destLength;
  while (lexer->nextTokenBefore("endbfrange", low, tokenSize, &lowLength)) {
    if (!lexer->nextTokenBefore("endbfrange", high, tokenSize, &highLength) ||
        !lexer->nextTokenBefore("endbfrange", dest, tokenSize, &destLength)) {
      reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
      return;
    }
    uint32_t first, last;
    if (!readSourceCode(low, lowLength, &first) || !readSourceCode(high, highLength, &last)) {
      reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
      continue;
    }
    const char *digits;
    int count;
    // The array form gives each code its own destination, so store gets an offset of 0. Codes left
    // over when the array ends early keep what they had.
    if (std::strcmp(dest, "[") == 0) {
      char item[tokenSize];
      int itemLength;
      for (uint64_t code = first; lexer->nextToken(item, tokenSize, &itemLength); ++code) {
        if (code > last || std::strcmp(item, "]") == 0)
          break;
        Destination values;
        if (hexStringDigits(item, itemLength, &digits, &count)) {
          if (readDestination(digits, count, &values))
            store(static_cast<uint32_t>(code), values, 0);
        } else
          reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
      }
    } else if (hexStringDigits(dest, destLength, &digits, &count)) {
      Destination values;
      // One destination serves the whole range, with the distance from `first` added: 0x41 to 0x43
      // with 0061 gives 0x61, 0x62 and 0x63. If `first` is above `last`, nothing is stored. A
      // spent budget ends the loop at once.
      if (readDestination(digits, count, &values))
        for (uint64_t code = first; code <= last; ++code)
          if (!store(static_cast<uint32_t>(code), values, static_cast<uint32_t>(code - first)))
            break;
    } else {
      reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
    }
  }
}

bool CodeToUnicodeMap::CMapReader::readDestination(const char *digits, int count,
                                                   Destination *dest) {
  bool good = true;
  if (count <= 4) {
    dest->count = 1;
    dest->multi = false;
    good = parseHexDigits(digits, count, &dest->values[0]);
    if (!good)
      dest->count = 0; // the codes keep what they had
  } else {
    // Whole groups only: ten digits, "0066006600", give 0x66 twice and the last two digits are
    // dropped. Forty digits would be ten groups, of which eight are kept.
    dest->count = count / 4 < 8 ? count / 4 : 8;
    dest->multi = true;
    for (int i = 0; i < dest->count; ++i) {
      if (!parseHexDigits(digits + 4 * i, 4, &dest->values[i])) {
        // A bad group becomes 0 so that the others keep their positions; the destination is still
        // used.
        dest->values[i] = 0;
        good = false;
      }
    }
  }
  // One message for a bad destination, however many codes it is for.
  if (!good)
    reportError(-1, "Illegal entry in ToUnicode CMap");
  return dest->count > 0;
}

bool CodeToUnicodeMap::CMapReader::store(uint32_t code, const Destination &dest, uint32_t offset) {
  if (stores >= limits::maxToUnicodeStores) {
    if (!budgetReported)
      reportError(-1, "Illegal entry in bfrange block in ToUnicode CMap");
    budgetReported = true;
    return false;
  }
  // Counted before the limit check, so codes that are too high use up the budget too, which also
  // bounds their messages.
  ++stores;
  if (code > limits::maxMappedCode) {
    reportError(-1, "Illegal entry in ToUnicode CMap");
    return true;
  }
  // Rounds up to whole steps of 256: code 0x1234 is 4660, 4660 / 256 is 18, and the length becomes
  // 19 * 256 = 4864. Both codeTable and multiEntryFor need this done first.
  if (code >= map->codeTableLength)
    map->growTable((code / 256 + 1) * 256);
  if (!dest.multi) {
    map->codeTable[code] = dest.values[0] + offset;
    return true;
  }
  // Several values: the code's one entry is rewritten, never a second one added.
  MultiUnicodeMapping *entry = map->multiEntryFor(code, 16);
  map->codeTable[code] = 0;
  std::memcpy(entry->values, dest.values, dest.count * sizeof(uint32_t));
  // Only the last code unit moves along a range: D83D DE00 at offset 1 becomes D83D DE01.
  entry->values[dest.count - 1] += offset;
  entry->valueCount = dest.count;
  return true;
}

void CodeToUnicodeMap::mergeCMapText(CodeToUnicodeMap *map, const DynString *text, int nBits,
                                     EncodingFileFinder *finder) {
  // The fields not listed start from their defaults, so each merge has a new store budget and an
  // empty list of open files.
  CMapReader reader{map, nBits / 4, finder};
  const char *cursor = text->text();
  reader.read(readCharFromString, &cursor, 0);
}

CodeToUnicodeMap *CodeToUnicodeMap::fromCMapText(const DynString *text, int nBits,
                                                 EncodingFileFinder *finder) {
  // Text without a usable mapping still gives a map, one of 256 codes without values.
  CodeToUnicodeMap *map = new CodeToUnicodeMap(nullptr);
  mergeCMapText(map, text, nBits, finder);
  return map;
}

CodeToUnicodeCache::CodeToUnicodeCache(int slotCount)
    : slots(new CodeToUnicodeMap *[slotCount]()), slotCount(slotCount) {}

// Drops only the cache's references; a map someone else still holds lives on.
CodeToUnicodeCache::~CodeToUnicodeCache() {
  for (int i = 0; i < slotCount; ++i)
    if (slots[i])
      slots[i]->release();
  delete[] slots;
}

CodeToUnicodeMap *CodeToUnicodeCache::fetch(const DynString *key) {
  for (int i = 0; i < slotCount; ++i)
    if (slots[i] && slots[i]->matchesKey(key))
      return takeFromSlot(slots, i);
  return nullptr;
}

void CodeToUnicodeCache::insert(CodeToUnicodeMap *map) {
  // A map without a key would take up a slot and never be fetched, as matchesKey is false for it.
  pushToFront(slots, slotCount, map);
}
