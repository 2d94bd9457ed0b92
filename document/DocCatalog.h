// The document catalog: the page tree walked once into an array of pages with their inherited
// attributes, and the catalog entries that later readers ask for.
#pragma once

#include "document/PdfObject.h"
#include "foundation/Limits.h"

#include <cstdint>

class DynString;
class LinkDestination;
class PageAttributes;
class PdfDict;
class PdfPage;
class XrefTable;

class DocCatalog {
public:
  // Reads the catalog named by the table's Root (`xref` borrowed, it must outlive the catalog).
  // Problems are reported; isOk() tells whether the catalog is usable.
  explicit DocCatalog(XrefTable *xref);
  ~DocCatalog();
  DocCatalog(const DocCatalog &) = delete;
  DocCatalog &operator=(const DocCatalog &) = delete;

  bool isOk() const { return ok; }
  int getPageCount() const { return pageCount; }
  // Page `number` (1-based, borrowed), or null when the number is out of range.
  PdfPage *getPage(int number);
  // The 1-based number of the first page whose Kids reference is (num, gen), or 0.
  int pageNumberOfRef(int num, int gen) const;
  // The value of `name` in the name tree under `node` (borrowed) into `dest`; a null object when
  // it is not there. Loops and over-deep trees end the search with a null object.
  PdfObject *searchNameTree(PdfObject *node, DynString *name, PdfObject *dest);
  // A new destination (the caller deletes it) for the named destination `name` (borrowed), from
  // the Dests dictionary, else the Dests name tree; null when there is none or it cannot be read
  // (reported).
  LinkDestination *lookupNamedDest(DynString *name);
  // A new string with all bytes of the Metadata stream (the caller deletes it), or null when
  // there is no Metadata stream.
  DynString *getMetadataText();

  // Borrowed; null (or null objects) when absent.
  DynString *getBaseUri() { return baseUri; }
  PdfObject *getDests() { return &dests; }
  PdfObject *getNameTree() { return &nameTree; }
  PdfObject *getOutlineRoot() { return &outlineRoot; }
  PdfObject *getAcroForm() { return &acroForm; }
  PdfObject *getStructTreeRoot() { return &structTreeRoot; }

private:
  // The walk's bookkeeping: the references of the nodes on the current path (to refuse loops)
  // and what is left of the budget of nodes and pages visited.
  struct TreeWalk {
    ObjRef path[limits::maxPageTreeDepth];
    int depth;
    int64_t budget;
    bool exhausted;
  };

  // Steps through the Pages root: false (reported) when the catalog cannot have pages.
  bool readPageTree(PdfDict *catDict);
  void growPageArrays(int capacity);
  // Walks one Pages node; gives the next page index, or -1 when the tree is unusable.
  int loadPageTree(PdfDict *node, PageAttributes *parentAttrs, int nextIndex, TreeWalk *walk);
  void addPage(PdfPage *page, int index, const PdfObject &kidRef);
  // `path` holds the references of the `depth` nodes above `node`, to refuse loops.
  PdfObject *searchNameTreeAt(PdfObject *node, DynString *name, PdfObject *dest, ObjRef *path,
                              int depth);

  XrefTable *xref;  // borrowed
  PdfPage **pages;  // index 0 is page 1; slots not filled are null
  ObjRef *pageRefs; // each page's reference in its parent's Kids, or (-1, -1)
  int pageCount;    // pages found, or -1 after a failed walk
  int pageCapacity; // slots in pages and pageRefs
  PdfObject dests;
  PdfObject nameTree;
  DynString *baseUri;
  PdfObject metadata, structTreeRoot, outlineRoot, acroForm;
  bool ok;
};
