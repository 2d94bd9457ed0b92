/*
 * Implements the tagged PDF value and the counted array and dictionary that hold such values.
 * Copying and freeing mirror each other: what copy duplicates or counts, free deletes or counts
 * down, and the last holder deletes a container, whose destructor frees its contents in turn.
 * Containers take values in by moving their bits and hand them out as separately owned results,
 * either as stored or with references resolved through the container's own table. The container
 * shorthands of PdfObject test the kind and pass the call on, so a wrong kind still leaves the
 * caller with a defined result.
 */
#include "document/PdfObject.h"

#include <cstring>

#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

namespace {

// Indexed by the numeric value of PdfObjectKind, so the order must follow the enum exactly.
const char *const kindNames[] = {"boolean", "integer", "real",       "string", "name",
                                 "null",    "array",   "dictionary", "stream", "ref",
                                 "cmd",     "error",   "eof",        "none"};

// Capacity after a full container of `capacity` slots: 8 from empty, then doubling, never past
// the container limit (which keeps the byte count far inside an int).
int grownCapacity(int capacity) {
  if (capacity == 0)
    return 8;
  // The test against half the limit comes before the doubling, so the product cannot pass the
  // limit. A ninth entry takes 8 slots to 16.
  return capacity > limits::maxContainerLength / 2 ? limits::maxContainerLength : capacity * 2;
}

} // namespace

// ---- PdfObject ---------------------------------------------------------------------------------

PdfObject *PdfObject::initBool(bool b) {
  kind = KindBoolean;
  value.boolean = b ? 1 : 0;
  return this;
}

PdfObject *PdfObject::initInt(int i) {
  kind = KindInteger;
  value.integer = i;
  return this;
}

PdfObject *PdfObject::initReal(double r) {
  kind = KindReal;
  value.real = r;
  return this;
}

PdfObject *PdfObject::initString(DynString *str) {
  kind = KindString;
  // Keeps the pointer itself; free later deletes it, so the caller must not.
  value.string = str;
  return this;
}

PdfObject *PdfObject::initName(const char *name) {
  kind = KindName;
  // The private copy lets the caller reuse its buffer, as the lexer does with tokenBuf, and gives
  // free a block it can pass to memFree.
  value.text = dupCString(name);
  return this;
}

PdfObject *PdfObject::initCmd(const char *cmd) {
  kind = KindCmd;
  value.text = dupCString(cmd);
  return this;
}

PdfObject *PdfObject::initNull() {
  // Kinds without a payload leave the union as it was, so value means nothing until kind has been
  // tested.
  kind = KindNull;
  return this;
}

PdfObject *PdfObject::initError() {
  kind = KindError;
  return this;
}

PdfObject *PdfObject::initEof() {
  kind = KindEof;
  return this;
}

PdfObject *PdfObject::initNone() {
  kind = KindNone;
  return this;
}

PdfObject *PdfObject::initRef(int num, int gen) {
  kind = KindRef;
  value.ref.num = num;
  value.ref.gen = gen;
  return this;
}

PdfObject *PdfObject::initArray(XrefTable *xref) {
  kind = KindArray;
  // The new array starts with a count of 1, which is the one this object holds, so no incRef
  // follows.
  value.array = new PdfArray(xref);
  return this;
}

PdfObject *PdfObject::initDict(XrefTable *xref) {
  kind = KindDict;
  value.dict = new PdfDict(xref);
  return this;
}

PdfObject *PdfObject::initDictShared(PdfDict *dict) {
  kind = KindDict;
  value.dict = dict;
  // This count belongs to the new object and is given back by its free; the caller keeps its own.
  dict->incRef();
  return this;
}

PdfObject *PdfObject::initStream(Stream *stream) {
  kind = KindStream;
  value.stream = stream;
  return this;
}

// Copies the bits first and then repairs the kinds that own something. Without the switch, source
// and copy would share one payload and free it twice.
PdfObject *PdfObject::copy(PdfObject *dest) const {
  *dest = *this;
  switch (kind) {
  case KindString:
    dest->value.string = new DynString(*value.string);
    break;
  case KindName:
  case KindCmd:
    dest->value.text = dupCString(value.text);
    break;
  case KindArray:
    // Both objects now refer to the same array, so an element added through one is seen through
    // the other.
    value.array->incRef();
    break;
  case KindDict:
    value.dict->incRef();
    break;
  case KindStream:
    value.stream->incRef();
    break;
  // Numbers, booleans and references lie entirely in the copied bits, and the remaining kinds have
  // no payload.
  default:
    break;
  }
  return dest;
}

PdfObject *PdfObject::fetch(XrefTable *xref, PdfObject *dest) const {
  // Only a reference with a table at hand is looked up. A container built with a null table
  // therefore hands out its references unresolved, even from get and lookup.
  if (kind == KindRef && xref)
    return xref->fetch(value.ref.num, value.ref.gen, dest);
  return copy(dest);
}

// Each kind is released the way it was made: delete for the string from new, memFree for
// duplicated text, and a count given back for shared objects.
void PdfObject::free() {
  switch (kind) {
  case KindString:
    delete value.string;
    break;
  case KindName:
  case KindCmd:
    memFree(value.text);
    break;
  case KindArray:
    // Only the holder that brings the count to 0 deletes the array; its destructor then frees the
    // elements, which may release nested containers the same way.
    if (value.array->decRef() == 0)
      delete value.array;
    break;
  case KindDict:
    if (value.dict->decRef() == 0)
      delete value.dict;
    break;
  case KindStream:
    if (value.stream->decRef() == 0)
      delete value.stream;
    break;
  default:
    break;
  }
  // Makes a second free harmless, since none falls into the default case.
  kind = KindNone;
}

const char *PdfObject::kindName() const {
  return kindName(kind);
}

const char *PdfObject::kindName(PdfObjectKind k) {
  // The range test guards the table against a value outside the enum.
  return k >= KindBoolean && k <= KindNone ? kindNames[k] : "none";
}

bool PdfObject::isName(const char *text) const {
  // The kind is tested first because value.text is a valid pointer only for names and cmds. A cmd
  // with the same text does not match.
  return kind == KindName && std::strcmp(value.text, text) == 0;
}

bool PdfObject::isCmd(const char *text) const {
  return kind == KindCmd && std::strcmp(value.text, text) == 0;
}

bool PdfObject::isDict(const char *type) const {
  return kind == KindDict && value.dict->isType(type);
}

int PdfObject::arrayGetLength() const {
  return kind == KindArray ? value.array->getLength() : 0;
}

PdfObject *PdfObject::arrayGet(int i, PdfObject *dest) const {
  // dest is filled on the wrong kind too, so the caller can test and free it without a special
  // case.
  return kind == KindArray ? value.array->get(i, dest) : dest->initNull();
}

PdfObject *PdfObject::arrayGetRaw(int i, PdfObject *dest) const {
  return kind == KindArray ? value.array->getRaw(i, dest) : dest->initNull();
}

// The element leaves the caller's hands in every case: moved into the array, freed by a full
// array, or freed here when this is no array.
void PdfObject::arrayAdd(PdfObject *elem) {
  if (kind == KindArray)
    value.array->add(elem);
  else
    elem->free();
}

int PdfObject::dictGetLength() const {
  return kind == KindDict ? value.dict->getLength() : 0;
}

void PdfObject::dictAdd(char *key, PdfObject *val) {
  if (kind == KindDict) {
    value.dict->add(key, val);
  } else {
    // Key and value are both released, as PdfDict::add does when the dictionary is full, so the
    // caller never has to clean up.
    memFree(key);
    val->free();
  }
}

PdfObject *PdfObject::dictLookup(const char *key, PdfObject *dest) const {
  return kind == KindDict ? value.dict->lookup(key, dest) : dest->initNull();
}

PdfObject *PdfObject::dictLookupRaw(const char *key, PdfObject *dest) const {
  return kind == KindDict ? value.dict->lookupRaw(key, dest) : dest->initNull();
}

const char *PdfObject::dictGetKey(int i) const {
  return kind == KindDict ? value.dict->getKey(i) : nullptr;
}

PdfObject *PdfObject::dictGetVal(int i, PdfObject *dest) const {
  return kind == KindDict ? value.dict->getVal(i, dest) : dest->initNull();
}

PdfObject *PdfObject::dictGetValRaw(int i, PdfObject *dest) const {
  return kind == KindDict ? value.dict->getValRaw(i, dest) : dest->initNull();
}

// Containers are printed by recursion over their stored values. Because a reference is written as
// "5 0 R" and not followed, objects that refer to each other, such as a page and its parent, do
// not cause endless output.
void PdfObject::print(FILE *out) const {
  switch (kind) {
  case KindBoolean:
    std::fprintf(out, "%s", value.boolean ? "true" : "false");
    break;
  case KindInteger:
    std::fprintf(out, "%d", value.integer);
    break;
  case KindReal:
    std::fprintf(out, "%g", value.real);
    break;
  case KindString:
    // Strings may hold NUL bytes: all of them go out.
    std::fputc('(', out);
    std::fwrite(value.string->text(), 1, value.string->length(), out);
    std::fputc(')', out);
    break;
  case KindName:
    std::fprintf(out, "/%s", value.text);
    break;
  case KindNull:
    std::fprintf(out, "null");
    break;
  case KindArray:
    std::fputc('[', out);
    for (int i = 0; i < value.array->getLength(); ++i) {
      if (i > 0)
        std::fputc(' ', out);
      PdfObject elem;
      // getRaw gives a copy with its own text or count, so each round has to free it.
      value.array->getRaw(i, &elem);
      elem.print(out);
      elem.free();
    }
    std::fputc(']', out);
    break;
  case KindDict:
    std::fprintf(out, "<<");
    for (int i = 0; i < value.dict->getLength(); ++i) {
      // The spaces around the key and before the closing mark separate the entries: one entry
      // gives "<< /Type /Page >>".
      std::fprintf(out, " /%s ", value.dict->getKey(i));
      PdfObject val;
      value.dict->getValRaw(i, &val);
      val.print(out);
      val.free();
    }
    std::fprintf(out, " >>");
    break;
  case KindStream:
    std::fprintf(out, "<stream>");
    break;
  case KindRef:
    std::fprintf(out, "%d %d R", value.ref.num, value.ref.gen);
    break;
  case KindCmd:
    std::fprintf(out, "%s", value.text);
    break;
  case KindError:
    std::fprintf(out, "<error>");
    break;
  case KindEof:
    std::fprintf(out, "<EOF>");
    break;
  case KindNone:
    std::fprintf(out, "<none>");
    break;
  }
}

// ---- PdfArray ----------------------------------------------------------------------------------

PdfArray::PdfArray(XrefTable *xrefA)
    : xref(xrefA), elements(nullptr), capacity(0), length(0), refCount(1) {}

// Only the slots below length hold objects; those between length and capacity were never filled
// and must not be freed.
PdfArray::~PdfArray() {
  for (int i = 0; i < length; ++i)
    elements[i].free();
  memFree(elements);
}

bool PdfArray::add(PdfObject *elem) {
  if (length == capacity) {
    // A full array still takes charge of elem, so the caller does the same whether or not the add
    // succeeds.
    if (capacity >= limits::maxContainerLength) {
      elem->free();
      return false;
    }
    capacity = grownCapacity(capacity);
    // Growing may move the block, so a pointer to an element does not stay valid across an add.
    // The objects move as plain bits and no count changes.
    elements = static_cast<PdfObject *>(
        memReallocArray(elements, capacity, static_cast<int>(sizeof(PdfObject))));
  }
  // The bit copy and the initNone after it form one move. If elem kept its kind, both it and the
  // slot would release the same payload.
  elements[length++] = *elem;
  elem->initNone();
  return true;
}

PdfObject *PdfArray::get(int i, PdfObject *dest) const {
  if (i < 0 || i >= length)
    return dest->initNull();
  // The result belongs to the caller, which frees it; the stored element remains a reference even
  // after it was resolved.
  return elements[i].fetch(xref, dest);
}

PdfObject *PdfArray::getRaw(int i, PdfObject *dest) const {
  if (i < 0 || i >= length)
    return dest->initNull();
  return elements[i].copy(dest);
}

// ---- PdfDict -----------------------------------------------------------------------------------

PdfDict::PdfDict(XrefTable *xrefA)
    : xref(xrefA), entries(nullptr), capacity(0), length(0), refCount(1) {}

// Keys are bare text blocks and go to memFree, while values release whatever their kind owns.
PdfDict::~PdfDict() {
  for (int i = 0; i < length; ++i) {
    memFree(entries[i].key);
    entries[i].value.free();
  }
  memFree(entries);
}

bool PdfDict::add(char *key, PdfObject *val) {
  if (length == capacity) {
    // At the limit the key and the value are freed here, because the caller has given up both.
    if (capacity >= limits::maxContainerLength) {
      memFree(key);
      val->free();
      return false;
    }
    capacity = grownCapacity(capacity);
    entries = static_cast<PdfDictEntry *>(
        memReallocArray(entries, capacity, static_cast<int>(sizeof(PdfDictEntry))));
  }
  // The key pointer is stored without copying, so it must be a block that memFree accepts and that
  // nothing else frees.
  entries[length].key = key;
  entries[length].value = *val;
  ++length;
  // Ends the move: the payload now belongs to the entry alone.
  val->initNone();
  return true;
}

// Searches in order of insertion and stops at the first match. With A added as 1 and then as 2,
// lookup gives 1, while getVal(1) still reaches the 2. The result points into entries and is valid
// only until the next add, so callers copy from it at once.
const PdfObject *PdfDict::find(const char *key) const {
  for (int i = 0; i < length; ++i) {
    if (std::strcmp(entries[i].key, key) == 0)
      return &entries[i].value;
  }
  return nullptr;
}

PdfObject *PdfDict::lookup(const char *key, PdfObject *dest) const {
  const PdfObject *val = find(key);
  // An absent key and a stored null value look the same to the caller: both give a null object.
  return val ? val->fetch(xref, dest) : dest->initNull();
}

PdfObject *PdfDict::lookupRaw(const char *key, PdfObject *dest) const {
  const PdfObject *val = find(key);
  return val ? val->copy(dest) : dest->initNull();
}

bool PdfDict::isType(const char *type) const {
  // Works on the stored value without consulting the table, so a Type given as a reference counts
  // as no match.
  const PdfObject *val = find("Type");
  return val && val->isName(type);
}

const char *PdfDict::getKey(int i) const {
  // The key is lent, not copied: it lives as long as the dictionary, and growing the entries does
  // not move its text.
  return i >= 0 && i < length ? entries[i].key : nullptr;
}

PdfObject *PdfDict::getVal(int i, PdfObject *dest) const {
  // The index follows the order of adding and is checked against length, so a loop up to getLength
  // visits repeated keys too.
  if (i < 0 || i >= length)
    return dest->initNull();
  return entries[i].value.fetch(xref, dest);
}

PdfObject *PdfDict::getValRaw(int i, PdfObject *dest) const {
  if (i < 0 || i >= length)
    return dest->initNull();
  // The copy keeps a reference as a reference, which lets print write it without loading the
  // object.
  return entries[i].value.copy(dest);
}
