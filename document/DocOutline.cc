/*
 * Turns the linked outline items of a PDF into lists of entries. DocOutline reads the top-level
 * chain at once through readSiblingChain, and each entry keeps its First and Last references so
 * that loadChildren can run the same function one level deeper when asked. Each list owns its
 * entries and each entry owns its child list, so deleting the outline deletes whatever has been
 * loaded below it.
 */
#include "document/DocOutline.h"

#include <array>
#include <unordered_set>

#include "document/LinkAction.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "foundation/PtrList.h"

namespace {

// The Unicode value of each byte of a text string without the UTF-16BE mark; 0 for the bytes
// that have none (controls, tab and line ends among them).
constexpr std::array<uint32_t, 256> buildPdfDocEncoding() {
  // Starts with each byte mapped to itself, so 0x41 stays 0x41. The steps below overwrite the
  // bytes that differ: 0x01 to 0x1F, 0x7F to 0xA0, and 0xAD.
  std::array<uint32_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    table[i] = i;
  for (int i = 0x01; i <= 0x17; ++i)
    table[i] = 0;
  const uint32_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (int i = 0; i < 8; ++i)
    table[0x18 + i] = accents[i];
  const uint32_t high[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                             0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                             0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                             0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
  for (int i = 0; i < 31; ++i)
    table[0x80 + i] = high[i];
  table[0x7F] = 0;
  table[0x9F] = 0;
  table[0xA0] = 0x20AC;
  table[0xAD] = 0;
  return table;
}

constexpr std::array<uint32_t, 256> pdfDocEncoding = buildPdfDocEncoding();

uint64_t refKey(const PdfObject &ref) {
  // The number fills the upper 32 bits and the generation the lower. Going through uint32_t keeps
  // a negative generation from spreading its sign into the number's half.
  return uint64_t(uint32_t(ref.getRefNum())) << 32 | uint32_t(ref.getRefGen());
}

void deleteEntries(PtrList *list) {
  if (!list)
    return;
  // The list holds untyped pointers, so the cast is needed for the entry destructor to run. That
  // destructor comes back here for the children, as deep as they were loaded.
  for (int i = 0; i < list->length(); ++i)
    delete static_cast<OutlineEntry *>(list->get(i));
  delete list;
}

} // namespace

OutlineEntry::OutlineEntry(PdfDict *dict, XrefTable *xrefIn, int depthIn, int maxTitle)
    : xref(xrefIn), title(nullptr), titleLength(0), action(nullptr), startsOpen(false),
      depth(depthIn), children(nullptr) {
  PdfObject obj;
  readTitle(dict->lookup("Title", &obj), maxTitle);
  obj.free();

  // Dest takes precedence: if it is present but unreadable, action stays null and A is not tried.
  if (!dict->lookup("Dest", &obj)->isNull()) {
    action = LinkAction::fromDestination(&obj);
  } else {
    obj.free();
    // No base URI is passed, so a relative URI in an outline item stays as written.
    if (!dict->lookup("A", &obj)->isNull())
      action = LinkAction::fromActionDict(&obj, nullptr);
  }
  obj.free();

  // Read unresolved, because the chain walk compares references and fetches each item itself.
  dict->lookupRaw("First", &firstRef);
  dict->lookupRaw("Last", &lastRef);
  dict->lookupRaw("Next", &nextRef);
  startsOpen = dict->lookup("Count", &obj)->isInt() && obj.getInt() > 0;
  obj.free();
}

void OutlineEntry::readTitle(PdfObject *obj, int maxTitle) {
  if (!obj->isString())
    return;
  const DynString &s = *obj->getString();
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s.text());
  bool utf16 = s.length() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  // Two bytes make one value after the mark, and an odd last byte is dropped: 7 bytes give (7 - 2)
  // / 2 = 2 values. A surrogate pair stays as two values.
  int length = utf16 ? (s.length() - 2) / 2 : s.length();
  if (length > maxTitle)
    length = maxTitle;
  if (length <= 0)
    return;
  title = static_cast<uint32_t *>(memAllocArray(length, sizeof(uint32_t)));
  for (int i = 0; i < length; ++i)
    title[i] =
        utf16 ? uint32_t(bytes[2 + 2 * i]) << 8 | bytes[3 + 2 * i] : pdfDocEncoding[bytes[i]];
  titleLength = length;
}

OutlineEntry::~OutlineEntry() {
  dropChildren();
  memFree(title);
  delete action;
  firstRef.free();
  lastRef.free();
  nextRef.free();
}

PtrList *OutlineEntry::readSiblingChain(PdfObject *first, PdfObject *last, XrefTable *xref,
                                        int depth) {
  PtrList *list = new PtrList();
  // Items met so far: a Next that leads back ends the chain instead of going round for ever.
  std::unordered_set<uint64_t> visited;
  // Title values left for this chain, so one long title shared by every item cannot multiply.
  int64_t titleBudget = limits::maxOutlineChainTitleValues;
  PdfObject current;
  first->copy(&current);
  while (current.isRef()) {
    if (!visited.insert(refKey(current)).second) {
      reportError(-1, "Loop in outline");
      break;
    }
    if (list->length() >= limits::maxOutlineItems) {
      reportError(-1, "Outline is too long: items after %d are left out", list->length());
      break;
    }
    PdfObject dict;
    current.fetch(xref, &dict);
    if (!dict.isDict()) {
      dict.free();
      break;
    }
    // The title never exceeds this maximum, so the budget cannot go below zero. Once it reaches 0,
    // further items are still listed, without titles.
    int maxTitle = titleBudget < limits::maxOutlineTitleLength ? static_cast<int>(titleBudget)
                                                               : limits::maxOutlineTitleLength;
    OutlineEntry *entry = new OutlineEntry(dict.getDict(), xref, depth, maxTitle);
    dict.free();
    titleBudget -= entry->getTitleLength();
    list->append(entry);
    // Tested after the append, so the last item is included. If Last is not a reference, the chain
    // runs until a Next is not one.
    if (last->isRef() && current.getRefNum() == last->getRefNum() &&
        current.getRefGen() == last->getRefGen())
      break;
    current.free();
    entry->getNext()->copy(&current);
  }
  current.free();
  return list;
}

void OutlineEntry::loadChildren() {
  if (children)
    return;
  // Children would sit at depth + 1, which must stay below the limit. The empty list marks them as
  // loaded, so the message is not repeated on the next call.
  if (depth + 1 >= limits::maxOutlineDepth) {
    if (firstRef.isRef())
      reportError(-1, "Outline is nested too deeply");
    children = new PtrList();
    return;
  }
  children = readSiblingChain(&firstRef, &lastRef, xref, depth + 1);
}

void OutlineEntry::dropChildren() {
  deleteEntries(children);
  // Null lets loadChildren read them again. Pointers obtained from getChildren are dead from here
  // on.
  children = nullptr;
}

DocOutline::DocOutline(PdfObject *outlines, XrefTable *xref) : topEntries(nullptr) {
  if (!outlines->isDict())
    return;
  PdfObject first, last;
  outlines->dictLookupRaw("First", &first);
  outlines->dictLookupRaw("Last", &last);
  // A missing First gives an empty list, not null; the two references are copies and are freed
  // below.
  topEntries = OutlineEntry::readSiblingChain(&first, &last, xref, 0);
  first.free();
  last.free();
}

DocOutline::~DocOutline() {
  deleteEntries(topEntries);
}
