/*
 * Parses a CFF font held in memory into DICT records, per-glyph tables and a 256-entry encoding.
 * The two factories run parse() once, and its order is fixed: the leading INDEXes, the top DICT,
 * the Private DICTs, the glyph count, then FDSelect, charset and encoding, since each step needs
 * results of earlier ones. DICT bytes go through readOperand, which pushes numbers on one shared
 * operand stack, and nextDictOperator, which stops at an operator so that the calling loop can use
 * the stack and clear it. Failed reads end up in the member ok; parse() then gives up and the
 * factory deletes the half-built parser.
 */
#include "fonts/fontfile/FoFiType1C.h"

#include "fonts/fontfile/FontFileEncodings.h"
#include "fonts/fontfile/FontFileTables.h"
#include "foundation/DynString.h"
#include "foundation/Memory.h"
#include "foundation/SafeMath.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Operator codes of the DICTs.
constexpr int opVersion = 0, opNotice = 1, opFullName = 2, opFamilyName = 3, opWeight = 4;
constexpr int opFontBBox = 5, opBlueValues = 6, opOtherBlues = 7, opFamilyBlues = 8;
constexpr int opFamilyOtherBlues = 9, opStdHW = 10, opStdVW = 11, opUniqueId = 13;
constexpr int opCharset = 15, opEncoding = 16, opCharStrings = 17, opPrivate = 18;
constexpr int opSubrs = 19, opDefaultWidthX = 20, opNominalWidthX = 21;
// Two-byte operators, 12 followed by b, are numbered 0x0C00 + b, just as readOperand returns them:
// 12 7 becomes 0x0C07.
constexpr int opCopyright = 0x0C00, opIsFixedPitch = 0x0C01, opItalicAngle = 0x0C02;
constexpr int opUnderlinePosition = 0x0C03, opUnderlineThickness = 0x0C04;
constexpr int opPaintType = 0x0C05, opCharstringType = 0x0C06, opFontMatrix = 0x0C07;
constexpr int opStrokeWidth = 0x0C08, opBlueScale = 0x0C09, opBlueShift = 0x0C0A;
constexpr int opBlueFuzz = 0x0C0B, opStemSnapH = 0x0C0C, opStemSnapV = 0x0C0D;
constexpr int opForceBold = 0x0C0E, opForceBoldThreshold = 0x0C0F, opLanguageGroup = 0x0C11;
constexpr int opExpansionFactor = 0x0C12, opInitialRandomSeed = 0x0C13;
constexpr int opSyntheticBase = 0x0C14, opRos = 0x0C1E, opFdArray = 0x0C24;
constexpr int opFdSelect = 0x0C25;

// Characters of one real number kept for its conversion.
constexpr int maxRealChars = 64;

// Type 2 charstrings store subroutine numbers minus this bias, so that small operands reach more
// of them. With 100 subroutines the bias is 107, and the operand -107 calls subroutine 0.
int subrBias(int count) {
  return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

} // namespace

// Owned pointers start null because the destructor also runs on a parser whose parse() stopped
// early.
FoFiType1C::FoFiType1C(const char *bytes, int size, bool freeBytes)
    : FoFiBase(bytes, size, freeBytes), name(nullptr), encoding(nullptr), ownEncoding(nullptr),
      nameIndex(), topDictIndex(), stringIndex(), globalSubrIndex(), charStringsIndex(), topDict(),
      privateDicts(nullptr), glyphCount(0), fdCount(0), fdSelect(nullptr), charset(nullptr),
      globalSubrBias(0), ok(true), operands(), operandCount(0), hintCount(0), firstOp(false),
      openPath(false), glyphStart(0), conversionStopped(false), fontBudget(0) {}

FoFiType1C *FoFiType1C::fromBuffer(const char *bytes, int length) {
  FoFiType1C *font = new FoFiType1C(bytes, length, false);
  if (!font->parse()) {
    delete font;
    return nullptr;
  }
  return font;
}

FoFiType1C *FoFiType1C::fromFile(const char *fileName) {
  int length;
  char *bytes = loadFile(fileName, &length);
  if (!bytes)
    return nullptr;
  // The true flag hands the loaded bytes to the parser, so they need no separate release here when
  // the parse fails.
  FoFiType1C *font = new FoFiType1C(bytes, length, true);
  if (!font->parse()) {
    delete font;
    return nullptr;
  }
  return font;
}

// encoding is not freed: it may point to a shared static table, and when it does not, it is the
// same array as ownEncoding.
FoFiType1C::~FoFiType1C() {
  delete name;
  if (ownEncoding) {
    for (int i = 0; i < 256; ++i)
      memFree(ownEncoding[i]);
    memFree(ownEncoding);
  }
  memFree(privateDicts);
  memFree(fdSelect);
  memFree(charset);
}

const char *FoFiType1C::getFontName() const {
  return name ? name->text() : nullptr;
}

// In a CID-keyed font the charset holds CIDs, so this inverts it. A charset of {0, 5, 3} gives n =
// 6 and the map {0, 0, 0, 2, 0, 1}. When two glyphs carry one CID, the later glyph wins.
int *FoFiType1C::buildCidToGlyphMap(int *length) const {
  *length = 0;
  if (!isCidKeyed())
    return nullptr;
  int n = 0;
  for (int gid = 0; gid < glyphCount; ++gid)
    if (charset[gid] >= n)
      n = charset[gid] + 1;
  int *map = static_cast<int *>(memAllocArray(n, sizeof(int)));
  for (int cid = 0; cid < n; ++cid)
    map[cid] = 0;
  for (int gid = 0; gid < glyphCount; ++gid)
    map[charset[gid]] = gid;
  *length = n;
  return map;
}

bool FoFiType1C::parse() {
  ok = true;
  // A first byte other than major version 1 is taken as one stray byte ahead of the font. The skip
  // must come before any read, since the offsets in the font count from its true first byte.
  if (length > 0 && data[0] != 1) {
    ++data;
    --length;
  }

  // The third header byte is the header's own size, and the Name INDEX starts right after it.
  int headerSize = readU8(2, &ok);
  // These four INDEXes lie back to back without stored offsets, so each one can only be found from
  // the dataEnd of the one before.
  readIndexHeader(headerSize, &nameIndex, &ok);
  readIndexHeader(nameIndex.dataEnd, &topDictIndex, &ok);
  readIndexHeader(topDictIndex.dataEnd, &stringIndex, &ok);
  readIndexHeader(stringIndex.dataEnd, &globalSubrIndex, &ok);
  if (!ok)
    return false;
  globalSubrBias = subrBias(globalSubrIndex.count);

  int pos, size;
  // Entry 0 must exist: a font with an empty Name INDEX is refused here.
  readIndexEntry(nameIndex, 0, &pos, &size, &ok);
  if (!ok)
    return false;
  name = new DynString(reinterpret_cast<const char *>(data + pos), size);

  // A failure in here shows only at the next test of ok. Until then the DICT loops do nothing,
  // because nextDictOperator stops at once while ok is false.
  readTopDict();

  if (isCidKeyed() && topDict.fdArrayOffset != 0) {
    CffIndex fdIndex;
    readIndexHeader(topDict.fdArrayOffset, &fdIndex, &ok);
    if (!ok)
      return false;
    // An empty FDArray leaves the one default Private DICT, so glyphs always have one.
    fdCount = fdIndex.count > 0 ? fdIndex.count : 1;
    privateDicts = static_cast<CffPrivateDict *>(memAllocArray(fdCount, sizeof(CffPrivateDict)));
    // Offset and size 0 fill the record with defaults only; the loop below overwrites it when the
    // FDArray has entries.
    readPrivateDict(0, 0, &privateDicts[0]);
    // If this loop stops early, later records stay unfilled, but ok is then false and the font is
    // refused below.
    for (int i = 0; i < fdIndex.count && ok; ++i) {
      readIndexEntry(fdIndex, i, &pos, &size, &ok);
      if (ok)
        readFontDict(pos, size, &privateDicts[i]);
    }
  } else {
    fdCount = 1;
    privateDicts = static_cast<CffPrivateDict *>(memAllocArray(1, sizeof(CffPrivateDict)));
    if (isCidKeyed())
      readPrivateDict(0, 0, &privateDicts[0]);
    else
      readPrivateDict(topDict.privateOffset, topDict.privateSize, &privateDicts[0]);
  }

  // The offset is 0 when the top DICT has no CharStrings entry, and without charstrings there is
  // no glyph count.
  if (!ok || topDict.charStringsOffset < 1)
    return false;
  readIndexHeader(topDict.charStringsOffset, &charStringsIndex, &ok);
  if (!ok)
    return false;
  // Glyph 0 is .notdef: a font without it has nothing to draw or name.
  glyphCount = charStringsIndex.count;
  if (glyphCount < 1)
    return false;

  // From here on the tables are sized by glyphCount, so they cannot be read before the CharStrings
  // INDEX. The encoding comes last because it finds its glyph names through the charset.
  if (isCidKeyed()) {
    readFdSelect();
    if (!ok)
      return false;
  }
  if (!readCharset())
    return false;
  // These fonts have no encoding of their own; encoding stays null, which getBuiltinEncoding
  // passes on.
  if (topDict.firstOperator == opSyntheticBase || isCidKeyed())
    return true;
  readEncoding();
  return ok;
}

// An INDEX is a two-byte count, an offset size, count + 1 offsets and the data. Offsets are
// 1-based, so dataBase is the byte before the data. At position 100 with 2 entries and 1-byte
// offsets, the offsets are at 103 to 105 and dataBase is 105; a last offset of 11 gives dataEnd
// 116.
void FoFiType1C::readIndexHeader(int pos, CffIndex *index, bool *ok) const {
  index->position = pos;
  index->count = readU16BE(pos, ok);
  index->offsetSize = 0;
  // An empty INDEX consists of its count alone, so whatever follows starts at pos + 2. The range
  // test keeps that sum from overflowing.
  index->dataBase = index->dataEnd = pos >= 0 && pos <= INT_MAX - 2 ? pos + 2 : 0;
  if (index->count == 0)
    return;
  // A local flag is used because *ok may already be false from an earlier read, which must not
  // empty this INDEX.
  bool good = true;
  int offsetSize = readU8(toPos(int64_t(pos) + 2), &good);
  if (!good || offsetSize < 1 || offsetSize > 4) {
    *ok = false;
    index->count = 0;
    return;
  }
  // The sums are made in 64 bits so that a position near the int limit cannot wrap round and pass
  // the tests against length.
  int64_t base = int64_t(pos) + 2 + int64_t(index->count + 1) * offsetSize;
  if (base >= length) {
    *ok = false;
    index->count = 0;
    return;
  }
  int64_t last =
      readUVarBE(toPos(int64_t(pos) + 3 + int64_t(index->count) * offsetSize), offsetSize, &good);
  int64_t end = base + last;
  if (!good || end < base || end > length) {
    *ok = false;
    index->count = 0;
    return;
  }
  index->offsetSize = offsetSize;
  index->dataBase = int(base);
  index->dataEnd = int(end);
}

// Entry i runs from offset i to offset i + 1, which is why the INDEX stores one offset more than
// it has entries. With dataBase 105 and offsets 1, 5, 11, entry 1 starts at 110 and is 6 bytes
// long.
void FoFiType1C::readIndexEntry(const CffIndex &index, int i, int *pos, int *entryLength,
                                bool *ok) const {
  *pos = *entryLength = 0;
  if (i < 0 || i >= index.count) {
    *ok = false;
    return;
  }
  bool good = true;
  int64_t at = int64_t(index.position) + 3 + int64_t(i) * index.offsetSize;
  int64_t start = index.dataBase + int64_t(readUVarBE(toPos(at), index.offsetSize, &good));
  int64_t end =
      index.dataBase + int64_t(readUVarBE(toPos(at + index.offsetSize), index.offsetSize, &good));
  // Both ends must lie within the INDEX and be in order, so callers may use data + pos for
  // entryLength bytes without a test of their own. Two equal offsets are accepted as an empty
  // entry.
  if (!good || start < index.dataBase || start > index.dataEnd || end <= index.dataBase ||
      end > index.dataEnd || start > end) {
    *ok = false;
    return;
  }
  *pos = int(start);
  *entryLength = int(end - start);
}

// The first byte selects the form of the item. DICTs and charstrings share most forms but differ
// for 29, 30 and 255, hence the `charstring` flag.
int FoFiType1C::readOperand(int pos, int end, bool charstring, CffOperand *item, bool *ok) {
  item->isNumber = true;
  item->isReal = false;
  item->value = 0;
  int b0 = readU8(pos, ok);
  if (!*ok)
    return pos;
  int next = pos + 1;
  if (b0 == 28) {
    item->value = readS16BE(next, ok);
    next += 2;
  } else if (b0 == 29 && !charstring) {
    // In a charstring the bytes 29 and 30 are operators, so there they fall through to the last
    // branch.
    item->value = readS32BE(next, ok);
    next += 4;
  } else if (b0 == 30 && !charstring) {
    char text[maxRealChars + 1];
    int n = 0;
    // Nibbles run until 0xF; data that ends first (or the DICT's end) fails the number.
    for (bool done = false; !done;) {
      if (next >= end) {
        *ok = false;
        break;
      }
      int byte = readU8(next++, ok);
      if (!*ok)
        break;
      // Each byte holds two nibbles, the high one first. The bytes 0x0A 0x5F spell "0", ".", "5"
      // and the end mark, which gives 0.5.
      for (int nibble : {byte >> 4, byte & 0xF}) {
        static const char *const spelled[] = {"0", "1", "2", "3", "4",  "5", "6", "7",
                                              "8", "9", ".", "e", "e-", " ", "-", ""};
        if (nibble == 0xF) {
          done = true;
          break;
        }
        // Characters past maxRealChars are dropped, but the nibbles are still read to the end mark
        // so that `next` lands on the following item.
        for (const char *c = spelled[nibble]; *c; ++c)
          if (n < maxRealChars)
            text[n++] = *c;
      }
    }
    text[n] = '\0';
    item->value = std::strtod(text, nullptr);
    item->isReal = true;
  } else if (b0 >= 32 && b0 <= 246) {
    // One byte covers -107 to 107.
    item->value = b0 - 139;
  } else if (b0 >= 247 && b0 <= 250) {
    // Two bytes cover 108 to 1131: 248 then 20 gives 256 + 20 + 108 = 384. The next branch mirrors
    // this for -108 to -1131.
    item->value = (b0 - 247) * 256 + readU8(next++, ok) + 108;
  } else if (b0 >= 251 && b0 <= 254) {
    item->value = -(b0 - 251) * 256 - readU8(next++, ok) - 108;
  } else if (b0 == 255 && charstring) {
    // A 16.16 fixed-point number: 0x00018000 is 98304, and divided by 65536 it gives 1.5.
    item->value = readS32BE(next, ok) / 65536.0;
    item->isReal = true;
    next += 4;
  } else if (b0 == 12) {
    item->isNumber = false;
    item->value = 0x0C00 + readU8(next++, ok);
  } else {
    item->isNumber = false;
    item->value = b0;
  }
  // Numbers beyond the last slot are still returned in *item but not stacked, so operandCount
  // never exceeds operandSlots.
  if (item->isNumber && *ok && operandCount < operandSlots)
    operands[operandCount++] = *item;
  return next;
}

// Numbers left at the end with no operator after them stay on the stack, which is why each DICT
// reader clears it before its first call. The result -1 stands for both the end and a failure;
// only ok tells them apart.
int FoFiType1C::nextDictOperator(int *pos, int end) {
  CffOperand item;
  while (*pos < end && ok) {
    *pos = readOperand(*pos, end, false, &item, &ok);
    if (ok && !item.isNumber)
      return int(item.value);
  }
  return -1;
}

// Slots past operandCount are reset as well, so a value of an earlier operator cannot be picked up
// from them.
void FoFiType1C::clearOperands() {
  for (CffOperand &op : operands)
    op = CffOperand{true, false, 0};
  operandCount = 0;
}

// SIDs below cffStandardStringCount name built-in strings; the next one is entry 0 of the font's
// String INDEX. A negative SID becomes a negative entry number, which readIndexEntry refuses.
char *FoFiType1C::lookupSidString(int sid, char *buf, bool *ok) const {
  buf[0] = '\0';
  if (sid >= 0 && sid < cffStandardStringCount) {
    std::strcpy(buf, cffStandardStrings[sid]);
    return buf;
  }
  int pos, size;
  readIndexEntry(stringIndex, sid - cffStandardStringCount, &pos, &size, ok);
  if (!*ok)
    return buf;
  // Longer strings are cut to leave room for the terminator in the caller's 256 bytes.
  if (size > 255)
    size = 255;
  std::memcpy(buf, data + pos, size_t(size));
  buf[size] = '\0';
  return buf;
}

// Each operand is the distance from the value before it: 10, 20, -5 gives 10, 30, 25. Operands are
// made integers before they are added, so fractions do not build up as they do in
// readDeltaRealArray.
int FoFiType1C::readDeltaIntArray(int *dest, int max) const {
  int n = operandCount < max ? operandCount : max;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += saturatingToInt(operands[i].value);
    dest[i] = saturatingToInt(sum);
  }
  return n;
}

int FoFiType1C::readDeltaRealArray(double *dest, int max) const {
  int n = operandCount < max ? operandCount : max;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += operands[i].value;
    dest[i] = sum;
  }
  return n;
}

void FoFiType1C::readTopDict() {
  CffTopDict &d = topDict;
  // Everything starts at zero; only defaults other than zero are set below. An offset that remains
  // 0 means an absent table, or for charset and encoding the first predefined one.
  d = CffTopDict();
  d.firstOperator = -1;
  d.underlinePosition = -100;
  d.underlineThickness = 50;
  d.charstringType = 2;
  d.fontMatrix[0] = d.fontMatrix[3] = 0.001;

  int pos, size;
  readIndexEntry(topDictIndex, 0, &pos, &size, &ok);
  if (!ok)
    return;
  int end = pos + size;
  clearOperands();
  // The stack is cleared after each operator, known or not, so that operands never leak into the
  // next entry.
  for (int op; (op = nextDictOperator(&pos, end)) >= 0; clearOperands()) {
    // The first operator tells the kind of font: ROS marks a CID-keyed one and SyntheticBase a
    // synthetic one. It is recorded even when it has no operands.
    if (d.firstOperator < 0)
      d.firstOperator = op;
    // Operators given fewer operands than they take keep their defaults.
    int n = operandCount;
    auto value = [&](int i) { return saturatingToInt(operands[i].value); };
    // An operator without operands is turned into -1 and so reaches the default case.
    switch (n >= 1 ? op : -1) {
    case opVersion:
      d.versionSid = value(0);
      break;
    case opNotice:
      d.noticeSid = value(0);
      break;
    case opCopyright:
      d.copyrightSid = value(0);
      break;
    case opFullName:
      d.fullNameSid = value(0);
      break;
    case opFamilyName:
      d.familyNameSid = value(0);
      break;
    case opWeight:
      d.weightSid = value(0);
      break;
    case opIsFixedPitch:
      d.isFixedPitch = value(0);
      break;
    case opItalicAngle:
      d.italicAngle = operands[0].value;
      break;
    case opUnderlinePosition:
      d.underlinePosition = operands[0].value;
      break;
    case opUnderlineThickness:
      d.underlineThickness = operands[0].value;
      break;
    case opPaintType:
      d.paintType = value(0);
      break;
    case opCharstringType:
      d.charstringType = value(0);
      break;
    case opFontMatrix:
      // A short matrix is ignored as a whole, and hasFontMatrix separates a matrix given by the
      // font from the default one.
      if (n >= 6) {
        for (int i = 0; i < 6; ++i)
          d.fontMatrix[i] = operands[i].value;
        d.hasFontMatrix = true;
      }
      break;
    case opUniqueId:
      d.uniqueId = value(0);
      break;
    case opFontBBox:
      if (n >= 4)
        for (int i = 0; i < 4; ++i)
          d.fontBBox[i] = operands[i].value;
      break;
    case opStrokeWidth:
      d.strokeWidth = operands[0].value;
      break;
    case opCharset:
      d.charsetOffset = value(0);
      break;
    case opEncoding:
      d.encodingOffset = value(0);
      break;
    case opCharStrings:
      d.charStringsOffset = value(0);
      break;
    case opPrivate:
      if (n >= 2) {
        // The operands are the size first, then the offset.
        d.privateSize = value(0);
        d.privateOffset = value(1);
      }
      break;
    case opRos:
      if (n >= 3) {
        d.registrySid = value(0);
        d.orderingSid = value(1);
        d.supplement = value(2);
      }
      break;
    case opFdArray:
      d.fdArrayOffset = value(0);
      break;
    case opFdSelect:
      d.fdSelectOffset = value(0);
      break;
    default:
      break;
    }
  }
}

// The matrix is held in locals because readPrivateDict resets the whole record; copying it in
// before that call would lose it. A font DICT without a Private entry gets the default Private
// values.
void FoFiType1C::readFontDict(int pos, int dictLength, CffPrivateDict *pDict) {
  double fontMatrix[6] = {0, 0, 0, 0, 0, 0};
  bool hasFontMatrix = false;
  int privateSize = 0, privateOffset = 0;
  int end = pos + dictLength;
  clearOperands();
  for (int op; (op = nextDictOperator(&pos, end)) >= 0; clearOperands()) {
    if (op == opFontMatrix && operandCount >= 6) {
      for (int i = 0; i < 6; ++i)
        fontMatrix[i] = operands[i].value;
      hasFontMatrix = true;
    } else if (op == opPrivate) {
      if (operandCount < 2) {
        // Unlike in the top DICT, a Private entry that lacks an operand makes the whole parse
        // fail.
        ok = false;
        return;
      }
      privateSize = saturatingToInt(operands[0].value);
      privateOffset = saturatingToInt(operands[1].value);
      // Reading ends at Private, so a FontMatrix counts only when it comes before it.
      break;
    }
  }
  readPrivateDict(privateOffset, privateSize, pDict);
  if (hasFontMatrix) {
    for (int i = 0; i < 6; ++i)
      pDict->fontMatrix[i] = fontMatrix[i];
    pDict->hasFontMatrix = true;
  }
}

void FoFiType1C::readPrivateDict(int offset, int size, CffPrivateDict *pDict) {
  CffPrivateDict &d = *pDict;
  d = CffPrivateDict();
  d.blueScale = 0.039625;
  d.blueShift = 7;
  d.blueFuzz = 1;
  d.expansionFactor = 0.06;
  // Defaults are complete at this point, so callers pass 0 and 0 to get a record with nothing but
  // defaults.
  if (offset == 0 || size == 0)
    return;
  // When toPos gives a negative end, the largest position is used; the loop then runs until an
  // operator read fails.
  int end = toPos(int64_t(offset) + size);
  if (end < 0)
    end = INT_MAX;
  int pos = offset;
  clearOperands();
  for (int op; (op = nextDictOperator(&pos, end)) >= 0; clearOperands()) {
    int n = operandCount;
    auto value = [&](int i) { return saturatingToInt(operands[i].value); };
    switch (op) {
    case opBlueValues:
      // The limits passed here and below must match the array sizes in CffPrivateDict. These cases
      // come before the operand test because an array with no operands is a valid empty one.
      d.blueValueCount = readDeltaIntArray(d.blueValues, 14);
      break;
    case opOtherBlues:
      d.otherBlueCount = readDeltaIntArray(d.otherBlues, 10);
      break;
    case opFamilyBlues:
      d.familyBlueCount = readDeltaIntArray(d.familyBlues, 14);
      break;
    case opFamilyOtherBlues:
      d.familyOtherBlueCount = readDeltaIntArray(d.familyOtherBlues, 10);
      break;
    case opStemSnapH:
      d.stemSnapHCount = readDeltaRealArray(d.stemSnapH, 12);
      break;
    case opStemSnapV:
      d.stemSnapVCount = readDeltaRealArray(d.stemSnapV, 12);
      break;
    default:
      // A single-value entry without an operand keeps its default.
      if (n < 1)
        break;
      switch (op) {
      case opBlueScale:
        d.blueScale = operands[0].value;
        break;
      case opBlueShift:
        d.blueShift = value(0);
        break;
      case opBlueFuzz:
        d.blueFuzz = value(0);
        break;
      case opStdHW:
        d.stdHW = operands[0].value;
        d.hasStdHW = true;
        break;
      case opStdVW:
        d.stdVW = operands[0].value;
        d.hasStdVW = true;
        break;
      case opForceBold:
        d.forceBold = operands[0].value != 0;
        d.hasForceBold = true;
        break;
      case opForceBoldThreshold:
        d.forceBoldThreshold = operands[0].value;
        break;
      case opLanguageGroup:
        d.languageGroup = value(0);
        break;
      case opExpansionFactor:
        d.expansionFactor = operands[0].value;
        break;
      case opInitialRandomSeed:
        d.initialRandomSeed = value(0);
        break;
      case opSubrs: {
        // Subrs is stored relative to the start of the Private DICT and kept as an absolute
        // position: 150 in a DICT at 2000 becomes 2150. The sum is clamped to the int range.
        int64_t at = int64_t(value(0)) + offset;
        d.subrsOffset = at < INT_MIN ? INT_MIN : at > INT_MAX ? INT_MAX : int(at);
        break;
      }
      case opDefaultWidthX:
        d.defaultWidthX = operands[0].value;
        // How the width was written is kept because encodeCharstringNumber writes integers and
        // reals in different forms.
        d.defaultWidthXIsReal = operands[0].isReal;
        break;
      case opNominalWidthX:
        d.nominalWidthX = operands[0].value;
        d.nominalWidthXIsReal = operands[0].isReal;
        break;
      default:
        break;
      }
    }
  }
}

void FoFiType1C::readFdSelect() {
  fdSelect = static_cast<uint8_t *>(memAlloc(glyphCount));
  // Zero is the answer for whatever is not set below: no FDSelect at all, an unknown format, or
  // glyphs outside the ranges all use font DICT 0.
  std::memset(fdSelect, 0, size_t(glyphCount));
  int pos = topDict.fdSelectOffset;
  if (pos == 0)
    return;
  int format = readU8(pos, &ok);
  if (!ok)
    return;
  if (format == 0) {
    // The whole block of one byte per glyph is tested first because memcpy bypasses the checked
    // read functions.
    if (!isValidRange(toPos(int64_t(pos) + 1), glyphCount)) {
      ok = false;
      return;
    }
    std::memcpy(fdSelect, data + pos + 1, size_t(glyphCount));
  } else if (format == 3) {
    int64_t at = int64_t(pos) + 1;
    // Format 3 stores ranges, each ending where the next begins, with a closing glyph number after
    // the last. First glyph 0, then 0, 10, 1, 25 gives glyphs 0 to 9 font DICT 0 and glyphs 10 to
    // 24 font DICT 1.
    int rangeCount = readU16BE(toPos(at), &ok);
    int first = readU16BE(toPos(at + 2), &ok);
    at += 4;
    for (int i = 0; i < rangeCount && ok; ++i, at += 3) {
      int fd = readU8(toPos(at), &ok);
      int next = readU16BE(toPos(at + 1), &ok);
      if (!ok)
        return;
      // This keeps the memset inside fdSelect. The font DICT number itself is not compared with
      // fdCount; fontDictOf deals with numbers out of range.
      if (next < first || next > glyphCount) {
        ok = false;
        return;
      }
      std::memset(fdSelect + first, fd, size_t(next - first));
      first = next;
    }
  }
}

bool FoFiType1C::readCharset() {
  charset = static_cast<uint16_t *>(memAllocArray(glyphCount, sizeof(uint16_t)));
  // Glyph 0 is not stored in a charset and keeps this 0, as do all glyphs when the format is
  // unknown.
  for (int gid = 0; gid < glyphCount; ++gid)
    charset[gid] = 0;
  int offset = topDict.charsetOffset;
  // Offsets 0 to 2 are not positions but numbers of predefined charsets; 0 is also what a font
  // without a charset entry has.
  if (offset >= 0 && offset <= 2) {
    // Glyphs beyond the end of a predefined charset get SID 0.
    static const uint16_t *const predefined[] = {cffIsoAdobeCharset, cffExpertCharset,
                                                 cffExpertSubsetCharset};
    static const int lengths[] = {cffIsoAdobeCharsetLength, cffExpertCharsetLength,
                                  cffExpertSubsetCharsetLength};
    for (int gid = 0; gid < glyphCount && gid < lengths[offset]; ++gid)
      charset[gid] = predefined[offset][gid];
    return true;
  }
  bool good = true;
  int format = readU8(offset, &good);
  int64_t at = int64_t(offset) + 1;
  if (good && format == 0) {
    for (int gid = 1; gid < glyphCount && good; ++gid, at += 2)
      charset[gid] = uint16_t(readU16BE(toPos(at), &good));
  } else if (good && (format == 1 || format == 2)) {
    // Formats 1 and 2 store a first SID and how many more follow it, in one or two bytes. SID 34
    // with 2 left gives three glyphs the SIDs 34, 35 and 36.
    int countSize = format == 1 ? 1 : 2;
    for (int gid = 1; gid < glyphCount && good;) {
      int sid = readU16BE(toPos(at), &good);
      int left = readUVarBE(toPos(at + 2), countSize, &good);
      at += 2 + countSize;
      // The glyph test inside the loop cuts off a last range that claims more glyphs than the font
      // has.
      for (int k = 0; k <= left && gid < glyphCount && good; ++k)
        charset[gid++] = uint16_t(sid + k);
    }
  }
  // A partly read charset is dropped, and clearing ok makes parse() fail.
  if (!good) {
    memFree(charset);
    charset = nullptr;
    ok = false;
  }
  return good;
}

// A code may be set twice, for instance by the supplement; the earlier name is freed and the later
// one stays. An unreadable name clears ok and so fails the whole parse.
void FoFiType1C::setEncodingName(int code, int sid) {
  char buf[256];
  lookupSidString(sid, buf, &ok);
  if (!ok)
    return;
  memFree(ownEncoding[code]);
  ownEncoding[code] = dupCString(buf);
}

// Offsets 0 and 1 select shared predefined tables; any other value is the position of a table
// whose names are copied into ownEncoding.
void FoFiType1C::readEncoding() {
  if (topDict.encodingOffset == 0) {
    encoding = fontFileStandardEncoding;
    return;
  }
  if (topDict.encodingOffset == 1) {
    encoding = fontFileExpertEncoding;
    return;
  }
  ownEncoding = static_cast<char **>(memAllocArray(256, sizeof(char *)));
  // All entries must be null before the first read that can fail, because the destructor and
  // setEncodingName free whatever they find there.
  for (int code = 0; code < 256; ++code)
    ownEncoding[code] = nullptr;
  encoding = ownEncoding;

  int pos = topDict.encodingOffset;
  int format = readU8(pos, &ok);
  if (!ok)
    return;
  int64_t at = int64_t(pos) + 1;
  // The low seven bits are the format; the high bit announces a supplement after the main table.
  if ((format & 0x7F) == 0) {
    // The stored count leaves out glyph 0, hence the 1 added. The clamp keeps charset[gid] within
    // its glyphCount entries.
    int codeCount = readU8(toPos(at++), &ok) + 1;
    if (codeCount > glyphCount)
      codeCount = glyphCount;
    for (int gid = 1; gid < codeCount && ok; ++gid) {
      int code = readU8(toPos(at++), &ok);
      if (ok)
        setEncodingName(code, charset[gid]);
    }
  } else if ((format & 0x7F) == 1) {
    // Format 1 gives runs of codes to consecutive glyphs: a first run of code 65 with 2 left maps
    // codes 65, 66 and 67 to glyphs 1, 2 and 3.
    int rangeCount = readU8(toPos(at++), &ok);
    int gid = 1;
    for (int i = 0; i < rangeCount && gid < glyphCount && ok; ++i) {
      int first = readU8(toPos(at), &ok);
      int left = readU8(toPos(at + 1), &ok);
      at += 2;
      // A code above 255 is skipped, but its glyph is still counted so that the next run starts at
      // the right one.
      for (int k = 0; k <= left && gid < glyphCount && ok; ++k, ++gid)
        if (first + k <= 255)
          setEncodingName(first + k, charset[gid]);
    }
  }
  if ((format & 0x80) && ok) {
    // The supplement gives further codes to glyphs. It names them by SID rather than by glyph
    // index, so the charset is not consulted.
    int supplementCount = readU8(toPos(at++), &ok);
    for (int i = 0; i < supplementCount && ok; ++i, at += 3) {
      int code = readU8(toPos(at), &ok);
      int sid = readU16BE(toPos(at + 1), &ok);
      if (ok)
        setEncodingName(code, sid);
    }
  }
}
