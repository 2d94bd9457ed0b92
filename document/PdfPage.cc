/*
 * Works out the boxes, rotation and resources of a page node, holds the page's Contents and Annots
 * entries, and has an interpreter draw them on an output device. Attributes start from those of
 * the parent node, so a parent must be built before its kids; a page owns its attributes and reads
 * them when rendering. Whole-page rendering is a slice with negative sizes. The slice code chooses
 * a box, asks the installed factory for an interpreter, and runs the contents, the link borders
 * and the annotations in that order.
 */
#include "document/PdfPage.h"

#include "document/Annotation.h"
#include "document/PageLinks.h"
#include "document/PdfObject.h"
#include "foundation/Error.h"

#include <cstdint>
#include <cstdio>

// The caller's rotation plus the page's, in 0..359. Callers pass multiples of 90 (where this is
// the single step of 360 up or down); a modulo keeps any other int in range without overflow.
static int sumRotation(int callerRotate, int pageRotate) {
  // The remainder keeps the sign of the sum: 270 + 180 = 450 gives 90, while -90 + 0 stays -90 and
  // the next line turns it into 270.
  int sum = static_cast<int>((static_cast<int64_t>(callerRotate) + pageRotate) % 360);
  return sum < 0 ? sum + 360 : sum;
}

PageAttributes::PageAttributes(const PageAttributes *parent, PdfDict *dict) {
  if (parent) {
    mediaBox = parent->mediaBox;
    cropBox = parent->cropBox;
    haveCropBox = parent->haveCropBox;
    rotate = parent->rotate;
    // Takes a count of its own, which the destructor frees, so the parent may go away first.
    parent->resources.copy(&resources);
  } else {
    // US Letter in points (8.5 by 11 inches at 72 per inch), kept when no node supplies a usable
    // MediaBox.
    mediaBox = PdfRect(0, 0, 612, 792);
    haveCropBox = false;
    rotate = 0;
    resources.initNull();
  }

  // Order matters here: CropBox falls back on the final MediaBox, and the last three boxes fall
  // back on the final CropBox.
  parseBoxEntry(dict, "MediaBox", &mediaBox);
  if (parseBoxEntry(dict, "CropBox", &cropBox))
    haveCropBox = true;
  // The copied cropBox of an uncropped parent is merely the parent's MediaBox. If the parent is
  // 612 by 792 and this node sets 300 by 400, the crop box has to become 300 by 400 too.
  if (!haveCropBox)
    cropBox = mediaBox;
  bleedBox = cropBox;
  parseBoxEntry(dict, "BleedBox", &bleedBox);
  trimBox = cropBox;
  parseBoxEntry(dict, "TrimBox", &trimBox);
  artBox = cropBox;
  parseBoxEntry(dict, "ArtBox", &artBox);

  PdfObject obj;
  // An entry that is not an integer leaves the inherited rotation in force.
  dict->lookup("Rotate", &obj);
  if (obj.isInt())
    rotate = obj.getInt();
  obj.free();
  // A modulo gives the same result as stepping by 360, without millions of steps for INT_MAX.
  rotate %= 360;
  // For example, -450 leaves a remainder of -90, which becomes 270.
  if (rotate < 0)
    rotate += 360;

  dict->lookup("LastModified", &lastModified);
  dict->lookup("BoxColorInfo", &boxColorInfo);
  dict->lookup("Group", &group);
  dict->lookup("Metadata", &metadata);
  dict->lookup("PieceInfo", &pieceInfo);
  dict->lookup("SeparationInfo", &separationInfo);

  dict->lookup("Resources", &obj);
  // The node's own dictionary replaces the inherited one as a whole; the two are not merged. The
  // inherited count is freed before the copy overwrites it.
  if (obj.isDict()) {
    resources.free();
    obj.copy(&resources);
  }
  obj.free();
}

PageAttributes::~PageAttributes() {
  lastModified.free();
  boxColorInfo.free();
  group.free();
  metadata.free();
  pieceInfo.free();
  separationInfo.free();
  resources.free();
}

PdfDict *PageAttributes::getResourceDict() {
  return resources.isDict() ? resources.getDict() : nullptr;
}

bool PageAttributes::parseBoxEntry(PdfDict *dict, const char *key, PdfRect *box) {
  PdfObject array;
  dict->lookup(key, &array);
  bool ok = false;
  if (array.isArray() && array.getArray()->getLength() == 4) {
    // Values are gathered here first, so a bad element, even the fourth, leaves the caller's box
    // untouched.
    double v[4];
    ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
      PdfObject element;
      array.getArray()->get(i, &element);
      if (element.isNum())
        v[i] = element.getNum();
      else
        ok = false;
      element.free();
    }
    if (ok) {
      // The array may name any two opposite corners: [612 792 0 0] is stored as 0, 0, 612, 792.
      box->x1 = v[0] < v[2] ? v[0] : v[2];
      box->x2 = v[0] < v[2] ? v[2] : v[0];
      box->y1 = v[1] < v[3] ? v[1] : v[3];
      box->y2 = v[1] < v[3] ? v[3] : v[1];
    }
  }
  array.free();
  return ok;
}

PdfPage::PdfPage(XrefTable *xrefIn, int numberIn, PdfDict *dict, PageAttributes *attrsIn)
    : xref(xrefIn), number(numberIn), attrs(attrsIn), ok(true) {
  // The raw lookup keeps a reference unresolved; it is fetched when the page is drawn.
  dict->lookupRaw("Annots", &annots);
  if (!(annots.isRef() || annots.isArray() || annots.isNull())) {
    reportError(-1, "Page annotations object (page %d) is wrong type (%s)", number,
                annots.kindName());
    ok = false;
  }
  dict->lookupRaw("Contents", &contents);
  if (!(contents.isRef() || contents.isArray() || contents.isNull())) {
    reportError(-1, "Page contents object (page %d) is wrong type (%s)", number,
                contents.kindName());
    ok = false;
  }
  // One wrong entry clears both, so a page that is not ok also loses the entry that was valid.
  if (!ok) {
    annots.free();
    annots.initNull();
    contents.free();
    contents.initNull();
  }
}

PdfPage::~PdfPage() {
  delete attrs;
  annots.free();
  contents.free();
}

void PdfPage::render(OutputDev *device, double hDPI, double vDPI, int rotate, bool useMediaBox,
                     bool crop, PageLinks *links, DocCatalog *catalog,
                     AbortCheckCallback abortCheck, void *abortData) {
  renderSlice(device, hDPI, vDPI, rotate, useMediaBox, crop, -1, -1, -1, -1, links, catalog,
              abortCheck, abortData);
}

void PdfPage::renderSlice(OutputDev *device, double hDPI, double vDPI, int rotate, bool useMediaBox,
                          bool crop, int sliceX, int sliceY, int sliceW, int sliceH,
                          PageLinks *links, DocCatalog *catalog, AbortCheckCallback abortCheck,
                          void *abortData) {
  PageInterpreterFactory *factory = getPageInterpreterFactory();
  if (!factory) {
    reportError(-1, "Internal: no content interpreter to render page %d", number);
    return;
  }

  // From here on rotate is the total, and both the slice box and the interpreter must be given
  // this same value.
  rotate = sumRotation(rotate, getRotate());

  PdfRect box;
  if (sliceW < 0 || sliceH < 0) {
    if (useMediaBox) {
      box = getMediaBox();
    } else {
      box = getCropBox();
      crop = false; // the box itself already is the crop box
    }
  } else {
    // A slice can reach past the edge of its base box, so crop keeps the caller's setting even
    // when the base is the crop box.
    const PdfRect &base = useMediaBox ? getMediaBox() : getCropBox();
    computeSliceBox(base, rotate, factory->isTopDown(device), hDPI, vDPI, sliceX, sliceY, sliceW,
                    sliceH, &box);
  }

  bool printCommands = factory->printCommands();
  if (printCommands) {
    const PdfRect &media = getMediaBox();
    const PdfRect &cropBox = getCropBox();
    std::printf("***** MediaBox = ll:%g,%g ur:%g,%g\n", media.x1, media.y1, media.x2, media.y2);
    std::printf("***** CropBox = ll:%g,%g ur:%g,%g\n", cropBox.x1, cropBox.y1, cropBox.x2,
                cropBox.y2);
    // This is the page's own rotation, not the total now held in rotate.
    std::printf("***** Rotate = %d\n", getRotate());
  }

  PageInterpreter *interpreter =
      factory->create(xref, device, number, getResourceDict(), hDPI, vDPI, box,
                      crop ? &getCropBox() : nullptr, rotate, abortCheck, abortData);

  PdfObject obj;
  contents.fetch(xref, &obj);
  if (!obj.isNull()) {
    interpreter->pushState();
    interpreter->runContent(&obj, true);
    interpreter->popState();
  }
  obj.free();

  if (links) {
    interpreter->pushState();
    for (int i = 0; i < links->getLinkCount(); ++i)
      interpreter->drawLinkBorder(links->getLink(i), catalog);
    interpreter->popState();
    interpreter->flushOutput();
  }

  // Annotations come last, so they paint over the contents and the link borders.
  drawAnnotations(interpreter, catalog, printCommands);

  delete interpreter;
}

void PdfPage::drawAnnotations(PageInterpreter *interpreter, DocCatalog *catalog,
                              bool printCommands) {
  PdfObject annotsObj;
  annots.fetch(xref, &annotsObj);
  AnnotationList list(xref, catalog, &annotsObj);
  annotsObj.free();
  if (list.getCount() > 0) {
    if (printCommands) {
      std::printf("***** Annotations\n");
      std::fflush(stdout);
    }
    for (int i = 0; i < list.getCount(); ++i)
      list.getAnnotation(i)->paint(interpreter);
    interpreter->flushOutput();
  }
}

// Maps a slice from device pixels back to user space, with one case for each quarter turn. At 0
// and 180 the slice's x runs along user x; at 90 and 270 it runs along user y, so kx then scales
// the y edges and ky the x edges. topDown decides from which edge the slice's y is counted. The
// examples below use a base of 0, 0, 612, 792 at 72 dpi and a slice at 10, 20 of 100 by 50.
void PdfPage::computeSliceBox(const PdfRect &base, int rotate, bool topDown, double hDPI,
                              double vDPI, int sx, int sy, int sw, int sh, PdfRect *box) const {
  // A resolution of 0 (or less) cannot place a slice; such a slice shows the whole base box.
  if (!(hDPI > 0) || !(vDPI > 0)) {
    *box = base;
    return;
  }
  // Points per pixel: at 144 dpi this is 0.5, so pixel 100 lies 50 points in.
  double kx = 72.0 / hDPI;
  double ky = 72.0 / vDPI;
  // Slice values are ints: their sums are taken in double so that they cannot overflow.
  double x = sx, y = sy, w = sw, h = sh;
  switch (rotate) {
  case 90:
    if (topDown) {
      // Top-down gives x 20..70, bottom-up x 542..592; y is 10..110 in both.
      box->x1 = base.x1 + y * ky;
      box->x2 = base.x1 + (y + h) * ky;
    } else {
      box->x1 = base.x2 - (y + h) * ky;
      box->x2 = base.x2 - y * ky;
    }
    box->y1 = base.y1 + x * kx;
    box->y2 = base.y1 + (x + w) * kx;
    break;
  case 180:
    // x is counted back from the right edge, 502..602; y is 20..70 top-down and 722..772
    // bottom-up.
    box->x1 = base.x2 - (x + w) * kx;
    box->x2 = base.x2 - x * kx;
    if (topDown) {
      box->y1 = base.y1 + y * ky;
      box->y2 = base.y1 + (y + h) * ky;
    } else {
      box->y1 = base.y2 - (y + h) * ky;
      box->y2 = base.y2 - y * ky;
    }
    break;
  case 270:
    if (topDown) {
      // Top-down gives x 542..592, bottom-up x 20..70; y is counted back from the top edge,
      // 682..782.
      box->x1 = base.x2 - (y + h) * ky;
      box->x2 = base.x2 - y * ky;
    } else {
      box->x1 = base.x1 + y * ky;
      box->x2 = base.x1 + (y + h) * ky;
    }
    box->y1 = base.y2 - (x + w) * kx;
    box->y2 = base.y2 - x * kx;
    break;
  default:
    // Handles 0 and also a total that is not a quarter turn. x is 10..110; y is 722..772 top-down
    // and 20..70 bottom-up.
    box->x1 = base.x1 + x * kx;
    box->x2 = base.x1 + (x + w) * kx;
    if (topDown) {
      box->y1 = base.y2 - (y + h) * ky;
      box->y2 = base.y2 - y * ky;
    } else {
      box->y1 = base.y1 + y * ky;
      box->y2 = base.y1 + (y + h) * ky;
    }
    break;
  }
}

void PdfPage::computeDefaultTransform(double *ctm, double hDPI, double vDPI, int rotate,
                                      bool upsideDown) {
  rotate = sumRotation(rotate, getRotate());
  PageInterpreterFactory *factory = getPageInterpreterFactory();
  if (!factory) {
    static const double identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
      ctm[i] = identity[i];
    return;
  }
  // The MediaBox is used even for a cropped page, unlike a render call that selects the crop box.
  factory->computeDefaultTransform(ctm, hDPI, vDPI, getMediaBox(), rotate, upsideDown);
}
