// Colour spaces built on other colour spaces: ICCBased, Indexed, Separation, DeviceN and
// Pattern. Each owns the spaces and functions it holds; the readers lend them.
#pragma once

#include "document/PdfObject.h"
#include "foundation/DynString.h"
#include "graphics/GfxColorSpace.h"

class Function;

// A profile stream that is only located: every conversion goes through the alternate space.
class GfxICCBasedColorSpace : public GfxColorSpace {
public:
  // Takes over `alternate`. Range defaults to 0..1 for every component.
  GfxICCBasedColorSpace(int nComps, GfxColorSpace *alternate, ObjRef profileRef);
  ~GfxICCBasedColorSpace() override;
  GfxICCBasedColorSpace(const GfxICCBasedColorSpace &) = delete;
  GfxICCBasedColorSpace &operator=(const GfxICCBasedColorSpace &) = delete;
  GfxColorSpace *clone() const override;
  ColorSpaceKind getKind() const override { return csICCBased; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return nComps; }
  // 0..1 for all N components, then the alternate's own ranges over its components.
  void getDefaultDecodeRanges(double *low, double *range, int maxPixel) const override;

  // `arr` is the whole [/ICCBased stream] array, borrowed. Null after a message.
  static GfxColorSpace *parse(PdfObject *arr, int depth);

  GfxColorSpace *getAlternate() const { return alternate; }
  ObjRef getProfileRef() const { return profileRef; }
  double getRangeMin(int i) const { return rangeMin[i]; }
  double getRangeMax(int i) const { return rangeMax[i]; }

private:
  int nComps;
  GfxColorSpace *alternate;
  double rangeMin[4];
  double rangeMax[4];
  ObjRef profileRef;
};

// Colours are indices into a palette of base-space colours.
class GfxIndexedColorSpace : public GfxColorSpace {
public:
  // Takes over `base`; allocates a zeroed palette of (indexHigh + 1) entries (indexHigh 0..255).
  GfxIndexedColorSpace(GfxColorSpace *base, int indexHigh);
  ~GfxIndexedColorSpace() override;
  GfxIndexedColorSpace(const GfxIndexedColorSpace &) = delete;
  GfxIndexedColorSpace &operator=(const GfxIndexedColorSpace &) = delete;
  GfxColorSpace *clone() const override;
  ColorSpaceKind getKind() const override { return csIndexed; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 1; }
  // Low 0 and range maxPixel: without Decode a sample is the index itself.
  void getDefaultDecodeRanges(double *low, double *range, int maxPixel) const override;

  // `arr` is the whole [/Indexed base hival lookup] array, borrowed. Null after a message.
  static GfxColorSpace *parse(PdfObject *arr, int depth);

  // The base-space colour of an index colour.
  void mapToBase(const ColorValue &color, ColorValue *baseColor) const;

  GfxColorSpace *getBase() const { return base; }
  int getIndexHigh() const { return indexHigh; }
  // (indexHigh + 1) x base component count bytes; call updateLookup() after changing them.
  unsigned char *getPalette() const { return palette; }
  // Recomputes the base colour of every palette entry, which mapToBase reads.
  void updateLookup();

private:
  GfxColorSpace *base;
  int indexHigh;
  int baseComps;          // base->getComponentCount(), at least 0
  unsigned char *palette; // owned (memFree)
  ColorComponent *lookup; // (indexHigh + 1) x baseComps finished base colours; owned
};

// One colorant, turned into the alternate space by a tint transform.
class GfxSeparationColorSpace : public GfxColorSpace {
public:
  // Takes over all three.
  GfxSeparationColorSpace(DynString *colorantName, GfxColorSpace *alternate,
                          Function *tintFunction);
  ~GfxSeparationColorSpace() override;
  GfxSeparationColorSpace(const GfxSeparationColorSpace &) = delete;
  GfxSeparationColorSpace &operator=(const GfxSeparationColorSpace &) = delete;
  GfxColorSpace *clone() const override;
  ColorSpaceKind getKind() const override { return csSeparation; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 1; }

  // `arr` is the whole [/Separation name alternate tint] array, borrowed. Null after a message.
  static GfxColorSpace *parse(PdfObject *arr, int depth);

  const DynString *getColorantName() const { return colorantName; }
  GfxColorSpace *getAlternate() const { return alternate; }
  Function *getTintFunction() const { return tintFunction; }

private:
  // The colour in the alternate space; no allocation.
  void toAlternate(const ColorValue &color, ColorValue *altColor) const;

  DynString *colorantName;
  GfxColorSpace *alternate;
  Function *tintFunction;
};

// Several colorants, turned into the alternate space by a tint transform.
class GfxDeviceNColorSpace : public GfxColorSpace {
public:
  // Takes over the alternate and the function; nComps is 0..maxColorComponents. The names start
  // empty and are filled with setColorantName.
  GfxDeviceNColorSpace(int nComps, GfxColorSpace *alternate, Function *tintFunction);
  ~GfxDeviceNColorSpace() override;
  GfxDeviceNColorSpace(const GfxDeviceNColorSpace &) = delete;
  GfxDeviceNColorSpace &operator=(const GfxDeviceNColorSpace &) = delete;
  GfxColorSpace *clone() const override;
  ColorSpaceKind getKind() const override { return csDeviceN; }
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return nComps; }

  // `arr` is the whole [/DeviceN names alternate tint attributes?] array, borrowed. Null after a
  // message.
  static GfxColorSpace *parse(PdfObject *arr, int depth);

  // Takes over `name` for colorant i (0..nComps - 1).
  void setColorantName(int i, DynString *name);
  const DynString *getColorantName(int i) const { return colorantNames[i]; }
  GfxColorSpace *getAlternate() const { return alternate; }
  Function *getTintFunction() const { return tintFunction; }

private:
  void toAlternate(const ColorValue &color, ColorValue *altColor) const;

  int nComps;
  DynString *colorantNames[maxColorComponents];
  GfxColorSpace *alternate;
  Function *tintFunction;
};

// Painting with a pattern; the underlying space colours uncoloured tiling patterns.
class GfxPatternColorSpace : public GfxColorSpace {
public:
  // Takes over `underlying` (may be null).
  explicit GfxPatternColorSpace(GfxColorSpace *underlying);
  ~GfxPatternColorSpace() override;
  GfxPatternColorSpace(const GfxPatternColorSpace &) = delete;
  GfxPatternColorSpace &operator=(const GfxPatternColorSpace &) = delete;
  GfxColorSpace *clone() const override;
  ColorSpaceKind getKind() const override { return csPattern; }
  // Black in every form.
  void toGray(const ColorValue &color, ColorComponent *gray) const override;
  void toRgb(const ColorValue &color, RgbValue *rgb) const override;
  void toCmyk(const ColorValue &color, CmykValue *cmyk) const override;
  int getComponentCount() const override { return 0; }

  // `arr` is the whole [/Pattern underlying?] array, borrowed. Null after a message.
  static GfxColorSpace *parse(PdfObject *arr, int depth);

  GfxColorSpace *getUnderlying() const { return underlying; }

private:
  GfxColorSpace *underlying;
};
