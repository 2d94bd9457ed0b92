/*
 * Reads shading dictionaries and evaluates their colour functions. GfxShading::parse picks the
 * class by ShadingType; the function-based, axial and radial parsers here create an empty shading,
 * fill it through the shared readers and delete it if a required entry fails. This works at any
 * stage because the destructor releases just what has been stored so far. Later, getColorAt sends
 * a point or parameter through evaluateFunctions, which merges the outputs of the functions into
 * one colour.
 */
#include "graphics/GfxShading.h"

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "graphics/Function.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GfxMeshShading.h"
#include "stream/Stream.h"

namespace {

// Has to agree with the size of the colorFunctions array in GfxShading, which readFunctions fills
// up to this limit.
constexpr int maxShadingFunctions = 32;

// Element i of the array `arr` as a number; other elements read as 0.
double numberAt(PdfObject &arr, int i) {
  PdfObject elem;
  arr.arrayGet(i, &elem);
  double v = elem.getNum();
  elem.free();
  return v;
}

// The entry `key` when it is an array of exactly `n` elements, read as numbers into `out`.
bool readExactNumbers(PdfDict *dict, const char *key, int n, double *out) {
  PdfObject arr;
  dict->lookup(key, &arr);
  // With a wrong form or length `out` is left untouched, so defaults set beforehand survive: a
  // Domain of three numbers read with n = 4 changes nothing.
  bool ok = arr.isArray() && arr.arrayGetLength() == n;
  for (int i = 0; ok && i < n; ++i)
    out[i] = numberAt(arr, i);
  arr.free();
  return ok;
}

// Only the PostScript calculator reports while it evaluates; stitching functions pass on what
// their subfunctions do.
bool mayReport(const Function *func) {
  if (func->getFunctionType() == 4)
    return true;
  if (func->getFunctionType() == 3) {
    auto *stitching = static_cast<const StitchingFunction *>(func);
    for (int i = 0; i < stitching->getFunctionCount(); ++i)
      if (mayReport(stitching->getFunction(i)))
        return true;
  }
  return false;
}

// The outputs a function writes: a stitching function without Range writes its subfunctions'.
int writtenOutputs(const Function *func) {
  // Without a Range of its own, a stitching function has an output count of 0, so the walk goes
  // down through first subfunctions until a count or another function type turns up. If the count
  // is still 0, the full array size is the answer, and the caller's zeroed temporary supplies the
  // outputs not written.
  while (func->getOutputCount() == 0 && func->getFunctionType() == 3)
    func = static_cast<const StitchingFunction *>(func)->getFunction(0);
  return func->getOutputCount() > 0 ? func->getOutputCount() : maxFunctionOutputs;
}

} // namespace

//------------------------------------------------------------------------ GfxShading

GfxShading *GfxShading::parse(PdfObject *obj) {
  PdfDict *dict;
  if (obj->isDict())
    dict = obj->getDict();
  else if (obj->isStream())
    dict = obj->getStream()->getDict();
  else
    return nullptr;
  PdfObject typeObj;
  dict->lookup("ShadingType", &typeObj);
  // Both values are taken before the object is freed; `type` counts only when isInt holds.
  bool isInt = typeObj.isInt();
  int type = typeObj.getInt();
  typeObj.free();
  if (!isInt) {
    reportError(-1, "Invalid ShadingType in shading dictionary");
    return nullptr;
  }
  switch (type) {
  case 1:
    return GfxFunctionShading::parse(dict);
  case 2:
    return GfxAxialShading::parse(dict);
  case 3:
    return GfxRadialShading::parse(dict);
  case 4:
  case 5:
  case 6:
  case 7:
    // The vertices or patches of a mesh lie in the stream's data, so a plain dictionary cannot
    // describe one.
    if (!obj->isStream()) {
      reportError(-1, "Invalid Type %d shading object", type);
      return nullptr;
    }
    if (type <= 5)
      return GfxGouraudTriangleShading::parse(type, dict, obj->getStream());
    return GfxPatchMeshShading::parse(type, dict, obj->getStream());
  default:
    reportError(-1, "Unimplemented shading type %d", type);
    return nullptr;
  }
}

// The defaulted copy constructors of the derived classes run this one, which is what makes their
// clone() a deep copy. Function slots past the count stay null through the member initialiser.
GfxShading::GfxShading(const GfxShading &other)
    : shadingType(other.shadingType),
      colorSpace(other.colorSpace ? other.colorSpace->clone() : nullptr),
      background(other.background), hasBackground(other.hasBackground), hasBBox(other.hasBBox),
      nColorFunctions(other.nColorFunctions) {
  for (int i = 0; i < 4; ++i)
    bbox[i] = other.bbox[i];
  for (int i = 0; i < nColorFunctions; ++i)
    colorFunctions[i] = other.colorFunctions[i]->clone();
}

GfxShading::~GfxShading() {
  delete colorSpace;
  // Only counted slots are deleted, so readFunctions must raise the count as soon as a function is
  // stored.
  for (int i = 0; i < nColorFunctions; ++i)
    delete colorFunctions[i];
}

bool GfxShading::evaluationMayReport() const {
  for (int i = 0; i < nColorFunctions; ++i)
    if (mayReport(colorFunctions[i]))
      return true;
  return false;
}

bool GfxShading::readCommonEntries(PdfDict *dict) {
  PdfObject obj;
  // The colour space comes first because its component count decides whether Background has the
  // right length.
  dict->lookup("ColorSpace", &obj);
  colorSpace = GfxColorSpace::parse(&obj);
  obj.free();
  if (!colorSpace) {
    reportError(-1, "Bad color space in shading dictionary");
    return false;
  }

  background = ColorValue();
  hasBackground = false;
  dict->lookup("Background", &obj);
  if (obj.isArray()) {
    int n = colorSpace->getComponentCount();
    // With a three-component space, [0.2 0.4] is reported and ignored, and the shading is still
    // built without a background.
    if (obj.arrayGetLength() == n && n <= maxColorComponents) {
      hasBackground = true;
      for (int i = 0; i < n; ++i)
        background.c[i] = toColorComponent(numberAt(obj, i));
    } else {
      reportError(-1, "Bad Background in shading dictionary");
    }
  }
  obj.free();

  hasBBox = false;
  for (double &v : bbox)
    v = 0;
  dict->lookup("BBox", &obj);
  if (obj.isArray()) {
    if (obj.arrayGetLength() == 4) {
      hasBBox = true;
      for (int i = 0; i < 4; ++i)
        bbox[i] = numberAt(obj, i);
    } else {
      reportError(-1, "Bad BBox in shading dictionary");
    }
  }
  obj.free();
  return true;
}

bool GfxShading::readFunctions(PdfDict *dict, bool optional) {
  // Expects a shading that holds no functions yet: the count restarts at 0 without deleting
  // anything.
  nColorFunctions = 0;
  PdfObject obj;
  dict->lookup("Function", &obj);
  bool ok = true;
  if (obj.isNull() && optional) {
    // no functions
  } else if (obj.isArray()) {
    int n = obj.arrayGetLength();
    // Checked before the first function is built, so the loop below cannot run past the array.
    if (n > maxShadingFunctions) {
      reportError(-1, "Invalid Function array in shading dictionary");
      ok = false;
    }
    for (int i = 0; ok && i < n; ++i) {
      PdfObject elem;
      obj.arrayGet(i, &elem);
      colorFunctions[i] = Function::fromObject(&elem);
      elem.free();
      // Stops at the first failure. The functions before it stay stored and counted, and go when
      // the caller deletes the shading. An empty array succeeds with no functions.
      if (colorFunctions[i])
        ++nColorFunctions;
      else
        ok = false;
    }
  } else {
    // A missing entry that is not optional also lands here and fails as a null object.
    colorFunctions[0] = Function::fromObject(&obj);
    if (colorFunctions[0])
      nColorFunctions = 1;
    else
      ok = false;
  }
  obj.free();
  return ok;
}

void GfxShading::evaluateFunctions(const double *in, int inCount, ColorValue *color) const {
  double values[maxColorComponents] = {};
  // A function that takes more inputs than the caller gives reads zeros for the rest.
  double padded[maxFunctionInputs] = {};
  for (int i = 0; i < inCount; ++i)
    padded[i] = in[i];
  // Function i writes from element i on; later functions overwrite what earlier ones wrote. A
  // temporary of the full output size keeps every function inside its own array.
  for (int i = 0; i < nColorFunctions; ++i) {
    double out[maxFunctionOutputs] = {};
    colorFunctions[i]->evaluate(padded, out);
    int n = writtenOutputs(colorFunctions[i]);
    // Three functions with one output each fill elements 0, 1 and 2, as does one function with
    // three outputs. Of two functions with two outputs each, the second replaces element 1 and
    // adds element 2.
    for (int j = 0; j < n && i + j < maxColorComponents; ++j)
      values[i + j] = out[j];
  }
  for (int k = 0; k < maxColorComponents; ++k)
    color->c[k] = toColorComponent(values[k]);
}

//------------------------------------------------------------------------ GfxFunctionShading

GfxFunctionShading *GfxFunctionShading::parse(PdfDict *dict) {
  GfxFunctionShading *shading = new GfxFunctionShading();
  double domain[4];
  if (readExactNumbers(dict, "Domain", 4, domain)) {
    // The entry lists both x limits and then both y limits, while domainRect holds two corners: [0
    // 2 0 1] is stored as 0 0 2 1.
    shading->domainRect[0] = domain[0];
    shading->domainRect[1] = domain[2];
    shading->domainRect[2] = domain[1];
    shading->domainRect[3] = domain[3];
  }
  // The result is ignored on purpose: without a valid Matrix the identity from the member
  // initialiser stays.
  readExactNumbers(dict, "Matrix", 6, shading->matrix);
  if (!shading->readFunctions(dict, false) || !shading->readCommonEntries(dict)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

void GfxFunctionShading::getColorAt(double x, double y, ColorValue *color) const {
  const double in[2] = {x, y};
  evaluateFunctions(in, 2, color);
}

//------------------------------------------------------------------------ axial and radial

bool GfxUnivariateShading::readEntries(PdfDict *dict, double *coords, int coordCount) {
  // Coords has no default, so a bad one ends the parse; a bad Domain leaves the range at 0..1.
  if (!readExactNumbers(dict, "Coords", coordCount, coords)) {
    reportError(-1, "Missing or invalid Coords in shading dictionary");
    return false;
  }
  double domain[2];
  if (readExactNumbers(dict, "Domain", 2, domain)) {
    t0 = domain[0];
    t1 = domain[1];
  }
  if (!readFunctions(dict, false))
    return false;
  PdfObject extend;
  dict->lookup("Extend", &extend);
  // Both flags stay false unless Extend is an array of two. Each is read before elem is freed and
  // used again.
  if (extend.isArray() && extend.arrayGetLength() == 2) {
    PdfObject elem;
    extendStart = extend.arrayGet(0, &elem)->getBool();
    elem.free();
    extendEnd = extend.arrayGet(1, &elem)->getBool();
    elem.free();
  }
  extend.free();
  return readCommonEntries(dict);
}

void GfxUnivariateShading::getColorAt(double t, ColorValue *color) const {
  evaluateFunctions(&t, 1, color);
}

GfxAxialShading *GfxAxialShading::parse(PdfDict *dict) {
  GfxAxialShading *shading = new GfxAxialShading();
  // The count passed must match the size of coords, since readEntries writes that many numbers
  // straight into the member.
  if (!shading->readEntries(dict, shading->coords, 4)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

GfxRadialShading *GfxRadialShading::parse(PdfDict *dict) {
  GfxRadialShading *shading = new GfxRadialShading();
  if (!shading->readEntries(dict, shading->coords, 6)) {
    delete shading;
    return nullptr;
  }
  return shading;
}
