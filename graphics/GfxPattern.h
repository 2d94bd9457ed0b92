// Patterns: a tiling pattern holds a cell (a content stream with its resources and box) repeated
// at fixed steps; a shading pattern holds a shading and a matrix. This file only reads them; the
// interpreter's pattern fills paint them. Every message here is reported at position -1.
#pragma once

#include "document/PdfObject.h"

class GfxShading;

class GfxPattern {
public:
  // A new pattern owned by the caller from a resolved object (borrowed), or null: silently for an
  // object that is not a dictionary or stream or whose PatternType is not 1 or 2, after a message
  // when its shading does not parse.
  static GfxPattern *parse(PdfObject *obj);

  virtual ~GfxPattern() {}
  GfxPattern &operator=(const GfxPattern &) = delete;
  // A deep copy owned by the caller.
  virtual GfxPattern *clone() const = 0;
  // 1 tiling, 2 shading.
  int getType() const { return patternType; }

protected:
  explicit GfxPattern(int type) : patternType(type) {}
  GfxPattern(const GfxPattern &) = default;

  int patternType;
};

class GfxTilingPattern : public GfxPattern {
public:
  // The pattern stream object (borrowed); null when it is not a stream. Entries of a wrong form
  // are reported and replaced by their defaults.
  static GfxTilingPattern *parse(PdfObject *patternObj);
  // Takes new references to both objects.
  GfxTilingPattern(int paintType, int tilingType, const double *bbox, double xStep, double yStep,
                   PdfObject *resources, const double *matrix, PdfObject *contentStream);
  ~GfxTilingPattern() override;
  GfxPattern *clone() const override;

  int getPaintType() const { return paintType; }
  int getTilingType() const { return tilingType; }
  const double *getBBox() const { return bbox; }
  double getXStep() const { return xStep; }
  double getYStep() const { return yStep; }
  // The Resources dictionary, or null; lent.
  PdfDict *getResourceDict() const { return resources.isDict() ? resources.getDict() : nullptr; }
  const double *getMatrix() const { return patternMatrix; }
  // The pattern's stream object, the cell content; lent.
  PdfObject *getContentStream() { return &contentStream; }

private:
  int paintType;
  int tilingType;
  double bbox[4];
  double xStep, yStep;
  PdfObject resources; // own reference, or null
  double patternMatrix[6];
  PdfObject contentStream; // own reference
};

class GfxShadingPattern : public GfxPattern {
public:
  // The pattern dictionary (borrowed); null when it is not a dictionary or its shading fails.
  static GfxShadingPattern *parse(PdfObject *patternObj);
  // Takes over the shading.
  GfxShadingPattern(GfxShading *shading, const double *matrix);
  ~GfxShadingPattern() override;
  GfxPattern *clone() const override;

  // Lent; the pattern owns it.
  GfxShading *getShading() const { return shading; }
  const double *getMatrix() const { return patternMatrix; }

private:
  GfxShading *shading;
  double patternMatrix[6];
};
