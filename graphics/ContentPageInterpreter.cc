/*
 * Sets up the drawing of a page's content and offers it to callers through a general page
 * interpreter interface. The factory builds an interpreter from the page's settings and wraps it
 * together with the output device. The wrapper passes state changes, content and appearances to
 * the interpreter, while link borders and flushing go straight to the device.
 */
#include "graphics/ContentPageInterpreter.h"

#include "graphics/ContentInterpreter.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"
#include "settings/GlobalSettings.h"

ContentPageInterpreter::ContentPageInterpreter(ContentInterpreter *interpreterIn,
                                               OutputDev *deviceIn)
    : interpreter(interpreterIn), device(deviceIn) {}

// The wrapper owns the interpreter but not the device, which must stay alive for as long as calls
// are made through the wrapper.
ContentPageInterpreter::~ContentPageInterpreter() {
  delete interpreter;
}

void ContentPageInterpreter::pushState() {
  interpreter->pushState();
}

void ContentPageInterpreter::popState() {
  interpreter->popState();
}

void ContentPageInterpreter::runContent(PdfObject *content, bool topLevel) {
  interpreter->runContent(content, topLevel);
}

void ContentPageInterpreter::drawLinkBorder(LinkArea *link, DocCatalog *catalog) {
  device->drawLinkBorder(link, catalog);
}

void ContentPageInterpreter::drawAppearance(PdfObject *appearance, double xMin, double yMin,
                                            double xMax, double yMax) {
  interpreter->drawAppearance(appearance, xMin, yMin, xMax, yMax);
}

void ContentPageInterpreter::flushOutput() {
  device->flushOutput();
}

PageInterpreter *ContentInterpreterFactory::create(XrefTable *xref, OutputDev *device, int pageNum,
                                                   PdfDict *resources, double hDPI, double vDPI,
                                                   const PdfRect &box, const PdfRect *cropBox,
                                                   int rotate, AbortCheckCallback abortCheck,
                                                   void *abortData) {
  ContentInterpreter *interpreter = new ContentInterpreter(
      xref, device, pageNum, resources, hDPI, vDPI, box, cropBox, rotate, abortCheck, abortData);
  return new ContentPageInterpreter(interpreter, device);
}

bool ContentInterpreterFactory::isTopDown(OutputDev *device) {
  return device->isTopDown();
}

void ContentInterpreterFactory::computeDefaultTransform(double *ctm, double hDPI, double vDPI,
                                                        const PdfRect &mediaBox, int rotate,
                                                        bool upsideDown) {
  // A temporary state is built just to read its CTM, so the matrix can be had without a device or
  // an interpreter.
  GraphicsState state(hDPI, vDPI, mediaBox, rotate, upsideDown);
  for (int i = 0; i < 6; ++i)
    ctm[i] = state.getCtm()[i];
}

bool ContentInterpreterFactory::printCommands() {
  // Gives false while no global settings exist.
  return globalSettings && globalSettings->getPrintCommands();
}

void installContentInterpreterFactory() {
  // Static, so the registered pointer stays valid after this function returns, and a repeated call
  // registers the same object.
  static ContentInterpreterFactory factory;
  setPageInterpreterFactory(&factory);
}
