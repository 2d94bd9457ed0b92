// Path construction, path ends and the line parameters. The colour and ExtGState handlers are in
// ContentInterpreterColors.cc, the painting operators in ContentInterpreterPainting.cc.
#include "graphics/ContentInterpreter.h"

#include <vector>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/SafeMath.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"

// Needs no current point, unlike the segment operators below; it supplies the one they check for.
void ContentInterpreter::handleMoveTo(PdfObject *args, int numArgs) {
  state->moveTo(args[0].getNum(), args[1].getNum());
}

void ContentInterpreter::handleLineTo(PdfObject *args, int numArgs) {
  // Without a starting point the segment is reported and dropped, and the path stays as it was.
  if (!state->isCurrentPointSet()) {
    reportError(getStreamPos(), "No current point in lineto");
    return;
  }
  state->lineTo(args[0].getNum(), args[1].getNum());
}

void ContentInterpreter::handleCurveTo(PdfObject *args, int numArgs) {
  if (!state->isCurrentPointSet()) {
    reportError(getStreamPos(), "No current point in curveto");
    return;
  }
  state->curveTo(args[0].getNum(), args[1].getNum(), args[2].getNum(), args[3].getNum(),
                 args[4].getNum(), args[5].getNum());
}

void ContentInterpreter::handleCurveToFromCurrent(PdfObject *args, int numArgs) {
  if (!state->isCurrentPointSet()) {
    reportError(getStreamPos(), "No current point in curveto1");
    return;
  }
  // The current point doubles as the first control point: from (0, 0), operands 1 2 3 4 give
  // control points (0, 0) and (1, 2) and the end point (3, 4).
  state->curveTo(state->getCurX(), state->getCurY(), args[0].getNum(), args[1].getNum(),
                 args[2].getNum(), args[3].getNum());
}

void ContentInterpreter::handleCurveToEndControl(PdfObject *args, int numArgs) {
  if (!state->isCurrentPointSet()) {
    reportError(getStreamPos(), "No current point in curveto2");
    return;
  }
  // The end point doubles as the second control point, so the last two operands are passed twice.
  double x3 = args[2].getNum(), y3 = args[3].getNum();
  state->curveTo(args[0].getNum(), args[1].getNum(), x3, y3, x3, y3);
}

void ContentInterpreter::handleRectangle(PdfObject *args, int numArgs) {
  double x = args[0].getNum(), y = args[1].getNum();
  double w = args[2].getNum(), h = args[3].getNum();
  // Starting with a move makes a prior current point unnecessary. Operands 10 20 30 40 visit (10,
  // 20), (40, 20), (40, 60) and (10, 60). If exactly one side is negative the winding is reversed,
  // which counts in a non-zero fill.
  state->moveTo(x, y);
  state->lineTo(x + w, y);
  state->lineTo(x + w, y + h);
  state->lineTo(x, y + h);
  state->closePath();
}

void ContentInterpreter::handleClosePath(PdfObject *args, int numArgs) {
  if (!state->isCurrentPointSet()) {
    reportError(getStreamPos(), "No current point in closepath");
    return;
  }
  state->closePath();
}

void ContentInterpreter::handleEndPath(PdfObject *args, int numArgs) {
  endPath();
}

// Painting operators come here after filling and stroking, so a pending clip limits only what
// follows. The path and the clip request are dropped even when there is no current point.
void ContentInterpreter::endPath() {
  if (state->isCurrentPointSet() && pendingClip != clipNone) {
    state->clipToPath();
    if (pendingClip == clipNonZero)
      device->clipPath(state);
    else
      device->clipPathEvenOdd(state);
  }
  pendingClip = clipNone;
  state->clearPath();
}

void ContentInterpreter::handleClip(PdfObject *args, int numArgs) {
  // Only a request: the path may still be painted first, and endPath applies the clip and resets
  // this.
  pendingClip = clipNonZero;
}

void ContentInterpreter::handleEoClip(PdfObject *args, int numArgs) {
  pendingClip = clipEvenOdd;
}

void ContentInterpreter::handleConcatMatrix(PdfObject *args, int numArgs) {
  double m[6];
  for (int i = 0; i < 6; ++i)
    m[i] = args[i].getNum();
  // The state goes first, so the device sees the new CTM together with the matrix that led to it.
  state->concatCtm(m[0], m[1], m[2], m[3], m[4], m[5]);
  device->syncTransform(state, m[0], m[1], m[2], m[3], m[4], m[5]);
  fontChanged = 1;
}

void ContentInterpreter::handleSetDash(PdfObject *args, int numArgs) {
  PdfArray *array = args[0].getArray();
  std::vector<double> dash;
  dash.reserve(array->getLength());
  // Bad elements keep their place, so dashes and gaps still alternate as written: 3, a name, 2
  // becomes 3, 0, 2.
  for (int i = 0; i < array->getLength(); ++i) {
    PdfObject element;
    array->get(i, &element);
    // A dash element that is not a number counts as 0.
    dash.push_back(element.isNum() ? element.getNum() : 0);
    element.free();
  }
  state->setLineDash(std::move(dash), args[1].getNum());
  device->syncLineDash(state);
}

void ContentInterpreter::handleSetFlatness(PdfObject *args, int numArgs) {
  // A number outside the int range is clamped, as a plain conversion of it would be undefined.
  state->setFlatness(saturatingToInt(args[0].getNum()));
  device->syncFlatness(state);
}

void ContentInterpreter::handleSetLineJoin(PdfObject *args, int numArgs) {
  state->setLineJoin(args[0].getInt());
  device->syncLineJoin(state);
}

void ContentInterpreter::handleSetLineCap(PdfObject *args, int numArgs) {
  state->setLineCap(args[0].getInt());
  device->syncLineCap(state);
}

void ContentInterpreter::handleSetMiterLimit(PdfObject *args, int numArgs) {
  state->setMiterLimit(args[0].getNum());
  device->syncMiterLimit(state);
}

void ContentInterpreter::handleSetLineWidth(PdfObject *args, int numArgs) {
  state->setLineWidth(args[0].getNum());
  device->syncLineWidth(state);
}

// The operand is ignored: neither state nor device changes.
void ContentInterpreter::handleSetRenderingIntent(PdfObject *args, int numArgs) {}
