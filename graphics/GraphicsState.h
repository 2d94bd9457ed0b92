// The graphics state of a content run: transformation, colours, line and text parameters, the
// current path and point, a device-space clip rectangle, and the link to the state saved below.
#pragma once

#include <memory>
#include <vector>

#include "document/PdfRect.h"
#include "graphics/GfxColor.h"
#include "graphics/GraphicsPath.h"

class GfxColorSpace;
class GfxPattern;
class GfxFont;
class PdfObject;

enum BlendMode {
  blendNormal = 0,
  blendMultiply,
  blendScreen,
  blendOverlay,
  blendDarken,
  blendLighten,
  blendColorDodge,
  blendColorBurn,
  blendHardLight,
  blendSoftLight,
  blendDifference,
  blendExclusion,
  blendHue,
  blendSaturation,
  blendColor,
  blendLuminosity
};

class GraphicsState {
public:
  // The initial state of a page: the default transformation for the resolutions, the page box,
  // the rotation (only exactly 90, 180 and 270 rotate) and the device's y direction.
  GraphicsState(double hDPI, double vDPI, const PdfRect &pageBox, int rotate, bool upsideDown);
  // Deletes the path it holds and the whole chain of saved states below it.
  ~GraphicsState();
  GraphicsState &operator=(const GraphicsState &) = delete;

  // Pushes a copy that becomes the current state; the path moves to the copy. Never fails.
  GraphicsState *save();
  // Pops: hands the path and the current and line points down to the saved state, deletes this
  // state and returns the saved one; without a saved state returns this state unchanged.
  GraphicsState *restore();
  bool hasSaves() const { return saved != nullptr; }

  // Transformation.
  const double *getCtm() const { return ctm; }
  void setCtm(double a, double b, double c, double d, double e, double f);
  // Applies (a b c d e f) before the current CTM.
  void concatCtm(double a, double b, double c, double d, double e, double f);
  void transform(double x, double y, double *tx, double *ty) const;
  void transformDelta(double x, double y, double *tx, double *ty) const;

  // Page geometry given to the constructor.
  double getPageX1() const { return pageX1; }
  double getPageY1() const { return pageY1; }
  double getPageX2() const { return pageX2; }
  double getPageY2() const { return pageY2; }
  double getPageWidth() const { return pageWidth; }
  double getPageHeight() const { return pageHeight; }
  int getRotate() const { return rotate; }

  // Colour spaces and patterns never change once built, so saved states share them. The setters
  // take over the object (null allowed for patterns); the getters lend it.
  GfxColorSpace *getFillColorSpace() const { return fillColorSpace.get(); }
  GfxColorSpace *getStrokeColorSpace() const { return strokeColorSpace.get(); }
  GfxPattern *getFillPattern() const { return fillPattern.get(); }
  GfxPattern *getStrokePattern() const { return strokePattern.get(); }
  template <typename Space> void setFillColorSpace(Space *space) { fillColorSpace.reset(space); }
  template <typename Space> void setStrokeColorSpace(Space *space) {
    strokeColorSpace.reset(space);
  }
  template <typename Pattern> void setFillPattern(Pattern *pattern) { fillPattern.reset(pattern); }
  template <typename Pattern> void setStrokePattern(Pattern *pattern) {
    strokePattern.reset(pattern);
  }
  void clearFillPattern() { fillPattern.reset(); }
  void clearStrokePattern() { strokePattern.reset(); }

  const ColorValue &getFillColor() const { return fillColor; }
  void setFillColor(const ColorValue &color) { fillColor = color; }
  const ColorValue &getStrokeColor() const { return strokeColor; }
  void setStrokeColor(const ColorValue &color) { strokeColor = color; }

  BlendMode getBlendMode() const { return blendMode; }
  void setBlendMode(BlendMode mode) { blendMode = mode; }
  double getFillOpacity() const { return fillOpacity; }
  void setFillOpacity(double opacity) { fillOpacity = opacity; }
  double getStrokeOpacity() const { return strokeOpacity; }
  void setStrokeOpacity(double opacity) { strokeOpacity = opacity; }
  bool getFillOverprint() const { return fillOverprint != 0; }
  void setFillOverprint(bool on) { fillOverprint = on; }
  bool getStrokeOverprint() const { return strokeOverprint != 0; }
  void setStrokeOverprint(bool on) { strokeOverprint = on; }

  // Line parameters.
  double getLineWidth() const { return lineWidth; }
  void setLineWidth(double width) { lineWidth = width; }
  // The dash lengths (empty for a solid line) and the phase. The lengths never change once set,
  // so saved states share them: a long dash array is not copied by every "q".
  const std::vector<double> &getLineDash() const;
  int getLineDashLength() const { return static_cast<int>(getLineDash().size()); }
  double getLineDashStart() const { return lineDashStart; }
  void setLineDash(std::vector<double> dash, double start);
  int getFlatness() const { return flatness; }
  void setFlatness(int value) { flatness = value; }
  int getLineJoin() const { return lineJoin; }
  void setLineJoin(int join) { lineJoin = join; }
  int getLineCap() const { return lineCap; }
  void setLineCap(int cap) { lineCap = cap; }
  double getMiterLimit() const { return miterLimit; }
  void setMiterLimit(double limit) { miterLimit = limit; }

  // Text parameters. The font is borrowed from the font table of a resource level.
  GfxFont *getFont() const { return font; }
  double getFontSize() const { return fontSize; }
  void setFont(GfxFont *fontIn, double size) {
    font = fontIn;
    fontSize = size;
  }
  const double *getTextMatrix() const { return textMatrix; }
  void setTextMatrix(double a, double b, double c, double d, double e, double f);
  double getCharSpacing() const { return charSpacing; }
  void setCharSpacing(double spacing) { charSpacing = spacing; }
  double getWordSpacing() const { return wordSpacing; }
  void setWordSpacing(double spacing) { wordSpacing = spacing; }
  double getHorizScaling() const { return horizScaling; }
  void setHorizScaling(double scale) { horizScaling = scale; }
  double getLeading() const { return leading; }
  void setLeading(double value) { leading = value; }
  double getRise() const { return rise; }
  void setRise(double value) { rise = value; }
  int getRender() const { return render; }
  void setRender(int mode) { render = mode; }

  // Path and current point.
  GraphicsPath *getPath() const { return path; }
  // Takes over the path; deletes the old one.
  void setPath(GraphicsPath *newPath);
  void clearPath();
  double getCurX() const { return curX; }
  double getCurY() const { return curY; }
  double getLineX() const { return lineX; }
  double getLineY() const { return lineY; }
  bool isCurrentPointSet() const { return path->hasCurrentPoint(); }
  bool hasPath() const { return path->getSubpathCount() > 0; }
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void closePath();
  void shiftCurrentPoint(double dx, double dy);
  void shiftTextPoint(double tx, double ty);
  void setTextLinePoint(double tx, double ty);
  void transformTextDelta(double dx, double dy, double *tx, double *ty) const;

  // Clip rectangle in device space; it may be empty (min above max).
  double getClipXMin() const { return clipXMin; }
  double getClipYMin() const { return clipYMin; }
  double getClipXMax() const { return clipXMax; }
  double getClipYMax() const { return clipYMax; }
  // Intersects the clip rectangle with the device-space bounding box of the current path.
  void clipToPath();
  // The clip rectangle mapped back to user space; a singular CTM gives non-finite values.
  void getUserClipBox(double *xMin, double *yMin, double *xMax, double *yMax) const;

  double getDeviceFontSize() const;
  void getFontDeviceMatrix(double *m11, double *m12, double *m21, double *m22) const;
  double transformWidth(double width) const;

  // Parses the value of an ExtGState "BM" entry: a name, or an array whose first name that is a
  // blend mode wins (an empty array or one of unknown names gives Normal). False for any other
  // object, an unknown name, or an array element that is not a name. Reports nothing.
  static bool readBlendMode(const PdfObject &object, BlendMode *mode);

private:
  // Copies every field but the path (which save moves) and the saved link.
  GraphicsState(const GraphicsState &other);

  double ctm[6];
  double pageX1, pageY1, pageX2, pageY2;
  double pageWidth, pageHeight;
  int rotate;
  std::shared_ptr<GfxColorSpace> fillColorSpace;
  std::shared_ptr<GfxColorSpace> strokeColorSpace;
  ColorValue fillColor;
  ColorValue strokeColor;
  std::shared_ptr<GfxPattern> fillPattern;
  std::shared_ptr<GfxPattern> strokePattern;
  BlendMode blendMode;
  double fillOpacity;
  double strokeOpacity;
  int fillOverprint;
  int strokeOverprint;
  double lineWidth;
  std::shared_ptr<const std::vector<double>> lineDash; // null for a solid line
  double lineDashStart;
  int flatness;
  int lineJoin;
  int lineCap;
  double miterLimit;
  GfxFont *font;
  double fontSize;
  double textMatrix[6];
  double charSpacing;
  double wordSpacing;
  double horizScaling;
  double leading;
  double rise;
  int render;
  GraphicsPath *path; // null only while this state is saved below another
  double curX, curY;
  double lineX, lineY;
  double clipXMin, clipYMin, clipXMax, clipYMax;
  GraphicsState *saved;
};
