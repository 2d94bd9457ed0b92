/*
 * Loads a PDF's catalog once and answers questions from the result. The constructor flattens the
 * page tree into two parallel arrays, pages and their references, then keeps the catalog entries
 * that later calls need. The recursive walk passes a running page index down and back up, and
 * shares one TreeWalk whose path stops loops and whose budget stops trees that branch too widely.
 * Named destinations are looked up on demand, first in the Dests dictionary and then in the name
 * tree. A failed walk clears ok and sets pageCount to -1, so page lookups then find nothing.
 */
#include "document/DocCatalog.h"

#include "document/LinkAction.h"
#include "document/PdfPage.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "foundation/SafeMath.h"
#include "stream/Stream.h"

// Slots added each time the page array is full.
static const int pageArrayStep = 32;

DocCatalog::DocCatalog(XrefTable *xrefIn)
    : xref(xrefIn), pages(nullptr), pageRefs(nullptr), pageCount(0), pageCapacity(0),
      baseUri(nullptr), ok(true) {
  // The early returns below still leave a constructed object whose destructor frees these six, so
  // they need a valid null value before anything can go wrong.
  dests.initNull();
  nameTree.initNull();
  metadata.initNull();
  structTreeRoot.initNull();
  outlineRoot.initNull();
  acroForm.initNull();

  PdfObject catDict, obj, obj2;
  xref->fetch(xref->getRootNum(), xref->getRootGen(), &catDict);
  if (!catDict.isDict()) {
    reportError(-1, "Catalog object is wrong type (%s)", catDict.kindName());
    catDict.free();
    ok = false;
    return;
  }
  // False means there was no tree to walk. A walk that fails midway returns true with ok already
  // cleared, so the entries below are still read in that case.
  if (!readPageTree(catDict.getDict())) {
    catDict.free();
    ok = false;
    return;
  }

  catDict.getDict()->lookup("Dests", &dests);
  catDict.getDict()->lookup("Names", &obj);
  if (obj.isDict())
    obj.getDict()->lookup("Dests", &nameTree);
  obj.free();

  catDict.getDict()->lookup("URI", &obj);
  if (obj.isDict()) {
    obj.getDict()->lookup("Base", &obj2);
    if (obj2.isString())
      baseUri = new DynString(*obj2.getString());
    obj2.free();
  }
  obj.free();

  catDict.getDict()->lookup("Metadata", &metadata);
  catDict.getDict()->lookup("StructTreeRoot", &structTreeRoot);
  catDict.getDict()->lookup("Outlines", &outlineRoot);
  catDict.getDict()->lookup("AcroForm", &acroForm);
  catDict.free();
}

bool DocCatalog::readPageTree(PdfDict *catDict) {
  PdfObject pagesDict, count, pagesRef;
  catDict->lookup("Pages", &pagesDict);
  if (!pagesDict.isDict()) {
    reportError(-1, "Top-level pages object is wrong type (%s)", pagesDict.kindName());
    pagesDict.free();
    return false;
  }
  pagesDict.getDict()->lookup("Count", &count);
  if (!count.isNum()) {
    reportError(-1, "Page count in top-level pages object is wrong type (%s)", count.kindName());
    count.free();
    pagesDict.free();
    return false;
  }
  int expected = saturatingToInt(count.getNum());
  count.free();

  // Count comes from the file: it only presizes the arrays, within what the table could hold;
  // the arrays grow as pages are found.
  int preset = expected < 0 ? 0 : expected;
  if (preset > xref->getSize())
    preset = xref->getSize();
  // With a Count of 1000000 and a table size of 500, 500 slots are made. A Count of 0 or less
  // makes none, and the first addPage call allocates them.
  growPageArrays(preset);

  TreeWalk walk;
  walk.depth = 0;
  walk.exhausted = false;
  // The product is formed in 64 bits so that a large table cannot overflow it; the cap below then
  // bounds the walk whatever the table size.
  walk.budget =
      int64_t(xref->getSize()) * limits::pageTreeVisitsPerObject + limits::pageTreeVisitMargin;
  if (walk.budget > limits::maxPageTreeVisits)
    walk.budget = limits::maxPageTreeVisits;
  // The lookup above followed the reference, so it is read again unresolved. As path[0] it lets a
  // kid that points back to the root be caught as a loop; a direct root has no reference and depth
  // stays 0.
  catDict->lookupRaw("Pages", &pagesRef);
  if (pagesRef.isRef()) {
    walk.path[0] = pagesRef.getRef();
    walk.depth = 1;
  }
  pagesRef.free();
  pageCount = loadPageTree(pagesDict.getDict(), nullptr, 0, &walk);
  // A wrong count is only a warning; a failed walk (-1) has cleared ok already and is warned of
  // too.
  if (pageCount != expected)
    reportError(-1, "Page count in top-level pages object is incorrect");
  pagesDict.free();
  return true;
}

void DocCatalog::growPageArrays(int capacity) {
  if (capacity <= pageCapacity)
    return;
  pages = static_cast<PdfPage **>(memReallocArray(pages, capacity, sizeof(PdfPage *)));
  pageRefs = static_cast<ObjRef *>(memReallocArray(pageRefs, capacity, sizeof(ObjRef)));
  // The destructor deletes every slot up to pageCapacity, filled or not, so new slots must be null
  // before the capacity is raised.
  for (int i = pageCapacity; i < capacity; ++i) {
    pages[i] = nullptr;
    pageRefs[i].num = -1;
    pageRefs[i].gen = -1;
  }
  pageCapacity = capacity;
}

DocCatalog::~DocCatalog() {
  for (int i = 0; i < pageCapacity; ++i)
    delete pages[i];
  memFree(pages);
  memFree(pageRefs);
  delete baseUri;
  dests.free();
  nameTree.free();
  metadata.free();
  structTreeRoot.free();
  outlineRoot.free();
  acroForm.free();
}

PdfPage *DocCatalog::getPage(int number) {
  // After a failed walk pageCount is -1, so every number is refused here, even if some pages were
  // stored before the failure.
  if (number < 1 || number > pageCount)
    return nullptr;
  return pages[number - 1];
}

int DocCatalog::pageNumberOfRef(int num, int gen) const {
  for (int i = 0; i < pageCount; ++i) {
    if (pageRefs[i].num == num && pageRefs[i].gen == gen)
      return i + 1;
  }
  return 0;
}

void DocCatalog::addPage(PdfPage *page, int index, const PdfObject &kidRef) {
  // Indexes arrive one after another, so index is at most pageCapacity and one step is enough: an
  // empty array grows to 32 slots, and index 32 grows it to 64.
  if (index >= pageCapacity)
    growPageArrays(pageCapacity + pageArrayStep);
  pages[index] = page;
  if (kidRef.isRef()) {
    pageRefs[index].num = kidRef.getRefNum();
    pageRefs[index].gen = kidRef.getRefGen();
  }
}

int DocCatalog::loadPageTree(PdfDict *node, PageAttributes *parentAttrs, int nextIndex,
                             TreeWalk *walk) {
  // Deleted when this node is done, while the pages made below live on, so nothing that outlives
  // this call may keep a pointer to it.
  PageAttributes *attrs = new PageAttributes(parentAttrs, node);
  PdfObject kids;
  node->lookup("Kids", &kids);
  if (!kids.isArray()) {
    reportError(-1, "Kids object (page %d) is wrong type (%s)", nextIndex + 1, kids.kindName());
    kids.free();
    delete attrs;
    ok = false;
    return -1;
  }

  PdfArray *kidArray = kids.getArray();
  bool failed = false;
  for (int i = 0; i < kidArray->getLength() && !failed && !walk->exhausted; ++i) {
    if (walk->budget <= 0) {
      reportError(-1, "Page tree is too large: pages after %d are left out", nextIndex);
      // The flag also stops the loops of the callers up the recursion, so the message appears
      // once. This is not a failure: the pages found so far are kept.
      walk->exhausted = true;
      break;
    }
    --walk->budget;
    PdfObject kidRef, kid;
    kidArray->getRaw(i, &kidRef);
    kidArray->get(i, &kid);
    if (kid.isDict() && kid.getDict()->isType("Page")) {
      PageAttributes *pageAttrs = new PageAttributes(attrs, kid.getDict());
      PdfPage *page = new PdfPage(xref, nextIndex + 1, kid.getDict(), pageAttrs);
      if (page->isOk()) {
        addPage(page, nextIndex, kidRef);
        ++nextIndex;
      } else {
        delete page;
        failed = true;
      }
    } else if (kid.isDict()) {
      // Any dictionary not typed Page is taken for an inner node. Only ancestors are compared, so
      // a node shared by two branches is walked twice without being called a loop; the budget
      // bounds such repeats.
      bool onPath = false;
      for (int d = 0; d < walk->depth && kidRef.isRef() && !onPath; ++d)
        onPath = walk->path[d].num == kidRef.getRefNum() && walk->path[d].gen == kidRef.getRefGen();
      if (onPath) {
        reportError(-1, "Loop in page tree (page %d)", nextIndex + 1);
        failed = true;
      } else if (walk->depth >= limits::maxPageTreeDepth) {
        reportError(-1, "Page tree is nested too deeply (page %d)", nextIndex + 1);
        failed = true;
      } else {
        // A direct kid has no reference: its slot matches nothing.
        walk->path[walk->depth] = kidRef.isRef() ? kidRef.getRef() : ObjRef{-1, -1};
        ++walk->depth;
        // The path slot is held just for the recursion, so siblings do not see each other. The
        // result carries the numbering on: a subtree entered at index 3 with two pages returns 5,
        // and the next page found is number 6.
        nextIndex = loadPageTree(kid.getDict(), attrs, nextIndex, walk);
        --walk->depth;
        failed = nextIndex < 0;
      }
    } else {
      // Not fatal: the kid is skipped and uses up no page number.
      reportError(-1, "Kid object (page %d) is wrong type (%s)", nextIndex + 1, kid.kindName());
    }
    kid.free();
    kidRef.free();
  }
  kids.free();
  delete attrs;
  if (failed) {
    ok = false;
    return -1;
  }
  return nextIndex;
}

PdfObject *DocCatalog::searchNameTree(PdfObject *node, DynString *name, PdfObject *dest) {
  ObjRef path[limits::maxNameTreeDepth];
  return searchNameTreeAt(node, name, dest, path, 0);
}

PdfObject *DocCatalog::searchNameTreeAt(PdfObject *node, DynString *name, PdfObject *dest,
                                        ObjRef *path, int depth) {
  // Null is the "not found" answer, so it is set before any exit can be taken.
  dest->initNull();
  if (!node->isDict() || depth >= limits::maxNameTreeDepth)
    return dest;
  PdfObject names, kids, key;
  node->getDict()->lookup("Names", &names);
  // A node with a Names array is treated as a leaf and its Kids are ignored. The array alternates
  // keys and values, hence the step of 2.
  if (names.isArray()) {
    PdfArray *array = names.getArray();
    for (int i = 0; i < array->getLength(); i += 2) {
      array->get(i, &key);
      if (key.isString()) {
        int order = name->compare(*key.getString());
        if (order == 0) {
          key.free();
          array->get(i + 1, dest);
          break;
        }
        // Keys are taken to be in ascending order, so a larger key ends the search. Looking for
        // "b" among "a", "c", "e" passes "a" and stops at "c".
        if (order < 0) {
          key.free();
          break;
        }
      }
      key.free();
    }
    names.free();
    return dest;
  }
  names.free();

  node->getDict()->lookup("Kids", &kids);
  if (kids.isArray()) {
    PdfArray *array = kids.getArray();
    for (int i = 0; i < array->getLength(); ++i) {
      PdfObject kid, kidRef, limitsObj, low, high;
      array->get(i, &kid);
      array->getRaw(i, &kidRef);
      bool inRange = false;
      if (kid.isDict()) {
        kid.getDict()->lookup("Limits", &limitsObj);
        if (limitsObj.isArray()) {
          limitsObj.getArray()->get(0, &low);
          limitsObj.getArray()->get(1, &high);
          // Both ends count as inside. A kid without two string Limits is passed over, as its
          // range is unknown.
          inRange = low.isString() && high.isString() && name->compare(*low.getString()) >= 0 &&
                    name->compare(*high.getString()) <= 0;
          low.free();
          high.free();
        }
        limitsObj.free();
      }
      if (inRange) {
        // A kid that is one of its own ancestors ends the search: the name is not found.
        bool onPath = false;
        for (int d = 0; d < depth && kidRef.isRef() && !onPath; ++d)
          onPath = path[d].num == kidRef.getRefNum() && path[d].gen == kidRef.getRefGen();
        if (!onPath) {
          path[depth] = kidRef.isRef() ? kidRef.getRef() : ObjRef{-1, -1};
          // The first kid in range is the only one searched; a miss there does not try later kids.
          // The root's own reference is not in path, so a loop through the root goes round once
          // more before a repeated kid is caught.
          searchNameTreeAt(&kid, name, dest, path, depth + 1);
        }
        kidRef.free();
        kid.free();
        break;
      }
      kidRef.free();
      kid.free();
    }
  }
  kids.free();
  return dest;
}

LinkDestination *DocCatalog::lookupNamedDest(DynString *name) {
  PdfObject value;
  value.initNull();
  if (dests.isDict())
    dests.dictLookup(name->text(), &value);
  // The tree is searched only when the dictionary gave nothing, so the dictionary wins if both
  // have the name.
  if (value.isNull() && nameTree.isDict())
    searchNameTree(&nameTree, name, &value);

  PdfObject array;
  // The value is either the destination array itself or a dictionary holding it under D. A null
  // value just means the name is unknown and is not reported.
  if (value.isArray()) {
    value.copy(&array);
  } else if (value.isDict()) {
    value.dictLookup("D", &array);
  } else {
    if (!value.isNull())
      reportError(-1, "Bad named destination value");
    value.free();
    return nullptr;
  }
  value.free();
  LinkDestination *dest = nullptr;
  if (array.isArray()) {
    // The destination copies numbers and a reference out of the array, so the array can be freed
    // below.
    dest = new LinkDestination(array.getArray());
    if (!dest->isOk()) {
      delete dest;
      dest = nullptr;
    }
  } else {
    reportError(-1, "Bad named destination value");
  }
  array.free();
  return dest;
}

DynString *DocCatalog::getMetadataText() {
  if (!metadata.isStream())
    return nullptr;
  Stream *str = metadata.getStream();
  PdfObject subtype;
  if (str->getDict())
    str->getDict()->lookup("Subtype", &subtype);
  else
    subtype.initNull();
  // Another Subtype is only reported; the text is still returned.
  if (!subtype.isName("XML"))
    reportError(-1, "Unknown Metadata type: '%s'", subtype.isName() ? subtype.getName() : "???");
  subtype.free();
  DynString *text = new DynString();
  str->reset();
  int c;
  // The length is tested first, so no byte is read past the limit; a longer stream is cut there. c
  // is an int so that -1 can mark the end.
  while (text->length() < limits::maxBufferBytes && (c = str->getChar()) != -1)
    text->appendChar(static_cast<char>(c));
  str->close();
  return text;
}
