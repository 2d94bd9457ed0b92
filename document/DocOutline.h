// The document outline (bookmarks): a tree of items linked through First, Last and Next, each
// with a title and a destination or action. The top level is read when the document loads; the
// children of an item only when asked for.
//
// Chains come from the file and are bounded: a chain stops at the first item met twice and
// after limits::maxOutlineItems items, and items nested limits::maxOutlineDepth deep have no
// children, so no outline can hang a reader or exhaust memory.
#pragma once

#include <cstdint>

#include "document/PdfObject.h"

class LinkAction;
class PtrList;
class XrefTable;

class OutlineEntry {
public:
  // Reads one item (not its children) from `dict` (borrowed) at nesting `depth` (0 for the top
  // level); `xref` (borrowed) must outlive the entry. Its title keeps at most `maxTitle` values.
  // Messages come only from reading the action.
  OutlineEntry(PdfDict *dict, XrefTable *xref, int depth, int maxTitle);
  // Drops the children, frees the title, deletes the action.
  ~OutlineEntry();
  OutlineEntry(const OutlineEntry &) = delete;
  OutlineEntry &operator=(const OutlineEntry &) = delete;

  // A new list of new entries (the caller owns both) read from the First reference `first`
  // through Next up to the item `last` (both borrowed, as stored), at nesting `depth`.
  static PtrList *readSiblingChain(PdfObject *first, PdfObject *last, XrefTable *xref, int depth);

  // Reads the children once (until dropChildren); an item at the deepest level gets none.
  void loadChildren();
  void dropChildren();

  // Borrowed; null when absent.
  const uint32_t *getTitle() const { return title; }
  int getTitleLength() const { return titleLength; }
  LinkAction *getAction() { return action; }
  // First, Last and Next as stored (borrowed).
  PdfObject *getFirst() { return &firstRef; }
  PdfObject *getLast() { return &lastRef; }
  PdfObject *getNext() { return &nextRef; }
  bool isOpen() const { return startsOpen; }
  bool hasChildren() const { return firstRef.isRef(); }
  // Borrowed list of borrowed entries; null until loadChildren.
  PtrList *getChildren() { return children; }
  int getDepth() const { return depth; }

private:
  void readTitle(PdfObject *obj, int maxTitle);

  XrefTable *xref;    // borrowed
  uint32_t *title;    // owned, from memAllocArray
  int titleLength;    // values in title
  LinkAction *action; // owned, or null
  PdfObject firstRef, lastRef, nextRef;
  bool startsOpen;   // Count is a positive integer
  int depth;         // 0 for the top level
  PtrList *children; // owned, with its entries, or null
};

class DocOutline {
public:
  // Reads the top level from the Outlines object (resolved, borrowed); anything but a
  // dictionary gives no items. `xref` (borrowed) must outlive the outline.
  DocOutline(PdfObject *outlines, XrefTable *xref);
  ~DocOutline();
  DocOutline(const DocOutline &) = delete;
  DocOutline &operator=(const DocOutline &) = delete;

  // Borrowed list of borrowed entries; null when the Outlines object is not a dictionary.
  PtrList *getItems() { return topEntries; }

private:
  PtrList *topEntries; // owned, with its entries, or null
};
