// Colour operators and graphics-state parameter dictionaries ("gs").
#include "graphics/ContentInterpreter.h"

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "graphics/GfxColor.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GfxPattern.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"
#include "graphics/ResourceSet.h"

namespace {

// Colour operators take at most this many components; a fifth "scn" operand is ignored.
constexpr int maxColorOperands = 4;

// The first `n` operands that are numbers (at most four) give components 0..3; the rest stay 0.
void readColorOperands(const PdfObject *args, int n, ColorValue *color) {
  *color = ColorValue();
  for (int i = 0; i < n && i < maxColorOperands; ++i)
    if (args[i].isNum())
      color->c[i] = toColorComponent(args[i].getNum()); // saturates: "40000 g" stays defined
}

// Each colour operator has a fill and a stroke twin; these helpers serve both.

void clearPattern(GraphicsState *state, bool stroke) {
  if (stroke)
    state->clearStrokePattern();
  else
    state->clearFillPattern();
}

// Takes over `space`.
void installColorSpace(GraphicsState *state, OutputDev *device, bool stroke, GfxColorSpace *space) {
  if (stroke) {
    state->setStrokeColorSpace(space);
    device->syncStrokeColorSpace(state);
  } else {
    state->setFillColorSpace(space);
    device->syncFillColorSpace(state);
  }
}

void installColor(GraphicsState *state, OutputDev *device, bool stroke, const ColorValue &color) {
  if (stroke) {
    state->setStrokeColor(color);
    device->syncStrokeColor(state);
  } else {
    state->setFillColor(color);
    device->syncFillColor(state);
  }
}

// "g", "rg", "k" and their twins: a new device space (taken over) with the operands as its
// colour, and no pattern. The state changes before the device hears of it.
void setDeviceColor(GraphicsState *state, OutputDev *device, bool stroke, GfxColorSpace *space,
                    const PdfObject *args, int n) {
  ColorValue color;
  readColorOperands(args, n, &color);
  clearPattern(state, stroke);
  if (stroke) {
    state->setStrokeColorSpace(space);
    state->setStrokeColor(color);
    device->syncStrokeColorSpace(state);
    device->syncStrokeColor(state);
  } else {
    state->setFillColorSpace(space);
    state->setFillColor(color);
    device->syncFillColorSpace(state);
    device->syncFillColor(state);
  }
}

// "cs"/"CS": the resources' entry for the name, else the name itself (a device space). A space
// that does not parse keeps the old one; the colour is reset either way.
void setNamedColorSpace(GraphicsState *state, OutputDev *device, ResourceSet *resources,
                        bool stroke, PdfObject *name, int pos) {
  clearPattern(state, stroke);
  PdfObject obj;
  obj.initNull();
  if (resources)
    resources->lookupColorSpace(name->getName(), &obj);
  GfxColorSpace *space = GfxColorSpace::parse(obj.isNull() ? name : &obj);
  obj.free();
  if (space)
    installColorSpace(state, device, stroke, space);
  else
    reportError(pos, stroke ? "Bad color space (stroke)" : "Bad color space (fill)");
  installColor(state, device, stroke, ColorValue());
}

// "scn"/"SCN": in a Pattern space, numbers set the components of an uncoloured pattern and a
// last name chooses the pattern; elsewhere as "sc".
void setColorN(GraphicsState *state, OutputDev *device, ResourceSet *resources, bool stroke,
               const PdfObject *args, int numArgs) {
  GfxColorSpace *space = stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
  ColorValue color;
  if (space && space->getKind() == csPattern) {
    if (numArgs > 1) {
      readColorOperands(args, numArgs, &color);
      installColor(state, device, stroke, color);
    }
    // A name that gives no pattern leaves the old one.
    if (numArgs > 0 && args[numArgs - 1].isName() && resources) {
      if (GfxPattern *pattern = resources->lookupPattern(args[numArgs - 1].getName())) {
        if (stroke)
          state->setStrokePattern(pattern);
        else
          state->setFillPattern(pattern);
      }
    }
    return;
  }
  clearPattern(state, stroke);
  readColorOperands(args, numArgs, &color);
  installColor(state, device, stroke, color);
}

} // namespace

void ContentInterpreter::handleSetFillGray(PdfObject *args, int numArgs) {
  setDeviceColor(state, device, false, new GfxDeviceGrayColorSpace(), args, 1);
}

void ContentInterpreter::handleSetStrokeGray(PdfObject *args, int numArgs) {
  setDeviceColor(state, device, true, new GfxDeviceGrayColorSpace(), args, 1);
}

void ContentInterpreter::handleSetFillRgb(PdfObject *args, int numArgs) {
  setDeviceColor(state, device, false, new GfxDeviceRGBColorSpace(), args, 3);
}

void ContentInterpreter::handleSetStrokeRgb(PdfObject *args, int numArgs) {
  setDeviceColor(state, device, true, new GfxDeviceRGBColorSpace(), args, 3);
}

void ContentInterpreter::handleSetFillCmyk(PdfObject *args, int numArgs) {
  setDeviceColor(state, device, false, new GfxDeviceCMYKColorSpace(), args, 4);
}

void ContentInterpreter::handleSetStrokeCmyk(PdfObject *args, int numArgs) {
  setDeviceColor(state, device, true, new GfxDeviceCMYKColorSpace(), args, 4);
}

void ContentInterpreter::handleSetFillColorSpace(PdfObject *args, int numArgs) {
  setNamedColorSpace(state, device, resources, false, &args[0], getStreamPos());
}

void ContentInterpreter::handleSetStrokeColorSpace(PdfObject *args, int numArgs) {
  setNamedColorSpace(state, device, resources, true, &args[0], getStreamPos());
}

void ContentInterpreter::handleSetFillColor(PdfObject *args, int numArgs) {
  ColorValue color;
  readColorOperands(args, numArgs, &color);
  clearPattern(state, false);
  installColor(state, device, false, color);
}

void ContentInterpreter::handleSetStrokeColor(PdfObject *args, int numArgs) {
  ColorValue color;
  readColorOperands(args, numArgs, &color);
  clearPattern(state, true);
  installColor(state, device, true, color);
}

void ContentInterpreter::handleSetFillColorN(PdfObject *args, int numArgs) {
  setColorN(state, device, resources, false, args, numArgs);
}

void ContentInterpreter::handleSetStrokeColorN(PdfObject *args, int numArgs) {
  setColorN(state, device, resources, true, args, numArgs);
}

void ContentInterpreter::handleSetExtGState(PdfObject *args, int numArgs) {
  const char *name = args[0].getName();
  PdfObject params;
  if (!resources || !resources->lookupExtGState(name, &params))
    return; // the lookup reported it
  if (!params.isDict()) {
    reportError(getStreamPos(), "ExtGState '%s' is wrong type", name);
    params.free();
    return;
  }
  PdfDict *dict = params.getDict();
  PdfObject obj;

  dict->lookup("BM", &obj);
  if (!obj.isNull()) {
    BlendMode mode;
    if (GraphicsState::readBlendMode(obj, &mode)) {
      state->setBlendMode(mode);
      device->syncBlendMode(state);
    } else {
      reportError(getStreamPos(), "Invalid blend mode in ExtGState");
    }
  }
  obj.free();

  if (dict->lookup("ca", &obj)->isNum()) {
    state->setFillOpacity(obj.getNum());
    device->syncFillOpacity(state);
  }
  obj.free();
  if (dict->lookup("CA", &obj)->isNum()) {
    state->setStrokeOpacity(obj.getNum());
    device->syncStrokeOpacity(state);
  }
  obj.free();

  bool fillOverprintSet = false;
  if (dict->lookup("op", &obj)->isBool()) {
    state->setFillOverprint(obj.getBool());
    device->syncFillOverprint(state);
    fillOverprintSet = true;
  }
  obj.free();
  if (dict->lookup("OP", &obj)->isBool()) {
    state->setStrokeOverprint(obj.getBool());
    device->syncStrokeOverprint(state);
    // An "OP" alone stands for both kinds of painting.
    if (!fillOverprintSet) {
      state->setFillOverprint(obj.getBool());
      device->syncFillOverprint(state);
    }
  }
  obj.free();
  params.free();
}
