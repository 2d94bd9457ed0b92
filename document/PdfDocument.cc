/*
 * Opens a PDF from a file or a stream, loads what rendering needs, and hands single pages to
 * PdfPage. Both constructors end in load(), which reads the header, cross-reference table,
 * encryption, catalog and outline in that order and stops at the first fatal failure with an error
 * code. Later calls share the one base stream and the xref built on it. Rendering checks the
 * catalog before using it, so a document that failed to load reports an invalid page instead. The
 * links of the last page rendered with links stay here until replaced, detached or destroyed.
 */
#include "document/PdfDocument.h"

#include "document/DocCatalog.h"
#include "document/DocOutline.h"
#include "document/PageLinks.h"
#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfPage.h"
#include "document/PdfParser.h"
#include "document/SecurityHandler.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "stream/Stream.h"

#include <cstdlib>
#include <cstring>

// Bytes searched for the "%PDF-" header at the start of the file.
static const int headerSearchSize = 1024;
// The newest version read without a warning (with room for rounding of "1.5").
static const double supportedVersion = 1.5001;
// Used only in the message; it has to change together with supportedVersion.
static const char supportedVersionText[] = "1.5";

PdfDocument::PdfDocument(DynString *fileNameIn, DynString *ownerPassword, DynString *userPassword,
                         void *clientDataIn)
    : fileName(fileNameIn), file(nullptr), baseStream(nullptr), clientData(clientDataIn),
      version(0), xref(nullptr), catalog(nullptr), links(nullptr), outline(nullptr), ok(false),
      errCode(DocErrorNone) {
  file = std::fopen(fileName->text(), "rb");
  if (!file) {
    // Names copied from systems that ignore case often differ from the file only in case.
    DynString other(*fileName);
    // The whole path changes case, directories included: "Docs/A.Pdf" is tried as "docs/a.pdf",
    // then as "DOCS/A.PDF". fileName keeps the spelling that was asked for.
    file = std::fopen(other.toLower().text(), "rb");
    if (!file)
      file = std::fopen(other.toUpper().text(), "rb");
  }
  if (!file) {
    reportError(-1, "Couldn't open file '%s'", fileName->text());
    // Without a file load() is never reached, so the stream, xref, catalog and outline all stay
    // null.
    errCode = DocErrorOpen;
    return;
  }
  PdfObject noDict;
  noDict.initNull();
  baseStream = new FileStream(file, 0, false, 0, &noDict);
  load(ownerPassword, userPassword);
}

PdfDocument::PdfDocument(BaseStream *stream, DynString *ownerPassword, DynString *userPassword,
                         void *clientDataIn)
    : fileName(nullptr), file(nullptr), baseStream(stream), clientData(clientDataIn), version(0),
      xref(nullptr), catalog(nullptr), links(nullptr), outline(nullptr), ok(false),
      errCode(DocErrorNone) {
  load(ownerPassword, userPassword);
}

PdfDocument::~PdfDocument() {
  // Objects go before what they were built on: outline and catalog before the xref, the xref
  // before the stream, and the stream before the file it reads. After a failed load some of these
  // are null, which delete accepts.
  delete outline;
  delete catalog;
  delete xref;
  delete baseStream;
  if (file)
    std::fclose(file);
  delete fileName;
  delete links;
}

void PdfDocument::load(DynString *ownerPassword, DynString *userPassword) {
  // The header comes first because it may move the start of the stream, and the xref table is
  // built on that stream.
  readHeader();
  xref = new XrefTable(baseStream);
  if (!xref->isOk()) {
    errCode = xref->getErrorCode();
    return;
  }
  // The key must be set on the xref before the catalog and outline read objects through it.
  if (!setupEncryption(ownerPassword, userPassword)) {
    errCode = DocErrorEncryption;
    return;
  }
  catalog = new DocCatalog(xref);
  if (!catalog->isOk()) {
    errCode = DocErrorCatalog;
    return;
  }
  // Only the top level is read, within bounds; a broken outline just has fewer items.
  outline = new DocOutline(catalog->getOutlineRoot(), xref);
  // Reached only when every fatal step succeeded. Header problems and a damaged outline do not
  // prevent it.
  ok = true;
}

void PdfDocument::readHeader() {
  char buffer[headerSearchSize + 1];
  baseStream->reset();
  for (int i = 0; i < headerSearchSize; ++i)
    buffer[i] = static_cast<char>(baseStream->getChar()); // past the end: -1 stores 0xFF
  buffer[headerSearchSize] = '\0';
  baseStream->close();

  int at = -1;
  // The last start tried is 1018, so the five bytes compared stay within those read.
  for (int i = 0; i + 5 <= headerSearchSize - 1; ++i) {
    if (std::memcmp(buffer + i, "%PDF-", 5) == 0) {
      at = i;
      break;
    }
  }
  if (at < 0) {
    reportError(-1, "May not be a PDF file (continuing anyway)");
    return;
  }
  // Bytes before the header are skipped: with 10 bytes of junk, at is 10 and the stream then
  // starts at the '%'.
  baseStream->moveStart(at);

  // The version token: the first run of bytes after "%PDF-" that holds no space, TAB, LF or CR.
  const char *p = buffer + at + 5;
  // The terminating null stops both scans at the end of the buffer.
  p += std::strspn(p, " \t\n\r");
  size_t length = std::strcspn(p, " \t\n\r");
  if (length == 0) {
    reportError(-1, "May not be a PDF file (continuing anyway)");
    return;
  }
  DynString token(p, static_cast<int>(length));
  version = std::strtod(token.text(), nullptr);
  // strtod gives 0 for a token that is no number, which would pass the version test, so the first
  // character is checked too. "1.4" passes silently, while "1.6" and "x" are reported; loading
  // goes on in each case.
  if (!(token.text()[0] >= '0' && token.text()[0] <= '9') || version > supportedVersion)
    reportError(-1, "PDF version %s -- korvid supports version %s (continuing anyway)",
                token.text(), supportedVersionText);
}

bool PdfDocument::setupEncryption(DynString *ownerPassword, DynString *userPassword) {
  PdfObject encrypt;
  PdfObject *trailer = xref->getTrailerDict();
  if (trailer->isDict())
    trailer->getDict()->lookup("Encrypt", &encrypt);
  else
    encrypt.initNull();
  // A document without an Encrypt dictionary needs no password and counts as a success.
  if (!encrypt.isDict()) {
    encrypt.free();
    return true;
  }
  SecurityHandler *handler = SecurityHandler::create(this, &encrypt);
  bool authenticated = false;
  // No handler means the encryption cannot be dealt with. authenticated then stays false and
  // load() fails just as for a wrong password.
  if (handler) {
    authenticated = handler->authenticate(ownerPassword, userPassword);
    if (authenticated)
      xref->setEncryption(handler->getFileKey(), handler->getFileKeyLength(),
                          handler->getEncryptionVersion());
    delete handler;
  }
  encrypt.free();
  return authenticated;
}

int PdfDocument::getPageCount() const {
  // The catalog object can exist without being ok, so both conditions are tested.
  return catalog && catalog->isOk() ? catalog->getPageCount() : 0;
}

void PdfDocument::renderPages(OutputDev *device, int firstPage, int lastPage, double hDPI,
                              double vDPI, int rotate, bool useMediaBox, bool crop, bool drawLinks,
                              AbortCheckCallback abortCheck, void *abortData) {
  for (int page = firstPage; page <= lastPage; ++page) {
    // An invalid page is reported and skipped, and the loop goes on with the next one.
    renderPage(device, page, hDPI, vDPI, rotate, useMediaBox, crop, drawLinks, abortCheck,
               abortData);
    if (page == lastPage) // lastPage may be INT_MAX
      break;
  }
}

PdfPage *PdfDocument::pageForRendering(int page) {
  PdfPage *p = catalog && catalog->isOk() ? catalog->getPage(page) : nullptr;
  if (!p)
    reportError(-1, "Invalid page number %d", page);
  return p;
}

void PdfDocument::renderPage(OutputDev *device, int page, double hDPI, double vDPI, int rotate,
                             bool useMediaBox, bool crop, bool drawLinks,
                             AbortCheckCallback abortCheck, void *abortData) {
  PageInterpreterFactory *factory = getPageInterpreterFactory();
  // The trace line is printed before the page number is checked, so it appears for invalid pages
  // too. No factory means no trace.
  if (factory && factory->printCommands())
    std::printf("***** page %d *****\n", page);
  PdfPage *p = pageForRendering(page);
  if (!p)
    return;
  // Without drawLinks the links kept from an earlier page are left alone, so detachLinks() may
  // still return those.
  p->render(device, hDPI, vDPI, rotate, useMediaBox, crop, drawLinks ? loadLinks(p) : nullptr,
            catalog, abortCheck, abortData);
}

void PdfDocument::renderPageSlice(OutputDev *device, int page, double hDPI, double vDPI, int rotate,
                                  bool useMediaBox, bool crop, int sliceX, int sliceY, int sliceW,
                                  int sliceH, bool drawLinks, AbortCheckCallback abortCheck,
                                  void *abortData) {
  PdfPage *p = pageForRendering(page);
  if (!p)
    return;
  p->renderSlice(device, hDPI, vDPI, rotate, useMediaBox, crop, sliceX, sliceY, sliceW, sliceH,
                 drawLinks ? loadLinks(p) : nullptr, catalog, abortCheck, abortData);
}

PageLinks *PdfDocument::loadLinks(PdfPage *page) {
  // Links handed out earlier by pointer die here, unless detachLinks() took them over.
  delete links;
  PdfObject annots;
  // Annots may be an indirect reference, and PageLinks needs the array itself, so it is fetched
  // through the xref first.
  page->getAnnots()->fetch(xref, &annots);
  links = new PageLinks(&annots, catalog->getBaseUri());
  annots.free();
  return links;
}

PageLinks *PdfDocument::detachLinks() {
  PageLinks *detached = links;
  // Clearing the member keeps the destructor and the next loadLinks() from deleting what the
  // caller now owns. A second call in a row returns null.
  links = nullptr;
  return detached;
}

bool PdfDocument::isLinearized() {
  if (!xref)
    return false;
  PdfObject noDict, num, gen, obj, dict, value;
  noDict.initNull();
  // The parser gets its own substream, from the start of the document and without a length limit.
  BaseStream *sub = baseStream->makeSubStream(baseStream->getStart(), false, 0, &noDict);
  if (!sub)
    return false;
  PdfParser parser(xref, new PdfLexer(xref, sub));
  bool linearized = false;
  parser.parseObject(&num);
  parser.parseObject(&gen);
  parser.parseObject(&obj);
  // The file has to open like "12 0 obj << /Linearized 1 ... >>". Anything else in front, or a
  // value of 0, gives false.
  if (num.isInt() && gen.isInt() && obj.isCmd("obj")) {
    parser.parseObject(&dict);
    if (dict.isDict()) {
      dict.getDict()->lookup("Linearized", &value);
      linearized = value.isNum() && value.getNum() > 0;
      value.free();
    }
    dict.free();
  }
  num.free();
  gen.free();
  obj.free();
  return linearized;
}

bool PdfDocument::saveAs(DynString *name) {
  std::FILE *out = std::fopen(name->text(), "wb");
  if (!out) {
    reportError(-1, "Couldn't open file '%s'", name->text());
    return false;
  }
  char buffer[4096];
  int used = 0;
  bool written = true;
  // Copies the raw bytes of the base stream, so an encrypted document stays encrypted in the copy.
  baseStream->reset();
  int c;
  while ((c = baseStream->getChar()) != -1) {
    buffer[used++] = static_cast<char>(c);
    if (used == static_cast<int>(sizeof buffer)) {
      // After a failed write the test short-circuits and nothing more is written, though the
      // source is still read to its end.
      written = written && std::fwrite(buffer, 1, used, out) == static_cast<size_t>(used);
      used = 0;
    }
  }
  // Writes the partly filled rest: 5000 bytes go out as 4096 and then 904. With nothing left, 0
  // equals 0 and the result stands.
  written = written && std::fwrite(buffer, 1, used, out) == static_cast<size_t>(used);
  baseStream->close();
  // fclose flushes buffered data and can fail on a full disk, so its result counts. It stands
  // first so that the file is closed even after a failed write.
  written = (std::fclose(out) == 0) && written;
  if (!written)
    reportError(-1, "Couldn't write file '%s'", name->text());
  return written;
}
