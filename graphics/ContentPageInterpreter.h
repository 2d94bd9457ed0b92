// The page reaches the content interpreter through the document layer's PageInterpreter
// interface; these are the graphics layer's side of it.
#pragma once

#include "document/PageInterpreter.h"

class ContentInterpreter;

// One page's interpreter behind the page's interface. Owns the interpreter: deleting this ends
// the page on the device.
class ContentPageInterpreter : public PageInterpreter {
public:
  // Takes over `interpreter`; borrows `device`.
  ContentPageInterpreter(ContentInterpreter *interpreter, OutputDev *device);
  ~ContentPageInterpreter() override;

  void pushState() override;
  void popState() override;
  void runContent(PdfObject *content, bool topLevel) override;
  void drawLinkBorder(LinkArea *link, DocCatalog *catalog) override;
  void drawAppearance(PdfObject *appearance, double xMin, double yMin, double xMax,
                      double yMax) override;
  void flushOutput() override;

  // The interpreter, lent (annotations draw their appearances through it).
  ContentInterpreter *getInterpreter() { return interpreter; }

private:
  ContentInterpreter *interpreter;
  OutputDev *device;
};

class ContentInterpreterFactory : public PageInterpreterFactory {
public:
  PageInterpreter *create(XrefTable *xref, OutputDev *device, int pageNum, PdfDict *resources,
                          double hDPI, double vDPI, const PdfRect &box, const PdfRect *cropBox,
                          int rotate, AbortCheckCallback abortCheck, void *abortData) override;
  bool isTopDown(OutputDev *device) override;
  void computeDefaultTransform(double *ctm, double hDPI, double vDPI, const PdfRect &mediaBox,
                               int rotate, bool upsideDown) override;
  bool printCommands() override;
};

// Installs one process-wide ContentInterpreterFactory for the pages; call once at start-up,
// before any page is rendered. Calling it again changes nothing.
void installContentInterpreterFactory();
