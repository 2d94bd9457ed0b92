// An opened PDF file: its stream, cross-reference table and catalog with every page, and the
// entry for rendering pages on a device.
#pragma once

#include "document/PageInterpreter.h"
#include "document/XrefTable.h" // DocErrorCode

#include <cstdio>

class BaseStream;
class DocCatalog;
class DocOutline;
class DynString;
class OutputDev;
class PageLinks;
class PdfPage;
class XrefTable;

class PdfDocument {
public:
  // Opens and loads the file `fileName` (taken over). The passwords stay the caller's and may be
  // null. Every reason for failing is reported; isOk() and getErrorCode() tell the result.
  PdfDocument(DynString *fileName, DynString *ownerPassword, DynString *userPassword,
              void *clientData);
  // The same over an existing stream (taken over), without a file.
  PdfDocument(BaseStream *stream, DynString *ownerPassword, DynString *userPassword,
              void *clientData);
  ~PdfDocument();
  PdfDocument(const PdfDocument &) = delete;
  PdfDocument &operator=(const PdfDocument &) = delete;

  bool isOk() const { return ok; }
  DocErrorCode getErrorCode() const { return errCode; }
  // Borrowed; null when the document was opened over a stream or before loading got there.
  DynString *getFileName() { return fileName; }
  double getVersion() const { return version; }
  XrefTable *getXref() { return xref; }
  DocCatalog *getCatalog() { return catalog; }
  // Borrowed; null when the document is not usable.
  DocOutline *getOutline() { return outline; }
  BaseStream *getBaseStream() { return baseStream; }
  void *getClientData() { return clientData; }
  // 0 when the document is not usable.
  int getPageCount() const;

  // Renders pages first..last in order on `device` (borrowed); nothing when first > last.
  void renderPages(OutputDev *device, int firstPage, int lastPage, double hDPI, double vDPI,
                   int rotate, bool useMediaBox, bool crop, bool drawLinks,
                   AbortCheckCallback abortCheck, void *abortData);
  // Renders one page; a number outside 1..page count is reported and skipped.
  void renderPage(OutputDev *device, int page, double hDPI, double vDPI, int rotate,
                  bool useMediaBox, bool crop, bool drawLinks, AbortCheckCallback abortCheck,
                  void *abortData);
  // Renders a rectangle of one page, given in device pixels.
  void renderPageSlice(OutputDev *device, int page, double hDPI, double vDPI, int rotate,
                       bool useMediaBox, bool crop, int sliceX, int sliceY, int sliceW, int sliceH,
                       bool drawLinks, AbortCheckCallback abortCheck, void *abortData);

  // The links of the last page rendered with links, now the caller's; null when there are none.
  PageLinks *detachLinks();

  // Whether the file begins with an indirect dictionary that has a positive Linearized entry.
  bool isLinearized();
  // Copies the file's bytes to `name`; false (reported) when it cannot be opened.
  bool saveAs(DynString *name);

private:
  void load(DynString *ownerPassword, DynString *userPassword);
  void readHeader();
  bool setupEncryption(DynString *ownerPassword, DynString *userPassword);
  // Replaces the kept links with those of `page` and gives them (borrowed).
  PageLinks *loadLinks(PdfPage *page);
  PdfPage *pageForRendering(int page);

  DynString *fileName;    // owned; null for a document over a stream
  std::FILE *file;        // owned, or null
  BaseStream *baseStream; // owned
  void *clientData;       // the caller's
  double version;         // from the header, 0 until read
  XrefTable *xref;        // owned
  DocCatalog *catalog;    // owned
  PageLinks *links;       // owned: those of the last page rendered with links, or null
  DocOutline *outline;    // owned, or null
  bool ok;
  DocErrorCode errCode;
};
