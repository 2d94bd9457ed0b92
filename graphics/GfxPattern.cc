/*
 * Turns a resolved pattern object into an owned description of a tiling cell, or of a shading with
 * its matrix. GfxPattern::parse looks only at PatternType and hands the whole object to one of two
 * parsers, which read the entries through small helpers that fall back to defaults. A tiling
 * pattern keeps its own references to its resources and content, and a shading pattern owns its
 * shading, so neither depends on the caller keeping the parsed object.
 */
#include "graphics/GfxPattern.h"

#include "foundation/Error.h"
#include "graphics/GfxShading.h"
#include "stream/Stream.h"

namespace {

// A number at element i of `arr`, or false leaving *out as it was.
bool numberAt(PdfObject &arr, int i, double *out) {
  PdfObject elem;
  arr.arrayGet(i, &elem);
  bool isNum = elem.isNum();
  if (isNum)
    *out = elem.getNum();
  elem.free();
  return isNum;
}

// Matrix: an array of exactly 6 elements replaces the defaults element by element where they
// are numbers; anything else keeps the identity.
void readMatrix(PdfDict *dict, double *m) {
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i)
    m[i] = identity[i];
  PdfObject obj;
  dict->lookup("Matrix", &obj);
  // A non-number keeps the identity's value at its place: [2 0 0 /X 5 5] yields 2 0 0 1 5 5.
  if (obj.isArray() && obj.arrayGetLength() == 6)
    for (int i = 0; i < 6; ++i)
      numberAt(obj, i, &m[i]);
  obj.free();
}

// An integer entry, else `message` and the default 1.
int readIntEntry(PdfDict *dict, const char *key, const char *message) {
  PdfObject obj;
  dict->lookup(key, &obj);
  int v = 1;
  if (obj.isInt())
    v = obj.getInt();
  else
    reportError(-1, "%s", message);
  obj.free();
  return v;
}

// A number entry, else `message` and the default 1.
double readStep(PdfDict *dict, const char *key, const char *message) {
  PdfObject obj;
  dict->lookup(key, &obj);
  double v = 1;
  if (obj.isNum())
    v = obj.getNum();
  else
    reportError(-1, "%s", message);
  obj.free();
  return v;
}

} // namespace

GfxPattern *GfxPattern::parse(PdfObject *obj) {
  PdfDict *dict;
  if (obj->isDict())
    dict = obj->getDict();
  else if (obj->isStream())
    dict = obj->getStream()->getDict();
  else
    return nullptr;
  PdfObject typeObj;
  dict->lookup("PatternType", &typeObj);
  // 0 stands for a missing or non-integer type and matches neither case below.
  int type = typeObj.isInt() ? typeObj.getInt() : 0;
  typeObj.free();
  if (type == 1)
    return GfxTilingPattern::parse(obj);
  if (type == 2)
    return GfxShadingPattern::parse(obj);
  return nullptr;
}

//------------------------------------------------------------------------ GfxTilingPattern

GfxTilingPattern *GfxTilingPattern::parse(PdfObject *patternObj) {
  // The cell content is the stream itself, so a plain dictionary with PatternType 1 passes
  // GfxPattern::parse and is turned down here.
  if (!patternObj->isStream())
    return nullptr;
  PdfDict *dict = patternObj->getStream()->getDict();
  int paintType = readIntEntry(dict, "PaintType", "Invalid or missing PaintType in pattern");
  int tilingType = readIntEntry(dict, "TilingType", "Invalid or missing TilingType in pattern");

  double bbox[4] = {0, 0, 1, 1};
  PdfObject obj;
  dict->lookup("BBox", &obj);
  // Only a wrong form or length is reported. In an array of four, a non-number keeps its default
  // without a message: [0 0 /A 10] gives 0 0 1 10.
  if (obj.isArray() && obj.arrayGetLength() == 4) {
    for (int i = 0; i < 4; ++i)
      numberAt(obj, i, &bbox[i]);
  } else {
    reportError(-1, "Invalid or missing BBox in pattern");
  }
  obj.free();

  double xStep = readStep(dict, "XStep", "Invalid or missing XStep in pattern");
  double yStep = readStep(dict, "YStep", "Invalid or missing YStep in pattern");

  PdfObject resources;
  dict->lookup("Resources", &resources);
  if (!resources.isDict()) {
    reportError(-1, "Invalid or missing Resources in pattern");
    resources.free();
    // Puts the local into a known null state, which the constructor copies and getResourceDict()
    // then answers with null.
    resources.initNull();
  }
  double matrix[6];
  readMatrix(dict, matrix);
  GfxTilingPattern *pattern = new GfxTilingPattern(paintType, tilingType, bbox, xStep, yStep,
                                                   &resources, matrix, patternObj);
  // The constructor took its own reference, so the local one is given back here; patternObj stays
  // the caller's.
  resources.free();
  return pattern;
}

GfxTilingPattern::GfxTilingPattern(int paintTypeIn, int tilingTypeIn, const double *bboxIn,
                                   double xStepIn, double yStepIn, PdfObject *resourcesIn,
                                   const double *matrix, PdfObject *contentStreamIn)
    : GfxPattern(1), paintType(paintTypeIn), tilingType(tilingTypeIn), xStep(xStepIn),
      yStep(yStepIn) {
  // Box and matrix are copied by value, so callers may pass local arrays.
  for (int i = 0; i < 4; ++i)
    bbox[i] = bboxIn[i];
  for (int i = 0; i < 6; ++i)
    patternMatrix[i] = matrix[i];
  resourcesIn->copy(&resources);
  contentStreamIn->copy(&contentStream);
}

GfxTilingPattern::~GfxTilingPattern() {
  resources.free();
  contentStream.free();
}

GfxPattern *GfxTilingPattern::clone() const {
  // Neither local may be freed here: they hold no references of their own, and freeing them would
  // give up this pattern's.
  PdfObject res = resources, content = contentStream; // bit copies; the constructor counts
  return new GfxTilingPattern(paintType, tilingType, bbox, xStep, yStep, &res, patternMatrix,
                              &content);
}

//------------------------------------------------------------------------ GfxShadingPattern

GfxShadingPattern *GfxShadingPattern::parse(PdfObject *patternObj) {
  if (!patternObj->isDict())
    return nullptr;
  PdfDict *dict = patternObj->getDict();
  PdfObject obj;
  dict->lookup("Shading", &obj);
  // Parsed before obj is freed, because obj holds the dictionary or stream being read.
  GfxShading *shading = GfxShading::parse(&obj);
  obj.free();
  if (!shading)
    return nullptr;
  double matrix[6];
  readMatrix(dict, matrix);
  return new GfxShadingPattern(shading, matrix);
}

GfxShadingPattern::GfxShadingPattern(GfxShading *shadingIn, const double *matrix)
    : GfxPattern(2), shading(shadingIn) {
  for (int i = 0; i < 6; ++i)
    patternMatrix[i] = matrix[i];
}

GfxShadingPattern::~GfxShadingPattern() {
  delete shading;
}

GfxPattern *GfxShadingPattern::clone() const {
  // The shading is cloned because each pattern deletes its own; a shared pointer would be deleted
  // twice.
  return new GfxShadingPattern(shading->clone(), patternMatrix);
}
