// Colour operators and graphics-state parameter dictionaries ("gs").
#include "graphics/ContentInterpreter.h"

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "graphics/GfxColor.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"
#include "graphics/ResourceSet.h"

namespace {

// Colour operators take at most this many components; a fifth "scn" operand is ignored.
constexpr int maxColorOperands = 4;

} // namespace

// The first `n` operands that are numbers (at most four) give components 0..3; the rest stay 0.
static void readColorOperands(const PdfObject *args, int n, ColorValue *color) {
  *color = ColorValue();
  for (int i = 0; i < n && i < maxColorOperands; ++i)
    if (args[i].isNum())
      color->c[i] = toColorComponent(args[i].getNum()); // saturates: "40000 g" stays defined
}

// "g", "rg", "k" and their stroke twins: a new device space with the operands as its colour,
// and no pattern.
static void setDeviceColor(GraphicsState *state, OutputDev *device, bool stroke,
                           GfxColorSpace *space, const PdfObject *args, int n) {
  ColorValue color;
  readColorOperands(args, n, &color);
  if (stroke) {
    state->clearStrokePattern();
    state->setStrokeColorSpace(space);
    state->setStrokeColor(color);
    device->syncStrokeColorSpace(state);
    device->syncStrokeColor(state);
  } else {
    state->clearFillPattern();
    state->setFillColorSpace(space);
    state->setFillColor(color);
    device->syncFillColorSpace(state);
    device->syncFillColor(state);
  }
}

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

// A colour space named by "cs"/"CS": the resources' entry, else the operand itself (a device
// space name). A new space owned by the caller, or null after a message.
static GfxColorSpace *readNamedColorSpace(ResourceSet *resources, PdfObject *name) {
  PdfObject obj;
  obj.initNull();
  if (resources)
    resources->lookupColorSpace(name->getName(), &obj);
  GfxColorSpace *space = GfxColorSpace::parse(obj.isNull() ? name : &obj);
  obj.free();
  return space;
}

void ContentInterpreter::handleSetFillColorSpace(PdfObject *args, int numArgs) {
  state->clearFillPattern();
  GfxColorSpace *space = readNamedColorSpace(resources, &args[0]);
  if (space) {
    state->setFillColorSpace(space);
    device->syncFillColorSpace(state);
  } else {
    reportError(getStreamPos(), "Bad color space (fill)");
  }
  state->setFillColor(ColorValue());
  device->syncFillColor(state);
}

void ContentInterpreter::handleSetStrokeColorSpace(PdfObject *args, int numArgs) {
  state->clearStrokePattern();
  GfxColorSpace *space = readNamedColorSpace(resources, &args[0]);
  if (space) {
    state->setStrokeColorSpace(space);
    device->syncStrokeColorSpace(state);
  } else {
    reportError(getStreamPos(), "Bad color space (stroke)");
  }
  state->setStrokeColor(ColorValue());
  device->syncStrokeColor(state);
}

void ContentInterpreter::handleSetFillColor(PdfObject *args, int numArgs) {
  ColorValue color;
  readColorOperands(args, numArgs, &color);
  state->clearFillPattern();
  state->setFillColor(color);
  device->syncFillColor(state);
}

void ContentInterpreter::handleSetStrokeColor(PdfObject *args, int numArgs) {
  ColorValue color;
  readColorOperands(args, numArgs, &color);
  state->clearStrokePattern();
  state->setStrokeColor(color);
  device->syncStrokeColor(state);
}

void ContentInterpreter::handleSetFillColorN(PdfObject *args, int numArgs) {
  ColorValue color;
  GfxColorSpace *space = state->getFillColorSpace();
  if (space && space->getKind() == csPattern) {
    if (numArgs > 1) {
      readColorOperands(args, numArgs, &color);
      state->setFillColor(color);
      device->syncFillColor(state);
    }
    if (numArgs > 0 && args[numArgs - 1].isName() && resources) {
      // Patterns are not parsed yet, so the lookup gives null and the old pattern stays; it
      // still reports an unknown name.
      resources->lookupPattern(args[numArgs - 1].getName());
    }
    return;
  }
  state->clearFillPattern();
  readColorOperands(args, numArgs, &color);
  state->setFillColor(color);
  device->syncFillColor(state);
}

void ContentInterpreter::handleSetStrokeColorN(PdfObject *args, int numArgs) {
  ColorValue color;
  GfxColorSpace *space = state->getStrokeColorSpace();
  if (space && space->getKind() == csPattern) {
    if (numArgs > 1) {
      readColorOperands(args, numArgs, &color);
      state->setStrokeColor(color);
      device->syncStrokeColor(state);
    }
    if (numArgs > 0 && args[numArgs - 1].isName() && resources)
      resources->lookupPattern(args[numArgs - 1].getName());
    return;
  }
  state->clearStrokePattern();
  readColorOperands(args, numArgs, &color);
  state->setStrokeColor(color);
  device->syncStrokeColor(state);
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
