// Image operators: "Do" for XObjects, inline images between "BI", "ID" and "EI", and the common
// routine that checks an image dictionary and hands the image to one of the device's four image
// operations.
#include <cstring>

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "foundation/SafeMath.h"
#include "graphics/ContentInterpreter.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/ImageColorMap.h"
#include "graphics/OutputDev.h"
#include "graphics/ResourceSet.h"
#include "stream/Stream.h"

namespace {

// Colour-key values handed to the device: two per component, at most 32 components.
constexpr int maxMaskColors = 2 * maxColorComponents;

// The entry `key`, or its abbreviation when the full key is absent.
PdfObject *lookupEither(PdfDict *dict, const char *key, const char *abbrev, PdfObject *obj) {
  dict->lookup(key, obj);
  if (obj->isNull()) {
    obj->free();
    dict->lookup(abbrev, obj);
  }
  return obj;
}

// An integer entry (or its abbreviation) into `value`; false when absent or of another kind.
bool lookupInt(PdfDict *dict, const char *key, const char *abbrev, int *value) {
  PdfObject obj;
  lookupEither(dict, key, abbrev, &obj);
  bool found = obj.isInt();
  *value = obj.getInt();
  obj.free();
  return found;
}

// Image sides within the limits, and a pixel count that keeps every row and file size small.
bool isImageSize(int width, int height) {
  return width >= 1 && height >= 1 && width <= limits::maxImageSide &&
         height <= limits::maxImageSide && int64_t(width) * height <= limits::maxImagePixels;
}

// Rows of `width` pixels of `comps` samples fit the sample reader.
bool isRowSize(int width, int comps) {
  return comps >= 1 && int64_t(width) * comps <= limits::maxRowSamples;
}

// A mask's Decode: an array whose first element is the integer 1 inverts; absent does not;
// anything else is refused.
bool readMaskDecode(PdfDict *dict, bool *invert) {
  PdfObject decode;
  lookupEither(dict, "Decode", "D", &decode);
  *invert = false;
  bool ok = true;
  if (decode.isArray()) {
    PdfObject first;
    if (decode.arrayGetLength() > 0 && decode.arrayGet(0, &first)->isInt() && first.getInt() == 1)
      *invert = true;
    first.free();
  } else if (!decode.isNull()) {
    ok = false;
  }
  decode.free();
  return ok;
}

// The colour-key ranges of a "Mask" array: only when it holds two numbers per component (a
// real gives its integer part); otherwise the image is drawn unmasked. `colors` has room for
// maxMaskColors, zero-filled.
bool readMaskColors(PdfObject *maskArray, int nComps, int *colors) {
  int needed = 2 * nComps;
  if (needed > maxMaskColors || maskArray->arrayGetLength() < needed)
    return false;
  for (int i = 0; i < needed; ++i) {
    PdfObject elem;
    maskArray->arrayGet(i, &elem);
    bool number = elem.isNum();
    colors[i] = elem.isInt() ? elem.getInt() : saturatingToInt(elem.getNum());
    elem.free();
    if (!number)
      return false;
  }
  return true;
}

} // namespace

GfxColorSpace *ContentInterpreter::lookupImageColorSpace(PdfDict *dict) {
  PdfObject obj;
  lookupEither(dict, "ColorSpace", "CS", &obj);
  if (obj.isName() && resources) {
    PdfObject resource;
    resources->lookupColorSpace(obj.getName(), &resource);
    if (!resource.isNull()) {
      obj.free();
      obj = resource;
    } else {
      resource.free();
    }
  }
  GfxColorSpace *space = obj.isNull() ? nullptr : GfxColorSpace::parse(&obj);
  obj.free();
  return space;
}

void ContentInterpreter::handleDrawXObject(PdfObject *args, int numArgs) {
  const char *name = args[0].getName();
  if (!resources)
    return;
  PdfObject xobject;
  if (!resources->lookupXObject(name, &xobject)) {
    xobject.free();
    return;
  }
  if (!xobject.isStream()) {
    reportError(getStreamPos(), "XObject '%s' is wrong type", name);
    xobject.free();
    return;
  }
  PdfDict *dict = xobject.getStream()->getDict();
  PdfObject subtype;
  if (dict)
    dict->lookup("Subtype", &subtype);
  else
    subtype.initNull();
  if (subtype.isName("Image")) {
    if (device->wantsNonTextContent()) {
      PdfObject ref;
      resources->lookupXObjectRaw(name, &ref);
      drawImageObject(&ref, xobject.getStream(), false);
      ref.free();
    }
  } else if (subtype.isName("Form")) {
    drawForm(&xobject);
  } else if (subtype.isName("PS")) {
    PdfObject level1;
    dict->lookup("Level1", &level1);
    device->drawPostScriptXObject(&xobject, level1.isStream() ? &level1 : nullptr);
    level1.free();
  } else if (subtype.isName()) {
    reportError(getStreamPos(), "Unknown XObject subtype '%s'", subtype.getName());
  } else {
    reportError(getStreamPos(), "XObject subtype is missing or wrong type");
  }
  subtype.free();
  xobject.free();
}

void ContentInterpreter::drawImageObject(PdfObject *ref, Stream *image, bool inlineImage) {
  if (!drawCheckedImage(ref, image, inlineImage))
    reportError(getStreamPos(), "Bad image parameters");
}

bool ContentInterpreter::drawCheckedImage(PdfObject *ref, Stream *image, bool inlineImage) {
  int bits = 0;
  ImageColorMode mode = ImageColorMode::Unknown;
  image->getImageFormat(&bits, &mode);
  PdfDict *dict = image->getDict();
  if (!dict)
    return false;

  int width, height;
  if (!lookupInt(dict, "Width", "W", &width) || !lookupInt(dict, "Height", "H", &height) ||
      !isImageSize(width, height))
    return false;
  PdfObject maskFlag;
  lookupEither(dict, "ImageMask", "IM", &maskFlag);
  bool isMask = maskFlag.getBool();
  bool maskFlagOk = maskFlag.isBool() || maskFlag.isNull();
  maskFlag.free();
  if (!maskFlagOk)
    return false;
  if (bits == 0) {
    int given;
    if (lookupInt(dict, "BitsPerComponent", "BPC", &given))
      bits = given;
    else if (isMask)
      bits = 1;
    else
      return false;
  }

  if (isMask) {
    bool invert;
    if (bits != 1 || !readMaskDecode(dict, &invert))
      return false;
    device->drawStencilMask(state, ref, image, width, height, invert, inlineImage);
    countOperations(int64_t(width) * height < 1000 ? int64_t(width) * height : 1000);
    return true;
  }

  GfxColorSpace *space = lookupImageColorSpace(dict);
  if (!space) {
    PdfObject entry;
    bool absent = lookupEither(dict, "ColorSpace", "CS", &entry)->isNull();
    entry.free();
    if (!absent)
      return false;
    if (mode == ImageColorMode::Gray)
      space = new GfxDeviceGrayColorSpace();
    else if (mode == ImageColorMode::RGB)
      space = new GfxDeviceRGBColorSpace();
    else if (mode == ImageColorMode::CMYK)
      space = new GfxDeviceCMYKColorSpace();
    else
      return false;
  }
  PdfObject decode;
  lookupEither(dict, "Decode", "D", &decode);
  ImageColorMap colorMap(bits, &decode, space);
  decode.free();
  if (!colorMap.isOk() || !isRowSize(width, colorMap.getComponentCount()))
    return false;

  PdfObject softMask, mask;
  dict->lookup("SMask", &softMask);
  dict->lookup("Mask", &mask);
  bool drawn = false;
  if (softMask.isStream()) {
    drawn = !inlineImage && drawWithSoftMask(ref, image, width, height, &colorMap, &softMask);
  } else if (mask.isArray()) {
    int maskColors[maxMaskColors] = {};
    bool keyed = readMaskColors(&mask, colorMap.getComponentCount(), maskColors);
    device->drawSampledImage(state, ref, image, width, height, &colorMap,
                             keyed ? maskColors : nullptr, inlineImage);
    drawn = true;
  } else if (mask.isStream()) {
    drawn = !inlineImage && drawWithMask(ref, image, width, height, &colorMap, &mask);
  } else {
    device->drawSampledImage(state, ref, image, width, height, &colorMap, nullptr, inlineImage);
    drawn = true;
  }
  softMask.free();
  mask.free();
  if (drawn)
    countOperations(int64_t(width) * height < 1000 ? int64_t(width) * height : 1000);
  return drawn;
}

bool ContentInterpreter::drawWithSoftMask(PdfObject *ref, Stream *image, int width, int height,
                                          ImageColorMap *colorMap, PdfObject *softMask) {
  PdfDict *maskDict = softMask->getStream()->getDict();
  int maskWidth, maskHeight, maskBits;
  if (!maskDict || !lookupInt(maskDict, "Width", "W", &maskWidth) ||
      !lookupInt(maskDict, "Height", "H", &maskHeight) ||
      !lookupInt(maskDict, "BitsPerComponent", "BPC", &maskBits))
    return false;
  GfxColorSpace *maskSpace = lookupImageColorSpace(maskDict);
  if (!maskSpace)
    return false;
  if (maskSpace->getKind() != csDeviceGray) {
    delete maskSpace;
    return false;
  }
  PdfObject maskDecode;
  lookupEither(maskDict, "Decode", "D", &maskDecode);
  ImageColorMap maskColorMap(maskBits, &maskDecode, maskSpace);
  maskDecode.free();
  if (!maskColorMap.isOk())
    return false;
  if (!isImageSize(maskWidth, maskHeight))
    return drawWithoutMask(ref, image, width, height, colorMap);
  device->drawImageWithSoftMask(state, ref, image, width, height, colorMap, softMask->getStream(),
                                maskWidth, maskHeight, &maskColorMap);
  return true;
}

bool ContentInterpreter::drawWithMask(PdfObject *ref, Stream *image, int width, int height,
                                      ImageColorMap *colorMap, PdfObject *mask) {
  PdfDict *maskDict = mask->getStream()->getDict();
  int maskWidth, maskHeight;
  if (!maskDict || !lookupInt(maskDict, "Width", "W", &maskWidth) ||
      !lookupInt(maskDict, "Height", "H", &maskHeight))
    return false;
  PdfObject maskFlag;
  lookupEither(maskDict, "ImageMask", "IM", &maskFlag);
  bool isMask = maskFlag.isBool() && maskFlag.getBool();
  maskFlag.free();
  bool maskInvert;
  if (!isMask || !readMaskDecode(maskDict, &maskInvert))
    return false;
  if (!isImageSize(maskWidth, maskHeight))
    return drawWithoutMask(ref, image, width, height, colorMap);
  device->drawImageWithMask(state, ref, image, width, height, colorMap, mask->getStream(),
                            maskWidth, maskHeight, maskInvert);
  return true;
}

bool ContentInterpreter::drawWithoutMask(PdfObject *ref, Stream *image, int width, int height,
                                         ImageColorMap *colorMap) {
  // A mask of a size this system refuses: the mask is reported and dropped, the image is still
  // drawn (the device writes the image alone in any case).
  reportError(getStreamPos(), "Bad image parameters");
  device->drawSampledImage(state, ref, image, width, height, colorMap, nullptr, false);
  return true;
}

void ContentInterpreter::handleBeginImage(PdfObject *args, int numArgs) {
  Stream *image = readInlineImage();
  if (!image)
    return;
  // Inline images are drawn whatever the device wants of other content.
  drawImageObject(nullptr, image, true);

  // "EI" ends the image: the first "E" "I" pair after what the device read. After a bad image
  // nothing was read, and the search starts at the first data byte.
  Stream *data = image->findBaseStream();
  int previous = data->getByte();
  for (;;) {
    int c = data->getByte();
    if (c < 0 || (previous == 'E' && c == 'I'))
      break;
    previous = c;
  }
  delete image;
}

Stream *ContentInterpreter::readInlineImage() {
  PdfObject dict;
  dict.initDict(xref);
  PdfObject obj;
  parser->parseObject(&obj);
  while (!obj.isCmd("ID") && !obj.isEof()) {
    if (obj.isName()) {
      char *key = dupCString(obj.getName());
      obj.free();
      parser->parseObject(&obj);
      // A key without a value before "ID" ends the dictionary like "ID" itself.
      if (obj.isEof() || obj.isError() || obj.isCmd("ID")) {
        memFree(key);
        break;
      }
      dict.dictAdd(key, &obj);
    } else {
      reportError(getStreamPos(), "Inline image dictionary key must be a name object");
      obj.free();
    }
    parser->parseObject(&obj);
  }
  bool atEnd = obj.isEof();
  obj.free();
  // "ID" as the very last bytes leaves no stream to read the data from.
  Stream *content = parser->getLexer()->getStream();
  if (atEnd || !content) {
    reportError(getStreamPos(), "End of file in inline image");
    dict.free();
    return nullptr;
  }
  PdfObject streamDict;
  dict.copy(&streamDict);
  Stream *image = new EmbedStream(content, &streamDict, false, 0);
  image = image->applyFilters(&dict);
  dict.free();
  return image;
}

void ContentInterpreter::handleImageData(PdfObject *args, int numArgs) {
  reportError(getStreamPos(), "Internal: got 'ID' operator");
}

void ContentInterpreter::handleEndImage(PdfObject *args, int numArgs) {
  reportError(getStreamPos(), "Internal: got 'EI' operator");
}
