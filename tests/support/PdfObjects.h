// PDF objects for unit tests, written as PDF source text: parse("[/Indexed /DeviceRGB 1 <00ff>]").
// Streams cannot be written inline; make them with stream() and combine them with array(). Objects
// that refer to each other live in a Document.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "document/XrefTable.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

namespace testobj {

// Owns one PdfObject and frees it.
class Obj {
public:
  Obj() {}
  Obj(Obj &&other) : obj(other.obj) { other.obj.initNone(); }
  Obj &operator=(Obj &&other) {
    if (this != &other) {
      obj.free();
      obj = other.obj;
      other.obj.initNone();
    }
    return *this;
  }
  ~Obj() { obj.free(); }
  PdfObject *get() { return &obj; }
  PdfObject *operator->() { return &obj; }

private:
  PdfObject obj;
};

// The object written in `text` (no references, no streams).
inline Obj parse(const char *text) {
  size_t length = strlen(text);
  char *block = static_cast<char *>(memAlloc(int(length) + 1));
  memcpy(block, text, length + 1);
  PdfObject none;
  MemStream *str = new MemStream(block, 0, unsigned(length), &none);
  str->setOwnsBlock();
  PdfParser parser(nullptr, new PdfLexer(nullptr, str));
  Obj result;
  parser.parseObject(result.get());
  return result;
}

// A stream object over `data` whose dictionary holds the entries `dictEntries` (without << >>)
// and the Length.
inline Obj stream(const char *dictEntries, const std::string &data) {
  std::string dictText =
      std::string("<< ") + dictEntries + " /Length " + std::to_string(data.size()) + " >>";
  Obj dict = parse(dictText.c_str());
  char *block = static_cast<char *>(memAlloc(int(data.size()) + 1));
  memcpy(block, data.data(), data.size());
  MemStream *str = new MemStream(block, 0, unsigned(data.size()), dict.get());
  str->setOwnsBlock();
  Obj result;
  result->initStream(str);
  return result;
}

namespace detail {

inline void addAll(PdfObject *) {}

template <typename... Rest> void addAll(PdfObject *arr, Obj first, Rest... rest) {
  arr->arrayAdd(first.get());
  addAll(arr, std::move(rest)...);
}

} // namespace detail

// An array of the given objects, which it takes over: array(parse("/ICCBased"), stream(...)).
template <typename... Objs> Obj array(Objs... elems) {
  Obj result;
  result->initArray(nullptr);
  detail::addAll(result.get(), std::move(elems)...);
  return result;
}

// A whole file in memory with its cross-reference table, for objects that refer to each other.
class Document {
public:
  explicit Document(const std::string &file) : data(file) {
    PdfObject none;
    str = new MemStream(data.data(), 0, unsigned(data.size()), &none);
    str->reset();
    xref = new XrefTable(str);
  }
  ~Document() {
    delete xref;
    delete str;
  }
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  bool isOk() const { return xref->isOk(); }
  XrefTable *getXref() { return xref; }
  // Object `num` (generation 0), resolved.
  Obj fetch(int num) {
    Obj obj;
    xref->fetch(num, 0, obj.get());
    return obj;
  }

private:
  std::string data;
  MemStream *str;
  XrefTable *xref;
};

} // namespace testobj
