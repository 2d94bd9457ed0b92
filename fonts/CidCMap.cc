/*
 * Turns CMap files into byte trees and walks those trees to map string bytes to CIDs.
 * CidCMapCache::fetch searches its slots and calls CidCMap::load on a miss; load opens the file,
 * and parse fills the tree from its tokens. A usecmap goes back through the same cache, so loads
 * nest, and the cache's stack of names stops loops and bounds the depth. Code space ranges have to
 * come before the CIDs of their codes, because assignCids makes no tables itself.
 */
#include "fonts/CidCMap.h"

#include "fonts/EncodingFileFinder.h"
#include "fonts/PsLexer.h"
#include "fonts/RecentSlots.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "foundation/TextNumbers.h"

#include <climits>
#include <cstring>

// The top bit tells the two kinds of slot apart: 0x80000003 leads to tables[3], while 0x00000003
// is CID 3.
static constexpr uint32_t subTableFlag = 0x80000000u;
static constexpr int tokenSize = 256;

static void reportNotFound(const DynString *collection, const DynString *cMapName) {
  reportError(-1, "Couldn't find '%s' CMap file for '%s' collection", cMapName->text(),
              collection->text());
}

// A code token: a hexadecimal string of 2, 4, 6 or 8 digits. Gives the code and its bytes.
static bool readCode(const char *token, int length, uint32_t *code, int *nBytes) {
  const char *digits;
  int count;
  if (!hexStringDigits(token, length, &digits, &count) || count < 2 || count > 8 || count % 2)
    return false;
  // The byte count matters as much as the value, since it sets how deep the code lies in the tree:
  // the digits 20 and 0020 give the same number but different codes.
  if (!parseHexDigits(digits, count, code))
    return false;
  *nBytes = count / 2;
  return true;
}

// A CID token's value; negative values are no CID, and CIDs stay below the sub-table flag.
static uint32_t readCid(const char *token) {
  int value = parseDecimalInt(token);
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

CidCMap::CidCMap(const DynString *collection, const DynString *cMapName)
    : collection(new DynString(*collection)), cMapName(new DynString(*cMapName)), writingMode(0),
      tables(nullptr), tableCount(0), tableCapacity(0), refCount(1) {
  newSubTable(); // the root
}

// Leaves `tables` null, which is how lookupCid and inheritFrom recognize an identity CMap.
CidCMap::CidCMap(const DynString *collection, const DynString *cMapName, int writingMode)
    : collection(new DynString(*collection)), cMapName(new DynString(*cMapName)),
      writingMode(writingMode), tables(nullptr), tableCount(0), tableCapacity(0), refCount(1) {}

CidCMap::~CidCMap() {
  for (int i = 0; i < tableCount; ++i)
    memFree(tables[i]);
  memFree(tables);
  delete collection;
  delete cMapName;
}

void CidCMap::release() {
  if (--refCount == 0)
    delete this;
}

bool CidCMap::matches(const DynString *otherCollection, const DynString *otherName) const {
  return collection->compare(*otherCollection) == 0 && cMapName->compare(*otherName) == 0;
}

int CidCMap::newSubTable() {
  // The one table beyond the limit is the root, so the limit counts sub-tables only.
  if (tableCount >= limits::maxCMapSubTables + 1)
    return -1;
  if (tableCount == tableCapacity) {
    tableCapacity = tableCapacity ? 2 * tableCapacity : 8;
    tables = static_cast<uint32_t **>(memReallocArray(tables, tableCapacity, sizeof(uint32_t *)));
  }
  uint32_t *table = static_cast<uint32_t *>(memAllocArray(256, sizeof(uint32_t)));
  // A zero slot reads as CID 0 without the flag, so a lookup of an unassigned code ends there.
  std::memset(table, 0, 256 * sizeof(uint32_t));
  tables[tableCount] = table;
  return tableCount++;
}

CidCMap *CidCMap::load(CidCMapCache *cache, const DynString *collection,
                       const DynString *cMapName) {
  // Comparing names is enough, because inheritFrom passes on the collection of the CMap that names
  // the other one.
  for (int i = 0; i < cache->loadingDepth; ++i) {
    if (cache->loadingNames[i]->compare(*cMapName) == 0) {
      reportNotFound(collection, cMapName); // a usecmap loop
      return nullptr;
    }
  }
  // This also keeps the push onto loadingNames below within the array.
  if (cache->loadingDepth >= limits::maxUseCMapDepth) {
    reportNotFound(collection, cMapName);
    return nullptr;
  }
  // The file is tried first, so one that the finder opens for "Identity-H" takes precedence over
  // the built-in identity CMap.
  FILE *file = cache->finder ? cache->finder->openCMapFile(collection, cMapName) : nullptr;
  if (!file) {
    if (cMapName->compare("Identity") == 0 || cMapName->compare("Identity-H") == 0)
      return new CidCMap(collection, cMapName, 0);
    if (cMapName->compare("Identity-V") == 0)
      return new CidCMap(collection, cMapName, 1);
    reportNotFound(collection, cMapName);
    return nullptr;
  }
  CidCMap *cMap = new CidCMap(collection, cMapName);
  // The stack only borrows the caller's name, and the entry is popped before load returns.
  cache->loadingNames[cache->loadingDepth++] = cMapName;
  PsLexer lexer(readCharFromFile, file);
  cMap->parse(cache, &lexer);
  --cache->loadingDepth;
  std::fclose(file);
  return cMap;
}

// Works on a window of two tokens, because a construction is recognized by its second token or by
// the key before its value: in "/Name usecmap" the name is in `a` when the operator arrives in
// `b`, and in "/WMode 1" the key is in `a`.
void CidCMap::parse(CidCMapCache *cache, PsLexer *lexer) {
  char a[tokenSize], b[tokenSize], c[tokenSize];
  int lengthA, lengthB, lengthC;
  if (!lexer->nextToken(a, tokenSize, &lengthA))
    return;
  while (lexer->nextToken(b, tokenSize, &lengthB)) {
    if (std::strcmp(b, "usecmap") == 0) {
      if (a[0] == '/')
        inheritFrom(cache, a + 1);
    } else if (std::strcmp(a, "/WMode") == 0) {
      writingMode = parseDecimalInt(b);
    } else if (std::strcmp(b, "begincodespacerange") == 0) {
      while (lexer->nextTokenBefore("endcodespacerange", a, tokenSize, &lengthA)) {
        if (!lexer->nextTokenBefore("endcodespacerange", b, tokenSize, &lengthB)) {
          reportError(-1, "Illegal entry in codespacerange block in CMap");
          break;
        }
        uint32_t low, high;
        int nLow, nHigh;
        // Pairs of unequal length or with an unreadable code are passed over without a report; a
        // report here means that no further sub-table could be made.
        if (lengthA == lengthB && readCode(a, lengthA, &low, &nLow) &&
            readCode(b, lengthB, &high, &nHigh) && !addCodeSpaceRange(0, low, high, nLow))
          reportError(-1, "Illegal entry in codespacerange block in CMap");
      }
    } else if (std::strcmp(b, "begincidchar") == 0) {
      while (lexer->nextTokenBefore("endcidchar", a, tokenSize, &lengthA)) {
        if (!lexer->nextTokenBefore("endcidchar", b, tokenSize, &lengthB)) {
          reportError(-1, "Illegal entry in cidchar block in CMap");
          break;
        }
        uint32_t code;
        int nBytes;
        if (readCode(a, lengthA, &code, &nBytes))
          assignCids(code, code, nBytes, readCid(b));
        else
          reportError(-1, "Illegal entry in cidchar block in CMap");
      }
    } else if (std::strcmp(b, "begincidrange") == 0) {
      while (lexer->nextTokenBefore("endcidrange", a, tokenSize, &lengthA)) {
        if (!lexer->nextTokenBefore("endcidrange", b, tokenSize, &lengthB) ||
            !lexer->nextTokenBefore("endcidrange", c, tokenSize, &lengthC)) {
          reportError(-1, "Illegal entry in cidrange block in CMap");
          break;
        }
        uint32_t low, high;
        int nLow, nHigh;
        if (lengthA == lengthB && readCode(a, lengthA, &low, &nLow) &&
            readCode(b, lengthB, &high, &nHigh))
          assignCids(low, high, nLow, readCid(c));
      }
    } else {
      // No construction matched, so `b` becomes the first token of the next pair. The extra byte
      // is the terminator that strcmp needs.
      std::memcpy(a, b, lengthB + 1);
      lengthA = lengthB;
      continue;
    }
    // After a construction, a fresh first token.
    if (!lexer->nextToken(a, tokenSize, &lengthA))
      return;
  }
}

void CidCMap::inheritFrom(CidCMapCache *cache, const char *name) {
  DynString usedName(name);
  CidCMap *used = cache->fetch(collection, &usedName);
  if (!used)
    return;
  // Only the tree is taken over; the writing mode of the used CMap is not.
  if (used->tables && !mergeTree(0, used, 0))
    reportError(-1, "Illegal entry in codespacerange block in CMap");
  used->release();
}

// Copies the source tree into this one, level by level. Sub-tables are made anew, since an index
// holds only within its own CMap: 0x80000005 there may become 0x80000002 here. A plain slot of the
// source, even an empty one, overwrites a plain slot here, so the order of usecmap and CID
// assignments matters. False means that the table budget ran out, with the part merged so far left
// in place.
bool CidCMap::mergeTree(int table, const CidCMap *source, int sourceTable) {
  for (int i = 0; i < 256; ++i) {
    uint32_t from = source->tables[sourceTable][i];
    uint32_t &to = tables[table][i];
    if (from & subTableFlag) {
      if (!(to & subTableFlag)) {
        int sub = newSubTable();
        if (sub < 0)
          return false;
        to = subTableFlag | static_cast<uint32_t>(sub);
      }
      // Table blocks never move when the table list grows, so `to` is still the slot.
      if (!mergeTree(static_cast<int>(to & ~subTableFlag), source,
                     static_cast<int>(from & ~subTableFlag)))
        return false;
    } else if (to & subTableFlag) {
      // The source ends the code at this byte while this tree goes on to another, so the sub-table
      // here is kept.
      reportError(-1, "Collision in usecmap");
    } else {
      to = from;
    }
  }
  return true;
}

// Makes the tables that codes from `low` to `high` pass through, one level per call; the last byte
// needs none, as its slots take the CIDs. For 0x8140 to 0x9FFC with two bytes, root slots 0x81 to
// 0x9F each get a sub-table. A one-byte range therefore adds nothing.
bool CidCMap::addCodeSpaceRange(int table, uint32_t low, uint32_t high, int nBytes) {
  if (nBytes <= 1)
    return true;
  int shift = 8 * (nBytes - 1);
  uint32_t mask = (uint32_t(1) << shift) - 1;
  for (uint32_t b = (low >> shift) & 0xFF; b <= ((high >> shift) & 0xFF); ++b) {
    // A sub-table from an earlier range is shared, so overlapping ranges keep their codes; a CID
    // in the slot is replaced.
    if (!(tables[table][b] & subTableFlag)) {
      int sub = newSubTable();
      if (sub < 0)
        return false;
      tables[table][b] = subTableFlag | static_cast<uint32_t>(sub);
    }
    if (!addCodeSpaceRange(static_cast<int>(tables[table][b] & ~subTableFlag), low & mask,
                           high & mask, nBytes - 1))
      return false;
  }
  return true;
}

// Follows the leading bytes of `low` to one table and fills its slots with rising CIDs. Only the
// last byte of `high` is used, so the range is taken to share the leading bytes of `low`: 0x8140
// to 0x817E from CID 633 sets slot 0x40 to 633 and slot 0x7E to 695.
void CidCMap::assignCids(uint32_t low, uint32_t high, int nBytes, uint32_t firstCid) {
  int table = 0;
  for (int i = nBytes - 1; i >= 1; --i) {
    uint32_t slot = tables[table][(low >> (8 * i)) & 0xFF];
    if (!(slot & subTableFlag)) {
      reportError(-1, "Invalid CID (%0*x - %0*x) in CMap", 2 * nBytes, low, 2 * nBytes, high);
      return;
    }
    table = static_cast<int>(slot & ~subTableFlag);
  }
  uint32_t cid = firstCid;
  for (uint32_t b = low & 0xFF; b <= (high & 0xFF); ++b) {
    uint32_t &slot = tables[table][b];
    // A longer code begins with these bytes, so its sub-table stays; the CID still advances, and
    // the codes after it keep their numbers.
    if (slot & subTableFlag)
      reportError(-1, "Invalid CID (%0*x - %0*x) in CMap", 2 * nBytes, low, 2 * nBytes, high);
    else
      slot = cid;
    // The CID stops at 0x7FFFFFFF, as one more would set the flag bit and turn the slot into a
    // table index.
    if (cid < subTableFlag - 1)
      ++cid;
  }
}

uint32_t CidCMap::lookupCid(const unsigned char *bytes, int count, int *used) const {
  if (!tables) {
    *used = 2;
    // The high byte comes first: bytes 01 02 give CID 258.
    return count >= 2 ? uint32_t(bytes[0]) << 8 | bytes[1] : 0;
  }
  int table = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t slot = tables[table][bytes[i]];
    if (!(slot & subTableFlag)) {
      *used = i + 1;
      return slot;
    }
    table = static_cast<int>(slot & ~subTableFlag);
  }
  *used = count;
  return 0;
}

CidCMapCache::CidCMapCache(EncodingFileFinder *finder)
    : slots{}, finder(finder), loadingNames{}, loadingDepth(0) {}

// Drops just the cache's own references; a CMap with another holder lives on.
CidCMapCache::~CidCMapCache() {
  for (CidCMap *cMap : slots)
    if (cMap)
      cMap->release();
}

CidCMap *CidCMapCache::fetch(const DynString *collection, const DynString *cMapName) {
  for (int i = 0; i < slotCount; ++i)
    if (slots[i] && slots[i]->matches(collection, cMapName))
      return takeFromSlot(slots, i);
  // Loading can re-enter fetch for a usecmap and shift the slots, so no slot index may be carried
  // across this call. A failed load leaves nothing in the slots and is tried again at the next
  // request.
  CidCMap *cMap = CidCMap::load(this, collection, cMapName);
  if (cMap)
    pushToFront(slots, slotCount, cMap);
  return cMap;
}
