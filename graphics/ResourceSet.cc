/*
 * Turns one resource dictionary into a level of a chain and answers name lookups by walking that
 * chain outward. The constructor reads the categories once. Fonts then go through a font table per
 * level, while the other lookups share find(), which takes a pointer to the category's member, so
 * they differ in the category, the raw choice and the message. Enclosing levels must outlive inner
 * ones, since next is followed without being owned.
 */
#include "graphics/ResourceSet.h"

#include "fonts/GfxFontTable.h"
#include "foundation/Error.h"
#include "graphics/GfxPattern.h"
#include "graphics/GfxShading.h"

ResourceSet::ResourceSet(XrefTable *xref, PdfDict *resources, ResourceSet *nextIn)
    : fonts(nullptr), next(nextIn) {
  if (resources) {
    PdfObject raw;
    // Read unresolved because the font table is given the reference as well as the dictionary; a
    // direct dictionary has none, so nullptr goes in its place. With any other value fonts stays
    // null and lookupFont passes over this level.
    resources->lookupRaw("Font", &raw);
    if (raw.isRef()) {
      PdfObject dict;
      raw.fetch(xref, &dict);
      if (dict.isDict()) {
        ObjRef ref = raw.getRef();
        fonts = new GfxFontTable(xref, &ref, dict.getDict());
      }
      dict.free();
    } else if (raw.isDict()) {
      fonts = new GfxFontTable(xref, nullptr, raw.getDict());
    }
    raw.free();
    resources->lookup("XObject", &xObjects);
    resources->lookup("ColorSpace", &colorSpaces);
    resources->lookup("Pattern", &patterns);
    resources->lookup("Shading", &shadings);
    resources->lookup("ExtGState", &extGStates);
  } else {
    // find() tests these and the destructor frees them, so they need a value even without a
    // dictionary.
    xObjects.initNull();
    colorSpaces.initNull();
    patterns.initNull();
    shadings.initNull();
    extGStates.initNull();
  }
}

ResourceSet::~ResourceSet() {
  delete fonts;
  xObjects.free();
  colorSpaces.free();
  patterns.free();
  shadings.free();
  extGStates.free();
}

bool ResourceSet::find(PdfObject ResourceSet::*category, const char *name, bool raw,
                       PdfObject *obj) {
  for (ResourceSet *level = this; level; level = level->next) {
    PdfObject &dict = level->*category;
    if (!dict.isDict())
      continue;
    if (raw)
      dict.getDict()->lookupRaw(name, obj);
    else
      dict.getDict()->lookup(name, obj);
    if (!obj->isNull())
      return true;
    // The null result is released before the next level writes into the same obj.
    obj->free();
  }
  // Also covers a chain where no level had a dictionary and obj was never written;
  // lookupColorSpace relies on this when it ignores the result.
  obj->initNull();
  return false;
}

GfxFont *ResourceSet::lookupFont(const char *tag) {
  for (ResourceSet *level = this; level; level = level->next) {
    if (level->fonts) {
      if (GfxFont *font = level->fonts->lookupByTag(tag))
        return font;
    }
  }
  reportError(-1, "Unknown font tag '%s'", tag);
  return nullptr;
}

bool ResourceSet::lookupXObject(const char *name, PdfObject *obj) {
  if (find(&ResourceSet::xObjects, name, false, obj))
    return true;
  reportError(-1, "XObject '%s' is unknown", name);
  return false;
}

bool ResourceSet::lookupXObjectRaw(const char *name, PdfObject *obj) {
  if (find(&ResourceSet::xObjects, name, true, obj))
    return true;
  reportError(-1, "XObject '%s' is unknown", name);
  return false;
}

void ResourceSet::lookupColorSpace(const char *name, PdfObject *obj) {
  find(&ResourceSet::colorSpaces, name, false, obj);
}

GfxPattern *ResourceSet::lookupPattern(const char *name) {
  PdfObject obj;
  if (!find(&ResourceSet::patterns, name, false, &obj)) {
    reportError(-1, "Unknown pattern '%s'", name);
    return nullptr;
  }
  GfxPattern *pattern = GfxPattern::parse(&obj);
  obj.free();
  return pattern;
}

GfxShading *ResourceSet::lookupShading(const char *name) {
  PdfObject obj;
  if (!find(&ResourceSet::shadings, name, false, &obj)) {
    reportError(-1, "Unknown shading '%s'", name);
    return nullptr;
  }
  GfxShading *shading = GfxShading::parse(&obj);
  obj.free();
  return shading;
}

bool ResourceSet::lookupExtGState(const char *name, PdfObject *obj) {
  if (find(&ResourceSet::extGStates, name, false, obj))
    return true;
  reportError(-1, "ExtGState '%s' is unknown", name);
  return false;
}
