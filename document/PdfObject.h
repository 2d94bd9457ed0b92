// PDF values: the small tagged PdfObject and the two shared containers, PdfArray and PdfDict.
//
// Ownership in one paragraph: a PdfObject of kind string, name or cmd owns its text; one of kind
// array, dictionary or stream holds one count of a shared container or stream. Functions that
// produce an object fill one the caller supplies (overwriting it without freeing it) and return
// it; the caller frees it with free(). Adding to a container moves the object in: afterwards the
// caller's object is kind none and freeing it does nothing.
//
// PdfObject is a plain value: assignment and the copy constructor copy the bits without counting,
// which is a move; the source must then be set to none (initNone) or simply not be freed. Use
// copy() for a second owner.
#pragma once

#include <cstdio>

#include "foundation/Memory.h" // dictAdd takes keys from the guarded allocator

class DynString;
class PdfArray;
class PdfDict;
class Stream;
class XrefTable;

enum PdfObjectKind {
  KindBoolean, // 0
  KindInteger, // 1
  KindReal,    // 2
  KindString,  // 3
  KindName,    // 4
  KindNull,    // 5
  KindArray,   // 6
  KindDict,    // 7
  KindStream,  // 8
  KindRef,     // 9
  KindCmd,     // 10
  KindError,   // 11: a token or object that was not readable
  KindEof,     // 12: the end of the input
  KindNone     // 13: uninitialised or freed
};

// Object number and generation of an indirect object.
struct ObjRef {
  int num;
  int gen;
};

class PdfObject {
public:
  PdfObject() : kind(KindNone) {}

  // Initialisers: each overwrites this object without freeing it and returns it.
  PdfObject *initBool(bool value);
  PdfObject *initInt(int value);
  PdfObject *initReal(double value);
  // Takes over `str` (from new).
  PdfObject *initString(DynString *str);
  // The text is copied (dupCString); for a name it is given without the "/".
  PdfObject *initName(const char *name);
  PdfObject *initCmd(const char *cmd);
  PdfObject *initNull();
  PdfObject *initError();
  PdfObject *initEof();
  PdfObject *initNone();
  PdfObject *initRef(int num, int gen);
  // A new empty container bound to `xref` (may be null), count 1, held by this object.
  PdfObject *initArray(XrefTable *xref);
  PdfObject *initDict(XrefTable *xref);
  // Refers to the existing `dict`, adding one count.
  PdfObject *initDictShared(PdfDict *dict);
  // Takes over the caller's count of `stream` (no increment).
  PdfObject *initStream(Stream *stream);

  // A second owner of the same value in `dest` (overwritten): text is duplicated, containers and
  // streams gain a count. Returns `dest`.
  PdfObject *copy(PdfObject *dest) const;
  // A ref resolved through `xref` into `dest` (what XrefTable::fetch gives: null when it cannot be
  // resolved); without a table, or for any other kind, a copy. Returns `dest`.
  PdfObject *fetch(XrefTable *xref, PdfObject *dest) const;
  // Releases what the object owns and makes it kind none. Safe on every kind, also on none.
  void free();

  PdfObjectKind getKind() const { return kind; }
  // The kind's name for messages: "boolean", "integer", ..., "none".
  const char *kindName() const;
  static const char *kindName(PdfObjectKind kind);

  bool isBool() const { return kind == KindBoolean; }
  bool isInt() const { return kind == KindInteger; }
  bool isReal() const { return kind == KindReal; }
  bool isNum() const { return kind == KindInteger || kind == KindReal; }
  bool isString() const { return kind == KindString; }
  bool isName() const { return kind == KindName; }
  bool isNull() const { return kind == KindNull; }
  bool isArray() const { return kind == KindArray; }
  bool isDict() const { return kind == KindDict; }
  bool isStream() const { return kind == KindStream; }
  bool isRef() const { return kind == KindRef; }
  bool isCmd() const { return kind == KindCmd; }
  bool isError() const { return kind == KindError; }
  bool isEof() const { return kind == KindEof; }
  bool isNone() const { return kind == KindNone; }
  // A name, or a cmd, equal to `text`.
  bool isName(const char *text) const;
  bool isCmd(const char *text) const;
  // A dictionary whose stored (unresolved) Type is the name `type`.
  bool isDict(const char *type) const;

  // Value accessors: the caller has tested the kind; a wrong kind gives 0 or null.
  bool getBool() const { return kind == KindBoolean && value.boolean != 0; }
  int getInt() const { return kind == KindInteger ? value.integer : 0; }
  double getReal() const { return kind == KindReal ? value.real : 0; }
  // An integer or a real as a double.
  double getNum() const {
    return kind == KindInteger ? value.integer : kind == KindReal ? value.real : 0;
  }
  // Borrowed; owned by this object.
  DynString *getString() const { return kind == KindString ? value.string : nullptr; }
  const char *getName() const { return kind == KindName ? value.text : nullptr; }
  const char *getCmd() const { return kind == KindCmd ? value.text : nullptr; }
  PdfArray *getArray() const { return kind == KindArray ? value.array : nullptr; }
  PdfDict *getDict() const { return kind == KindDict ? value.dict : nullptr; }
  Stream *getStream() const { return kind == KindStream ? value.stream : nullptr; }
  ObjRef getRef() const { return kind == KindRef ? value.ref : ObjRef{0, 0}; }
  int getRefNum() const { return getRef().num; }
  int getRefGen() const { return getRef().gen; }

  // Shorthands for a container held by this object; on another kind they give 0, a null object
  // or do nothing (arrayAdd and dictAdd then free what they were given).
  int arrayGetLength() const;
  PdfObject *arrayGet(int i, PdfObject *dest) const;
  PdfObject *arrayGetRaw(int i, PdfObject *dest) const;
  void arrayAdd(PdfObject *elem);
  int dictGetLength() const;
  // `key` is taken over (a block from the guarded allocator).
  void dictAdd(char *key, PdfObject *val);
  PdfObject *dictLookup(const char *key, PdfObject *dest) const;
  PdfObject *dictLookupRaw(const char *key, PdfObject *dest) const;
  const char *dictGetKey(int i) const;
  PdfObject *dictGetVal(int i, PdfObject *dest) const;
  PdfObject *dictGetValRaw(int i, PdfObject *dest) const;

  // Writes the value in PDF syntax, without line breaks; references are printed, not followed.
  void print(FILE *out) const;

private:
  PdfObjectKind kind;
  union {
    int boolean;
    int integer;
    double real;
    DynString *string;
    char *text; // name or cmd, from dupCString
    PdfArray *array;
    PdfDict *dict;
    Stream *stream;
    ObjRef ref;
  } value;
};

class PdfArray {
public:
  // Empty, count 1, bound to `xref` (may be null).
  explicit PdfArray(XrefTable *xref);
  // Frees every element.
  ~PdfArray();
  PdfArray(const PdfArray &) = delete;
  PdfArray &operator=(const PdfArray &) = delete;

  void incRef() { ++refCount; }
  // The count after the decrement; the holder deletes the array at 0.
  int decRef() { return --refCount; }

  void setXref(XrefTable *xrefA) { xref = xrefA; }
  XrefTable *getXref() const { return xref; }
  int getLength() const { return length; }

  // Appends `elem` by moving it in (it is left kind none). An array already holding
  // limits::maxContainerLength elements frees `elem` instead and gives false.
  bool add(PdfObject *elem);
  // Element i resolved through the array's table into `dest`; a null object out of range.
  PdfObject *get(int i, PdfObject *dest) const;
  // Element i as stored (a copy, refs unresolved); a null object out of range.
  PdfObject *getRaw(int i, PdfObject *dest) const;

private:
  XrefTable *xref;     // resolves references; may be null
  PdfObject *elements; // owned, from memReallocArray
  int capacity;        // slots allocated
  int length;          // slots in use
  int refCount;
};

struct PdfDictEntry {
  char *key;       // owned, without the "/"
  PdfObject value; // owned
};

class PdfDict {
public:
  // Empty, count 1, bound to `xref` (may be null).
  explicit PdfDict(XrefTable *xref);
  // Frees every key and value.
  ~PdfDict();
  PdfDict(const PdfDict &) = delete;
  PdfDict &operator=(const PdfDict &) = delete;

  void incRef() { ++refCount; }
  // The count after the decrement; the holder deletes the dictionary at 0.
  int decRef() { return --refCount; }

  void setXref(XrefTable *xrefA) { xref = xrefA; }
  XrefTable *getXref() const { return xref; }
  int getLength() const { return length; }

  // Appends an entry, taking over `key` (from the guarded allocator) and moving `val` in (it is
  // left kind none). Repeated keys are not checked: the first one answers lookups. A dictionary
  // already holding limits::maxContainerLength entries frees both instead and gives false.
  bool add(char *key, PdfObject *val);
  // The value of the first entry with `key`, resolved / as stored; a null object when absent.
  PdfObject *lookup(const char *key, PdfObject *dest) const;
  PdfObject *lookupRaw(const char *key, PdfObject *dest) const;
  // True when the first Type entry holds, as stored, the name `type`.
  bool isType(const char *type) const;
  // Entry i: its key (null out of range), its value resolved / as stored (null object out of
  // range).
  const char *getKey(int i) const;
  PdfObject *getVal(int i, PdfObject *dest) const;
  PdfObject *getValRaw(int i, PdfObject *dest) const;

private:
  const PdfObject *find(const char *key) const;

  XrefTable *xref;       // resolves references; may be null
  PdfDictEntry *entries; // owned, from memReallocArray
  int capacity;          // slots allocated
  int length;            // slots in use
  int refCount;
};
