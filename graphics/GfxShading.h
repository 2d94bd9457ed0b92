// Shadings: the base that reads the entries all seven types share and dispatches on ShadingType,
// and the three types defined by functions (function-based, axial, radial). The mesh types are in
// GfxMeshShading.h. Shadings only describe and evaluate colour; the interpreter's fills do the
// geometry. Every message here is reported at position -1.
#pragma once

#include "graphics/GfxColor.h"

class Function;
class GfxColorSpace;
class PdfDict;
class PdfObject;

class GfxShading {
public:
  // A new shading owned by the caller from a dictionary or a stream (borrowed), or null: silently
  // for other objects, after a message otherwise.
  static GfxShading *parse(PdfObject *obj);

  virtual ~GfxShading();
  GfxShading &operator=(const GfxShading &) = delete;
  // A deep copy owned by the caller.
  virtual GfxShading *clone() const = 0;

  int getType() const { return shadingType; }
  // Lent; the shading owns it.
  GfxColorSpace *getColorSpace() const { return colorSpace; }
  const ColorValue &getBackground() const { return background; }
  bool getHasBackground() const { return hasBackground; }
  // xMin, yMin, xMax, yMax as stored (not normalised).
  const double *getBBox() const { return bbox; }
  bool getHasBBox() const { return hasBBox; }
  // The colour functions (none for a mesh without a Function entry); lent.
  int getFunctionCount() const { return nColorFunctions; }
  const Function *getFunction(int i) const { return colorFunctions[i]; }
  // Whether evaluating the colour functions can report (a PostScript calculator function among
  // them, at any depth); the others only compute.
  bool evaluationMayReport() const;

protected:
  explicit GfxShading(int type) : shadingType(type) {}
  // Clones the colour space and the functions.
  GfxShading(const GfxShading &other);

  // ColorSpace, Background and BBox of `dict` (borrowed); false after "Bad color space in shading
  // dictionary". Background and BBox of a wrong length are reported and ignored.
  bool readCommonEntries(PdfDict *dict);

  // The Function entry of `dict`: up to 32 functions. False after a message when an entry does
  // not build; a missing entry gives no functions when `optional`, else fails like any other
  // object that is not a function.
  bool readFunctions(PdfDict *dict, bool optional);

  // Evaluates each function i at `in` (`inCount` values, at most 2) into a zeroed temporary and
  // copies its outputs to elements i.. of the colour, as many as fit the 32; every element
  // becomes a component by the saturating conversion.
  void evaluateFunctions(const double *in, int inCount, ColorValue *color) const;

  int shadingType;
  GfxColorSpace *colorSpace = nullptr; // owned
  ColorValue background;
  bool hasBackground = false;
  double bbox[4] = {};
  bool hasBBox = false;
  Function *colorFunctions[32] = {}; // owned
  int nColorFunctions = 0;
};

// ShadingType 1: colour as a function of (x, y) over a rectangle mapped by a matrix.
class GfxFunctionShading : public GfxShading {
public:
  // `dict` borrowed; null after a message.
  static GfxFunctionShading *parse(PdfDict *dict);
  GfxShading *clone() const override { return new GfxFunctionShading(*this); }

  // x0, y0, x1, y1 of the domain.
  const double *getDomain() const { return domainRect; }
  const double *getMatrix() const { return matrix; }
  // (x, y) already in the domain; nothing is clamped.
  void getColorAt(double x, double y, ColorValue *color) const;

private:
  GfxFunctionShading() : GfxShading(1) {}
  GfxFunctionShading(const GfxFunctionShading &other) = default;

  double domainRect[4] = {0, 0, 1, 1};
  double matrix[6] = {1, 0, 0, 1, 0, 0};
};

// ShadingTypes 2 (axial) and 3 (radial) share their parameter range, functions and extends.
class GfxUnivariateShading : public GfxShading {
public:
  double getT0() const { return t0; }
  double getT1() const { return t1; }
  bool getExtendStart() const { return extendStart; }
  bool getExtendEnd() const { return extendEnd; }
  // `t` already in t0..t1; nothing is clamped.
  void getColorAt(double t, ColorValue *color) const;

protected:
  explicit GfxUnivariateShading(int type) : GfxShading(type) {}
  GfxUnivariateShading(const GfxUnivariateShading &other) = default;
  // Coords of `coordCount` numbers, Domain, Function and Extend of `dict`, then the common
  // entries; false after a message.
  bool readEntries(PdfDict *dict, double *coords, int coordCount);

  double t0 = 0, t1 = 1;
  bool extendStart = false, extendEnd = false;
};

class GfxAxialShading : public GfxUnivariateShading {
public:
  static GfxAxialShading *parse(PdfDict *dict);
  GfxShading *clone() const override { return new GfxAxialShading(*this); }
  // x0, y0, x1, y1 of the axis.
  const double *getCoords() const { return coords; }

private:
  GfxAxialShading() : GfxUnivariateShading(2) {}
  GfxAxialShading(const GfxAxialShading &other) = default;

  double coords[4] = {};
};

class GfxRadialShading : public GfxUnivariateShading {
public:
  static GfxRadialShading *parse(PdfDict *dict);
  GfxShading *clone() const override { return new GfxRadialShading(*this); }
  // x0, y0, r0, x1, y1, r1 of the two circles.
  const double *getCoords() const { return coords; }

private:
  GfxRadialShading() : GfxUnivariateShading(3) {}
  GfxRadialShading(const GfxRadialShading &other) = default;

  double coords[6] = {};
};
