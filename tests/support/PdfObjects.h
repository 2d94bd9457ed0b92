// PDF objects for unit tests, written as PDF source text: parse("[/Indexed /DeviceRGB 1 <00ff>]").
// Streams cannot be written inline; make them with stream() and combine them with array().
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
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

namespace detail {

// One object from the token in `tok` onwards: containers gather until their closing token.
inline void build(PdfLexer &lexer, PdfObject *tok, PdfObject *dest) {
  if (tok->isCmd("[")) {
    tok->free();
    dest->initArray(nullptr);
    PdfObject next;
    while (!lexer.nextToken(&next)->isCmd("]") && !next.isEof()) {
      PdfObject elem;
      build(lexer, &next, &elem);
      dest->arrayAdd(&elem);
    }
    next.free();
  } else if (tok->isCmd("<<")) {
    tok->free();
    dest->initDict(nullptr);
    PdfObject key;
    while (lexer.nextToken(&key)->isName()) {
      char *keyText = dupCString(key.getName());
      key.free();
      PdfObject next, val;
      lexer.nextToken(&next);
      build(lexer, &next, &val);
      dest->dictAdd(keyText, &val);
    }
    key.free();
  } else {
    *dest = *tok; // moves the token
    tok->initNone();
  }
}

} // namespace detail

// The object written in `text` (no references, no streams).
inline Obj parse(const char *text) {
  size_t length = strlen(text);
  char *block = static_cast<char *>(memAlloc(int(length) + 1));
  memcpy(block, text, length + 1);
  PdfObject none;
  MemStream *str = new MemStream(block, 0, unsigned(length), &none);
  str->setOwnsBlock();
  PdfLexer lexer(nullptr, str);
  Obj result;
  PdfObject tok;
  lexer.nextToken(&tok);
  detail::build(lexer, &tok, result.get());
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

} // namespace testobj
