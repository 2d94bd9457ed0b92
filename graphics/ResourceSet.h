// One level of the resource chain: the fonts, XObjects, colour spaces, patterns, shadings and
// graphics-state parameter dictionaries of one resource dictionary. Lookups are made on the
// innermost level and walk outward; every message here is reported at position -1.
#pragma once

#include "document/PdfObject.h"

class XrefTable;
class PdfDict;
class GfxFont;
class GfxFontTable;
class GfxPattern;
class GfxShading;

class ResourceSet {
public:
  // Reads the level from `resources` (borrowed, may be null); `next` is the enclosing level,
  // which this one does not own.
  ResourceSet(XrefTable *xref, PdfDict *resources, ResourceSet *next);
  ~ResourceSet();
  ResourceSet(const ResourceSet &) = delete;
  ResourceSet &operator=(const ResourceSet &) = delete;

  ResourceSet *getNext() const { return next; }

  // The font for a tag, still owned by its font table, or null after "Unknown font tag '%s'".
  GfxFont *lookupFont(const char *tag);
  // The XObject resolved (lookupXObject) or as stored (lookupXObjectRaw) into `obj`, which the
  // caller frees; false after "XObject '%s' is unknown".
  bool lookupXObject(const char *name, PdfObject *obj);
  bool lookupXObjectRaw(const char *name, PdfObject *obj);
  // The colour space object resolved into `obj`, or null without a message.
  void lookupColorSpace(const char *name, PdfObject *obj);
  // A new pattern or shading owned by the caller. The first level that has the name decides,
  // even when its value does not parse; absent everywhere reports "Unknown pattern '%s'" /
  // "Unknown shading '%s'".
  GfxPattern *lookupPattern(const char *name);
  GfxShading *lookupShading(const char *name);
  // The ExtGState object resolved into `obj`; false after "ExtGState '%s' is unknown".
  bool lookupExtGState(const char *name, PdfObject *obj);

private:
  // Looks `name` up in the dictionary `category` of each level from this one outward; the
  // first level whose value is not null gives it (resolved unless `raw`). False when none has.
  bool find(PdfObject ResourceSet::*category, const char *name, bool raw, PdfObject *obj);

  GfxFontTable *fonts; // owned, or null
  PdfObject xObjects;
  PdfObject colorSpaces;
  PdfObject patterns;
  PdfObject shadings;
  PdfObject extGStates;
  ResourceSet *next;
};
