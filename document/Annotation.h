// A page's annotations that have a normal appearance: each keeps its rectangle and the chosen
// appearance stream, and is drawn after the page's contents through the page's interpreter.
#pragma once

#include "document/PdfObject.h"
#include "document/PdfRect.h"

class DocCatalog;
class DynString;
class PageInterpreter;
class XrefTable;

class Annotation {
public:
  // Reads the annotation dictionary `dict` (borrowed); `acroForm` (borrowed) may be null. isOk
  // tells whether an appearance was found. Reports nothing.
  Annotation(XrefTable *xref, PdfDict *acroForm, PdfDict *dict);
  ~Annotation();
  Annotation(const Annotation &) = delete;
  Annotation &operator=(const Annotation &) = delete;

  bool isOk() const { return ok != 0; }
  const PdfRect &getRect() const { return rect; }
  // The chosen appearance as stored: a reference, or the stream built for a text field.
  PdfObject *getAppearance() { return &appearance; }

  // Draws the appearance through `interpreter` (borrowed) when it leads to a stream.
  void paint(PageInterpreter *interpreter);

  // Builds an appearance for the text field `field` (borrowed) from its DA and V entries; its
  // Resources come from the field's DR, a Parent's or the form's (`acroForm`, may be null).
  // Does nothing when DA is not a string. Reports nothing.
  void synthesizeTextFieldAppearance(PdfDict *acroForm, PdfDict *field);

private:
  XrefTable *xref;
  PdfObject appearance;    // reference to the chosen appearance stream, or none
  DynString *builtContent; // owned content of a built appearance, or null
  PdfRect rect;            // normalised: x1 <= x2, y1 <= y2
  int ok;
};

class AnnotationList {
public:
  // The annotations of one page from its Annots object (resolved, borrowed): the usable ones, in
  // order. `catalog` gives the AcroForm dictionary. Reports nothing.
  AnnotationList(XrefTable *xref, DocCatalog *catalog, PdfObject *annots);
  ~AnnotationList();
  AnnotationList(const AnnotationList &) = delete;
  AnnotationList &operator=(const AnnotationList &) = delete;

  int getCount() const { return count; }
  // Borrowed; i in 0 .. getCount() - 1.
  Annotation *getAnnotation(int i) { return annotations[i]; }

private:
  Annotation **annotations; // owned, with the annotations
  int count;
  int capacity;
};
