// Colour spaces: the abstract base with its factory, and the device and CIE kinds. The kinds
// built on other spaces (ICCBased, Indexed, Separation, DeviceN, Pattern) are in
// GfxSpecialColorSpace.h.
#pragma once

#include "graphics/GfxColor.h"

class PdfObject;

// In the order of colorSpaceKindNames.
enum ColorSpaceKind {
  csDeviceGray,
  csCalGray,
  csDeviceRGB,
  csCalRGB,
  csDeviceCMYK,
  csLab,
  csICCBased,
  csIndexed,
  csSeparation,
  csDeviceN,
  csPattern
};

class GfxColorSpace {
public:
  virtual ~GfxColorSpace() {}

  // A new, independent deep copy owned by the caller.
  virtual GfxColorSpace *clone() const = 0;
  virtual ColorSpaceKind getKind() const = 0;

  // The three conversions read the first getComponentCount() components of `color` and give
  // results clipped to 0..65536. They never fail and never allocate.
  virtual void toGray(const ColorValue &color, ColorComponent *gray) const = 0;
  virtual void toRgb(const ColorValue &color, RgbValue *rgb) const = 0;
  virtual void toCmyk(const ColorValue &color, CmykValue *cmyk) const = 0;

  virtual int getComponentCount() const = 0;

  // One low value and one range per component: the decoding of image samples without a Decode
  // array. The arrays need room for maxColorComponents entries. The base gives 0 and 1 each.
  virtual void getDefaultDecodeRanges(double *low, double *range, int maxPixel) const;

  // Builds a colour space from a resolved name or array (borrowed). Gives a new space owned by
  // the caller, or null after one message. `depth` counts the spaces this one is nested in; the
  // spaces built on others pass depth + 1 for their base, alternate or underlying space.
  static GfxColorSpace *parse(PdfObject *obj, int depth = 0);

  static int getKindCount();
  // The name of kind 0..10; null for any other value.
  static const char *getKindName(int kind);
};

class GfxDeviceGrayColorSpace : public GfxColorSpace {
public:
  GfxColorSpace *clone() const override { return new GfxDeviceGrayColorSpace(); }
  ColorSpaceKind getKind() const override { return csDeviceGray; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 1; }
};

// CIE-based gray: the parameters are kept, the conversions are those of DeviceGray.
class GfxCalGrayColorSpace : public GfxColorSpace {
public:
  GfxCalGrayColorSpace();
  GfxColorSpace *clone() const override { return new GfxCalGrayColorSpace(*this); }
  ColorSpaceKind getKind() const override { return csCalGray; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 1; }

  // `arr` is the whole [/CalGray dict] array, borrowed. Null after a message.
  static GfxColorSpace *parse(PdfObject *arr);

  const double *getWhitePoint() const { return whitePoint; }
  const double *getBlackPoint() const { return blackPoint; }
  double getGamma() const { return gamma; }

private:
  double whitePoint[3];
  double blackPoint[3];
  double gamma;
};

class GfxDeviceRGBColorSpace : public GfxColorSpace {
public:
  GfxColorSpace *clone() const override { return new GfxDeviceRGBColorSpace(); }
  ColorSpaceKind getKind() const override { return csDeviceRGB; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 3; }
};

// CIE-based RGB: the parameters are kept; only the gray weights differ from DeviceRGB.
class GfxCalRGBColorSpace : public GfxColorSpace {
public:
  GfxCalRGBColorSpace();
  GfxColorSpace *clone() const override { return new GfxCalRGBColorSpace(*this); }
  ColorSpaceKind getKind() const override { return csCalRGB; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 3; }

  // `arr` is the whole [/CalRGB dict] array, borrowed. Null after a message.
  static GfxColorSpace *parse(PdfObject *arr);

  const double *getWhitePoint() const { return whitePoint; }
  const double *getBlackPoint() const { return blackPoint; }
  const double *getGamma() const { return gamma; }
  const double *getMatrix() const { return matrix; }

private:
  double whitePoint[3];
  double blackPoint[3];
  double gamma[3];
  double matrix[9];
};

class GfxDeviceCMYKColorSpace : public GfxColorSpace {
public:
  GfxColorSpace *clone() const override { return new GfxDeviceCMYKColorSpace(); }
  ColorSpaceKind getKind() const override { return csDeviceCMYK; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 4; }

  // toRgb over `count` colours held as component planes (planes[k][i] is component k of colour
  // i), into the planes r, g and b: for whole image rows, many colours side by side, each with
  // toRgb's result.
  void toRgbRow(const ColorComponent *const *planes, int count, ColorComponent *r,
                ColorComponent *g, ColorComponent *b) const;
};

class GfxLabColorSpace : public GfxColorSpace {
public:
  GfxColorSpace *clone() const override { return new GfxLabColorSpace(*this); }
  ColorSpaceKind getKind() const override { return csLab; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 3; }
  void getDefaultDecodeRanges(double *low, double *range, int maxPixel) const override;
  // As GfxDeviceCMYKColorSpace::toRgbRow.
  void toRgbRow(const ColorComponent *const *planes, int count, ColorComponent *r,
                ColorComponent *g, ColorComponent *b) const;

  // `arr` is the whole [/Lab dict] array, borrowed. Null after a message.
  static GfxColorSpace *parse(PdfObject *arr);

  const double *getWhitePoint() const { return whitePoint; }
  const double *getBlackPoint() const { return blackPoint; }
  const double *getLabRange() const { return labRange; }

private:
  // Only parse and clone make Lab spaces: whiteScale comes from the white point.
  GfxLabColorSpace();

  double whitePoint[3];
  double blackPoint[3];
  double labRange[4]; // aMin, aMax, bMin, bMax
  double whiteScale[3];
};
