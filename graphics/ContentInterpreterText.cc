// Text objects, the text state, text positioning and the showing operators.
#include "graphics/ContentInterpreter.h"

#include <cmath>
#include <cstdio>

#include "document/PdfObject.h"
#include "fonts/GfxFont.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GraphicsState.h"
#include "graphics/OutputDev.h"
#include "graphics/ResourceSet.h"

namespace {

// Unicode values asked of a font per character.
constexpr int unicodeCapacity = 8;

// One character of a shown string.
struct ShownChar {
  uint32_t code;
  uint32_t unicode[unicodeCapacity];
  int unicodeCount;
  // Advance and origin offset for a font size of 1: the showing code multiplies them by the font
  // size before they go through the text matrix.
  double dx, dy, originX, originY;
  int byteCount; // the bytes it used, at most those that were left
  bool isSpace;  // a one-byte code 32: word spacing applies
};

// Reads the next character of the `*left` bytes at `*bytes` and moves past it. A character that
// claims more bytes than remain (a lone last byte of a two-byte code) ends the string.
void nextChar(const GfxFont *font, const unsigned char **bytes, int *left, ShownChar *c) {
  int used = font->decodeNextChar(*bytes, *left, &c->code, c->unicode, unicodeCapacity,
                                  &c->unicodeCount, &c->dx, &c->dy, &c->originX, &c->originY);
  // Must be worked out before *bytes moves on. A two-byte code with the value 32 does not count,
  // since word spacing depends on the length of the code as well as its value.
  c->isSpace = used == 1 && **bytes == ' ';
  c->byteCount = used < *left ? used : *left;
  *bytes += c->byteCount;
  *left -= c->byteCount;
}

} // namespace

void ContentInterpreter::handleBeginText(PdfObject *args, int numArgs) {
  state->setTextMatrix(1, 0, 0, 1, 0, 0);
  state->setTextLinePoint(0, 0);
  // The font is not sent to the device here. The flag makes the next showing operator do it
  // through beginShow, so several changes in a row cost one sync.
  fontChanged = 1;
  device->syncTextMatrix(state);
  device->syncTextPosition(state);
}

void ContentInterpreter::handleEndText(PdfObject *args, int numArgs) {
  device->finishTextObject(state);
}

void ContentInterpreter::handleSetCharSpacing(PdfObject *args, int numArgs) {
  state->setCharSpacing(args[0].getNum());
  device->syncCharSpacing(state);
}

void ContentInterpreter::handleSetWordSpacing(PdfObject *args, int numArgs) {
  state->setWordSpacing(args[0].getNum());
  device->syncWordSpacing(state);
}

void ContentInterpreter::handleSetHorizScaling(PdfObject *args, int numArgs) {
  // The operand is a percentage: 80 is stored as 0.8. The font is marked as changed too, so the
  // device gets it again before the next string.
  state->setHorizScaling(args[0].getNum() * 0.01);
  fontChanged = 1;
  device->syncHorizScaling(state);
}

void ContentInterpreter::handleSetTextLeading(PdfObject *args, int numArgs) {
  // No device call is needed at this point: the leading takes effect when a later operator moves
  // to the next line, and that move is synced.
  state->setLeading(args[0].getNum());
}

void ContentInterpreter::handleSetFont(PdfObject *args, int numArgs) {
  // A name that is not in the resources leaves the earlier font and size in force, and later
  // strings are shown with them.
  GfxFont *font = resources->lookupFont(args[0].getName());
  if (!font)
    return;
  if (printCommands) {
    const DynString *name = font->getName();
    std::printf("  font: tag=%s name='%s' %g\n", font->getTag()->text(),
                name ? name->text() : "???", args[1].getNum());
    std::fflush(stdout);
  }
  state->setFont(font, args[1].getNum());
  fontChanged = 1;
}

void ContentInterpreter::handleSetTextRender(PdfObject *args, int numArgs) {
  state->setRender(args[0].getInt());
  device->syncTextRender(state);
}

void ContentInterpreter::handleSetTextRise(PdfObject *args, int numArgs) {
  state->setRise(args[0].getNum());
  device->syncTextRise(state);
}

void ContentInterpreter::handleMoveText(PdfObject *args, int numArgs) {
  // Offsets count from the start of the current line, not from the end of the last string shown.
  state->setTextLinePoint(state->getLineX() + args[0].getNum(),
                          state->getLineY() + args[1].getNum());
  device->syncTextPosition(state);
}

void ContentInterpreter::handleMoveTextSetLeading(PdfObject *args, int numArgs) {
  // The sign is turned so that a move down gives a positive leading: operands 0 and -14 store 14,
  // and a later next-line operator moves down by 14 again.
  state->setLeading(-args[1].getNum());
  handleMoveText(args, numArgs);
}

void ContentInterpreter::handleSetTextMatrix(PdfObject *args, int numArgs) {
  state->setTextMatrix(args[0].getNum(), args[1].getNum(), args[2].getNum(), args[3].getNum(),
                       args[4].getNum(), args[5].getNum());
  // The new matrix replaces the old one rather than adding to it, and the line starts again at its
  // origin.
  state->setTextLinePoint(0, 0);
  fontChanged = 1;
  device->syncTextMatrix(state);
  device->syncTextPosition(state);
}

void ContentInterpreter::handleNextLine(PdfObject *args, int numArgs) {
  state->setTextLinePoint(state->getLineX(), state->getLineY() - state->getLeading());
  device->syncTextPosition(state);
}

// Common gate of the showing operators: without a font it reports the given message and returns
// false, and the caller must then stop. Callers run it before they change spacing or position, so
// a refused operator leaves the text state as it was.
bool ContentInterpreter::beginShow(const char *noFontMessage) {
  if (!state->getFont()) {
    reportError(getStreamPos(), "%s", noFontMessage);
    return false;
  }
  if (fontChanged) {
    device->syncFont(state);
    fontChanged = 0;
  }
  return true;
}

void ContentInterpreter::handleShowText(PdfObject *args, int numArgs) {
  if (!beginShow("No font in show"))
    return;
  device->beginShowOperator(state);
  showText(args[0].getString());
  device->endShowOperator(state);
}

void ContentInterpreter::handleNextLineShowText(PdfObject *args, int numArgs) {
  if (!beginShow("No font in move/show"))
    return;
  state->setTextLinePoint(state->getLineX(), state->getLineY() - state->getLeading());
  device->syncTextPosition(state);
  device->beginShowOperator(state);
  showText(args[0].getString());
  device->endShowOperator(state);
}

void ContentInterpreter::handleSpacingNextLineShowText(PdfObject *args, int numArgs) {
  if (!beginShow("No font in move/set/show"))
    return;
  // The first operand is the word spacing, the second the character spacing. Both stay in the
  // state after this string and apply to later ones.
  state->setWordSpacing(args[0].getNum());
  state->setCharSpacing(args[1].getNum());
  state->setTextLinePoint(state->getLineX(), state->getLineY() - state->getLeading());
  device->syncWordSpacing(state);
  device->syncCharSpacing(state);
  device->syncTextPosition(state);
  device->beginShowOperator(state);
  showText(args[2].getString());
  device->endShowOperator(state);
}

void ContentInterpreter::handleShowSpacedText(PdfObject *args, int numArgs) {
  if (!beginShow("No font in show/space"))
    return;
  device->beginShowOperator(state);
  int wMode = state->getFont()->getWritingMode();
  PdfArray *array = args[0].getArray();
  for (int i = 0; i < array->getLength(); ++i) {
    PdfObject element;
    array->get(i, &element);
    if (element.isNum()) {
      // Numbers are thousandths of the font size and move backwards when positive: 100 at size 12
      // gives -1.2. The absolute value keeps a negative font size from turning the direction.
      double shift = -element.getNum() * 0.001 * std::fabs(state->getFontSize());
      if (wMode == 0)
        state->shiftTextPoint(shift, 0);
      else
        state->shiftTextPoint(0, shift);
      device->syncTextShift(state, element.getNum());
    } else if (element.isString()) {
      showText(element.getString());
    } else {
      // A bad element is reported and passed over; the rest of the array is still shown.
      reportError(getStreamPos(), "Element of show/space array must be number or string");
    }
    element.free();
  }
  device->endShowOperator(state);
}

void ContentInterpreter::showText(DynString *s) {
  GfxFont *font = state->getFont();
  int wMode = font->getWritingMode();
  bool glyphCalls = device->wantsGlyphCalls();
  if (glyphCalls)
    device->beginTextString(state, s);
  const double *t = state->getTextMatrix();
  // The rise runs along the text space y axis, so it is taken through the second row of the text
  // matrix. It is added to the drawing positions only and leaves the current point on the
  // baseline.
  double riseX = t[2] * state->getRise(), riseY = t[3] * state->getRise();
  double size = state->getFontSize(), charSpace = state->getCharSpacing();
  double wordSpace = state->getWordSpacing(), scaling = state->getHorizScaling();
  // Kept because the current point moves while the string is shown; the pattern fill at the end
  // needs both the start and the distance covered.
  double startX = state->getCurX(), startY = state->getCurY();

  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s->text());
  int left = s->length();
  ShownChar c;
  // Procedures of Type 3 glyphs paint with the fill colour themselves; other text is filled
  // with a pattern here.
  bool fillsPattern = true;
  if (font->getKind() == fontType3 && device->runsType3Glyphs()) {
    showType3Text(static_cast<Gfx8BitFont *>(font), s, riseX, riseY);
    fillsPattern = false;
  } else if (glyphCalls) {
    while (left > 0) {
      nextChar(font, &bytes, &left, &c);
      double spacing = charSpace + (c.isSpace ? wordSpace : 0);
      double dx, dy;
      if (wMode == 0) {
        // Horizontal scaling covers the spacing as well as the glyph width, and only in horizontal
        // writing. A width of 0.5 at size 10 with spacing 1 and scaling 0.8 advances (5 + 1) * 0.8
        // = 4.8.
        dx = (c.dx * size + spacing) * scaling;
        dy = c.dy * size;
      } else {
        dx = c.dx * size;
        dy = c.dy * size + spacing;
      }
      double tdx, tdy, tox, toy;
      state->transformTextDelta(dx, dy, &tdx, &tdy);
      state->transformTextDelta(c.originX * size, c.originY * size, &tox, &toy);
      device->drawGlyph(state, state->getCurX() + riseX, state->getCurY() + riseY, tdx, tdy, tox,
                        toy, c.code, c.byteCount, c.unicode, c.unicodeCount);
      state->shiftCurrentPoint(tdx, tdy);
    }
  } else {
    // The device takes the string whole: only its advance is needed.
    double dx = 0, dy = 0;
    int chars = 0, spaces = 0;
    while (left > 0) {
      nextChar(font, &bytes, &left, &c);
      dx += c.dx;
      dy += c.dy;
      ++chars;
      spaces += c.isSpace;
    }
    // Summing first gives the same advance as going glyph by glyph. Three characters, one of them
    // a space, with character spacing 1 and word spacing 2 add 3 + 2 = 5.
    double spacing = chars * charSpace + spaces * wordSpace;
    if (wMode == 0) {
      dx = (dx * size + spacing) * scaling;
      dy *= size;
    } else {
      dx *= size;
      dy = dy * size + spacing;
    }
    double tdx, tdy;
    state->transformTextDelta(dx, dy, &tdx, &tdy);
    // Drawn before the shift, while the state still holds the start of the string.
    device->drawTextString(state, s);
    state->shiftCurrentPoint(tdx, tdy);
  }
  if (glyphCalls)
    device->endTextString(state);

  if (fillsPattern)
    fillTextPattern(font, startX + riseX, startY + riseY, state->getCurX() - startX,
                    state->getCurY() - startY, s->length());
  // Charges the string by its length, ten operations a byte, so long strings weigh more than short
  // ones. The product is taken in 64 bits so that it cannot overflow an int.
  countOperations(10 * static_cast<int64_t>(s->length()));
}

void ContentInterpreter::showType3Text(Gfx8BitFont *font, DynString *s, double riseX,
                                       double riseY) {
  // The character matrix: glyph space through the font matrix, the text matrix and the CTM.
  const double *t = state->getTextMatrix(), *ctm = state->getCtm(), *fm = font->getFontMatrix();
  // Only the linear parts are combined here. The translation differs from glyph to glyph and is
  // supplied as devX and devY when the CTM is set.
  double q0 = t[0] * ctm[0] + t[1] * ctm[2], q1 = t[0] * ctm[1] + t[1] * ctm[3];
  double q2 = t[2] * ctm[0] + t[3] * ctm[2], q3 = t[2] * ctm[1] + t[3] * ctm[3];
  double size = state->getFontSize(), scaling = state->getHorizScaling();
  double p0 = (fm[0] * q0 + fm[1] * q2) * size * scaling;
  double p1 = (fm[0] * q1 + fm[1] * q3) * size;
  double p2 = (fm[2] * q0 + fm[3] * q2) * size * scaling;
  double p3 = (fm[2] * q1 + fm[3] * q3) * size;
  double charSpace = state->getCharSpacing(), wordSpace = state->getWordSpacing();

  // The position is tracked in locals because the state is pushed and popped around each glyph,
  // and a glyph procedure may show text of its own.
  double x0 = state->getCurX(), y0 = state->getCurY();
  double lineX = state->getLineX(), lineY = state->getLineY();
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(s->text());
  int left = s->length();
  ShownChar c;
  while (left > 0) {
    nextChar(font, &bytes, &left, &c);
    double dx = (c.dx * size + charSpace + (c.isSpace ? wordSpace : 0)) * scaling;
    double dy = c.dy * size;
    double tdx, tdy, devX, devY;
    state->transformTextDelta(dx, dy, &tdx, &tdy);
    double x = x0 + riseX, y = y0 + riseY;
    // The glyph origin, rise included, is taken to device space while the CTM is still the page's;
    // setCtm below replaces it.
    state->transform(x, y, &devX, &devY);

    pushState();
    state->setCtm(p0, p1, p2, p3, devX, devY);
    // A true result means the device needs no run of the procedure. endType3Glyph is called only
    // after false, once the procedure has been run, refused or reported as bad.
    if (!device->beginType3Glyph(state, x, y, tdx, tdy, c.code, c.unicode, c.unicodeCount)) {
      PdfObject proc;
      font->lookupCharProc(static_cast<int>(c.code), &proc);
      PdfDict *glyphResources = font->getType3Resources();
      if (glyphResources)
        pushResources(glyphResources);
      // A procedure is a nested run like a form: it keeps its own states and counts toward the
      // page's budget, so one that shows text in its own font cannot recurse for ever.
      if (!proc.isStream())
        reportError(getStreamPos(), "Missing or bad Type3 CharProc entry");
      else if (takeNestedRun())
        runContent(&proc, false);
      device->endType3Glyph(state);
      if (glyphResources)
        popResources();
      proc.free();
    }
    popState();

    x0 += tdx;
    y0 += tdy;
    // Puts back the line start from before the string, then sets the current point just past this
    // glyph. Later line moves thus still count from the original line.
    state->setTextLinePoint(lineX, lineY);
    state->moveTo(x0, y0);
  }
}

void ContentInterpreter::fillTextPattern(GfxFont *font, double x, double y, double advanceX,
                                         double advanceY, int byteCount) {
  GfxColorSpace *space = state->getFillColorSpace();
  // The two low bits hold the painting part of the mode: 4 becomes 0 and 6 becomes 2, so modes
  // that also clip are treated like their plain fill counterparts.
  int render = state->getRender() & 3;
  if (byteCount == 0 || !space || space->getKind() != csPattern || (render != 0 && render != 2))
    return;
  // The box of the string: along its advance, and across it from the font's descent to its
  // ascent (a vertical font spans half its size to either side).
  double size = state->getFontSize(), lowX, lowY, highX, highY;
  // With a descent of -0.25, an ascent of 0.75 and size 12, the box reaches from -3 to 9 across
  // the baseline before the text matrix is applied.
  if (font->getWritingMode() == 0) {
    state->transformTextDelta(0, font->getDescent() * size, &lowX, &lowY);
    state->transformTextDelta(0, font->getAscent() * size, &highX, &highY);
  } else {
    state->transformTextDelta(-0.5 * size, 0, &lowX, &lowY);
    state->transformTextDelta(0.5 * size, 0, &highX, &highY);
  }
  // Four x, y pairs in order round the box: low side from start to end, then high side from end
  // back to start.
  const double corners[8] = {x + lowX,
                             y + lowY,
                             x + advanceX + lowX,
                             y + advanceY + lowY,
                             x + advanceX + highX,
                             y + advanceY + highY,
                             x + highX,
                             y + highY};
  fillTextWithPattern(corners);
}
