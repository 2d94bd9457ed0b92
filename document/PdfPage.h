// One page of a document: its attributes (some inherited from the Pages nodes above it), its raw
// Contents and Annots entries, and its rendering entry.
#pragma once

#include "document/PageInterpreter.h"
#include "document/PdfObject.h"
#include "document/PdfRect.h"

class DocCatalog;
class OutputDev;
class PageLinks;
class PdfDict;
class XrefTable;

// What a page node holds or passes to its kids: MediaBox, CropBox, Rotate and Resources are
// inherited; the other boxes and entries belong to the node itself.
class PageAttributes {
public:
  // `parent` (borrowed, may be null) supplies the inherited values; `dict` (borrowed) is the
  // node's dictionary. Bad entries are ignored without a message.
  PageAttributes(const PageAttributes *parent, PdfDict *dict);
  ~PageAttributes();
  PageAttributes(const PageAttributes &) = delete;
  PageAttributes &operator=(const PageAttributes &) = delete;

  const PdfRect &getMediaBox() const { return mediaBox; }
  const PdfRect &getCropBox() const { return cropBox; }
  bool isCropped() const { return haveCropBox; }
  const PdfRect &getBleedBox() const { return bleedBox; }
  const PdfRect &getTrimBox() const { return trimBox; }
  const PdfRect &getArtBox() const { return artBox; }
  int getRotate() const { return rotate; }
  // The Resources dictionary (borrowed), or null.
  PdfDict *getResourceDict();
  // The node's own entries, resolved (borrowed; null objects when absent).
  PdfObject *getLastModified() { return &lastModified; }
  PdfObject *getBoxColorInfo() { return &boxColorInfo; }
  PdfObject *getGroup() { return &group; }
  PdfObject *getMetadata() { return &metadata; }
  PdfObject *getPieceInfo() { return &pieceInfo; }
  PdfObject *getSeparationInfo() { return &separationInfo; }

  // True when `key` names an array of exactly four numbers; `box` is then set, normalised so
  // that x1 <= x2 and y1 <= y2. Otherwise `box` is left alone.
  static bool parseBoxEntry(PdfDict *dict, const char *key, PdfRect *box);

private:
  PdfRect mediaBox;
  PdfRect cropBox;
  bool haveCropBox;
  PdfRect bleedBox, trimBox, artBox;
  int rotate; // degrees, 0..359
  PdfObject lastModified, boxColorInfo, group, metadata, pieceInfo, separationInfo;
  PdfObject resources; // a dictionary holding one count, or null
};

class PdfPage {
public:
  // Takes over `attrs`; `xref` and `dict` are borrowed. A Contents or Annots entry of the wrong
  // kind is reported and leaves the page not ok.
  PdfPage(XrefTable *xref, int number, PdfDict *dict, PageAttributes *attrs);
  ~PdfPage();
  PdfPage(const PdfPage &) = delete;
  PdfPage &operator=(const PdfPage &) = delete;

  bool isOk() const { return ok; }
  int getNumber() const { return number; }
  PageAttributes *getAttrs() { return attrs; }
  const PdfRect &getMediaBox() const { return attrs->getMediaBox(); }
  const PdfRect &getCropBox() const { return attrs->getCropBox(); }
  bool isCropped() const { return attrs->isCropped(); }
  int getRotate() const { return attrs->getRotate(); }
  PdfDict *getResourceDict() { return attrs->getResourceDict(); }
  // The entries as stored (borrowed): a reference, an array or null.
  PdfObject *getContents() { return &contents; }
  PdfObject *getAnnots() { return &annots; }

  // Renders the whole page on `device` (borrowed, like every other argument).
  void render(OutputDev *device, double hDPI, double vDPI, int rotate, bool useMediaBox, bool crop,
              PageLinks *links, DocCatalog *catalog, AbortCheckCallback abortCheck,
              void *abortData);
  // Renders a rectangle of the page given in device pixels; a width or height below 0 means the
  // whole page. Reports when no interpreter is installed.
  void renderSlice(OutputDev *device, double hDPI, double vDPI, int rotate, bool useMediaBox,
                   bool crop, int sliceX, int sliceY, int sliceW, int sliceH, PageLinks *links,
                   DocCatalog *catalog, AbortCheckCallback abortCheck, void *abortData);
  // The default transformation of this page for these settings, into `ctm` (6 doubles);
  // the identity when no interpreter is installed.
  void computeDefaultTransform(double *ctm, double hDPI, double vDPI, int rotate, bool upsideDown);

private:
  // The box a slice shows, in default user space.
  void computeSliceBox(const PdfRect &base, int rotate, bool topDown, double hDPI, double vDPI,
                       int sliceX, int sliceY, int sliceW, int sliceH, PdfRect *box) const;
  void drawAnnotations(PageInterpreter *interpreter, DocCatalog *catalog, bool printCommands);

  XrefTable *xref; // the document's table, borrowed
  int number;      // 1-based
  PageAttributes *attrs;
  PdfObject annots;   // as stored
  PdfObject contents; // as stored
  bool ok;
};
