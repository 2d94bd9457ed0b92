/*
 * Turns a page's annotation array into clickable rectangles and answers which one holds a point.
 * PageLinks walks the array and builds a LinkArea from each Link annotation; that reads the
 * rectangle first, then the border, then the action, and its ok flag decides whether PageLinks
 * keeps or deletes it. Ownership runs downward: PageLinks owns the areas, an area its border and
 * action, the border its dash array, so pointers handed out last only as long as the PageLinks.
 */
#include "document/PageLinks.h"

#include "document/LinkAction.h"
#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"

namespace {

// The link array grows by this many slots at a time.
constexpr int linkArrayStep = 16;

// A dash pattern from an array (borrowed): a number per element, 1 for anything else. The
// caller frees the result with memFree.
double *readDash(PdfObject *array, int *length) {
  *length = array->arrayGetLength();
  // An empty array gives length 0, so the loop stores nothing. For example [3 /X 2] gives 3, 1, 2.
  double *dash = static_cast<double *>(memAllocArray(*length, sizeof(double)));
  for (int i = 0; i < *length; ++i) {
    PdfObject obj;
    array->arrayGet(i, &obj);
    dash[i] = obj.isNum() ? obj.getNum() : 1;
    obj.free();
  }
  return dash;
}

} // namespace

LinkBorder::LinkBorder(BorderStyleKind styleIn, double widthIn, double *dashIn, int dashLengthIn,
                       double redIn, double greenIn, double blueIn)
    : style(styleIn), width(widthIn), dash(dashIn), dashLength(dashLengthIn), red(redIn),
      green(greenIn), blue(blueIn) {}

LinkBorder::~LinkBorder() {
  memFree(dash);
}

LinkArea::LinkArea(PdfDict *dict, DynString *baseUri)
    : border(nullptr), action(nullptr), ok(false) {
  // An early return leaves border and action null and ok false, which the destructor can handle
  // because deleting null does nothing.
  PdfObject obj;
  if (!dict->lookup("Rect", &obj)->isArray()) {
    reportError(-1, "Annotation rectangle is wrong type");
    obj.free();
    return;
  }
  double v[4];
  for (int i = 0; i < 4; ++i) {
    PdfObject element;
    // The type test is kept in a local so that the element can be freed before the early return.
    bool isNum = obj.arrayGet(i, &element)->isNum();
    v[i] = element.getNum();
    element.free();
    if (!isNum) {
      reportError(-1, "Bad annotation rectangle");
      obj.free();
      return;
    }
  }
  obj.free();
  // The corners may come in either order, and contains() relies on x1 <= x2 and y1 <= y2. For
  // example [200 50 100 80] becomes x 100 to 200 and y 50 to 80.
  rect = PdfRect(v[0] < v[2] ? v[0] : v[2], v[1] < v[3] ? v[1] : v[3], v[0] < v[2] ? v[2] : v[0],
                 v[1] < v[3] ? v[3] : v[1]);

  readBorder(dict);

  // A Dest that is present wins, even when it cannot be read and A could.
  if (!dict->lookup("Dest", &obj)->isNull()) {
    action = LinkAction::fromDestination(&obj);
  } else {
    obj.free();
    if (dict->lookup("A", &obj)->isDict())
      action = LinkAction::fromActionDict(&obj, baseUri);
  }
  obj.free();
  // A link that leads nowhere is not ok, so PageLinks drops it even though its rectangle and
  // border were read.
  ok = action != nullptr;
}

void LinkArea::readBorder(PdfDict *dict) {
  // These defaults hold for whatever the dictionary leaves out: a solid blue border of width 1
  // without dashes.
  BorderStyleKind style = BorderStyleKind::Solid;
  double width = 1;
  double *dash = nullptr;
  int dashLength = 0;
  double color[3] = {0, 0, 1};

  PdfObject obj, entry;
  // A BS dictionary shuts out Border completely: if BS lacks W, the width stays 1 even when Border
  // gives another.
  if (dict->lookup("BS", &obj)->isDict()) {
    if (obj.dictLookup("S", &entry)->isName()) {
      static const struct {
        const char *name;
        BorderStyleKind style;
      } styles[] = {{"S", BorderStyleKind::Solid},
                    {"D", BorderStyleKind::Dashed},
                    {"B", BorderStyleKind::Beveled},
                    {"I", BorderStyleKind::Inset},
                    {"U", BorderStyleKind::Underlined}};
      // A name not in the table leaves the style solid.
      for (const auto &s : styles) {
        if (entry.isName(s.name))
          style = s.style;
      }
    }
    entry.free();
    if (obj.dictLookup("W", &entry)->isNum())
      width = entry.getNum();
    entry.free();
    if (obj.dictLookup("D", &entry)->isArray())
      dash = readDash(&entry, &dashLength);
    entry.free();
  } else {
    obj.free();
    if (dict->lookup("Border", &obj)->isArray() && obj.arrayGetLength() >= 3) {
      if (obj.arrayGet(2, &entry)->isNum())
        width = entry.getNum();
      entry.free();
      // [0 0 2] gives a solid border of width 2 and [0 0 2 [3 1]] a dashed one with pattern 3, 1.
      // A fourth element that is not an array sets the width to 0, so no border is drawn.
      if (obj.arrayGetLength() >= 4) {
        if (obj.arrayGet(3, &entry)->isArray()) {
          style = BorderStyleKind::Dashed;
          dash = readDash(&entry, &dashLength);
        } else {
          width = 0;
        }
        entry.free();
      }
    }
  }
  obj.free();

  // Only a three-element colour counts. A component that is not a number keeps its default, so [1
  // 0 null] gives 1, 0, 1.
  if (dict->lookup("C", &obj)->isArray() && obj.arrayGetLength() == 3) {
    for (int i = 0; i < 3; ++i) {
      if (obj.arrayGet(i, &entry)->isNum())
        color[i] = entry.getNum();
      entry.free();
    }
  }
  obj.free();

  // The border takes over dash here, so it must not be freed in this method.
  border = new LinkBorder(style, width, dash, dashLength, color[0], color[1], color[2]);
}

LinkArea::~LinkArea() {
  delete border;
  delete action;
}

bool LinkArea::contains(double x, double y) const {
  return rect.x1 <= x && x <= rect.x2 && rect.y1 <= y && y <= rect.y2;
}

PageLinks::PageLinks(PdfObject *annots, DynString *baseUri)
    : linkAreas(nullptr), linkCount(0), capacity(0) {
  if (!annots->isArray())
    return;
  for (int i = 0; i < annots->arrayGetLength(); ++i) {
    PdfObject annot, subtype;
    if (annots->arrayGet(i, &annot)->isDict() &&
        annot.dictLookup("Subtype", &subtype)->isName("Link")) {
      LinkArea *link = new LinkArea(annot.getDict(), baseUri);
      if (link->isOk()) {
        // Capacity goes 0, 16, 32, so the 1st and the 17th kept link reallocate. The first call
        // passes a null array.
        if (linkCount == capacity) {
          capacity += linkArrayStep;
          linkAreas =
              static_cast<LinkArea **>(memReallocArray(linkAreas, capacity, sizeof(LinkArea *)));
        }
        linkAreas[linkCount++] = link;
      } else {
        delete link;
      }
    }
    subtype.free();
    annot.free();
  }
}

PageLinks::~PageLinks() {
  for (int i = 0; i < linkCount; ++i)
    delete linkAreas[i];
  memFree(linkAreas);
}

LinkAction *PageLinks::actionAt(double x, double y) {
  // Searching backward lets the later of two overlapping links win.
  for (int i = linkCount - 1; i >= 0; --i) {
    if (linkAreas[i]->contains(x, y))
      return linkAreas[i]->getAction();
  }
  return nullptr;
}

// Each kept link has an action, so this is true exactly when actionAt() finds one. Order does not
// matter for a yes or no.
bool PageLinks::hitTest(double x, double y) const {
  for (int i = 0; i < linkCount; ++i) {
    if (linkAreas[i]->contains(x, y))
      return true;
  }
  return false;
}
