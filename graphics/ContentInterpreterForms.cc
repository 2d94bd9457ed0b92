// Forms and appearances, Type 3 glyph metrics and marked content.
#include "graphics/ContentInterpreter.h"

#include <cmath>
#include <cstdio>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"
#include "stream/Stream.h"

namespace {

// Reads `n` numbers from the array under `key`. False when the entry is not an array or one of
// its first `n` elements is not a number (a short array included).
bool readNumberArray(PdfDict *dict, const char *key, double *out, int n) {
  PdfObject array;
  dict->lookup(key, &array);
  bool ok = array.isArray() && array.arrayGetLength() >= n;
  for (int i = 0; ok && i < n; ++i) {
    PdfObject element;
    array.arrayGet(i, &element);
    ok = element.isNum();
    out[i] = element.getNum();
    element.free();
  }
  array.free();
  return ok;
}

// A BBox of four numbers, else "Bad form bounding box" and false.
bool readFormBox(PdfDict *dict, double *box, int pos) {
  if (readNumberArray(dict, "BBox", box, 4))
    return true;
  reportError(pos, "Bad form bounding box");
  return false;
}

// A Matrix of six numbers; anything else is the identity.
void readFormMatrix(PdfDict *dict, double *m) {
  if (!readNumberArray(dict, "Matrix", m, 6)) {
    m[0] = m[3] = 1;
    m[1] = m[2] = m[4] = m[5] = 0;
  }
}

bool allFinite(const double *v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i]))
      return false;
  return true;
}

// Whether the matrix `m` concatenated with the CTM `ctm` has finite entries: a singular but
// finite matrix runs (its images are still drawn); a non-finite one would spread NaN through
// the state.
bool isFiniteProduct(const double *ctm, const double *m) {
  const double product[6] = {
      m[0] * ctm[0] + m[1] * ctm[2],          m[0] * ctm[1] + m[1] * ctm[3],
      m[2] * ctm[0] + m[3] * ctm[2],          m[2] * ctm[1] + m[3] * ctm[3],
      m[4] * ctm[0] + m[5] * ctm[2] + ctm[4], m[4] * ctm[1] + m[5] * ctm[3] + ctm[5]};
  return allFinite(product, 6);
}

} // namespace

void ContentInterpreter::drawForm(PdfObject *stream) {
  if (formDepth >= limits::maxFormDepth)
    return;
  PdfDict *dict = stream->getStream()->getDict();
  PdfObject obj;
  dict->lookup("FormType", &obj);
  if (!obj.isNull() && !(obj.isInt() && obj.getInt() == 1))
    reportError(getStreamPos(), "Unknown form type");
  obj.free();

  double box[4], matrix[6];
  if (!readFormBox(dict, box, getStreamPos()))
    return;
  readFormMatrix(dict, matrix);

  PdfObject formResources;
  dict->lookup("Resources", &formResources);
  ++formDepth;
  runForm(stream, formResources.getDict(), matrix, box);
  --formDepth;
  formResources.free();
}

bool ContentInterpreter::takeNestedRun() {
  if (nestedRuns >= limits::maxNestedRunsPerPage) {
    if (!reportedRunBudget) {
      reportError(getStreamPos(), "Too many forms drawn on one page; the rest are skipped");
      reportedRunBudget = 1;
    }
    return false;
  }
  ++nestedRuns;
  return true;
}

void ContentInterpreter::runForm(PdfObject *stream, PdfDict *formResources, const double *matrix,
                                 const double *box) {
  if (!allFinite(matrix, 6) || !allFinite(box, 4) || !isFiniteProduct(state->getCtm(), matrix))
    return;
  if (!takeNestedRun())
    return;

  pushResources(formResources);
  pushState();
  state->clearPath();

  state->concatCtm(matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
  device->syncTransform(state, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);

  double outerBase[6];
  const double *ctm = state->getCtm();
  for (int i = 0; i < 6; ++i) {
    outerBase[i] = baseMatrix[i];
    baseMatrix[i] = ctm[i];
  }

  state->moveTo(box[0], box[1]);
  state->lineTo(box[2], box[1]);
  state->lineTo(box[2], box[3]);
  state->lineTo(box[0], box[3]);
  state->closePath();
  state->clipToPath();
  device->clipPath(state);
  state->clearPath();

  // The nested run keeps its own states: a stray "Q" inside cannot reach the state pushed here,
  // and states it leaves pushed are popped before it returns. It restores the parser too.
  runContent(stream, false);

  for (int i = 0; i < 6; ++i)
    baseMatrix[i] = outerBase[i];
  popState();
  popResources();
}

void ContentInterpreter::drawAppearance(PdfObject *appearance, double xMin, double yMin,
                                        double xMax, double yMax) {
  if (!appearance->isStream())
    return;
  PdfDict *dict = appearance->getStream()->getDict();
  double box[4], m[6];
  if (!readFormBox(dict, box, getStreamPos()))
    return;
  readFormMatrix(dict, m);

  // The form's box in its user space.
  double fx0 = m[0] * box[0] + m[2] * box[1] + m[4];
  double fy0 = m[1] * box[0] + m[3] * box[1] + m[5];
  double fx1 = m[0] * box[2] + m[2] * box[3] + m[4];
  double fy1 = m[1] * box[2] + m[3] * box[3] + m[5];

  // The annotation's rectangle, from default user space through device space into the current
  // user space. A singular CTM has no way back: the appearance is skipped.
  const double *c = state->getCtm();
  double det = 1 / (c[0] * c[3] - c[1] * c[2]);
  double inv[6] = {c[3] * det,
                   -c[1] * det,
                   -c[2] * det,
                   c[0] * det,
                   (c[2] * c[5] - c[3] * c[4]) * det,
                   (c[1] * c[4] - c[0] * c[5]) * det};
  if (!allFinite(inv, 6))
    return;
  const double *b = baseMatrix;
  double dx0 = b[0] * xMin + b[2] * yMin + b[4], dy0 = b[1] * xMin + b[3] * yMin + b[5];
  double dx1 = b[0] * xMax + b[2] * yMax + b[4], dy1 = b[1] * xMax + b[3] * yMax + b[5];
  double ax0 = inv[0] * dx0 + inv[2] * dy0 + inv[4], ay0 = inv[1] * dx0 + inv[3] * dy0 + inv[5];
  double ax1 = inv[0] * dx1 + inv[2] * dy1 + inv[4], ay1 = inv[1] * dx1 + inv[3] * dy1 + inv[5];

  auto order = [](double &lo, double &hi) {
    if (lo > hi) {
      double t = lo;
      lo = hi;
      hi = t;
    }
  };
  order(fx0, fx1);
  order(fy0, fy1);
  order(ax0, ax1);
  order(ay0, ay1);

  double sx = fx0 == fx1 ? 1 : (ax1 - ax0) / (fx1 - fx0);
  double sy = fy0 == fy1 ? 1 : (ay1 - ay0) / (fy1 - fy0);
  m[0] *= sx;
  m[2] *= sx;
  m[4] = (m[4] - fx0) * sx + ax0;
  m[1] *= sy;
  m[3] *= sy;
  m[5] = (m[5] - fy0) * sy + ay0;

  PdfObject formResources;
  dict->lookup("Resources", &formResources);
  runForm(appearance, formResources.getDict(), m, box);
  formResources.free();
}

void ContentInterpreter::handleSetCharWidth(PdfObject *args, int numArgs) {
  device->setType3GlyphWidth(state, args[0].getNum(), args[1].getNum());
}

void ContentInterpreter::handleSetCacheDevice(PdfObject *args, int numArgs) {
  device->setType3GlyphBox(state, args[0].getNum(), args[1].getNum(), args[2].getNum(),
                           args[3].getNum(), args[4].getNum(), args[5].getNum());
}

// Marked content changes nothing; with print-commands on its tag and properties are traced.
static void printMark(const char *label, PdfObject *args, int numArgs) {
  std::printf(label, args[0].getName());
  if (numArgs == 2)
    args[1].print(stdout);
  std::printf("\n");
  std::fflush(stdout);
}

void ContentInterpreter::handleBeginMarkedContent(PdfObject *args, int numArgs) {
  if (printCommands)
    printMark("  marked content: %s ", args, numArgs);
}

void ContentInterpreter::handleMarkPoint(PdfObject *args, int numArgs) {
  if (printCommands)
    printMark("  mark point: %s ", args, numArgs);
}

void ContentInterpreter::handleEndMarkedContent(PdfObject *args, int numArgs) {}
