// The abstract device that the content interpreter drives. Every decision that depends on the
// kind of output is one virtual operation here; most have an empty base body, so a device
// overrides only what it needs.
//
// Ownership: the state, streams, colour maps, shadings, dictionaries and objects handed to any
// operation are lent for the duration of the call; a device neither keeps nor frees them.
#pragma once

#include <cstdint>

class GraphicsState;
class PdfObject;
class PdfDict;
class Stream;
class DynString;
class ImageColorMap;
class GfxFunctionShading;
class GfxAxialShading;
class GfxRadialShading;
class LinkArea;
class DocCatalog;

class OutputDev {
public:
  virtual ~OutputDev();

  // Capability queries that steer the interpreter.

  // True when device y grows downward; asked once per page for the initial state.
  virtual bool isTopDown() = 0;
  // True: one drawGlyph per character between beginTextString and endTextString; false: one
  // drawTextString per string.
  virtual bool wantsGlyphCalls() = 0;
  // True: tiling fills arrive as one paintTilingPattern instead of one cell run per tile.
  virtual bool fillsTilingPatterns() { return false; }
  // True: shading types 1 to 3 arrive through the paint*Shading operations.
  virtual bool fillsShadings() { return false; }
  // True: the character procedures of Type 3 fonts are run.
  virtual bool runsType3Glyphs() = 0;
  // False: Image XObjects drawn by "Do" and pattern fills are skipped (inline images are not).
  virtual bool wantsNonTextContent() { return true; }
  // True: path fills, clips and fill colours change nothing on this device, so the interpreter
  // may skip cutting mesh shadings into pieces (it still evaluates what could report).
  virtual bool ignoresFills() { return false; }

  // Page.

  // Stores the page's default CTM and its inverse; a singular matrix gives a non-finite inverse.
  virtual void setDefaultTransform(const double *ctm);
  virtual void beginPage(int pageNum, GraphicsState *state) {}
  virtual void finishPage() {}
  // Called every 20000 operations, at the end of each top-level run and by the page.
  virtual void flushOutput() {}
  virtual void deviceToUser(double dx, double dy, double *ux, double *uy);
  // Rounds half up and truncates toward zero, saturating at the int range (NaN gives 0).
  virtual void userToDevice(double ux, double uy, int *dx, int *dy);
  virtual void drawLinkBorder(LinkArea *link, DocCatalog *catalog) {}

  // State. pushState comes before the state is copied, popState after it was popped (with the
  // restored state).
  virtual void pushState(GraphicsState *state) {}
  virtual void popState(GraphicsState *state) {}
  // Calls every sync operation below from syncLineDash to syncFont, in declaration order.
  virtual void syncAll(GraphicsState *state);
  // The six numbers are the matrix just concatenated; the state already holds the product.
  virtual void syncTransform(GraphicsState *state, double m11, double m12, double m21, double m22,
                             double m31, double m32) {}
  virtual void syncLineDash(GraphicsState *state) {}
  virtual void syncFlatness(GraphicsState *state) {}
  virtual void syncLineJoin(GraphicsState *state) {}
  virtual void syncLineCap(GraphicsState *state) {}
  virtual void syncMiterLimit(GraphicsState *state) {}
  virtual void syncLineWidth(GraphicsState *state) {}
  virtual void syncFillColorSpace(GraphicsState *state) {}
  virtual void syncStrokeColorSpace(GraphicsState *state) {}
  virtual void syncFillColor(GraphicsState *state) {}
  virtual void syncStrokeColor(GraphicsState *state) {}
  virtual void syncBlendMode(GraphicsState *state) {}
  virtual void syncFillOpacity(GraphicsState *state) {}
  virtual void syncStrokeOpacity(GraphicsState *state) {}
  virtual void syncFillOverprint(GraphicsState *state) {}
  virtual void syncStrokeOverprint(GraphicsState *state) {}
  virtual void syncFont(GraphicsState *state) {}
  virtual void syncTextMatrix(GraphicsState *state) {}
  virtual void syncCharSpacing(GraphicsState *state) {}
  virtual void syncTextRender(GraphicsState *state) {}
  virtual void syncTextRise(GraphicsState *state) {}
  virtual void syncWordSpacing(GraphicsState *state) {}
  virtual void syncHorizScaling(GraphicsState *state) {}
  virtual void syncTextPosition(GraphicsState *state) {}
  // Each number of a "TJ" array, as written, after the text position moved.
  virtual void syncTextShift(GraphicsState *state, double amount) {}

  // Paths.
  virtual void strokePath(GraphicsState *state) {}
  virtual void fillPath(GraphicsState *state) {}
  virtual void fillPathEvenOdd(GraphicsState *state) {}
  virtual void paintTilingPattern(GraphicsState *state, PdfObject *cellContent, int paintType,
                                  PdfDict *resources, const double *matrix, const double *box,
                                  int x0, int y0, int x1, int y1, double xStep, double yStep) {}
  virtual void paintFunctionShading(GraphicsState *state, GfxFunctionShading *shading) {}
  virtual void paintAxialShading(GraphicsState *state, GfxAxialShading *shading) {}
  virtual void paintRadialShading(GraphicsState *state, GfxRadialShading *shading) {}
  virtual void clipPath(GraphicsState *state) {}
  virtual void clipPathEvenOdd(GraphicsState *state) {}

  // Text.
  virtual void beginShowOperator(GraphicsState *state) {}
  virtual void endShowOperator(GraphicsState *state) {}
  virtual void beginTextString(GraphicsState *state, DynString *text) {}
  virtual void endTextString(GraphicsState *state) {}
  virtual void drawGlyph(GraphicsState *state, double x, double y, double dx, double dy,
                         double originX, double originY, uint32_t code, int byteCount,
                         const uint32_t *unicode, int unicodeCount) {}
  virtual void drawTextString(GraphicsState *state, DynString *text) {}
  // True means the device drew the character itself: its procedure is not run and no
  // endType3Glyph follows.
  virtual bool beginType3Glyph(GraphicsState *state, double x, double y, double dx, double dy,
                               uint32_t code, const uint32_t *unicode, int unicodeCount) {
    return false;
  }
  virtual void endType3Glyph(GraphicsState *state) {}
  virtual void finishTextObject(GraphicsState *state) {}

  // Images. `ref` is the image's indirect reference, or null. The base versions read and drop
  // the data of an inline image, so the content stream stands behind it when "EI" is looked
  // for; for other images they do nothing.
  virtual void drawStencilMask(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                               int height, bool invert, bool inlineImage);
  // `maskColors` holds the colour-key ranges (two per component) or is null.
  virtual void drawSampledImage(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                                int height, ImageColorMap *colorMap, const int *maskColors,
                                bool inlineImage);
  // The base hands the image without its mask to drawSampledImage.
  virtual void drawImageWithMask(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                                 int height, ImageColorMap *colorMap, Stream *maskStream,
                                 int maskWidth, int maskHeight, bool maskInvert);
  // The base hands the image without its soft mask to drawSampledImage.
  virtual void drawImageWithSoftMask(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                                     int height, ImageColorMap *colorMap, Stream *maskStream,
                                     int maskWidth, int maskHeight, ImageColorMap *maskColorMap);

  // Type 3 glyph metrics ("d0", "d1").
  virtual void setType3GlyphWidth(GraphicsState *state, double wx, double wy) {}
  virtual void setType3GlyphBox(GraphicsState *state, double wx, double wy, double llx, double lly,
                                double urx, double ury) {}

  // "Do" on an XObject of subtype PS; `level1Stream` may be null.
  virtual void drawPostScriptXObject(PdfObject *stream, PdfObject *level1Stream) {}

  // Bytes of an inline image's data: rows of (width * components * bits + 7) / 8 bytes, in 64
  // bits; 0 when any factor is not positive.
  static int64_t inlineImageBytes(int width, int height, int components, int bits);

protected:
  // Resets the stream, reads and drops `count` bytes (fewer at its end), closes it.
  static void skipImageData(Stream *image, int64_t count);

private:
  double defaultCtm[6] = {1, 0, 0, 1, 0, 0};
  double defaultInverse[6] = {1, 0, 0, 1, 0, 0};
};
