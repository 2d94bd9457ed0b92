// What a page needs of the content interpreter. The interpreter lives in a higher layer, so the
// page reaches it only through this interface: the graphics layer installs a factory once, and
// the page asks it for one interpreter per rendering.
#pragma once

#include "document/PdfRect.h"

class DocCatalog;
class LinkArea;
class OutputDev;
class PdfDict;
class PdfObject;
class XrefTable;

// Polled between content operators; nonzero stops the current content run.
using AbortCheckCallback = int (*)(void *data);

// One page's interpreter. Deleting it ends the page on the device.
class PageInterpreter {
public:
  virtual ~PageInterpreter() {}
  // Save and restore the graphics state around a content run, telling the device.
  virtual void pushState() = 0;
  virtual void popState() = 0;
  // Runs a stream or an array of streams (borrowed); reports what it cannot run.
  virtual void runContent(PdfObject *content, bool topLevel) = 0;
  // Device operations the page calls between runs (both borrow their arguments).
  virtual void drawLinkBorder(LinkArea *link, DocCatalog *catalog) = 0;
  // Draws an annotation's appearance stream (borrowed) into the rectangle given in default user
  // space; reports what it cannot draw.
  virtual void drawAppearance(PdfObject *appearance, double xMin, double yMin, double xMax,
                              double yMax) = 0;
  virtual void flushOutput() = 0;
};

class PageInterpreterFactory {
public:
  virtual ~PageInterpreterFactory() {}
  // A new interpreter for page `pageNum`, owned by the caller; it borrows everything it is given.
  // The page begins on the device here. `resources` and `cropBox` may be null.
  virtual PageInterpreter *create(XrefTable *xref, OutputDev *device, int pageNum,
                                  PdfDict *resources, double hDPI, double vDPI, const PdfRect &box,
                                  const PdfRect *cropBox, int rotate, AbortCheckCallback abortCheck,
                                  void *abortData) = 0;
  // Whether the device's y axis grows downward.
  virtual bool isTopDown(OutputDev *device) = 0;
  // The default page transformation for these settings, into `ctm` (6 doubles).
  virtual void computeDefaultTransform(double *ctm, double hDPI, double vDPI,
                                       const PdfRect &mediaBox, int rotate, bool upsideDown) = 0;
  // The settings' print-commands flag: the page and document traces go to standard output.
  virtual bool printCommands() = 0;
};

// The installed factory (borrowed; it must outlive every rendering), or null when none is.
void setPageInterpreterFactory(PageInterpreterFactory *factory);
PageInterpreterFactory *getPageInterpreterFactory();
