#include "document/XrefTable.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "document/PdfLexer.h"
#include "document/PdfObjectStream.h"
#include "document/PdfParser.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

namespace {

// Bytes of the file's tail searched for "startxref".
constexpr int startXrefWindow = 1024;

// Line buffer of the rebuild scan; longer lines arrive in pieces.
constexpr int rebuildLineSize = 256;

bool isSpaceByte(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigitByte(int c) {
  return c >= '0' && c <= '9';
}

// Decimal digits at `p`, moved past them. False when the value exceeds `limit` (all the digits
// are still consumed), so a run of digits never overflows.
bool parseBoundedDecimal(const char *&p, int64_t limit, int64_t *value) {
  int64_t v = 0;
  bool fits = true;
  for (; isDigitByte(*p); ++p) {
    if (fits) {
      v = v * 10 + (*p - '0');
      fits = v <= limit;
    }
  }
  *value = v;
  return fits;
}

// Names that a rebuild looks for in an object's dictionary; a mention in the text only marks
// the object for a closer look, which parses it.
enum NameHint : unsigned {
  hintObjStm = 1,
  hintXRef = 2,
  hintCatalog = 4,
  hintPages = 8,
};

// Bytes of a cut line kept for the next piece: the longest name looked for, less one.
constexpr size_t nameHintCarry = 8;

// Moves the last bytes of `text` (of `length`) to its front when the line goes on in the next
// piece, and gives how many were kept.
size_t keepTail(char *text, size_t length, bool lineGoesOn) {
  if (!lineGoesOn)
    return 0;
  size_t keep = std::min(length, nameHintCarry - 1);
  std::memmove(text, text + length - keep, keep);
  return keep;
}

} // namespace

XrefTable::XrefTable(BaseStream *str)
    : baseStream(str), start(str->getStart()), rootNum(-1), rootGen(-1), ok(true),
      errCode(DocErrorNone), lastXrefPos(0), readingXRefStm(false), fetchDepth(0), nestedFetches(0),
      encrypted(false), fileKey(), keyLength(0), encryptionVersion(0), cachedObjectStreamBytes(0),
      objectStreamRebuildBytes(0), objectStreamRebuildMembers(0),
      objectStreamRebuildsStopped(false) {
  uint32_t pos = findStartXref();
  bool rebuilt = false;
  if (pos != 0) {
    while (readSection(&pos)) {
    }
  }
  if (pos == 0 || !ok) {
    ok = rebuild();
    rebuilt = true;
    if (!ok) {
      errCode = DocErrorDamaged;
      return;
    }
  }

  PdfObject rootObj;
  if (trailer.isDict())
    trailer.dictLookupRaw("Root", &rootObj);
  if (rootObj.isRef()) {
    rootNum = rootObj.getRefNum();
    rootGen = rootObj.getRefGen();
  } else if (!rebuilt) {
    ok = rebuild();
    if (!ok) {
      rootObj.free();
      errCode = DocErrorDamaged;
      return;
    }
  }
  rootObj.free();

  if (trailer.isDict())
    trailer.getDict()->setXref(this);
}

XrefTable::~XrefTable() {
  trailer.free();
}

const XrefRecord *XrefTable::getEntry(int num) const {
  if (num < 0 || num >= getSize())
    return nullptr;
  return &entries[num];
}

bool XrefTable::ensureEntry(int64_t num) {
  if (num < 0 || num > limits::maxObjectNumber)
    return false;
  if (num >= getSize()) {
    XrefRecord unset = {unsetOffset, 0, XrefEntryFree};
    // Whole blocks, so that a rebuild scanning objects in order does not grow one slot at a time.
    int64_t newSize = std::min<int64_t>((num + 256) & ~int64_t(255), limits::maxObjectNumber + 1);
    entries.resize(static_cast<size_t>(newSize), unset);
  }
  return true;
}

uint32_t XrefTable::findStartXref() {
  unsigned char buf[startXrefWindow];
  baseStream->setPos(startXrefWindow, -1);
  int n = 0;
  for (int c; n < startXrefWindow && (c = baseStream->getChar()) != -1;)
    buf[n++] = static_cast<unsigned char>(c);
  static const char keyword[] = "startxref";
  const int keyLen = 9;
  for (int i = n - keyLen; i >= 0; --i) {
    if (std::memcmp(buf + i, keyword, keyLen) == 0) {
      const unsigned char *p = buf + i + keyLen;
      const unsigned char *end = buf + n;
      while (p < end && isSpaceByte(*p))
        ++p;
      lastXrefPos = parseOffset(p, end);
      return lastXrefPos;
    }
  }
  return 0;
}

uint32_t XrefTable::parseOffset(const unsigned char *p, const unsigned char *end) {
  uint32_t value = 0;
  for (int digits = 0; digits < 10 && p < end && isDigitByte(*p); ++digits, ++p)
    value = value * 10 + static_cast<uint32_t>(*p - '0');
  return value;
}

bool XrefTable::readSection(uint32_t *pos) {
  // A Prev or XRefStm that leads back to a section already read ends the chain; what was read
  // stays.
  if (!sectionsRead.insert(*pos).second)
    return false;

  PdfObject noDict;
  BaseStream *sub = baseStream->makeSubStream(start + *pos, false, 0, &noDict);
  PdfParser parser(nullptr, new PdfLexer(nullptr, sub));
  PdfObject obj;
  parser.parseObject(&obj);
  bool answer = false;
  if (obj.isCmd("xref")) {
    answer = readTableSection(&parser, pos);
  } else if (obj.isInt()) {
    PdfObject gen, keyword;
    parser.parseObject(&gen);
    parser.parseObject(&keyword);
    if (gen.isInt() && keyword.isCmd("obj")) {
      PdfObject xrefStream;
      parser.parseObject(&xrefStream);
      if (xrefStream.isStream())
        answer = readStreamSection(&xrefStream, pos);
      else
        ok = false;
      xrefStream.free();
    } else {
      ok = false;
    }
    gen.free();
    keyword.free();
  } else {
    ok = false;
  }
  obj.free();
  return answer;
}

bool XrefTable::readTableSection(PdfParser *parser, uint32_t *pos) {
  for (;;) {
    PdfObject obj;
    parser->parseObject(&obj);
    if (obj.isCmd("trailer")) {
      obj.free();
      break;
    }
    PdfObject countObj;
    parser->parseObject(&countObj);
    bool header = obj.isInt() && countObj.isInt() && obj.getInt() >= 0 && countObj.getInt() >= 0 &&
                  int64_t(obj.getInt()) + countObj.getInt() <= INT_MAX;
    int64_t first = header ? obj.getInt() : 0;
    int count = header ? countObj.getInt() : 0;
    obj.free();
    countObj.free();
    if (!header) {
      ok = false;
      return false;
    }
    // Entries are stored as they are read, so a large count costs only what the data holds.
    for (int i = 0; i < count; ++i) {
      PdfObject offsetObj, genObj, kindObj;
      parser->parseObject(&offsetObj);
      parser->parseObject(&genObj);
      parser->parseObject(&kindObj);
      bool valid =
          offsetObj.isInt() && genObj.isInt() && (kindObj.isCmd("n") || kindObj.isCmd("f"));
      XrefRecord record = {};
      if (valid) {
        record.offset = static_cast<uint32_t>(offsetObj.getInt());
        record.gen = genObj.getInt();
        record.kind = kindObj.isCmd("n") ? XrefEntryUncompressed : XrefEntryFree;
      }
      offsetObj.free();
      genObj.free();
      kindObj.free();
      if (!valid) {
        ok = false;
        return false;
      }
      int64_t num = first + i;
      if (!ensureEntry(num) || isSetEntry(static_cast<int>(num)))
        continue;
      entries[num] = record;
      // A subsection that claims to start at 1 but whose first entry is the free head of the
      // list was numbered from 0.
      if (first == 1 && i == 0 && record.offset == 0 && record.gen == 65535 &&
          record.kind == XrefEntryFree) {
        entries[0] = record;
        entries[1].offset = unsetOffset;
        entries[1].gen = 0;
        entries[1].kind = XrefEntryFree;
        first = 0;
      }
    }
  }

  PdfObject dict;
  parser->parseObject(&dict);
  if (!dict.isDict()) {
    dict.free();
    ok = false;
    return false;
  }
  bool more = false;
  PdfObject prev;
  dict.dictLookupRaw("Prev", &prev);
  if (prev.isInt()) {
    *pos = static_cast<uint32_t>(prev.getInt());
    more = true;
  } else if (prev.isRef()) {
    *pos = static_cast<uint32_t>(prev.getRefNum());
    more = true;
  }
  prev.free();
  if (!trailer.isDict())
    dict.copy(&trailer);

  PdfObject xrefStm;
  dict.dictLookupRaw("XRefStm", &xrefStm);
  // An XRefStm names a stream section; a table reached through one does not get its own
  // XRefStm followed, so a chain of such tables cannot nest the reading without bound.
  if (xrefStm.isInt() && !readingXRefStm) {
    // A copy: the stream section's own Prev must not replace this chain's.
    uint32_t streamPos = static_cast<uint32_t>(xrefStm.getInt());
    readingXRefStm = true;
    readSection(&streamPos);
    readingXRefStm = false;
  }
  xrefStm.free();
  dict.free();
  if (!ok)
    return false;
  return more;
}

bool XrefTable::readStreamSection(PdfObject *xrefStream, uint32_t *pos) {
  Stream *str = xrefStream->getStream();
  if (!str->getDict()) {
    ok = false;
    return false;
  }
  PdfObject dictObj;
  dictObj.initDictShared(str->getDict());
  bool good = false;
  int widths[3] = {0, 0, 0};
  PdfObject sizeObj, wObj, indexObj, prevObj;
  do {
    dictObj.dictLookupRaw("Size", &sizeObj);
    if (!sizeObj.isInt() || sizeObj.getInt() < 0)
      break;
    dictObj.dictLookupRaw("W", &wObj);
    if (!wObj.isArray() || wObj.arrayGetLength() < 3)
      break;
    bool widthsOk = true;
    for (int i = 0; i < 3; ++i) {
      PdfObject w;
      wObj.arrayGet(i, &w);
      if (!w.isInt() || w.getInt() < 0 || w.getInt() > 4)
        widthsOk = false;
      else
        widths[i] = w.getInt();
      w.free();
    }
    // No valid file has all widths 0, and such a section would read nothing however long it is.
    if (!widthsOk || widths[0] + widths[1] + widths[2] == 0)
      break;

    str->reset();
    dictObj.dictLookupRaw("Index", &indexObj);
    bool sectionsOk = true;
    if (indexObj.isArray()) {
      for (int i = 0; sectionsOk && i + 1 < indexObj.arrayGetLength(); i += 2) {
        PdfObject firstObj, countObj;
        indexObj.arrayGet(i, &firstObj);
        indexObj.arrayGet(i + 1, &countObj);
        sectionsOk = firstObj.isInt() && firstObj.getInt() >= 0 && countObj.isInt() &&
                     countObj.getInt() >= 0 &&
                     readStreamSubsection(str, widths, firstObj.getInt(), countObj.getInt());
        firstObj.free();
        countObj.free();
      }
    } else {
      sectionsOk = readStreamSubsection(str, widths, 0, sizeObj.getInt());
    }
    str->close();
    if (!sectionsOk)
      break;

    dictObj.dictLookupRaw("Prev", &prevObj);
    if (prevObj.isInt())
      *pos = static_cast<uint32_t>(prevObj.getInt());
    good = true;
  } while (false);

  bool more = good && prevObj.isInt();
  if (good && !trailer.isDict())
    dictObj.copy(&trailer);
  sizeObj.free();
  wObj.free();
  indexObj.free();
  prevObj.free();
  dictObj.free();
  if (!good)
    ok = false;
  return more;
}

bool XrefTable::readStreamSubsection(Stream *str, const int *widths, int first, int count) {
  if (int64_t(first) + count > INT_MAX)
    return false;
  for (int i = 0; i < count; ++i) {
    uint32_t fields[3];
    for (int f = 0; f < 3; ++f) {
      uint32_t value = 0;
      for (int b = 0; b < widths[f]; ++b) {
        int c = str->getChar();
        if (c == -1)
          return false;
        value = (value << 8) | static_cast<uint32_t>(c);
      }
      fields[f] = value;
    }
    if (widths[0] == 0)
      fields[0] = 1;
    int64_t num = int64_t(first) + i;
    if (!ensureEntry(num) || isSetEntry(static_cast<int>(num)))
      continue;
    XrefRecord &entry = entries[num];
    switch (fields[0]) {
    case 0:
      entry = {fields[1], static_cast<int>(fields[2]), XrefEntryFree};
      break;
    case 1:
      entry = {fields[1], static_cast<int>(fields[2]), XrefEntryUncompressed};
      break;
    case 2:
      entry = {fields[1], static_cast<int>(fields[2]), XrefEntryCompressed};
      break;
    default:
      return false;
    }
  }
  return true;
}

bool XrefTable::rebuild() {
  entries.clear();
  streamEnds.clear();
  reportError(0, "PDF file is damaged - attempting to reconstruct xref table...");
  bool gotRoot = false;
  char line[rebuildLineSize];
  std::vector<uint32_t> trailerStarts; // where the dictionary after each "trailer" line begins
  std::vector<ScannedObject> found;    // every object line, in file order
  // The text of the object whose names are being looked at, with the tail of the last piece of
  // a line longer than the buffer, so that a name cut in two is still seen.
  bool inObjectText = false;
  char text[nameHintCarry + rebuildLineSize];
  size_t carried = 0;

  baseStream->reset();
  for (;;) {
    uint32_t p = static_cast<uint32_t>(baseStream->getPos());
    if (!baseStream->readLine(line, rebuildLineSize))
      break;
    size_t lineLength = std::strlen(line);

    if (std::strncmp(line, "trailer", 7) == 0) {
      trailerStarts.push_back(p + 7);
      inObjectText = false;
      continue;
    }

    if (isDigitByte(line[0])) {
      const char *q = line;
      int64_t num, gen;
      bool numFits = parseBoundedDecimal(q, limits::maxObjectNumber, &num);
      bool objectLine = (num > 0 || !numFits) && isSpaceByte(*q);
      if (objectLine) {
        while (isSpaceByte(*q))
          ++q;
        objectLine = isDigitByte(*q) && parseBoundedDecimal(q, INT_MAX, &gen) && isSpaceByte(*q);
      }
      if (objectLine) {
        while (isSpaceByte(*q))
          ++q;
        objectLine = std::strncmp(q, "obj", 3) == 0;
      }
      if (objectLine) {
        // One damaged line must not cost the whole rebuild.
        if (!numFits || !ensureEntry(num)) {
          reportError(-1, "Bad object number");
          inObjectText = false;
          continue;
        }
        XrefRecord &entry = entries[num];
        if (entry.kind == XrefEntryFree || entry.gen <= gen)
          entry = {p - start, static_cast<int>(gen), XrefEntryUncompressed};
        if (!found.empty() && found.back().end == 0)
          found.back().end = p;
        found.push_back({static_cast<int>(num), static_cast<int>(gen), p, 0, 0, 0, false});
        q += 3;
        size_t rest = lineLength - static_cast<size_t>(q - line);
        std::memcpy(text, q, rest + 1);
        inObjectText = noteObjectText(text, p + static_cast<uint32_t>(q - line), &found.back());
        carried = keepTail(text, rest, lineLength == rebuildLineSize - 1);
        continue;
      }
    }

    if (std::strncmp(line, "endstream", 9) == 0) {
      streamEnds.push_back(p);
      inObjectText = false;
      continue;
    }

    if (inObjectText) {
      std::memcpy(text + carried, line, lineLength + 1);
      inObjectText = noteObjectText(text, p - static_cast<uint32_t>(carried), &found.back());
      carried = keepTail(text, carried + lineLength, lineLength == rebuildLineSize - 1);
    }
  }
  baseStream->close();

  // Each trailer is parsed no further than the next "trailer" line, so an unclosed dictionary
  // cannot make every later trailer read the rest of the file again. The last trailer with a
  // Root reference wins.
  for (size_t i = 0; i < trailerStarts.size(); ++i) {
    bool bounded = i + 1 < trailerStarts.size();
    uint32_t length = bounded ? trailerStarts[i + 1] - 7 - trailerStarts[i] : 0;
    PdfObject noDict;
    BaseStream *sub = baseStream->makeSubStream(trailerStarts[i], bounded, length, &noDict);
    PdfParser parser(nullptr, new PdfLexer(nullptr, sub));
    PdfObject dict;
    parser.parseObject(&dict);
    if (dict.isDict() && takeTrailerWithRoot(&dict))
      gotRoot = true;
    dict.free();
  }

  // Files written with cross-reference streams have no "trailer" line at all.
  if (!gotRoot)
    gotRoot = takeXrefStreamTrailer(found);

  // Objects kept in object streams. An encrypted file's streams can be read only once the
  // document has the key.
  std::vector<int> objectStreams;
  for (const ScannedObject &obj : found) {
    if (!(obj.nameHint & hintObjStm) || obj.gen != 0 || !ownsSlot(obj))
      continue;
    PdfObject parsed;
    PdfObject type;
    if (obj.hasData && parseScannedObject(obj, &parsed) && parsed.isDict() &&
        parsed.dictLookupRaw("Type", &type)->isName("ObjStm"))
      objectStreams.push_back(obj.num);
    type.free();
    parsed.free();
  }
  PdfObject encrypt;
  bool encryptedFile = gotRoot && !trailer.dictLookupRaw("Encrypt", &encrypt)->isNull();
  encrypt.free();
  if (encryptedFile)
    pendingObjectStreams = objectStreams;
  else
    fillFromObjectStreams(objectStreams);

  // Without any trailer, the catalog itself is looked for.
  if (!gotRoot)
    gotRoot = takeCatalogAsRoot(found, objectStreams);
  if (!gotRoot) {
    reportError(-1, "Couldn't find trailer dictionary");
    return false;
  }
  return true;
}

bool XrefTable::noteObjectText(char *text, uint32_t textPos, ScannedObject *obj) {
  char *stop = nullptr;
  for (const char *keyword : {"stream", "endobj"}) {
    char *at = std::strstr(text, keyword);
    if (at && (!stop || at < stop))
      stop = at;
  }
  char saved = 0;
  if (stop) {
    saved = *stop;
    *stop = '\0';
  }
  static const struct {
    const char *name;
    NameHint hint;
  } names[] = {{"/ObjStm", hintObjStm},
               {"/XRef", hintXRef},
               {"/Catalog", hintCatalog},
               {"/Pages", hintPages}};
  for (const auto &n : names)
    if (std::strstr(text, n.name))
      obj->nameHint |= n.hint;
  if (!stop)
    return true;
  *stop = saved;
  obj->dictEnd = textPos + static_cast<uint32_t>(stop - text);
  obj->hasData = saved == 's';
  return false;
}

bool XrefTable::parseScannedObject(const ScannedObject &obj, PdfObject *dest) {
  // Only the object's dictionary: no further than its data or its "endobj" (a stream object
  // gives its dictionary alone, so no stream is set up and no stream length is asked for), or
  // than the next object line, so that an unclosed dictionary or array cannot make every object
  // read the rest of the file.
  uint32_t end = obj.dictEnd != 0 ? obj.dictEnd : obj.end;
  PdfObject noDict;
  BaseStream *sub = baseStream->makeSubStream(obj.pos, end != 0, end - obj.pos, &noDict);
  PdfParser parser(this, new PdfLexer(this, sub));
  PdfObject numObj, genObj, keyword;
  parser.parseObject(&numObj);
  parser.parseObject(&genObj);
  parser.parseObject(&keyword);
  bool header = numObj.isInt() && genObj.isInt() && keyword.isCmd("obj");
  numObj.free();
  genObj.free();
  keyword.free();
  if (header)
    parser.parseObject(dest);
  else
    dest->initNull();
  return header;
}

bool XrefTable::takeTrailerWithRoot(PdfObject *dict) {
  PdfObject root;
  bool hasRoot = dict->dictLookupRaw("Root", &root)->isRef();
  if (hasRoot) {
    rootNum = root.getRefNum();
    rootGen = root.getRefGen();
    trailer.free();
    dict->copy(&trailer);
  }
  root.free();
  return hasRoot;
}

bool XrefTable::ownsSlot(const ScannedObject &obj) const {
  const XrefRecord &entry = entries[obj.num];
  return entry.kind == XrefEntryUncompressed && entry.offset == obj.pos - start &&
         entry.gen == obj.gen;
}

bool XrefTable::takeXrefStreamTrailer(const std::vector<ScannedObject> &found) {
  bool gotRoot = false;
  for (const ScannedObject &obj : found) {
    if (!(obj.nameHint & hintXRef))
      continue;
    PdfObject parsed, type;
    if (obj.hasData && parseScannedObject(obj, &parsed) && parsed.isDict() &&
        parsed.dictLookupRaw("Type", &type)->isName("XRef") && takeTrailerWithRoot(&parsed))
      gotRoot = true;
    type.free();
    parsed.free();
  }
  return gotRoot;
}

void XrefTable::fillFromObjectStreams(const std::vector<int> &streamNums) {
  // Later object streams replace earlier copies of an object (an update appends a new one);
  // an object the scan found in the file keeps its place.
  for (int streamNum : streamNums) {
    std::vector<int> members = PdfObjectStream::readMemberNumbers(this, streamNum);
    for (size_t i = 0; i < members.size(); ++i) {
      int num = members[i];
      if (num <= 0 || !ensureEntry(num) || entries[num].kind == XrefEntryUncompressed)
        continue;
      entries[num] = {static_cast<uint32_t>(streamNum), static_cast<int>(i), XrefEntryCompressed};
    }
  }
}

bool XrefTable::leadsToPageTree(PdfObject *dict) {
  PdfObject pages, kids;
  bool tree =
      dict->dictLookup("Pages", &pages)->isDict() && pages.dictLookup("Kids", &kids)->isArray();
  kids.free();
  pages.free();
  return tree;
}

bool XrefTable::takeCatalogAsRoot(const std::vector<ScannedObject> &found,
                                  const std::vector<int> &streamNums) {
  // The last catalog in the file, else the last dictionary whose Pages leads to a page tree.
  ObjRef catalog = {-1, -1}, withPages = {-1, -1};
  auto consider = [&](PdfObject *obj, int num, int gen) {
    if (!obj->isDict())
      return;
    PdfObject type;
    if (obj->dictLookupRaw("Type", &type)->isName("Catalog"))
      catalog = {num, gen};
    else if (leadsToPageTree(obj))
      withPages = {num, gen};
    type.free();
  };
  size_t nextStream = 0;
  auto considerStreamsBefore = [&](uint32_t pos) {
    for (; nextStream < streamNums.size(); ++nextStream) {
      const XrefRecord &streamEntry = entries[streamNums[nextStream]];
      if (start + streamEntry.offset > pos)
        return;
      PdfObjectStream members(this, streamNums[nextStream]);
      for (int i = 0; i < members.getObjectCount(); ++i) {
        int num = members.getObjectNum(i);
        const XrefRecord *entry = getEntry(num);
        if (!entry || entry->kind != XrefEntryCompressed ||
            entry->offset != uint32_t(streamNums[nextStream]) || entry->gen != i)
          continue;
        PdfObject obj;
        members.getObject(i, num, &obj);
        consider(&obj, num, 0);
        obj.free();
      }
    }
  };
  for (const ScannedObject &obj : found) {
    considerStreamsBefore(obj.pos);
    if (!(obj.nameHint & (hintCatalog | hintPages)) || !ownsSlot(obj))
      continue;
    PdfObject parsed;
    if (parseScannedObject(obj, &parsed))
      consider(&parsed, obj.num, obj.gen);
    parsed.free();
  }
  considerStreamsBefore(UINT32_MAX);

  ObjRef root = catalog.num >= 0 ? catalog : withPages;
  if (root.num < 0)
    return false;
  rootNum = root.num;
  rootGen = root.gen;
  // Nothing else is invented: without its trailer the file has no Info, Encrypt or ID.
  int size = getSize();
  while (size > 0 && !isSetEntry(size - 1))
    --size;
  PdfObject rootRef, sizeObj;
  trailer.free();
  trailer.initDict(this);
  trailer.dictAdd(dupCString("Root"), rootRef.initRef(rootNum, rootGen));
  trailer.dictAdd(dupCString("Size"), sizeObj.initInt(size));
  return true;
}

bool XrefTable::findStreamEnd(uint32_t streamStart, uint32_t *end) const {
  if (streamEnds.empty() || streamEnds.back() < streamStart)
    return false;
  *end = *std::lower_bound(streamEnds.begin(), streamEnds.end(), streamStart);
  return true;
}

void XrefTable::setEncryption(const unsigned char *key, int length, int version) {
  encrypted = true;
  keyLength = std::max(0, std::min(length, 16));
  if (keyLength > 0)
    std::memcpy(fileKey, key, static_cast<size_t>(keyLength));
  encryptionVersion = version;
  // Objects parsed before now were not decrypted; streams built from now on are built anew.
  clearObjectStreamCache();
  objectStreamsBuilt.clear();
  // A rebuilt encrypted file: its object streams can be read now.
  std::vector<int> streamNums;
  streamNums.swap(pendingObjectStreams);
  fillFromObjectStreams(streamNums);
}

PdfObject *XrefTable::getDocInfo(PdfObject *dest) {
  if (!trailer.isDict())
    return dest->initNull();
  return trailer.dictLookup("Info", dest);
}

PdfObject *XrefTable::getDocInfoRaw(PdfObject *dest) {
  if (!trailer.isDict())
    return dest->initNull();
  return trailer.dictLookupRaw("Info", dest);
}

PdfObject *XrefTable::fetch(int num, int gen, PdfObject *dest) {
  if (num < 0 || num >= getSize() || fetchDepth >= limits::maxFetchDepth)
    return dest->initNull();
  // Everything that one outermost fetch fetches in turn shares one budget, so references that
  // fan out cannot multiply the work level by level.
  if (fetchDepth == 0)
    nestedFetches = 0;
  else if (++nestedFetches > limits::maxNestedFetches)
    return dest->initNull();
  // An object that is already being parsed further out can only be reached through a cycle
  // (a Length that refers to its own stream, for instance).
  if (std::find(fetchesInProgress.begin(), fetchesInProgress.end(), num) != fetchesInProgress.end())
    return dest->initNull();

  XrefRecord entry = entries[num];
  ++fetchDepth;
  if (entry.kind == XrefEntryUncompressed && entry.offset != unsetOffset) {
    dest->initNull();
    if (entry.gen == gen) {
      fetchesInProgress.push_back(num);
      PdfObject noDict;
      BaseStream *sub = baseStream->makeSubStream(start + entry.offset, false, 0, &noDict);
      PdfParser parser(this, new PdfLexer(this, sub));
      PdfObject numObj, genObj, keyword;
      parser.parseObject(&numObj);
      parser.parseObject(&genObj);
      parser.parseObject(&keyword);
      if (numObj.isInt() && numObj.getInt() == num && genObj.isInt() && genObj.getInt() == gen &&
          keyword.isCmd("obj")) {
        parser.parseObject(dest, encrypted ? fileKey : nullptr, keyLength, num, gen);
      }
      numObj.free();
      genObj.free();
      keyword.free();
      fetchesInProgress.pop_back();
    }
  } else if (entry.kind == XrefEntryCompressed && gen == 0) {
    fetchObjectStreamMember(entry, num, dest);
  } else {
    dest->initNull();
  }
  --fetchDepth;
  return dest;
}

PdfObject *XrefTable::fetchObjectStreamMember(const XrefRecord &entry, int num, PdfObject *dest) {
  if (entry.offset > uint32_t(INT_MAX))
    return dest->initNull();
  int streamNum = static_cast<int>(entry.offset);
  // Building an object stream never fetches through itself (an object stream stored in itself,
  // or an N, First or Length kept inside it).
  if (std::find(objectStreamsBuilding.begin(), objectStreamsBuilding.end(), streamNum) !=
      objectStreamsBuilding.end())
    return dest->initNull();
  PdfObjectStream *cached = findCachedObjectStream(streamNum);
  if (!cached) {
    // A stream that left the cache is built again within a budget for the whole document, so
    // that streams visited in rotation, more than the cache holds, cannot repeat the work
    // without end.
    bool builtBefore = objectStreamsBuilt.count(streamNum) != 0;
    if (builtBefore && (objectStreamRebuildBytes >= limits::maxObjectStreamRebuildBytes ||
                        objectStreamRebuildMembers >= limits::maxObjectStreamRebuildMembers)) {
      if (!objectStreamRebuildsStopped)
        reportError(
            -1,
            "Object streams read again too often; objects of the streams not kept are left out");
      objectStreamRebuildsStopped = true;
      return dest->initNull();
    }
    objectStreamsBuilding.push_back(streamNum);
    std::unique_ptr<PdfObjectStream> built(new PdfObjectStream(this, streamNum));
    objectStreamsBuilding.pop_back();
    objectStreamsBuilt.insert(streamNum);
    if (builtBefore) {
      objectStreamRebuildBytes += built->getBytesRead();
      objectStreamRebuildMembers += built->getObjectCount();
    }
    // Fetches made while building may have cached other object streams meanwhile.
    cached = keepObjectStream(std::move(built));
  }
  return cached->getObject(entry.gen, num, dest);
}

PdfObjectStream *XrefTable::findCachedObjectStream(int streamNum) {
  for (size_t i = objectStreamCache.size(); i-- > 0;) {
    if (objectStreamCache[i]->getStreamNum() == streamNum) {
      std::rotate(objectStreamCache.begin() + i, objectStreamCache.begin() + i + 1,
                  objectStreamCache.end());
      return objectStreamCache.back().get();
    }
  }
  return nullptr;
}

PdfObjectStream *XrefTable::keepObjectStream(std::unique_ptr<PdfObjectStream> built) {
  cachedObjectStreamBytes += built->getBytesRead();
  objectStreamCache.push_back(std::move(built));
  size_t drop = 0;
  while (objectStreamCache.size() - drop > 1 &&
         (objectStreamCache.size() - drop > size_t(limits::maxCachedObjectStreams) ||
          cachedObjectStreamBytes > limits::maxCachedObjectStreamBytes)) {
    cachedObjectStreamBytes -= objectStreamCache[drop]->getBytesRead();
    ++drop;
  }
  objectStreamCache.erase(objectStreamCache.begin(), objectStreamCache.begin() + drop);
  return objectStreamCache.back().get();
}

void XrefTable::clearObjectStreamCache() {
  objectStreamCache.clear();
  cachedObjectStreamBytes = 0;
}
