/*
 * Implements the colour spaces that are defined through another space: ICCBased, Indexed,
 * Separation, DeviceN and Pattern. Apart from Pattern, which answers black, each converts a colour
 * by first bringing it into its base or alternate space, by handing it on, by a palette lookup or
 * by a tint function, and then calling that space's own conversion. The parsers take the colour
 * space array and the nesting depth, build the inner space recursively and pass ownership of the
 * parts to the new object. On failure they free what they have built and return null.
 */
#include "graphics/GfxSpecialColorSpace.h"

#include <cstring>

#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "graphics/Function.h"
#include "stream/Stream.h"

//------------------------------------------------------------------------ ICCBased

GfxICCBasedColorSpace::GfxICCBasedColorSpace(int nComps, GfxColorSpace *alternate,
                                             ObjRef profileRef)
    : nComps(nComps), alternate(alternate), rangeMin{0, 0, 0, 0}, rangeMax{1, 1, 1, 1},
      profileRef(profileRef) {}

GfxICCBasedColorSpace::~GfxICCBasedColorSpace() {
  delete alternate;
}

GfxColorSpace *GfxICCBasedColorSpace::clone() const {
  GfxICCBasedColorSpace *copy = new GfxICCBasedColorSpace(nComps, alternate->clone(), profileRef);
  // The constructor sets the ranges to 0..1, so those read from the file have to be carried over
  // separately.
  memcpy(copy->rangeMin, rangeMin, sizeof(rangeMin));
  memcpy(copy->rangeMax, rangeMax, sizeof(rangeMax));
  return copy;
}

void GfxICCBasedColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  // The components go to the alternate unchanged; the profile plays no part in this or the two
  // conversions below.
  alternate->toGray(color, gray);
}

void GfxICCBasedColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  alternate->toRgb(color, rgb);
}

void GfxICCBasedColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  alternate->toCmyk(color, cmyk);
}

void GfxICCBasedColorSpace::getDefaultDecodeRanges(double *low, double *range, int maxPixel) const {
  // N may exceed the alternate's count: give the extra components 0..1 rather than nothing.
  for (int i = 0; i < nComps; ++i) {
    low[i] = 0;
    range[i] = 1;
  }
  // Runs after the loop so that the alternate's own ranges win. With N = 4 and a three-component
  // alternate, the fourth component keeps 0..1.
  alternate->getDefaultDecodeRanges(low, range, maxPixel);
}

GfxColorSpace *GfxICCBasedColorSpace::parse(PdfObject *arr, int depth) {
  ObjRef profileRef = {0, 0};
  PdfObject elem;
  // The raw element is needed to see the reference itself, since get() below yields the object it
  // points to. A profile that is not given by reference keeps 0 0.
  arr->getArray()->getRaw(1, &elem);
  if (elem.isRef())
    profileRef = elem.getRef();
  elem.free();

  arr->getArray()->get(1, &elem);
  if (!elem.isStream()) {
    reportError(-1, "Bad ICCBased color space (stream)");
    elem.free();
    return nullptr;
  }
  PdfDict *dict = elem.getStream()->getDict();
  PdfObject obj;
  int nComps = 0;
  if (dict)
    dict->lookup("N", &obj);
  if (!obj.isInt()) {
    reportError(-1, "Bad ICCBased color space (N)");
    obj.free();
    elem.free();
    return nullptr;
  }
  nComps = obj.getInt();
  obj.free();
  // A space without components would break every user (palettes, image tables): such files
  // are invalid anyway.
  if (nComps < 1) {
    reportError(-1, "Bad ICCBased color space (N)");
    elem.free();
    return nullptr;
  }
  // The count is cut down rather than refused, because a ColorValue has room for
  // maxColorComponents components and loops over nComps must stay inside it.
  if (nComps > maxColorComponents) {
    reportError(-1, "ICCBased color space with too many (%d > %d) components", nComps,
                maxColorComponents);
    nComps = maxColorComponents;
  }

  GfxColorSpace *alternate = nullptr;
  dict->lookup("Alternate", &obj);
  if (!obj.isNull())
    alternate = GfxColorSpace::parse(&obj, depth + 1);
  obj.free();
  // A missing Alternate and one that does not parse are treated alike: the component count picks a
  // device space. N = 2 has no such counterpart and fails, as does a count cut to the maximum.
  if (!alternate) {
    switch (nComps) {
    case 1:
      alternate = new GfxDeviceGrayColorSpace();
      break;
    case 3:
      alternate = new GfxDeviceRGBColorSpace();
      break;
    case 4:
      alternate = new GfxDeviceCMYKColorSpace();
      break;
    default:
      reportError(-1, "Bad ICCBased color space - invalid N");
      elem.free();
      return nullptr;
    }
  }

  GfxICCBasedColorSpace *space = new GfxICCBasedColorSpace(nComps, alternate, profileRef);
  dict->lookup("Range", &obj);
  // Range holds a minimum and a maximum per component, so N = 3 needs six elements; another length
  // leaves all ranges at 0..1. Only four components have room in the range arrays, hence the
  // second loop limit.
  if (obj.isArray() && obj.getArray()->getLength() == 2 * nComps) {
    for (int i = 0; i < nComps && i < 4; ++i) {
      PdfObject num;
      obj.getArray()->get(2 * i, &num);
      // An element that is not a number leaves its default, 0 for a minimum and 1 for a maximum.
      if (num.isNum())
        space->rangeMin[i] = num.getNum();
      num.free();
      obj.getArray()->get(2 * i + 1, &num);
      if (num.isNum())
        space->rangeMax[i] = num.getNum();
      num.free();
    }
  }
  obj.free();
  // Freed only now because dict belongs to the stream that elem holds and was used up to the Range
  // lookup.
  elem.free();
  return space;
}

//------------------------------------------------------------------------ Indexed

GfxIndexedColorSpace::GfxIndexedColorSpace(GfxColorSpace *base, int indexHigh)
    : base(base), indexHigh(indexHigh < 0 ? 0 : (indexHigh > 255 ? 255 : indexHigh)) {
  // The count is forced into 0..maxColorComponents because it sizes both tables and the copies
  // into a ColorValue.
  baseComps = base->getComponentCount();
  if (baseComps < 0)
    baseComps = 0;
  if (baseComps > maxColorComponents)
    baseComps = maxColorComponents;
  // `this->` matters: the parameter of the same name hides the member and still has the unclamped
  // value. An index limit of 255 over three components gives 256 x 3 = 768 entries.
  int entries = (this->indexHigh + 1) * baseComps; // at most 256 x 32
  // The two tables share one layout, component k of entry i at i * baseComps + k: palette keeps
  // the raw bytes, lookup the converted components.
  palette = static_cast<unsigned char *>(memAllocArray(entries, 1));
  lookup = static_cast<ColorComponent *>(memAllocArray(entries, sizeof(ColorComponent)));
  // Zeroed so that updateLookup() reads defined bytes before parse or clone has supplied the real
  // ones.
  if (entries > 0)
    memset(palette, 0, entries);
  updateLookup();
}

GfxIndexedColorSpace::~GfxIndexedColorSpace() {
  delete base;
  memFree(palette);
  memFree(lookup);
}

GfxColorSpace *GfxIndexedColorSpace::clone() const {
  // The stored limit is already clamped and the base copy has the same component count, so the new
  // tables match these in size. Copying lookup as well saves a second conversion.
  GfxIndexedColorSpace *copy = new GfxIndexedColorSpace(base->clone(), indexHigh);
  int entries = (indexHigh + 1) * baseComps;
  if (entries > 0) {
    memcpy(copy->palette, palette, entries);
    memcpy(copy->lookup, lookup, entries * sizeof(ColorComponent));
  }
  return copy;
}

void GfxIndexedColorSpace::updateLookup() {
  double low[maxColorComponents], range[maxColorComponents];
  // Gives 0..1 to components for which the base sets no range.
  for (int k = 0; k < maxColorComponents; ++k) {
    low[k] = 0;
    range[k] = 1;
  }
  base->getDefaultDecodeRanges(low, range, indexHigh);
  for (int i = 0; i <= indexHigh; ++i) {
    for (int k = 0; k < baseComps; ++k) {
      int at = i * baseComps + k;
      // Spreads a byte over the component's range: with low -100 and range 200, byte 51 becomes
      // 0.2 * 200 - 100 = -60. lookup is a cache of palette, so this method has to run again
      // whenever palette changes.
      lookup[at] = toColorComponent((palette[at] / 255.0) * range[k] + low[k]);
    }
  }
}

void GfxIndexedColorSpace::mapToBase(const ColorValue &color, ColorValue *baseColor) const {
  // Component 0 carries the index itself, not a fraction. It is rounded to the nearest entry and
  // clamped: with indexHigh 15, 2.6 selects entry 3, 20 selects entry 15 and a negative value
  // entry 0.
  int index = saturatingToInt(fromColorComponent(color.c[0]) + 0.5);
  if (index < 0)
    index = 0;
  else if (index > indexHigh)
    index = indexHigh;
  *baseColor = ColorValue();
  // Only baseComps components are copied; the rest keep the zeros of the fresh ColorValue.
  if (baseComps > 0)
    memcpy(baseColor->c, lookup + index * baseComps, baseComps * sizeof(ColorComponent));
}

void GfxIndexedColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  ColorValue baseColor;
  // Here and in the two methods below, the palette entry is already in the base's own component
  // ranges, so the base can convert it directly.
  mapToBase(color, &baseColor);
  base->toGray(baseColor, gray);
}

void GfxIndexedColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  ColorValue baseColor;
  mapToBase(color, &baseColor);
  base->toRgb(baseColor, rgb);
}

void GfxIndexedColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  ColorValue baseColor;
  mapToBase(color, &baseColor);
  base->toCmyk(baseColor, cmyk);
}

void GfxIndexedColorSpace::getDefaultDecodeRanges(double *low, double *range, int maxPixel) const {
  low[0] = 0;
  // A range equal to maxPixel makes a sample decode to itself: with maxPixel 15, sample 7 gives 7
  // / 15 * 15 = 7, which is the index mapToBase expects.
  range[0] = maxPixel;
}

GfxColorSpace *GfxIndexedColorSpace::parse(PdfObject *arr, int depth) {
  // The four elements are the family name, the base space, the highest index and the table.
  if (arr->getArray()->getLength() != 4) {
    reportError(-1, "Bad Indexed color space");
    return nullptr;
  }
  PdfObject obj;
  arr->getArray()->get(1, &obj);
  GfxColorSpace *base = GfxColorSpace::parse(&obj, depth + 1);
  obj.free();
  if (!base) {
    reportError(-1, "Bad Indexed color space (base color space)");
    return nullptr;
  }
  arr->getArray()->get(2, &obj);
  if (!obj.isInt()) {
    reportError(-1, "Bad Indexed color space (hival)");
    obj.free();
    delete base;
    return nullptr;
  }
  int indexHigh = obj.getInt();
  obj.free();
  // The cast covers both ends in one test, since a negative value turns into a very large unsigned
  // one.
  if (static_cast<unsigned>(indexHigh) > 255) {
    reportError(-1, "Bad Indexed color space (invalid indexHigh value)");
    delete base;
    return nullptr;
  }

  // Created before the table is read so that the bytes go straight into its palette. From here on
  // the space owns base, and deleting the space is the whole cleanup.
  GfxIndexedColorSpace *space = new GfxIndexedColorSpace(base, indexHigh);
  // Uses the space's clamped component count, so it equals the size of the palette: highest index
  // 15 over three components needs 16 x 3 = 48 bytes.
  int needed = (indexHigh + 1) * space->baseComps;
  const char *failure = nullptr;
  arr->getArray()->get(3, &obj);
  if (obj.isStream()) {
    Stream *str = obj.getStream();
    str->reset();
    // A short read is only noted in `failure`, so the stream is still closed and obj freed before
    // the error return. The string branch works the same way.
    if (needed > 0 && str->getChars(space->palette, needed) < needed)
      failure = "Bad Indexed color space (lookup table stream too short)";
    str->close();
  } else if (obj.isString()) {
    const DynString *table = obj.getString();
    // A table longer than needed is accepted and its surplus ignored.
    if (table->length() < needed)
      failure = "Bad Indexed color space (lookup table string too short)";
    else if (needed > 0)
      memcpy(space->palette, table->text(), needed);
  } else {
    failure = "Bad Indexed color space (lookup table)";
  }
  obj.free();
  if (failure) {
    reportError(-1, "%s", failure);
    delete space;
    return nullptr;
  }
  // The constructor filled lookup from a zeroed palette, so it has to be computed again from the
  // bytes just loaded.
  space->updateLookup();
  return space;
}

//------------------------------------------------------------------------ Separation, DeviceN

namespace {

// Runs `inputs` through the tint function into a colour of `alternate`. The arrays are padded
// to the function limits and zeroed, so no function reads or writes past them.
void tintToAlternate(const Function *tintFunction, const GfxColorSpace *alternate,
                     const double *inputs, int inputCount, ColorValue *altColor) {
  double in[maxFunctionInputs] = {};
  double out[maxFunctionOutputs] = {};
  // Inputs beyond the function limit are dropped.
  for (int i = 0; i < inputCount && i < maxFunctionInputs; ++i)
    in[i] = inputs[i];
  tintFunction->evaluate(in, out);
  int n = alternate->getComponentCount();
  if (n > maxColorComponents)
    n = maxColorComponents;
  *altColor = ColorValue();
  // Takes as many outputs as the alternate has components. Outputs the function did not write are
  // still 0 from the initialiser, and surplus ones are ignored.
  for (int k = 0; k < n; ++k)
    altColor->c[k] = toColorComponent(out[k]);
}

} // namespace

GfxSeparationColorSpace::GfxSeparationColorSpace(DynString *colorantName, GfxColorSpace *alternate,
                                                 Function *tintFunction)
    : colorantName(colorantName), alternate(alternate), tintFunction(tintFunction) {}

GfxSeparationColorSpace::~GfxSeparationColorSpace() {
  // The space owns all three parts, so whoever constructs one must hand over objects that nobody
  // else deletes.
  delete colorantName;
  delete alternate;
  delete tintFunction;
}

GfxColorSpace *GfxSeparationColorSpace::clone() const {
  return new GfxSeparationColorSpace(new DynString(*colorantName), alternate->clone(),
                                     tintFunction->clone());
}

void GfxSeparationColorSpace::toAlternate(const ColorValue &color, ColorValue *altColor) const {
  // A Separation colour has a single component, the tint, passed on as a one-element array.
  double x = fromColorComponent(color.c[0]);
  tintToAlternate(tintFunction, alternate, &x, 1, altColor);
}

void GfxSeparationColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  ColorValue altColor;
  toAlternate(color, &altColor);
  alternate->toGray(altColor, gray);
}

void GfxSeparationColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  ColorValue altColor;
  toAlternate(color, &altColor);
  alternate->toRgb(altColor, rgb);
}

void GfxSeparationColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  ColorValue altColor;
  toAlternate(color, &altColor);
  alternate->toCmyk(altColor, cmyk);
}

GfxColorSpace *GfxSeparationColorSpace::parse(PdfObject *arr, int depth) {
  if (arr->getArray()->getLength() != 4) {
    reportError(-1, "Bad Separation color space");
    return nullptr;
  }
  PdfObject obj;
  arr->getArray()->get(1, &obj);
  if (!obj.isName()) {
    reportError(-1, "Bad Separation color space (name)");
    obj.free();
    return nullptr;
  }
  // The name is copied before obj is freed, and each later error path has to delete the copy.
  DynString *name = new DynString(obj.getName());
  obj.free();
  arr->getArray()->get(2, &obj);
  GfxColorSpace *alternate = GfxColorSpace::parse(&obj, depth + 1);
  obj.free();
  if (!alternate) {
    reportError(-1, "Bad Separation color space (alternate color space)");
    delete name;
    return nullptr;
  }
  arr->getArray()->get(3, &obj);
  Function *tintFunction = Function::fromObject(&obj);
  obj.free();
  // No message is added here; the two parts already built are released by hand because no space
  // owns them yet.
  if (!tintFunction) {
    delete alternate;
    delete name;
    return nullptr;
  }
  return new GfxSeparationColorSpace(name, alternate, tintFunction);
}

GfxDeviceNColorSpace::GfxDeviceNColorSpace(int nComps, GfxColorSpace *alternate,
                                           Function *tintFunction)
    : nComps(nComps), colorantNames{}, alternate(alternate), tintFunction(tintFunction) {}

GfxDeviceNColorSpace::~GfxDeviceNColorSpace() {
  // Covers the whole array, not just nComps entries: the constructor nulls unused slots, and
  // deleting null does nothing.
  for (DynString *name : colorantNames)
    delete name;
  delete alternate;
  delete tintFunction;
}

GfxColorSpace *GfxDeviceNColorSpace::clone() const {
  GfxDeviceNColorSpace *copy =
      new GfxDeviceNColorSpace(nComps, alternate->clone(), tintFunction->clone());
  // The constructor takes no names, so the copy starts with null slots and gets its own string for
  // each name that is set.
  for (int i = 0; i < nComps; ++i) {
    if (colorantNames[i])
      copy->colorantNames[i] = new DynString(*colorantNames[i]);
  }
  return copy;
}

void GfxDeviceNColorSpace::setColorantName(int i, DynString *name) {
  // The space takes over `name` and drops the string it replaces. The index is not checked, and
  // clone() copies only names below nComps.
  delete colorantNames[i];
  colorantNames[i] = name;
}

void GfxDeviceNColorSpace::toAlternate(const ColorValue &color, ColorValue *altColor) const {
  double x[maxFunctionInputs];
  // Bounds the loop by the size of x, so components beyond the function limit do not reach the
  // tint function.
  int n = nComps < maxFunctionInputs ? nComps : maxFunctionInputs;
  for (int i = 0; i < n; ++i)
    x[i] = fromColorComponent(color.c[i]);
  tintToAlternate(tintFunction, alternate, x, n, altColor);
}

void GfxDeviceNColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  ColorValue altColor;
  toAlternate(color, &altColor);
  alternate->toGray(altColor, gray);
}

void GfxDeviceNColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  ColorValue altColor;
  toAlternate(color, &altColor);
  alternate->toRgb(altColor, rgb);
}

void GfxDeviceNColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  ColorValue altColor;
  toAlternate(color, &altColor);
  alternate->toCmyk(altColor, cmyk);
}

GfxColorSpace *GfxDeviceNColorSpace::parse(PdfObject *arr, int depth) {
  int length = arr->getArray()->getLength();
  // A fifth element is allowed but not read.
  if (length != 4 && length != 5) {
    reportError(-1, "Bad DeviceN color space");
    return nullptr;
  }
  PdfObject obj;
  arr->getArray()->get(1, &obj);
  if (!obj.isArray()) {
    reportError(-1, "Bad DeviceN color space (names)");
    obj.free();
    return nullptr;
  }
  int nComps = obj.getArray()->getLength();
  // Names past the limit are left out, which keeps nComps within the local array and the
  // components of a ColorValue.
  if (nComps > maxColorComponents) {
    reportError(-1, "DeviceN color space with too many (%d > %d) components", nComps,
                maxColorComponents);
    nComps = maxColorComponents;
  }
  // Starts out null so that the cleanup below can delete every slot, however far the loop got.
  DynString *names[maxColorComponents] = {};
  bool namesOk = true;
  for (int i = 0; i < nComps && namesOk; ++i) {
    PdfObject name;
    obj.getArray()->get(i, &name);
    if (name.isName())
      names[i] = new DynString(name.getName());
    else
      namesOk = false;
    name.free();
  }
  obj.free();
  GfxColorSpace *alternate = nullptr;
  Function *tintFunction = nullptr;
  // The nested branches let all failures meet at one point: tintFunction is still null after any
  // of them, and alternate may be set or null.
  if (!namesOk) {
    reportError(-1, "Bad DeviceN color space (names)");
  } else {
    arr->getArray()->get(2, &obj);
    alternate = GfxColorSpace::parse(&obj, depth + 1);
    obj.free();
    if (!alternate) {
      reportError(-1, "Bad DeviceN color space (alternate color space)");
    } else {
      arr->getArray()->get(3, &obj);
      tintFunction = Function::fromObject(&obj);
      obj.free();
    }
  }
  // Reached with nothing built, with names only, or with names and an alternate; deleting null
  // pointers makes one cleanup serve them all.
  if (!tintFunction) {
    delete alternate;
    for (DynString *name : names)
      delete name;
    return nullptr;
  }
  GfxDeviceNColorSpace *space = new GfxDeviceNColorSpace(nComps, alternate, tintFunction);
  // The strings move into the space, so the local array must not delete them after this.
  for (int i = 0; i < nComps; ++i)
    space->colorantNames[i] = names[i];
  return space;
}

//------------------------------------------------------------------------ Pattern

GfxPatternColorSpace::GfxPatternColorSpace(GfxColorSpace *underlying) : underlying(underlying) {}

GfxPatternColorSpace::~GfxPatternColorSpace() {
  delete underlying;
}

GfxColorSpace *GfxPatternColorSpace::clone() const {
  // A pattern space without an underlying space is valid, and its copy has none either.
  return new GfxPatternColorSpace(underlying ? underlying->clone() : nullptr);
}

void GfxPatternColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  *gray = 0;
}

void GfxPatternColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  rgb->r = rgb->g = rgb->b = 0;
}

void GfxPatternColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  // The same black as in the other two conversions, carried by k alone.
  cmyk->c = cmyk->m = cmyk->y = 0;
  cmyk->k = 65536;
}

GfxColorSpace *GfxPatternColorSpace::parse(PdfObject *arr, int depth) {
  int length = arr->getArray()->getLength();
  if (length != 1 && length != 2) {
    reportError(-1, "Bad Pattern color space");
    return nullptr;
  }
  GfxColorSpace *underlying = nullptr;
  // With one element the underlying space stays null, which is no error. With two, the second must
  // parse, or the whole space is refused.
  if (length == 2) {
    PdfObject obj;
    arr->getArray()->get(1, &obj);
    underlying = GfxColorSpace::parse(&obj, depth + 1);
    obj.free();
    if (!underlying) {
      reportError(-1, "Bad Pattern color space (underlying color space)");
      return nullptr;
    }
  }
  return new GfxPatternColorSpace(underlying);
}
