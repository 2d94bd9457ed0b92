// Painting operators: fill and stroke the current path, then end it (with a pending clip).
#include "graphics/ContentInterpreter.h"

#include "graphics/GfxColorSpace.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"

void ContentInterpreter::paintPath(bool close, ClipMode fillMode, bool stroke) {
  // Without a current point the operator is a no-op: the path and a pending clip wait for the
  // next path end.
  if (!state->isCurrentPointSet())
    return;
  if (state->hasPath()) {
    if (close)
      state->closePath();
    if (fillMode != clipNone) {
      bool evenOdd = fillMode == clipEvenOdd;
      GfxColorSpace *space = state->getFillColorSpace();
      if (space && space->getKind() == csPattern)
        fillWithPattern(evenOdd);
      else if (evenOdd)
        device->fillPathEvenOdd(state);
      else
        device->fillPath(state);
    }
    if (stroke)
      device->strokePath(state);
  }
  endPath();
}

void ContentInterpreter::handleStroke(PdfObject *args, int numArgs) {
  paintPath(false, clipNone, true);
}

void ContentInterpreter::handleCloseStroke(PdfObject *args, int numArgs) {
  paintPath(true, clipNone, true);
}

void ContentInterpreter::handleFill(PdfObject *args, int numArgs) {
  paintPath(false, clipNonZero, false);
}

void ContentInterpreter::handleEoFill(PdfObject *args, int numArgs) {
  paintPath(false, clipEvenOdd, false);
}

void ContentInterpreter::handleFillStroke(PdfObject *args, int numArgs) {
  paintPath(false, clipNonZero, true);
}

void ContentInterpreter::handleEoFillStroke(PdfObject *args, int numArgs) {
  paintPath(false, clipEvenOdd, true);
}

void ContentInterpreter::handleCloseFillStroke(PdfObject *args, int numArgs) {
  paintPath(true, clipNonZero, true);
}

void ContentInterpreter::handleCloseEoFillStroke(PdfObject *args, int numArgs) {
  paintPath(true, clipEvenOdd, true);
}
