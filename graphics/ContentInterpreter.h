// Runs PDF content streams (page contents, forms, Type 3 character procedures, tiling cells,
// annotation appearances): operands and operators come from a parser over the content, each
// operator is found in a sorted table, its operands are checked, and its handler updates the
// graphics state and drives the output device.
#pragma once

#include <cstdint>

#include "document/PageInterpreter.h" // AbortCheckCallback
#include "document/PdfRect.h"

class XrefTable;
class DynString;
class GfxFont;
class Gfx8BitFont;
class OutputDev;
class PdfDict;
class PdfObject;
class PdfParser;
class ResourceSet;
class GraphicsState;
class Stream;
class GfxColorSpace;
class ImageColorMap;
class GfxPattern;
class GfxTilingPattern;
class GfxShadingPattern;
class GfxShading;
class GfxFunctionShading;
class GfxAxialShading;
class GfxRadialShading;
class GfxGouraudTriangleShading;
class GfxPatchMeshShading;
struct ColorValue;
struct MeshPatch;

// Clip requested by "W" or "W*" for the end of the current path.
enum ClipMode { clipNone = 0, clipNonZero = 1, clipEvenOdd = 2 };

// What one operand of an operator must be.
enum OperandCheck {
  checkBool = 0,         // a boolean
  checkInt = 1,          // an integer
  checkNumber = 2,       // an integer or a real
  checkString = 3,       // a string
  checkName = 4,         // a name
  checkArray = 5,        // an array
  checkProps = 6,        // a dictionary or a name
  checkColorOperand = 7, // an integer, a real or a name
  checkNothing = 8       // accepts nothing; fills the slots of operators without operands
};

class ContentInterpreter;

// One row of the operator table.
struct OperatorEntry {
  char name[4];
  int operandCount; // n >= 0: exactly n; -n: at most n
  OperandCheck checks[8];
  void (ContentInterpreter::*handler)(PdfObject *args, int numArgs);
};

class ContentInterpreter {
public:
  // For a page: builds the first resource level and the initial state, begins the page on the
  // device and clips to the crop box when one is given. Borrows xref, device and resources.
  ContentInterpreter(XrefTable *xref, OutputDev *device, int pageNum, PdfDict *resources,
                     double hDPI, double vDPI, const PdfRect &box, const PdfRect *cropBox,
                     int rotate, AbortCheckCallback abortCheck, void *abortCheckData);
  // For drawing outside a page: 72 dpi, no rotation, no page begin or end on the device.
  ContentInterpreter(XrefTable *xref, OutputDev *device, PdfDict *resources, const PdfRect &box,
                     const PdfRect *cropBox, AbortCheckCallback abortCheck, void *abortCheckData);
  // Pops every state left, finishes the page (page interpreters only), drops every resource
  // level.
  ~ContentInterpreter();
  ContentInterpreter(const ContentInterpreter &) = delete;
  ContentInterpreter &operator=(const ContentInterpreter &) = delete;

  // Runs a stream object or an array of stream objects read as one content. The content is
  // borrowed. A run never pops states that were pushed before it started; a nested run (topLevel
  // false) also pops the states it leaves pushed. Reports and runs nothing for other objects.
  void runContent(PdfObject *content, bool topLevel);

  // Save and restore around the device's pushState/popState; the page brackets its contents
  // with them. popState without a saved state keeps the state and still tells the device.
  void pushState();
  void popState();

  // Adds a new innermost resource level (resources borrowed, may be null) / drops it.
  void pushResources(PdfDict *resources);
  void popResources();

  // Operators that nested runs of this page may run in all, at most (limits::
  // maxNestedOperationsPerPage unless set lower); past it they end and no new one starts.
  void setNestedOperationBudget(int64_t budget) { nestedOperationBudget = budget; }

  // The position for messages: the running content stream's position, or -1.
  int getStreamPos();

  // Draws an annotation appearance (a stream object, borrowed) into the rectangle given in default
  // user space. Reports "Bad form bounding box" and draws nothing without a BBox; draws nothing
  // under a singular matrix.
  void drawAppearance(PdfObject *appearance, double xMin, double yMin, double xMax, double yMax);

  // The current state, lent.
  GraphicsState *getState() { return state; }
  // Saved states below the current one.
  int getStateDepth() const { return stateDepth; }
  // The innermost resource level, lent; null when none is left.
  ResourceSet *getResources() { return resources; }

  // The operator table row for a name, or null.
  static const OperatorEntry *findOperator(const char *name);
  static bool checkOperand(const PdfObject &operand, OperandCheck check);

private:
  void initialize(XrefTable *xrefIn, OutputDev *deviceIn, PdfDict *resourcesDict, double hDPI,
                  double vDPI, const PdfRect &box, const PdfRect *cropBox, int rotate,
                  bool upsideDown, AbortCheckCallback abortCheckIn, void *abortCheckDataIn,
                  bool beginPage, int pageNum);
  void runLoop(bool topLevel);
  void execOperator(PdfObject *cmd, PdfObject *args, int numArgs);
  // Adds to the operation counter without overflow; later operators count their work here.
  void countOperations(int64_t n);
  // Clips to the path when a clip is pending, then starts a new empty path.
  void endPath();
  // The painting operators: `fillMode` is clipNone for no fill; nothing happens without a
  // current point.
  void paintPath(bool close, ClipMode fillMode, bool stroke);
  // Fills the path with the fill pattern (nonzero or even-odd); the path is kept.
  void fillWithPattern(bool evenOdd);
  // Text shown while the fill space is a Pattern space: paints the fill pattern over the
  // quadrilateral `corners` (four points, eight numbers, in user space: the text showing passes
  // the box of the shown string) as a nonzero fill of that area would. The path is kept.
  void fillTextWithPattern(const double *corners);
  void fillTilingPattern(GfxTilingPattern *pattern, bool evenOdd);
  void fillShadingPattern(GfxShadingPattern *pattern, bool evenOdd);
  // The pattern matrix `pm` followed by baseMatrix (pattern space to device space) into m1, and
  // m1 followed by the inverse of the CTM (pattern space to the current user space) into m.
  void patternMatrices(const double *pm, double *m1, double *m);
  // Clips to the shading's BBox (when it has one) taken in the current user space, and leaves the
  // path empty.
  void clipToShadingBox(GfxShading *shading);

  // Shading fills: the pieces of nearly constant colour go to the device as path fills, or the
  // whole shading in one call when the device fills shadings itself (types 1 to 3).
  void fillShading(GfxShading *shading);
  void fillFunctionShading(GfxFunctionShading *shading);
  void fillFunctionShadingCell(GfxFunctionShading *shading, double xa, double ya, double xb,
                               double yb, const ColorValue *corners, int depth);
  void fillAxialShading(GfxAxialShading *shading);
  void fillRadialShading(GfxRadialShading *shading);
  void fillGouraudShading(GfxGouraudTriangleShading *shading);
  void fillGouraudTriangle(const double *x, const double *y, const ColorValue *colors, int nComps,
                           int depth);
  void fillPatchMeshShading(GfxPatchMeshShading *shading);
  void fillPatch(const MeshPatch &patch, int nComps, int depth);
  // The current clip box in user space for an axial or radial fill into `clip` (4 numbers);
  // false when there is nothing to cut: a singular CTM, or a device that ignores fills and
  // functions that cannot report.
  bool bandClipBox(GfxShading *shading, double *clip);
  // Sets the fill colour, tells the device and fills the current path, then clears it.
  void fillPiece(const ColorValue &color, bool evenOdd);

  // Text. beginShow reports `noFontMessage` and gives false without a font; otherwise it tells
  // the device about a changed font. showText shows one string (borrowed) the way the device
  // asks for; showType3Text runs the glyph procedures of a Type 3 font for it.
  bool beginShow(const char *noFontMessage);
  void showText(DynString *s);
  void showType3Text(Gfx8BitFont *font, DynString *s, double riseX, double riseY);
  // Fills the box of a shown string with the fill pattern when the fill space is a Pattern space
  // and the render mode fills: (x, y) is where the string began and (advanceX, advanceY) how far
  // it moved, in user space.
  void fillTextPattern(GfxFont *font, double x, double y, double advanceX, double advanceY,
                       int byteCount);

  // Counts one more nested run (a form, a cell, a glyph procedure) against the page's budget;
  // false, reported once, when the budget is spent.
  bool takeNestedRun();
  // A form XObject drawn by "Do" (the stream object is borrowed).
  void drawForm(PdfObject *stream);
  // Runs a form or pattern cell: `matrix` (6 numbers) maps its space to user space and `box` (4)
  // clips it; `formResources` (borrowed) may be null. Skipped under a singular matrix and once
  // the page's budget of nested runs is spent.
  void runForm(PdfObject *stream, PdfDict *formResources, const double *matrix, const double *box);

  // Handlers, one per row of the operator table. Those of the path, colour, text, image,
  // pattern, shading and form operators live in their own files.
  void handleSave(PdfObject *args, int numArgs);
  void handleRestore(PdfObject *args, int numArgs);
  void handleBeginCompat(PdfObject *args, int numArgs);
  void handleEndCompat(PdfObject *args, int numArgs);

  void handleSpacingNextLineShowText(PdfObject *args, int numArgs);
  void handleNextLineShowText(PdfObject *args, int numArgs);
  void handleFillStroke(PdfObject *args, int numArgs);
  void handleEoFillStroke(PdfObject *args, int numArgs);
  void handleBeginMarkedContent(PdfObject *args, int numArgs);
  void handleBeginImage(PdfObject *args, int numArgs);
  void handleBeginText(PdfObject *args, int numArgs);
  void handleSetStrokeColorSpace(PdfObject *args, int numArgs);
  void handleMarkPoint(PdfObject *args, int numArgs);
  void handleDrawXObject(PdfObject *args, int numArgs);
  void handleEndImage(PdfObject *args, int numArgs);
  void handleEndMarkedContent(PdfObject *args, int numArgs);
  void handleEndText(PdfObject *args, int numArgs);
  void handleFill(PdfObject *args, int numArgs);
  void handleSetStrokeGray(PdfObject *args, int numArgs);
  void handleImageData(PdfObject *args, int numArgs);
  void handleSetLineCap(PdfObject *args, int numArgs);
  void handleSetStrokeCmyk(PdfObject *args, int numArgs);
  void handleSetMiterLimit(PdfObject *args, int numArgs);
  void handleSetStrokeRgb(PdfObject *args, int numArgs);
  void handleStroke(PdfObject *args, int numArgs);
  void handleSetStrokeColor(PdfObject *args, int numArgs);
  void handleSetStrokeColorN(PdfObject *args, int numArgs);
  void handleNextLine(PdfObject *args, int numArgs);
  void handleMoveTextSetLeading(PdfObject *args, int numArgs);
  void handleShowSpacedText(PdfObject *args, int numArgs);
  void handleSetTextLeading(PdfObject *args, int numArgs);
  void handleSetCharSpacing(PdfObject *args, int numArgs);
  void handleMoveText(PdfObject *args, int numArgs);
  void handleSetFont(PdfObject *args, int numArgs);
  void handleShowText(PdfObject *args, int numArgs);
  void handleSetTextMatrix(PdfObject *args, int numArgs);
  void handleSetTextRender(PdfObject *args, int numArgs);
  void handleSetTextRise(PdfObject *args, int numArgs);
  void handleSetWordSpacing(PdfObject *args, int numArgs);
  void handleSetHorizScaling(PdfObject *args, int numArgs);
  void handleClip(PdfObject *args, int numArgs);
  void handleEoClip(PdfObject *args, int numArgs);
  void handleCloseFillStroke(PdfObject *args, int numArgs);
  void handleCloseEoFillStroke(PdfObject *args, int numArgs);
  void handleCurveTo(PdfObject *args, int numArgs);
  void handleConcatMatrix(PdfObject *args, int numArgs);
  void handleSetFillColorSpace(PdfObject *args, int numArgs);
  void handleSetDash(PdfObject *args, int numArgs);
  void handleSetCharWidth(PdfObject *args, int numArgs);
  void handleSetCacheDevice(PdfObject *args, int numArgs);
  void handleEoFill(PdfObject *args, int numArgs);
  void handleSetFillGray(PdfObject *args, int numArgs);
  void handleSetExtGState(PdfObject *args, int numArgs);
  void handleClosePath(PdfObject *args, int numArgs);
  void handleSetFlatness(PdfObject *args, int numArgs);
  void handleSetLineJoin(PdfObject *args, int numArgs);
  void handleSetFillCmyk(PdfObject *args, int numArgs);
  void handleLineTo(PdfObject *args, int numArgs);
  void handleMoveTo(PdfObject *args, int numArgs);
  void handleEndPath(PdfObject *args, int numArgs);
  void handleRectangle(PdfObject *args, int numArgs);
  void handleSetFillRgb(PdfObject *args, int numArgs);
  void handleSetRenderingIntent(PdfObject *args, int numArgs);
  void handleCloseStroke(PdfObject *args, int numArgs);
  void handleSetFillColor(PdfObject *args, int numArgs);
  void handleSetFillColorN(PdfObject *args, int numArgs);
  void handleShadingFill(PdfObject *args, int numArgs);
  void handleCurveToFromCurrent(PdfObject *args, int numArgs);
  void handleSetLineWidth(PdfObject *args, int numArgs);
  void handleCurveToEndControl(PdfObject *args, int numArgs);

  // Images. drawImageObject checks the image dictionary of `image` (borrowed; `ref` its
  // reference or null) and calls one device image operation, or reports "Bad image parameters"
  // and calls none (a mask of a refused size is reported, and the image drawn without it).
  void drawImageObject(PdfObject *ref, Stream *image, bool inlineImage);
  // drawImageObject's checks and calls; false when the image is refused.
  bool drawCheckedImage(PdfObject *ref, Stream *image, bool inlineImage);
  bool drawWithSoftMask(PdfObject *ref, Stream *image, int width, int height,
                        ImageColorMap *colorMap, PdfObject *softMask);
  bool drawWithMask(PdfObject *ref, Stream *image, int width, int height, ImageColorMap *colorMap,
                    PdfObject *mask);
  // Reports a mask refused for its size and draws the image without it; true.
  bool drawWithoutMask(PdfObject *ref, Stream *image, int width, int height,
                       ImageColorMap *colorMap);
  // The ColorSpace (or CS) of an image dictionary, a name looked up in the resources first; a
  // new space owned by the caller, or null when absent or not parsed.
  GfxColorSpace *lookupImageColorSpace(PdfDict *dict);
  // Reads an inline image dictionary up to "ID" and gives the image stream over the content
  // (owned by the caller), or null after a message.
  Stream *readInlineImage();

  static const OperatorEntry operatorTable[];
  static const int operatorCount;

  XrefTable *xref;
  OutputDev *device;
  int isSubPage;
  int printCommands;
  ResourceSet *resources;
  int64_t opCounter; // 64 bits: shown strings and images add their sizes
  GraphicsState *state;
  int fontChanged;
  ClipMode pendingClip;
  int ignoreUndef;
  double baseMatrix[6];
  int formDepth;
  PdfParser *parser;
  AbortCheckCallback abortCheck;
  void *abortCheckData;

  // Guards of untrusted nesting.
  int stateDepth;        // saved states below the current one
  int skippedSaves;      // "q"s past the depth cap, matched by "Q"s that do nothing
  int runBaseDepth;      // stateDepth when the running content started: "Q" stops there
  int runBaseSkipped;    // skippedSaves when the running content started
  int runDepth;          // content runs in progress
  int reportedDeepSave;  // the depth cap has been reported
  int64_t nestedRuns;    // forms, appearances and cells run on this page so far
  int reportedRunBudget; // the page's budget of nested runs has been reported

  int64_t nestedOperations;      // operators run inside nested runs on this page so far
  int64_t nestedOperationBudget; // the most nestedOperations may reach
  int tilingDepth;               // tiling fills in progress, one inside another's cell
};
