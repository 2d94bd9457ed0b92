// A test device that logs every call it receives as one line of text, so tests can compare what
// the interpreter handed the device with an expected list. Numbers are written with %g.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/GraphicsPath.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"

namespace testdev {

// Each override turns its call into a line, the method name followed by selected arguments, and
// appends it to `calls` in order of arrival. Capability queries are logged like drawing calls, so
// an expected list has to contain them too. Objects passed by pointer are mostly left out of the
// text or reduced to whether they are present. Only a few methods go on to the base class, and
// they log first, so any calls the base makes on this device come after the line that caused them.
class RecordingOutputDev : public OutputDev {
public:
  // Capability answers; tests change them before the run.
  bool topDown = false;
  // This flag and the others down to nonTextContent only set what the query methods return. The
  // drawing methods do not look at them, so a call that arrives against the answer given is still
  // logged.
  bool glyphCalls = false;
  bool tilingFills = false;
  bool shadingFills = false;
  bool type3Glyphs = false;
  // The one capability that starts out true.
  bool nonTextContent = true;
  bool type3GlyphDrawn = false; // answer of beginType3Glyph
  bool fillsIgnored = false;    // answer of ignoresFills
  // When set, image operations fall through to the base behaviour after logging.
  bool imageDefaults = false;
  // When set, fills and clips also log the path's points in device space (" x,y" each, "|"
  // before each subpath) and syncFillColor the first four components of the fill colour.
  bool detail = false;

  // Nothing in this class empties the list, so a device used for a second run keeps appending
  // unless the test clears it.
  std::vector<std::string> calls;

  // The calls whose text starts with `prefix`.
  std::vector<std::string> callsStartingWith(const std::string &prefix) const {
    std::vector<std::string> out;
    // A plain text prefix, not a method name: "fillPath" also selects "fillPathEvenOdd" lines, and
    // an empty prefix selects everything. A call shorter than the prefix does not match.
    for (const std::string &call : calls)
      if (call.compare(0, prefix.size(), prefix) == 0)
        out.push_back(call);
    return out;
  }
  // Matches the whole line, arguments included, so "drawGlyph" alone counts nothing, while
  // "pushState", which is logged without arguments, can be counted by name.
  int count(const std::string &call) const {
    int n = 0;
    for (const std::string &c : calls)
      n += c == call;
    return n;
  }

  // The comma operator logs first and then yields the flag as the return value; the queries below
  // work the same way.
  bool isTopDown() override { return log("isTopDown"), topDown; }
  bool wantsGlyphCalls() override { return log("wantsGlyphCalls"), glyphCalls; }
  bool fillsTilingPatterns() override { return log("fillsTilingPatterns"), tilingFills; }
  bool fillsShadings() override { return log("fillsShadings"), shadingFills; }
  bool runsType3Glyphs() override { return log("runsType3Glyphs"), type3Glyphs; }
  bool wantsNonTextContent() override { return log("wantsNonTextContent"), nonTextContent; }
  bool ignoresFills() override { return log("ignoresFills"), fillsIgnored; }

  // ctm must point to six numbers. The base version still runs, so the device is set up as usual
  // and not merely logged.
  void setDefaultTransform(const double *ctm) override {
    log("setDefaultTransform" + nums(ctm, 6));
    OutputDev::setDefaultTransform(ctm);
  }
  void beginPage(int pageNum, GraphicsState *) override {
    log("beginPage " + std::to_string(pageNum));
  }
  void finishPage() override { log("finishPage"); }
  void flushOutput() override { log("flushOutput"); }
  void drawLinkBorder(LinkArea *, DocCatalog *) override { log("drawLinkBorder"); }

  void pushState(GraphicsState *) override { log("pushState"); }
  void popState(GraphicsState *) override { log("popState"); }
  // The base version is kept so that the individual sync calls it may make reach the overrides
  // below and show up after this line.
  void syncAll(GraphicsState *state) override {
    log("syncAll");
    OutputDev::syncAll(state);
  }
  void syncTransform(GraphicsState *, double m11, double m12, double m21, double m22, double m31,
                     double m32) override {
    // Collected into an array because nums() takes a pointer and a count. The identity gives
    // "syncTransform 1 0 0 1 0 0".
    const double m[6] = {m11, m12, m21, m22, m31, m32};
    log("syncTransform" + nums(m, 6));
  }
  // This and the other sync methods that log a bare name show that a parameter was announced, not
  // its value; a test that needs the value must get it in another way.
  void syncLineDash(GraphicsState *) override { log("syncLineDash"); }
  void syncFlatness(GraphicsState *) override { log("syncFlatness"); }
  void syncLineJoin(GraphicsState *) override { log("syncLineJoin"); }
  void syncLineCap(GraphicsState *) override { log("syncLineCap"); }
  void syncMiterLimit(GraphicsState *) override { log("syncMiterLimit"); }
  void syncLineWidth(GraphicsState *) override { log("syncLineWidth"); }
  void syncFillColorSpace(GraphicsState *) override { log("syncFillColorSpace"); }
  void syncStrokeColorSpace(GraphicsState *) override { log("syncStrokeColorSpace"); }
  void syncFillColor(GraphicsState *state) override {
    // The state is read only when detail is set; otherwise the line is the bare name, which
    // count() can match.
    log(detail ? "syncFillColor" + colorText(state->getFillColor()) : "syncFillColor");
  }
  void syncStrokeColor(GraphicsState *) override { log("syncStrokeColor"); }
  void syncBlendMode(GraphicsState *) override { log("syncBlendMode"); }
  void syncFillOpacity(GraphicsState *) override { log("syncFillOpacity"); }
  void syncStrokeOpacity(GraphicsState *) override { log("syncStrokeOpacity"); }
  void syncFillOverprint(GraphicsState *) override { log("syncFillOverprint"); }
  void syncStrokeOverprint(GraphicsState *) override { log("syncStrokeOverprint"); }
  void syncFont(GraphicsState *) override { log("syncFont"); }
  void syncTextMatrix(GraphicsState *) override { log("syncTextMatrix"); }
  void syncCharSpacing(GraphicsState *) override { log("syncCharSpacing"); }
  void syncTextRender(GraphicsState *) override { log("syncTextRender"); }
  void syncTextRise(GraphicsState *) override { log("syncTextRise"); }
  void syncWordSpacing(GraphicsState *) override { log("syncWordSpacing"); }
  void syncHorizScaling(GraphicsState *) override { log("syncHorizScaling"); }
  void syncTextPosition(GraphicsState *) override { log("syncTextPosition"); }
  // The single amount is passed as an array of one, giving for example "syncTextShift -0.5".
  void syncTextShift(GraphicsState *, double amount) override {
    log("syncTextShift" + nums(&amount, 1));
  }

  // The path is not logged here even with detail set; only fills and clips do that.
  void strokePath(GraphicsState *) override { log("strokePath"); }
  // pathText() is empty without detail, so the line is then exactly "fillPath". With detail the
  // points are part of it, and a count of "fillPath" no longer matches a path that has any.
  void fillPath(GraphicsState *state) override { log("fillPath" + pathText(state)); }
  void fillPathEvenOdd(GraphicsState *state) override { log("fillPathEvenOdd" + pathText(state)); }
  void paintTilingPattern(GraphicsState *, PdfObject *, int paintType, PdfDict *,
                          const double *matrix, const double *box, int x0, int y0, int x1, int y1,
                          double xStep, double yStep) override {
    const double steps[2] = {xStep, yStep};
    // The order is paint type, six matrix numbers, four box numbers, x0 y0 x1 y1, then the steps.
    // Paint type 1, an identity matrix, a 10 by 10 box at the origin, cells 0 0 2 3 and steps of
    // 10 give "paintTilingPattern 1 1 0 0 1 0 0 0 0 10 10 0 0 2 3 10 10".
    log("paintTilingPattern " + std::to_string(paintType) + nums(matrix, 6) + nums(box, 4) + " " +
        std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
        std::to_string(y1) + nums(steps, 2));
  }
  void paintFunctionShading(GraphicsState *, GfxFunctionShading *) override {
    log("paintFunctionShading");
  }
  void paintAxialShading(GraphicsState *, GfxAxialShading *) override { log("paintAxialShading"); }
  void paintRadialShading(GraphicsState *, GfxRadialShading *) override {
    log("paintRadialShading");
  }
  void clipPath(GraphicsState *state) override { log("clipPath" + pathText(state)); }
  void clipPathEvenOdd(GraphicsState *state) override { log("clipPathEvenOdd" + pathText(state)); }

  void beginShowOperator(GraphicsState *) override { log("beginShowOperator"); }
  void endShowOperator(GraphicsState *) override { log("endShowOperator"); }
  // The string's bytes are not logged here or in drawTextString; the codes can be seen only in the
  // glyph calls.
  void beginTextString(GraphicsState *, DynString *) override { log("beginTextString"); }
  void endTextString(GraphicsState *) override { log("endTextString"); }
  void drawGlyph(GraphicsState *, double x, double y, double dx, double dy, double originX,
                 double originY, uint32_t code, int byteCount, const uint32_t *,
                 int unicodeCount) override {
    const double v[6] = {x, y, dx, dy, originX, originY};
    // After the six positions come the code in decimal, its byte count and the number of Unicode
    // values, but not those values. Code 65 from one byte with one Unicode value ends the line in
    // " 65 1 1".
    log("drawGlyph" + nums(v, 6) + " " + std::to_string(code) + " " + std::to_string(byteCount) +
        " " + std::to_string(unicodeCount));
  }
  void drawTextString(GraphicsState *, DynString *) override { log("drawTextString"); }
  bool beginType3Glyph(GraphicsState *, double x, double y, double dx, double dy, uint32_t code,
                       const uint32_t *, int unicodeCount) override {
    const double v[4] = {x, y, dx, dy};
    log("beginType3Glyph" + nums(v, 4) + " " + std::to_string(code) + " " +
        std::to_string(unicodeCount));
    // The answer is fixed for the whole run unless the test changes it, whatever glyph is passed.
    return type3GlyphDrawn;
  }
  void endType3Glyph(GraphicsState *) override { log("endType3Glyph"); }
  void finishTextObject(GraphicsState *) override { log("finishTextObject"); }

  void drawStencilMask(GraphicsState *state, PdfObject *ref, Stream *image, int width, int height,
                       bool invert, bool inlineImage) override {
    // Flags are written as 0 or 1, so an inverted 8 by 8 mask that is not inline reads
    // "drawStencilMask 8 8 1 0".
    log("drawStencilMask " + std::to_string(width) + " " + std::to_string(height) + " " +
        std::to_string(invert) + " " + std::to_string(inlineImage));
    // Without imageDefaults the stream is not touched here; with it, the base gets the arguments
    // unchanged. The other image methods follow the same pattern.
    if (imageDefaults)
      OutputDev::drawStencilMask(state, ref, image, width, height, invert, inlineImage);
  }
  void drawSampledImage(GraphicsState *state, PdfObject *ref, Stream *image, int width, int height,
                        ImageColorMap *colorMap, const int *maskColors, bool inlineImage) override {
    // Only the presence of mask colours is logged, so two different colour key ranges give the
    // same line.
    log("drawSampledImage " + std::to_string(width) + " " + std::to_string(height) + " " +
        (maskColors ? "maskColors" : "noMaskColors") + " " + std::to_string(inlineImage));
    if (imageDefaults)
      OutputDev::drawSampledImage(state, ref, image, width, height, colorMap, maskColors,
                                  inlineImage);
  }
  void drawImageWithMask(GraphicsState *state, PdfObject *ref, Stream *image, int width, int height,
                         ImageColorMap *colorMap, Stream *maskStream, int maskWidth, int maskHeight,
                         bool maskInvert) override {
    // Image size first, then mask size, then the inversion flag. The two sizes are separate
    // because a mask need not match its image.
    log("drawImageWithMask " + std::to_string(width) + " " + std::to_string(height) + " " +
        std::to_string(maskWidth) + " " + std::to_string(maskHeight) + " " +
        std::to_string(maskInvert));
    if (imageDefaults)
      OutputDev::drawImageWithMask(state, ref, image, width, height, colorMap, maskStream,
                                   maskWidth, maskHeight, maskInvert);
  }
  void drawImageWithSoftMask(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                             int height, ImageColorMap *colorMap, Stream *maskStream, int maskWidth,
                             int maskHeight, ImageColorMap *maskColorMap) override {
    // No inversion flag here, so the line ends with the mask size. The prefix "drawImageWith"
    // selects both kinds of masked image.
    log("drawImageWithSoftMask " + std::to_string(width) + " " + std::to_string(height) + " " +
        std::to_string(maskWidth) + " " + std::to_string(maskHeight));
    if (imageDefaults)
      OutputDev::drawImageWithSoftMask(state, ref, image, width, height, colorMap, maskStream,
                                       maskWidth, maskHeight, maskColorMap);
  }

  void setType3GlyphWidth(GraphicsState *, double wx, double wy) override {
    const double v[2] = {wx, wy};
    log("setType3GlyphWidth" + nums(v, 2));
  }
  void setType3GlyphBox(GraphicsState *, double wx, double wy, double llx, double lly, double urx,
                        double ury) override {
    const double v[6] = {wx, wy, llx, lly, urx, ury};
    // Widths come before the box corners, as in "setType3GlyphBox 500 0 0 0 480 700".
    log("setType3GlyphBox" + nums(v, 6));
  }
  void drawPostScriptXObject(PdfObject *, PdfObject *level1Stream) override {
    // The level 1 stream is only tested for null and not read, which is enough to tell the two
    // forms apart.
    log(level1Stream ? "drawPostScriptXObject level1" : "drawPostScriptXObject");
  }

  // Formats numbers as " n1 n2 ...".
  static std::string nums(const double *values, int n) {
    std::string out;
    char buf[32];
    for (int i = 0; i < n; ++i) {
      // %g keeps six significant digits: 0.1 + 0.2 reads 0.3, and 1234567 reads 1.23457e+06.
      // Rounding noise thus stays out of the comparison, but values that differ only beyond the
      // sixth digit look equal. Negative zero prints as "-0" and does not match "0". The longest
      // result still fits the buffer.
      std::snprintf(buf, sizeof buf, " %g", values[i]);
      out += buf;
    }
    return out;
  }

private:
  void log(const std::string &call) { calls.push_back(call); }

  // The path in device space when `detail` is set, else nothing.
  std::string pathText(GraphicsState *state) const {
    // Returns before the state is used, so the path is not even fetched without detail.
    if (!detail)
      return "";
    std::string out;
    const GraphicsPath *path = state->getPath();
    for (int i = 0; i < path->getSubpathCount(); ++i) {
      const GraphicsSubpath *sub = path->getSubpath(i);
      // Written even for a subpath without points, so the bars give the number of subpaths.
      out += " |";
      for (int j = 0; j < sub->getPointCount(); ++j) {
        double x, y;
        // Uses the transform in force at the time of the call, so the same user space path logs
        // different numbers after the matrix changes.
        state->transform(sub->getX(j), sub->getY(j), &x, &y);
        char buf[64];
        // Coordinates alone are logged, not whether a point is a curve control point or the
        // subpath is closed. A triangle reads " | 0,0 10,0 10,5".
        std::snprintf(buf, sizeof buf, " %g,%g", x, y);
        out += buf;
      }
    }
    return out;
  }
  static std::string colorText(const ColorValue &color) {
    std::string out;
    // Always four entries, whatever the colour space, so the line keeps the same shape and an
    // expected text has to list all four.
    for (int k = 0; k < 4; ++k)
      out += " " + std::to_string(color.c[k]);
    return out;
  }
};

} // namespace testdev
