/*
 * Builds link actions and destinations from PDF objects. The two factories, fromDestination and
 * fromActionDict, pick a class, let its constructor copy what it needs out of the borrowed
 * objects, and then check isValid(), since a constructor cannot return a failure; an invalid
 * action is deleted and the caller gets null. LinkDestination works in the same way with its own
 * ok flag, reading the page, then the kind, then the positions which that kind calls for.
 */
#include "document/LinkAction.h"

#include <climits>

#include "foundation/DynString.h"
#include "foundation/Error.h"

namespace {

const char tooShort[] = "Annotation destination array is too short";
const char badPosition[] = "Bad annotation destination position";

struct NamedKind {
  const char *name;
  DestinationKind kind;
};
const NamedKind destinationKinds[] = {
    {"XYZ", DestinationKind::XYZ},     {"Fit", DestinationKind::Fit},
    {"FitH", DestinationKind::FitH},   {"FitV", DestinationKind::FitV},
    {"FitR", DestinationKind::FitR},   {"FitB", DestinationKind::FitB},
    {"FitBH", DestinationKind::FitBH}, {"FitBV", DestinationKind::FitBV},
};

// A new copy of the string held by `obj`, or null when it holds none.
DynString *copyString(const PdfObject &obj) {
  return obj.isString() ? new DynString(*obj.getString()) : nullptr;
}

// The destination of a GoTo or GoToR action from D (borrowed) into *dest or *namedDest.
void readDestination(PdfObject *obj, LinkDestination **dest, DynString **namedDest) {
  // At most one of the two outputs is set, and neither on bad input, so callers must start both at
  // null. A name or string is only copied, not looked up here.
  if (obj->isName()) {
    *namedDest = new DynString(obj->getName());
  } else if (obj->isString()) {
    *namedDest = new DynString(*obj->getString());
  } else if (obj->isArray()) {
    *dest = new LinkDestination(obj->getArray());
    if (!(*dest)->isOk()) {
      delete *dest;
      *dest = nullptr;
    }
  } else {
    reportError(-1, "Illegal annotation destination");
  }
}

// Element `i` of `array` when it is a number, into *value; false (reported) otherwise.
bool readNumber(PdfArray *array, int i, double *value) {
  PdfObject obj;
  array->get(i, &obj);
  bool isNum = obj.isNum();
  // On failure *value is left as it was, so the field keeps its initial 0.
  if (isNum)
    *value = obj.getNum();
  else
    reportError(-1, badPosition);
  obj.free();
  return isNum;
}

} // namespace

LinkDestination::LinkDestination(PdfArray *array)
    : kind(DestinationKind::Fit), pageIsRef(false), pageNum(0), pageRef{0, 0}, left(0), bottom(0),
      right(0), top(0), zoom(0), changeLeft(false), changeTop(false), changeZoom(false), ok(false) {
  // A page and a kind are the least a destination needs. Every early return here leaves ok false,
  // the sign for the owner to delete the object.
  if (array->getLength() < 2) {
    reportError(-1, tooShort);
    return;
  }

  PdfObject obj;
  // Read unresolved, so that a page given by reference is kept as a reference and not turned into
  // the page's dictionary. An integer becomes a 1-based number instead: 4 means page 5.
  array->getRaw(0, &obj);
  if (obj.isInt()) {
    // The array counts pages from 0; INT_MAX is kept, as out of range as it was.
    int index = obj.getInt();
    pageNum = index == INT_MAX ? INT_MAX : index + 1;
  } else if (obj.isRef()) {
    pageIsRef = true;
    pageRef = obj.getRef();
  } else {
    reportError(-1, "Bad annotation destination");
    obj.free();
    return;
  }
  obj.free();

  array->get(1, &obj);
  bool known = false;
  for (const NamedKind &k : destinationKinds) {
    if (obj.isName(k.name)) {
      kind = k.kind;
      known = true;
      break;
    }
  }
  obj.free();
  if (!known) {
    reportError(-1, "Unknown annotation destination type");
    return;
  }
  // Runs last because the number of elements required depends on the kind found above.
  ok = readPositions(array);
}

bool LinkDestination::readPositions(PdfArray *array) {
  int length = array->getLength();
  switch (kind) {
  case DestinationKind::XYZ: {
    // The array order is left, top, zoom from element 2 on. A null or missing element leaves its
    // change flag false: for [page /XYZ null 700] left is skipped, top becomes 700 with changeTop
    // set, and the loop ends before zoom.
    double *values[3] = {&left, &top, &zoom};
    bool *changes[3] = {&changeLeft, &changeTop, &changeZoom};
    for (int i = 0; i < 3 && 2 + i < length; ++i) {
      PdfObject obj;
      array->get(2 + i, &obj);
      bool good = true;
      if (obj.isNum()) {
        *values[i] = obj.getNum();
        *changes[i] = true;
      } else if (!obj.isNull()) {
        // Anything that is neither a number nor null makes the whole destination unusable, even if
        // earlier values were read.
        reportError(-1, badPosition);
        good = false;
      }
      obj.free();
      if (!good)
        return false;
    }
    return true;
  }
  case DestinationKind::Fit:
  case DestinationKind::FitB:
    return true;
  case DestinationKind::FitH:
  case DestinationKind::FitBH:
  case DestinationKind::FitV:
  case DestinationKind::FitBV: {
    // The single position is element 2, so three elements are needed. The horizontal kinds store
    // it in top, the vertical ones in left; the change flags stay false, as only XYZ sets them.
    if (length < 3) {
      reportError(-1, tooShort);
      return false;
    }
    bool horizontal = kind == DestinationKind::FitH || kind == DestinationKind::FitBH;
    return readNumber(array, 2, horizontal ? &top : &left);
  }
  case DestinationKind::FitR:
    if (length < 6) {
      reportError(-1, tooShort);
      return false;
    }
    // The array order is left, bottom, right, top. The chain stops at the first bad element, so
    // one message is given and the fields after it stay 0.
    return readNumber(array, 2, &left) && readNumber(array, 3, &bottom) &&
           readNumber(array, 4, &right) && readNumber(array, 5, &top);
  }
  return false;
}

LinkDestination::LinkDestination(const LinkDestination &other)
    : kind(other.kind), pageIsRef(other.pageIsRef), pageNum(other.pageNum), pageRef(other.pageRef),
      left(other.left), bottom(other.bottom), right(other.right), top(other.top), zoom(other.zoom),
      changeLeft(other.changeLeft), changeTop(other.changeTop), changeZoom(other.changeZoom),
      ok(true) {}

LinkAction::~LinkAction() {}

LinkAction *LinkAction::fromDestination(PdfObject *dest) {
  LinkAction *action = new LinkGoTo(dest);
  // The caller owns the action returned; null means the destination could not be used.
  if (!action->isValid()) {
    delete action;
    return nullptr;
  }
  return action;
}

LinkAction *LinkAction::fromActionDict(PdfObject *action, DynString *baseUri) {
  if (!action->isDict()) {
    reportError(-1, "Bad annotation action");
    return nullptr;
  }
  PdfDict *dict = action->getDict();
  PdfObject kind;
  // S selects the class. Without a name there, nothing can be built, not even a LinkUnknown.
  dict->lookup("S", &kind);
  if (!kind.isName()) {
    reportError(-1, "Bad annotation action");
    kind.free();
    return nullptr;
  }

  LinkAction *result;
  // Some branches fill neither object or just one, yet both are freed at the end, so that must
  // work on an object no lookup has touched.
  PdfObject obj1, obj2;
  if (kind.isName("GoTo")) {
    result = new LinkGoTo(dict->lookup("D", &obj1));
  } else if (kind.isName("GoToR")) {
    dict->lookup("F", &obj1);
    dict->lookup("D", &obj2);
    result = new LinkGoToR(&obj1, &obj2);
  } else if (kind.isName("Launch")) {
    // Receives the whole action dictionary, because its constructor chooses between several
    // entries itself.
    result = new LinkLaunch(action);
  } else if (kind.isName("URI")) {
    result = new LinkURI(dict->lookup("URI", &obj1), baseUri);
  } else if (kind.isName("Named")) {
    result = new LinkNamed(dict->lookup("N", &obj1));
  } else if (kind.isName("Movie")) {
    // T only counts when there is no Annot reference.
    if (!dict->lookupRaw("Annot", &obj1)->isRef())
      dict->lookup("T", &obj2);
    else
      obj2.initNull();
    result = new LinkMovie(&obj1, &obj2);
  } else {
    // The constructor copies the name, which belongs to kind, so kind may be freed only after
    // this.
    result = new LinkUnknown(kind.getName());
  }
  obj1.free();
  obj2.free();
  kind.free();

  // The constructors have reported what they found wrong where they report at all; here the
  // unusable action is just dropped.
  if (!result->isValid()) {
    delete result;
    return nullptr;
  }
  return result;
}

DynString *LinkAction::fileSpecToName(PdfObject *fileSpec) {
  // The caller owns the new string. In a dictionary the Unix entry is preferred, and F is tried
  // when Unix is missing or not a string.
  if (fileSpec->isString())
    return new DynString(*fileSpec->getString());
  if (fileSpec->isDict()) {
    PdfObject obj;
    fileSpec->getDict()->lookup("Unix", &obj);
    DynString *name = copyString(obj);
    obj.free();
    if (!name) {
      fileSpec->getDict()->lookup("F", &obj);
      name = copyString(obj);
      obj.free();
    }
    if (name)
      return name;
  }
  reportError(-1, "Illegal file spec in link");
  return nullptr;
}

LinkGoTo::LinkGoTo(PdfObject *destObj) : dest(nullptr), namedDest(nullptr) {
  readDestination(destObj, &dest, &namedDest);
}

LinkGoTo::~LinkGoTo() {
  delete dest;
  delete namedDest;
}

LinkGoToR::LinkGoToR(PdfObject *fileSpec, PdfObject *destObj)
    : fileName(fileSpecToName(fileSpec)), dest(nullptr), namedDest(nullptr) {
  // The file name and the destination are read independently, so one can be missing while the
  // other is set.
  readDestination(destObj, &dest, &namedDest);
}

LinkGoToR::~LinkGoToR() {
  delete fileName;
  delete dest;
  delete namedDest;
}

LinkLaunch::LinkLaunch(PdfObject *action) : fileName(nullptr), params(nullptr) {
  PdfObject obj;
  action->dictLookup("F", &obj);
  // F in the action itself wins, and params then stays null. Only without it is the Unix
  // dictionary read, for a file under F and parameters under P.
  if (!obj.isNull()) {
    fileName = fileSpecToName(&obj);
    obj.free();
    return;
  }
  obj.free();
  action->dictLookup("Unix", &obj);
  if (!obj.isDict()) {
    reportError(-1, "Bad launch-type link action");
    obj.free();
    return;
  }
  PdfObject entry;
  obj.dictLookup("F", &entry);
  fileName = fileSpecToName(&entry);
  entry.free();
  obj.dictLookup("P", &entry);
  // Parameters are optional: if P is missing or not a string, params is null and nothing is
  // reported.
  params = copyString(entry);
  entry.free();
  obj.free();
}

LinkLaunch::~LinkLaunch() {
  delete fileName;
  delete params;
}

LinkURI::LinkURI(PdfObject *uriObj, DynString *baseUri) : uri(nullptr) {
  if (!uriObj->isString()) {
    reportError(-1, "Illegal URI-type link");
    return;
  }
  const DynString &s = *uriObj->getString();
  // A ':' before the first '/' is a scheme: the URI is absolute.
  int stop = 0;
  // Stops at whichever comes first. "mailto:x" stops at ':' and is absolute; "a/b:c" stops at '/'
  // and is relative, since its ':' belongs to the path.
  while (stop < s.length() && s.byteAt(stop) != ':' && s.byteAt(stop) != '/')
    ++stop;
  bool absolute = stop < s.length() && s.byteAt(stop) == ':';
  // An empty base must be caught here, because the code below reads its last byte.
  if (!baseUri || baseUri->length() == 0 || absolute) {
    uri = new DynString(s);
    return;
  }
  uri = new DynString(*baseUri);
  char last = baseUri->byteAt(baseUri->length() - 1);
  bool leadingSlash = s.length() > 0 && s.byteAt(0) == '/';
  // The join is made with a single slash: "base/" and "/page" give "base/page", as do "base" and
  // "page". A base ending in '?' takes no slash, so "base?" and "x=1" give "base?x=1".
  if (last == '/' || last == '?') {
    if (leadingSlash)
      uri->append(s.text() + 1, s.length() - 1);
    else
      uri->append(s);
  } else {
    if (!leadingSlash)
      uri->appendChar('/');
    uri->append(s);
  }
}

LinkURI::~LinkURI() {
  delete uri;
}

LinkNamed::LinkNamed(PdfObject *nameObj) : name(nullptr) {
  // A value that is not a name leaves name null without a message.
  if (nameObj->isName())
    name = new DynString(nameObj->getName());
}

LinkNamed::~LinkNamed() {
  delete name;
}

// The pair (-1, -1) stands for no reference. An Annot reference takes precedence over the title,
// so at most one of the two is set.
LinkMovie::LinkMovie(PdfObject *annotObj, PdfObject *titleObj) : annotRef{-1, -1}, title(nullptr) {
  if (annotObj->isRef())
    annotRef = annotObj->getRef();
  else if (titleObj->isString())
    title = new DynString(*titleObj->getString());
  else
    reportError(-1, "Movie action is missing both the Annot and T keys");
}

LinkMovie::~LinkMovie() {
  delete title;
}

LinkUnknown::LinkUnknown(const char *actionNameIn) : actionName(new DynString(actionNameIn)) {}

LinkUnknown::~LinkUnknown() {
  delete actionName;
}
