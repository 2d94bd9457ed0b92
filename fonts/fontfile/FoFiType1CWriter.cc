// The writers of FoFiType1C: Type 2 charstrings turned into Type 1 charstrings (subroutines
// expanded in place), and the font written as a Type 1, CIDFontType 0 or Type 0 font program.
#include "fonts/fontfile/FoFiType1C.h"

#include "fonts/fontfile/FontFileEncodings.h"
#include "fonts/fontfile/FontFileTables.h"
#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "foundation/SafeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Type 1 charstring operators written by the conversion.
constexpr char t1Hstem = 1, t1Vstem = 3, t1Vmoveto = 4, t1Rlineto = 5, t1Hlineto = 6;
constexpr char t1Vlineto = 7, t1Rrcurveto = 8, t1Closepath = 9, t1Hsbw = 13, t1Endchar = 14;
constexpr char t1Rmoveto = 21, t1Hmoveto = 22, t1Vhcurveto = 30, t1Hvcurveto = 31;
// The last two are second bytes that follow t1Escape: 6 alone is hlineto while 12 6 is seac, and
// 12 12 is div.
constexpr char t1Escape = 12, t1Seac = 6, t1Div = 12;

// The random bytes before each charstring and before the eexec section (fixed, so the output
// is reproducible).
const uint8_t charstringLead[4] = {0x49, 0x3A, 0x93, 0x86};
// Sent through eexecWriteBytes before any text, so the key has advanced four steps by the first
// word of the Private dictionary. A Type 1 reader decrypts these bytes and drops them.
const uint8_t eexecLead[4] = {0x83, 0xCA, 0x73, 0xD5};

// Runs with the font dictionary on the operand stack and leaves font, font, /Private and the new
// dictionary there, which is why the writers reach the font with "2 index" to add CharStrings. RD
// reads a counted binary string and ND stores it; writeEncryptedGlyph depends on both names.
const char *const privatePreamble = "dup /Private 32 dict dup begin\n"
                                    "/RD {string currentfile exch readstring pop} executeonly def\n"
                                    "/ND {noaccess def} executeonly def\n"
                                    "/NP {noaccess put} executeonly def\n"
                                    "/MinFeature {16 16} def\n";

// Undoes the nesting in order: the two ends leave CharStrings and Private, the first put stores
// CharStrings in the font and the second stores Private. The mark left on the stack is what the
// cleartomark of writeTrailer clears.
const char *const fontClosing = "end\nend\nreadonly put\nnoaccess put\n"
                                "dup /FontName get exch definefont pop\n"
                                "mark currentfile closefile\n";

// Type 2 subroutine numbers are stored minus a bias that depends on the size of the index, so that
// small encodings cover more of it. With 500 subroutines the bias is 107, and an operand of -107
// calls subroutine 0.
int subrBias(int count) {
  return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

// Encrypts in place. Each key depends on the cipher byte just produced, so bytes must be handled
// first to last, and the key starts afresh for each charstring because a reader decrypts them one
// at a time.
void encryptCharstring(char *bytes, int count) {
  uint16_t r = uint16_t(type1CharstringKey);
  for (int i = 0; i < count; ++i) {
    uint8_t c = uint8_t(uint8_t(bytes[i]) ^ (r >> 8));
    // The product is formed in 32 unsigned bits and only its low 16 are kept, so wrapping is part
    // of the cipher.
    r = uint16_t((uint32_t(c) + r) * uint32_t(type1CipherC1) + uint32_t(type1CipherC2));
    bytes[i] = char(c);
  }
}

// The eight lines of zeros and cleartomark that end every encrypted section.
void writeTrailer(FoFiType1C::EexecState *state) {
  // Hex output may stop in the middle of a line; ending it keeps the zeros on lines of their own.
  // The trailer goes straight to the output, since it lies outside the encrypted section.
  if (state->hex && state->lineDigits > 0)
    writeFontText(state->output, state->stream, "\n");
  for (int i = 0; i < 8; ++i)
    writeFontText(state->output, state->stream,
                  "0000000000000000000000000000000000000000000000000000000000000000\n");
  writeFontText(state->output, state->stream, "cleartomark\n");
}

// The tail ends the entry, so the Type 1 writer can add readonly while the others write a plain
// def.
void writeMatrix(FontOutputFunc output, void *stream, const double *m, const char *tail) {
  writeFontFormat(output, stream, "/FontMatrix [%g %g %g %g %g %g]%s", m[0], m[1], m[2], m[3], m[4],
                  m[5], tail);
}

} // namespace

// Measures the text with strlen, so it suits only data without zero bytes; charstrings go through
// eexecWriteBytes with an explicit count.
void FoFiType1C::eexecWriteText(EexecState *state, const char *text) {
  eexecWriteBytes(state, reinterpret_cast<const uint8_t *>(text), int(std::strlen(text)));
}

// The key and the hex column live in the state and carry over from call to call, so a section must
// use one state and write its pieces in file order. How the data is split between calls does not
// change the result.
void FoFiType1C::eexecWriteBytes(EexecState *state, const uint8_t *bytes, int count) {
  static const char digits[] = "0123456789ABCDEF";
  char buf[1024];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t c = uint8_t(bytes[i] ^ (state->key >> 8));
    state->key =
        uint16_t((uint32_t(c) + state->key) * uint32_t(type1CipherC1) + uint32_t(type1CipherC2));
    if (state->hex) {
      buf[n++] = digits[c >> 4];
      buf[n++] = digits[c & 15];
      state->lineDigits += 2;
      // Digits are added in pairs, so the count meets 64 exactly, which is 32 bytes to a line.
      if (state->lineDigits == 64) {
        buf[n++] = '\n';
        state->lineDigits = 0;
      }
    } else {
      buf[n++] = char(c);
    }
    // One pass adds at most three characters, two digits and a newline. Flushing once more than
    // 1020 of the 1024 are used leaves room for the next pass.
    if (n > int(sizeof buf) - 4) {
      state->output(state->stream, buf, n);
      n = 0;
    }
  }
  if (n > 0)
    state->output(state->stream, buf, n);
}

// Appends a number in Type 1 form. Integers take one, two or five bytes; Type 1 has no fractional
// operand, so a real becomes a quotient: 10.5 is written as 2688 256 div.
void FoFiType1C::encodeCharstringNumber(double value, bool isReal, DynString *out) {
  // The five-byte form: the marker 255 and then the value in 32 bits, high byte first.
  auto put32 = [out](int v) {
    out->appendChar(char(255));
    for (int shift = 24; shift >= 0; shift -= 8)
      out->appendChar(char(uint32_t(v) >> shift));
  };
  if (isReal) {
    if (value >= -32768 && value < 32768) {
      // Scaling by 256 keeps eight binary places, and the range test above keeps the product well
      // inside 32 bits.
      put32(saturatingToInt(value * 256));
      put32(256);
      out->appendChar(t1Escape).appendChar(t1Div);
    }
    return;
  }
  int v = saturatingToInt(value);
  if (v >= -107 && v <= 107) {
    // One byte from 32 to 246; zero is 139.
    out->appendChar(char(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // The first byte carries the high bits of the distance from 108. For 500 that distance is 392,
    // or 256 + 136, giving the bytes 248 and 136.
    out->appendChar(char(((v - 108) >> 8) + 247)).appendChar(char((v - 108) & 0xFF));
  } else if (v >= -1131 && v <= -108) {
    // The mirror of the positive form: -500 also has distance 392 and gives 252 and 136.
    out->appendChar(char(((-108 - v) >> 8) + 251)).appendChar(char((-108 - v) & 0xFF));
  } else {
    put32(v);
  }
}

// Writes the hsbw that must open a Type 1 charstring, with a left sidebearing of 0. A width in the
// charstring is a difference from nominalWidthX: an operand of 20 with a nominal width of 500
// gives 0 520 hsbw.
void FoFiType1C::emitGlyphWidth(bool widthOperand, DynString *out, const CffPrivateDict &pDict) {
  double width;
  bool real;
  if (widthOperand && operandCount > 0) {
    width = operands[0].value + pDict.nominalWidthX;
    real = operands[0].isReal || pDict.nominalWidthXIsReal;
    // Removing the width moves the operator's own arguments down to index 0. Callers must
    // therefore read operandCount again afterwards instead of using a count taken earlier.
    std::memmove(operands, operands + 1, sizeof(CffOperand) * size_t(operandCount - 1));
    --operandCount;
  } else {
    // A charstring that leaves the width out means the default width, which is absolute and has no
    // nominal width added.
    width = pDict.defaultWidthX;
    real = pDict.defaultWidthXIsReal;
  }
  encodeCharstringNumber(0, false, out);
  encodeCharstringNumber(width, real, out);
  out->appendChar(t1Hsbw);
}

// Writes a run of the current operands, cut short at operandCount, and then the operator. A
// negative operator writes the numbers alone, for callers that add more operands or a two-byte
// operator themselves.
void FoFiType1C::writeOperands(DynString *out, int first, int count, int type1Op) {
  for (int i = first; i < first + count && i < operandCount; ++i)
    encodeCharstringNumber(operands[i].value, operands[i].isReal, out);
  if (type1Op >= 0)
    out->appendChar(char(type1Op));
}

// Converts one glyph and appends it, encrypted, to whatever the buffer already holds. A top-level
// call resets the state that convertLevel shares between its nested calls; a call that is not top
// level continues the glyph in progress and neither resets nor encrypts.
void FoFiType1C::convertCharstring(int pos, int length, DynString *out, const CffIndex &subrs,
                                   const CffPrivateDict &pDict, bool topLevel) {
  if (!topLevel) {
    convertLevel(pos, length, out, subrs, pDict, 1);
    return;
  }
  // Marks where this glyph begins, for the size limit and for the encryption, since
  // writeAsCidType0 gathers many glyphs in one buffer.
  glyphStart = out->length();
  out->append(reinterpret_cast<const char *>(charstringLead), 4);
  operandCount = 0;
  hintCount = 0;
  firstOp = true;
  openPath = false;
  conversionStopped = false;
  convertLevel(pos, length, out, subrs, pDict, 0);
  // Encryption waits until the whole glyph is converted and covers the lead bytes too, but not the
  // glyphs before it.
  encryptCharstring(out->text() + glyphStart, out->length() - glyphStart);
}

// Reads one charstring or subroutine and writes the matching Type 1 operators. Subroutine calls
// recurse with the same output, and the operand stack, hint count, open path and width flag are
// members, so they carry across the levels as Type 2 requires.
void FoFiType1C::convertLevel(int pos, int length, DynString *out, const CffIndex &subrs,
                              const CffPrivateDict &pDict, int depth) {
  int end = toPos(int64_t(pos) + length);
  if (end < 0)
    return;
  // A computed value: its number and whether any operand it came from was real.
  struct Value {
    double v;
    bool real;
  };
  auto op = [&](int i) { return Value{operands[i].value, operands[i].isReal}; };
  auto put = [&](Value x) { encodeCharstringNumber(x.v, x.real, out); };
  auto zero = Value{0, false};
  auto neg = [](Value x) { return Value{-x.v, x.real}; };
  auto sum = [](Value a, Value b) { return Value{a.v + b.v, a.real || b.real}; };
  // Only the first stack-clearing operator of a glyph may carry the width, as one operand more
  // than it needs; each case passes its own test for that. The flag is shared by all levels, so
  // that operator may lie inside a subroutine.
  auto widthCheck = [&](bool widthOperand) {
    if (firstOp) {
      emitGlyphWidth(widthOperand, out, pDict);
      firstOp = false;
    }
  };
  // Type 2 closes a contour implicitly at the next move or at endchar, while Type 1 needs a
  // closepath. The flag prevents one when nothing has been drawn since the last move.
  auto close = [&] {
    if (openPath) {
      out->appendChar(t1Closepath);
      openPath = false;
    }
  };

  bool good = true;
  CffOperand item;
  while (pos < end && good && !conversionStopped) {
    // Nested subroutine calls can multiply a small input into a huge glyph, so the output is
    // measured before each item. The flag is a member and ends the loops of all calling levels as
    // well.
    if (out->length() - glyphStart > limits::maxConvertedGlyphBytes) {
      conversionStopped = true;
      break;
    }
    pos = readOperand(pos, end, true, &item, &good);
    // A number writes nothing by itself; it waits for the operator that decides its form. A failed
    // read ends the loop through its condition.
    if (!good || item.isNumber)
      continue;
    int code = int(item.value);
    int n = operandCount;
    // draw records that the operator leaves a contour open. keepStack is for subroutine calls and
    // returns, which pass operands across levels; other operators clear the stack.
    bool draw = false, keepStack = false;
    switch (code) {
    case 1:   // hstem
    case 3: { // vstem
      widthCheck(n % 2 == 1);
      n = operandCount;
      // Type 2 gives each stem relative to the end of the one before, Type 1 relative to the
      // origin, so the position accumulates. Operands 10 20 30 40 become 10 20 and 60 40, each
      // with its own operator.
      Value position = zero;
      for (int k = 0; k + 1 < n; k += 2) {
        Value y = op(k), dy = op(k + 1);
        if (dy.v >= 0) {
          position = sum(position, y);
          put(position);
          put(dy);
          position = sum(position, dy);
        } else {
          // A negative width marks a stem given from its far edge. It is turned round so that the
          // width is positive: 100 -20 from position 0 becomes 80 20, and the next stem is
          // measured from 80.
          position = sum(position, sum(y, dy));
          put(position);
          put(neg(dy));
        }
        out->appendChar(code == 1 ? t1Hstem : t1Vstem);
      }
      hintCount += n / 2;
      break;
    }
    case 18: // hstemhm
    case 23: // vstemhm
      widthCheck(n % 2 == 1);
      // These stems are counted but not written. The count is still needed, because it sets the
      // length of the mask bytes that follow hintmask and cntrmask.
      hintCount += operandCount / 2;
      break;
    case 19: // hintmask
    case 20: // cntrmask
      widthCheck(n % 2 == 1);
      // Operands left before a mask are vertical stems whose operator was omitted, and they must
      // be counted before the mask length is worked out.
      if (operandCount > 0)
        hintCount += operandCount / 2;
      // The mask has one bit per stem, rounded up to whole bytes: 9 stems take 2. It must be
      // skipped or its bytes would be read as operators; the minimum keeps the position within the
      // charstring.
      pos += std::min((hintCount + 7) / 8, end - pos);
      break;
    case 15:
      widthCheck(n > 0);
      break;
    case 21: // rmoveto
      widthCheck(n == 3);
      // The old contour must be closed before the point moves, so closepath is written ahead of
      // the move.
      close();
      if (operandCount >= 2)
        writeOperands(out, 0, 2, t1Rmoveto);
      break;
    case 22: // hmoveto
    case 4:  // vmoveto
      widthCheck(n == 2);
      close();
      if (operandCount >= 1)
        writeOperands(out, 0, 1, code == 22 ? t1Hmoveto : t1Vmoveto);
      break;
    case 5: // rlineto
      for (int k = 0; k + 1 < n; k += 2)
        writeOperands(out, k, 2, t1Rlineto);
      draw = true;
      break;
    case 6: // hlineto
    case 7: // vlineto
      // Directions alternate, beginning with the one the operator names: hlineto with 10 20 30
      // gives 10 hlineto, 20 vlineto and 30 hlineto.
      for (int k = 0; k < n; ++k)
        writeOperands(out, k, 1, (k % 2 == 0) == (code == 6) ? t1Hlineto : t1Vlineto);
      draw = true;
      break;
    case 8: // rrcurveto
      for (int k = 0; k + 5 < n; k += 6)
        writeOperands(out, k, 6, t1Rrcurveto);
      draw = true;
      break;
    case 24: { // rcurveline
      int k = 0;
      // Two operands are held back for the closing line. With 14 operands, curves start at 0 and 6
      // and the line uses 12 and 13.
      for (; k + 6 <= n - 2; k += 6)
        writeOperands(out, k, 6, t1Rrcurveto);
      if (k + 2 <= n)
        writeOperands(out, k, 2, t1Rlineto);
      draw = true;
      break;
    }
    case 25: { // rlinecurve
      int k = 0;
      // Lines are taken while more than six operands remain, the last six being the curve. With 10
      // operands, lines start at 0 and 2 and the curve at 4.
      for (; n - k > 6; k += 2)
        writeOperands(out, k, 2, t1Rlineto);
      if (k + 6 <= n)
        writeOperands(out, k, 6, t1Rrcurveto);
      draw = true;
      break;
    }
    case 26: { // vvcurveto
      int k = 0;
      // An odd count means the first curve has a leading dx, so it no longer starts exactly
      // vertical. Its end stays vertical, hence the zero as fifth value.
      if (n % 2 == 1 && n >= 5) {
        for (Value v : {op(0), op(1), op(2), op(3), zero, op(4)})
          put(v);
        out->appendChar(t1Rrcurveto);
        k = 5;
      }
      for (; k + 3 < n; k += 4) {
        for (Value v : {zero, op(k), op(k + 1), op(k + 2), zero, op(k + 3)})
          put(v);
        out->appendChar(t1Rrcurveto);
      }
      draw = true;
      break;
    }
    case 27: { // hhcurveto
      int k = 0;
      // An odd count puts the first curve's dy ahead of its dx; Type 1 wants dx first, so operands
      // 0 and 1 change places.
      if (n % 2 == 1 && n >= 5) {
        for (Value v : {op(1), op(0), op(2), op(3), op(4), zero})
          put(v);
        out->appendChar(t1Rrcurveto);
        k = 5;
      }
      for (; k + 3 < n; k += 4) {
        for (Value v : {op(k), zero, op(k + 1), op(k + 2), op(k + 3), zero})
          put(v);
        out->appendChar(t1Rrcurveto);
      }
      draw = true;
      break;
    }
    case 30: // vhcurveto
    case 31: // hvcurveto
      for (int k = 0; k < n && k + 4 <= n; k += 4) {
        // Groups alternate between starting vertically and horizontally.
        bool vertical = (k % 8 == 0) == (code == 30);
        // Five operands left mean the last curve ends in a free direction, which the four-operand
        // Type 1 forms cannot express, so it is written as rrcurveto. With 9 operands this is the
        // group at 4.
        if (k == n - 5) {
          Value a = op(k), b = op(k + 1), c = op(k + 2), d = op(k + 3), e = op(k + 4);
          if (vertical)
            for (Value v : {zero, a, b, c, d, e})
              put(v);
          else
            for (Value v : {a, zero, b, c, e, d})
              put(v);
          out->appendChar(t1Rrcurveto);
          break;
        }
        writeOperands(out, k, 4, vertical ? t1Vhcurveto : t1Hvcurveto);
      }
      draw = true;
      break;
    case 14: // endchar
      // One operand is a width alone and five are a width with an accented character; after the
      // check four or none should be left.
      widthCheck(n == 1 || n == 5);
      close();
      // The four operands are the accent's offset and the codes of base and accent. Type 1 seac
      // takes the accent's sidebearing first, 0 here as in hsbw, and ends the glyph itself, so no
      // endchar follows.
      if (operandCount == 4) {
        put(zero);
        writeOperands(out, 0, 4, -1);
        out->appendChar(t1Escape).appendChar(t1Seac);
      } else if (operandCount == 0) {
        out->appendChar(t1Endchar);
      }
      break;
    case 10:   // callsubr
    // The body is expanded in place, so the output needs no Subrs array. The subroutine number is
    // taken off the stack and the operands beneath it stay for the body to use.
    case 29: { // callgsubr
      keepStack = true;
      if (n < 1)
        break;
      const CffIndex &index = code == 10 ? subrs : globalSubrIndex;
      int bias = code == 10 ? subrBias(subrs.count) : globalSubrBias;
      // Added in 64 bits because the operand may already sit at the limit of int, where the bias
      // would overflow it.
      int64_t i = int64_t(saturatingToInt(operands[n - 1].value)) + bias;
      --operandCount;
      // Bounds the recursion, including a subroutine that calls itself. Reaching the limit stops
      // the entire glyph, not just this call.
      if (depth >= limits::maxCharstringSubrDepth) {
        conversionStopped = true;
        break;
      }
      // A number outside the index makes the call do nothing, and conversion goes on after it.
      bool readable = i >= 0 && i < index.count;
      int subrPos = 0, subrLength = 0;
      if (readable)
        readIndexEntry(index, int(i), &subrPos, &subrLength, &readable);
      if (readable)
        convertLevel(subrPos, subrLength, out, subrs, pDict, depth + 1);
      break;
    }
    case 11: // return
      keepStack = true;
      break;
    // The second curve repeats the first one's dy with the opposite sign, which brings the path
    // back to its starting height.
    case 0x0C22: // hflex
      if (n >= 7) {
        for (Value v : {op(0), zero, op(1), op(2), op(3), zero})
          put(v);
        out->appendChar(t1Rrcurveto);
        for (Value v : {op(4), zero, op(5), neg(op(2)), op(6), zero})
          put(v);
        out->appendChar(t1Rrcurveto);
        draw = true;
      }
      break;
    // Written as two ordinary curves; the thirteenth operand, the flex depth, has no place in
    // them.
    case 0x0C23: // flex
      if (n >= 13) {
        writeOperands(out, 0, 6, t1Rrcurveto);
        writeOperands(out, 6, 6, t1Rrcurveto);
        draw = true;
      }
      break;
    case 0x0C24: // hflex1
      if (n >= 9) {
        for (Value v : {op(0), op(1), op(2), op(3), op(4), zero})
          put(v);
        out->appendChar(t1Rrcurveto);
        // The final dy is the negated sum of the earlier ones, so the flex ends at the height
        // where it began.
        for (Value v : {op(5), zero, op(6), op(7), op(8), neg(sum(op(1), sum(op(3), op(7))))})
          put(v);
        out->appendChar(t1Rrcurveto);
        draw = true;
      }
      break;
    case 0x0C25: // flex1
      if (n >= 11) {
        writeOperands(out, 0, 6, t1Rrcurveto);
        writeOperands(out, 6, 4, -1);
        // The last operand belongs to the axis along which the first five points travel further,
        // and the other axis returns to its start. With totals of 50 and 3 and a last operand of
        // 10, the final pair is 10 -3; equal totals count as vertical.
        Value dx = zero, dy = zero;
        for (int k = 0; k < 10; k += 2) {
          dx = sum(dx, op(k));
          dy = sum(dy, op(k + 1));
        }
        if (std::fabs(dx.v) > std::fabs(dy.v)) {
          put(op(10));
          put(neg(dy));
        } else {
          put(neg(dx));
          put(op(10));
        }
        out->appendChar(t1Rrcurveto);
        draw = true;
      }
      break;
    default: // arithmetic, storage and reserved operators
      break;
    }
    if (draw)
      openPath = true;
    if (!keepStack)
      operandCount = 0;
  }
}

// A missing or unreadable index comes back with a count of 0, which makes each callsubr out of
// range and so a call without effect.
CffIndex FoFiType1C::localSubrs(const CffPrivateDict &pDict) const {
  CffIndex index{0, 0, 0, 0, 0};
  if (pDict.subrsOffset != 0) {
    bool good = true;
    readIndexHeader(pDict.subrsOffset, &index, &good);
    if (!good)
      index.count = 0;
  }
  return index;
}

// Inverts the charset: the entry for a CID is its glyph, or -1 if it has none, and the size is the
// highest CID plus one. When two glyphs share a CID the later one wins. A font that is not
// CID-keyed gives an empty list, and both CID writers then write nothing.
std::vector<int> FoFiType1C::glyphsByCid() const {
  std::vector<int> glyphOf;
  if (!isCidKeyed())
    return glyphOf;
  int count = 0;
  for (int gid = 0; gid < glyphCount; ++gid)
    count = std::max(count, charset[gid] + 1);
  glyphOf.assign(size_t(count), -1);
  for (int gid = 0; gid < glyphCount; ++gid)
    glyphOf[charset[gid]] = gid;
  return glyphOf;
}

// Falls back to font dictionary 0 when there is no selection table or the value is out of range,
// so callers can index privateDicts with the result.
int FoFiType1C::fontDictOf(int gid) const {
  int fd = fdSelect && gid >= 0 && gid < glyphCount ? fdSelect[gid] : 0;
  return fd < fdCount ? fd : 0;
}

// Writes one CharStrings entry, such as "/A 57 RD", 57 bytes and "ND". The glyph is converted into
// a buffer first because its length precedes it. The bytes are encrypted twice, by the charstring
// cipher and then by eexec.
void FoFiType1C::writeEncryptedGlyph(EexecState *state, const char *glyphName, int pos, int length,
                                     const CffIndex &subrs, const CffPrivateDict &pDict) {
  DynString converted;
  convertCharstring(pos, length, &converted, subrs, pDict, true);
  // Charges the encrypted length, lead bytes included. The callers test the budget before each
  // glyph, so the last one written may take it below zero.
  fontBudget -= converted.length();
  eexecWriteText(state, "/");
  eexecWriteText(state, glyphName);
  char buf[32];
  std::snprintf(buf, sizeof buf, " %d RD ", converted.length());
  eexecWriteText(state, buf);
  eexecWriteBytes(state, reinterpret_cast<const uint8_t *>(converted.text()), converted.length());
  eexecWriteText(state, " ND\n");
}

// The destination is passed in as a callable, so the same entries can go through the eexec cipher
// or, for a CIDFontType 0 font, out as plain text.
template <typename Write>
void FoFiType1C::writePrivateEntries(const CffPrivateDict &pDict, Write write) {
  char buf[64];
  // The key already holds the opening bracket, and an empty array leaves the whole entry out.
  auto intArray = [&](const char *key, const int *values, int count) {
    if (count == 0)
      return;
    write(key);
    for (int i = 0; i < count; ++i) {
      std::snprintf(buf, sizeof buf, "%s%d", i > 0 ? " " : "", values[i]);
      write(buf);
    }
    write("] def\n");
  };
  auto realArray = [&](const char *key, const double *values, int count) {
    if (count == 0)
      return;
    write(key);
    for (int i = 0; i < count; ++i) {
      std::snprintf(buf, sizeof buf, "%s%g", i > 0 ? " " : "", values[i]);
      write(buf);
    }
    write("] def\n");
  };
  // The formatted line must fit the 64-byte buffer, so the formats passed here are short and take
  // a single value.
  auto line = [&](const char *format, auto value) {
    std::snprintf(buf, sizeof buf, format, value);
    write(buf);
  };
  intArray("/BlueValues [", pDict.blueValues, pDict.blueValueCount);
  intArray("/OtherBlues [", pDict.otherBlues, pDict.otherBlueCount);
  intArray("/FamilyBlues [", pDict.familyBlues, pDict.familyBlueCount);
  intArray("/FamilyOtherBlues [", pDict.familyOtherBlues, pDict.familyOtherBlueCount);
  // The values tested here and below are the Type 1 defaults; a reader assumes them when the entry
  // is absent.
  if (pDict.blueScale != 0.039625)
    line("/BlueScale %g def\n", pDict.blueScale);
  if (pDict.blueShift != 7)
    line("/BlueShift %d def\n", pDict.blueShift);
  if (pDict.blueFuzz != 1)
    line("/BlueFuzz %d def\n", pDict.blueFuzz);
  if (pDict.hasStdHW)
    line("/StdHW [%g] def\n", pDict.stdHW);
  if (pDict.hasStdVW)
    line("/StdVW [%g] def\n", pDict.stdVW);
  realArray("/StemSnapH [", pDict.stemSnapH, pDict.stemSnapHCount);
  realArray("/StemSnapV [", pDict.stemSnapV, pDict.stemSnapVCount);
  if (pDict.hasForceBold)
    line("/ForceBold %s def\n", pDict.forceBold ? "true" : "false");
  if (pDict.forceBoldThreshold != 0)
    line("/ForceBoldThreshold %g def\n", pDict.forceBoldThreshold);
  if (pDict.languageGroup != 0)
    line("/LanguageGroup %d def\n", pDict.languageGroup);
  if (pDict.expansionFactor != 0.06)
    line("/ExpansionFactor %g def\n", pDict.expansionFactor);
}

// Writes the font dictionary in clear text, then the Private dictionary and glyphs through eexec,
// in hex or binary, and last the trailer. A newEncoding takes the place of the font's own
// encoding.
void FoFiType1C::writeAsType1(const char *const *newEncoding, bool hex, FontOutputFunc output,
                              void *stream) {
  const CffTopDict &d = topDict;
  char buf[256];
  bool good = true;
  const char *fontName = getFontName();
  writeFontText(output, stream, "%!FontType1-1.0: ");
  writeFontText(output, stream, fontName);
  if (d.versionSid != 0)
    writeFontText(output, stream, lookupSidString(d.versionSid, buf, &good));
  writeFontText(output, stream, "\n12 dict begin\n/FontInfo 10 dict dup begin\n");
  const std::pair<const char *, int> info[] = {
      {"/version (", d.versionSid},       {"/Notice (", d.noticeSid},
      {"/Copyright (", d.copyrightSid},   {"/FullName (", d.fullNameSid},
      {"/FamilyName (", d.familyNameSid}, {"/Weight (", d.weightSid}};
  for (const auto &[key, sid] : info) {
    if (sid == 0)
      continue;
    writeFontText(output, stream, key);
    writeFontText(output, stream, lookupSidString(sid, buf, &good));
    writeFontText(output, stream, ") readonly def\n");
  }
  writeFontFormat(output, stream, "/isFixedPitch %s def\n", d.isFixedPitch ? "true" : "false");
  writeFontFormat(output, stream, "/ItalicAngle %g def\n", d.italicAngle);
  writeFontFormat(output, stream, "/UnderlinePosition %g def\n", d.underlinePosition);
  writeFontFormat(output, stream, "/UnderlineThickness %g def\n", d.underlineThickness);
  writeFontText(output, stream, "end readonly def\n/FontName /");
  writeFontText(output, stream, fontName);
  writeFontFormat(output, stream, " def\n/PaintType %d def\n/FontType 1 def\n", d.paintType);
  writeMatrix(output, stream, d.fontMatrix, " readonly def\n");
  writeFontFormat(output, stream, "/FontBBox [%g %g %g %g] readonly def\n", d.fontBBox[0],
                  d.fontBBox[1], d.fontBBox[2], d.fontBBox[3]);
  writeFontFormat(output, stream, "/StrokeWidth %g def\n", d.strokeWidth);
  if (d.uniqueId != 0)
    writeFontFormat(output, stream, "/UniqueID %d def\n", d.uniqueId);

  const char *const *names = newEncoding ? newEncoding : encoding;
  // Compares addresses, not contents: only the shared standard table gets the short form, and a
  // copy with equal names is written out in full.
  if (!newEncoding && encoding == fontFileStandardEncoding) {
    writeFontText(output, stream, "/Encoding StandardEncoding def\n");
  } else {
    // All 256 slots start as .notdef, so codes without a name can simply be passed over below.
    writeFontText(output, stream, "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n");
    for (int code = 0; names && code < 256; ++code) {
      if (!names[code])
        continue;
      writeFontFormat(output, stream, "dup %d /", code);
      writeFontText(output, stream, names[code]);
      writeFontText(output, stream, " put\n");
    }
    writeFontText(output, stream, "readonly def\n");
  }
  // Takes the font dictionary off the dictionary stack but leaves it on the operand stack, where
  // the encrypted part expects it.
  writeFontText(output, stream, "currentdict end\ncurrentfile eexec\n");

  EexecState state{output, stream, hex, uint16_t(type1EexecKey), 0};
  eexecWriteBytes(&state, eexecLead, 4);
  eexecWriteText(&state, privatePreamble);
  eexecWriteText(&state, type1PasswordLine);
  eexecWriteText(&state, "\n");
  const CffPrivateDict &pDict = privateDicts[0];
  writePrivateEntries(pDict, [&](const char *text) { eexecWriteText(&state, text); });
  CffIndex subrs = localSubrs(pDict);
  // glyphCount is the room reserved, an upper bound, since glyphs that cannot be read or named are
  // left out.
  std::snprintf(buf, sizeof buf, "2 index /CharStrings %d dict dup begin\n", glyphCount);
  eexecWriteText(&state, buf);
  fontBudget = limits::maxConvertedFontBytes;
  for (int gid = 0; gid < glyphCount && fontBudget > 0; ++gid) {
    // Reading the entry and looking up the name share one flag, so a failure of either skips the
    // glyph. The name stays in buf until the glyph is written.
    bool readable = true;
    int pos, size;
    readIndexEntry(charStringsIndex, gid, &pos, &size, &readable);
    lookupSidString(charset[gid], buf, &readable);
    if (readable)
      writeEncryptedGlyph(&state, buf, pos, size, subrs, pDict);
  }
  eexecWriteText(&state, fontClosing);
  writeTrailer(&state);
}

// Writes a CIDFontType 0 font: a clear-text header, then hex data made of a map from CID to font
// dictionary and offset, followed by the charstrings. These are converted first because the header
// states the offset width and the data size.
void FoFiType1C::writeAsCidType0(const char *psName, FontOutputFunc output, void *stream) {
  std::vector<int> glyphOf = glyphsByCid();
  int cidCount = int(glyphOf.size());
  if (cidCount == 0)
    return;

  DynString charstrings;
  // One entry more than there are CIDs: a glyph's data runs from its own offset to the next. A CID
  // without a glyph has two equal offsets, hence no data.
  std::vector<int64_t> offsets(size_t(cidCount) + 1, 0);
  std::vector<CffIndex> subrsOf(static_cast<size_t>(fdCount));
  for (int fd = 0; fd < fdCount; ++fd)
    subrsOf[fd] = localSubrs(privateDicts[fd]);
  fontBudget = limits::maxConvertedFontBytes;
  for (int cid = 0; cid < cidCount; ++cid) {
    offsets[cid] = charstrings.length();
    int gid = glyphOf[cid];
    bool readable = gid >= 0 && fontBudget > 0;
    int pos = 0, size = 0;
    if (readable)
      readIndexEntry(charStringsIndex, gid, &pos, &size, &readable);
    if (readable) {
      int fd = fontDictOf(gid);
      int before = charstrings.length();
      // Each glyph uses the subroutines and widths of its own font dictionary; a wrong pairing
      // would change both outline and width.
      convertCharstring(pos, size, &charstrings, subrsOf[fd], privateDicts[fd], true);
      fontBudget -= charstrings.length() - before;
    }
  }
  offsets[cidCount] = charstrings.length();
  int64_t dataLength = charstrings.length();
  // The offset width depends on the map size, which depends on that width, so the map is counted
  // at its widest, five bytes per entry plus the end entry. 100 CIDs with 2000 bytes of data need
  // 2505, hence two-byte offsets.
  int64_t need = int64_t(cidCount) * 5 + dataLength + 5;
  int gdBytes = need <= 0xFF ? 1 : need <= 0xFFFF ? 2 : need <= 0xFFFFFF ? 3 : 4;

  const CffTopDict &d = topDict;
  char buf[256];
  writeFontText(output, stream,
                "/CIDInit /ProcSet findresource begin\n20 dict begin\n"
                "/CIDFontName /");
  writeFontText(output, stream, psName);
  writeFontText(output, stream, " def\n/CIDFontType 0 def\n/CIDSystemInfo 3 dict dup begin\n");
  if (d.registrySid < 1 || d.orderingSid < 1) {
    writeFontText(output, stream, "  /Registry (Adobe) def\n  /Ordering (Identity) def\n");
  } else {
    for (const auto &[key, sid] :
         {std::pair{"  /Registry (", d.registrySid}, std::pair{"  /Ordering (", d.orderingSid}}) {
      bool readable = true;
      lookupSidString(sid, buf, &readable);
      if (!readable)
        continue;
      writeFontText(output, stream, key);
      writeFontText(output, stream, buf);
      writeFontText(output, stream, ") def\n");
    }
  }
  writeFontFormat(output, stream, "  /Supplement %d def\nend def\n", d.supplement);
  // This matrix is combined with the one in each font dictionary, so the scaling must sit in just
  // one of them when either is absent: identity here if font dictionary 0 has its own, 0.001 here
  // if neither level has one.
  if (d.hasFontMatrix)
    writeMatrix(output, stream, d.fontMatrix, " def\n");
  else if (privateDicts[0].hasFontMatrix)
    writeFontText(output, stream, "/FontMatrix [1 0 0 1 0 0] def\n");
  else
    writeFontText(output, stream, "/FontMatrix [0.001 0 0 0.001 0 0] def\n");
  writeFontFormat(output, stream, "/FontBBox [%g %g %g %g] def\n", d.fontBBox[0], d.fontBBox[1],
                  d.fontBBox[2], d.fontBBox[3]);
  writeFontText(output, stream, "/FontInfo 1 dict dup begin\n  /FSType 8 def\nend def\n");
  writeFontFormat(output, stream, "/CIDCount %d def\n/FDBytes 1 def\n/GDBytes %d def\n", cidCount,
                  gdBytes);
  writeFontText(output, stream, "/CIDMapOffset 0 def\n");
  if (d.paintType != 0)
    writeFontFormat(output, stream, "/PaintType %d def\n/StrokeWidth %g def\n", d.paintType,
                    d.strokeWidth);

  writeFontFormat(output, stream, "/FDArray %d array\n", fdCount);
  for (int fd = 0; fd < fdCount; ++fd) {
    const CffPrivateDict &pDict = privateDicts[fd];
    writeFontFormat(output, stream, "dup %d 10 dict begin\n/FontType 1 def\n", fd);
    if (pDict.hasFontMatrix)
      writeMatrix(output, stream, pDict.fontMatrix, " def\n");
    else
      writeFontText(output, stream, "/FontMatrix [1 0 0 1 0 0] def\n");
    writeFontFormat(output, stream, "/PaintType %d def\n/Private 32 dict begin\n", d.paintType);
    writePrivateEntries(pDict, [&](const char *text) { writeFontText(output, stream, text); });
    writeFontText(output, stream, "currentdict end def\ncurrentdict end put\n");
  }
  writeFontText(output, stream, "def\n");

  // Glyph data begins right after the map, so this is added to each offset. With 100 CIDs and
  // two-byte offsets the map takes 3 * 101 = 303 bytes. StartData is given the count of decoded
  // bytes, not of hex digits.
  int64_t mapSize = int64_t(gdBytes + 1) * (cidCount + 1);
  writeFontFormat(output, stream, "(Hex) %lld StartData\n", (long long)(mapSize + dataLength));
  std::string line;
  for (int cid = 0; cid <= cidCount; ++cid) {
    // The extra pass writes the end entry, whose offset is the end of the data and closes the last
    // glyph.
    int gid = cid < cidCount ? glyphOf[cid] : -1;
    std::snprintf(buf, sizeof buf, "%02x", gid >= 0 ? fontDictOf(gid) : 0);
    line += buf;
    int64_t offset = mapSize + offsets[cid];
    // Offsets are written high byte first.
    for (int i = gdBytes - 1; i >= 0; --i) {
      std::snprintf(buf, sizeof buf, "%02x", unsigned(offset >> (8 * i)) & 0xFF);
      line += buf;
    }
    if (cid % 6 == 5 || cid == cidCount) {
      line += "\n";
      output(stream, line.data(), int(line.size()));
      line.clear();
    }
  }
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(charstrings.text());
  for (int64_t i = 0; i < dataLength; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    line += buf;
    // The closing bracket ends the hex data and must follow the last byte.
    if (i == dataLength - 1)
      line += ">";
    if (i % 32 == 31 || i == dataLength - 1) {
      line += "\n";
      output(stream, line.data(), int(line.size()));
      line.clear();
    }
  }
}

// Writes one Type 1 font for each block of 256 CIDs and then a Type 0 font that joins them. CID
// 0x0123 is glyph c23 of the font with suffix _01.
void FoFiType1C::writeAsType0(const char *psName, FontOutputFunc output, void *stream) {
  std::vector<int> glyphOf = glyphsByCid();
  int cidCount = int(glyphOf.size());
  if (cidCount == 0)
    return;

  const CffTopDict &d = topDict;
  char buf[256];
  // Set once for all blocks. When it runs out, later blocks are still written, without glyphs, so
  // the Type 0 font can find each font it names.
  fontBudget = limits::maxConvertedFontBytes;
  for (int first = 0; first < cidCount; first += 256) {
    int last = std::min(cidCount, first + 256);
    // A Type 1 font has a single Private dictionary, so the block takes that of its first CID with
    // a glyph, or dictionary 0 when it has none.
    int fd = 0;
    for (int cid = first; cid < last; ++cid)
      if (glyphOf[cid] >= 0) {
        fd = fontDictOf(glyphOf[cid]);
        break;
      }
    const CffPrivateDict &pDict = privateDicts[fd];
    writeFontText(output, stream, "16 dict begin\n/FontName /");
    writeFontText(output, stream, psName);
    writeFontFormat(output, stream, "_%02x def\n/FontType 1 def\n", first / 256);
    // Pairs with the matrix of the Type 0 font below: where only the top dictionary has one, it is
    // applied there and this is identity; where neither has one, the 0.001 scale is applied here.
    if (pDict.hasFontMatrix)
      writeMatrix(output, stream, pDict.fontMatrix, " def\n");
    else if (d.hasFontMatrix)
      writeFontText(output, stream, "/FontMatrix [1 0 0 1 0 0] def\n");
    else
      writeFontText(output, stream, "/FontMatrix [0.001 0 0 0.001 0 0] def\n");
    writeFontFormat(output, stream, "/FontBBox [%g %g %g %g] def\n/PaintType %d def\n",
                    d.fontBBox[0], d.fontBBox[1], d.fontBBox[2], d.fontBBox[3], d.paintType);
    if (d.paintType != 0)
      writeFontFormat(output, stream, "/StrokeWidth %g def\n", d.strokeWidth);
    writeFontText(output, stream, "/Encoding 256 array\n");
    for (int code = 0; code < last - first; ++code)
      writeFontFormat(output, stream, "dup %d /c%02x put\n", code, code);
    // Reached only by a short last block; the remaining codes need a name too, because a new array
    // holds nulls.
    if (last - first < 256)
      writeFontFormat(output, stream, "%d 1 255 { 1 index exch /.notdef put } for\n", last - first);
    writeFontText(output, stream, "readonly def\ncurrentdict end\ncurrentfile eexec\n");

    EexecState state{output, stream, true, uint16_t(type1EexecKey), 0};
    eexecWriteBytes(&state, eexecLead, 4);
    eexecWriteText(&state, privatePreamble);
    eexecWriteText(&state, type1PasswordLine);
    eexecWriteText(&state, "\n");
    writePrivateEntries(pDict, [&](const char *text) { eexecWriteText(&state, text); });
    CffIndex subrs = localSubrs(pDict);
    eexecWriteText(&state, "2 index /CharStrings 256 dict dup begin\n");
    bool readable = true;
    int pos, size;
    // Glyph 0 serves as .notdef in each block, since each is a complete font of its own.
    readIndexEntry(charStringsIndex, 0, &pos, &size, &readable);
    if (readable && fontBudget > 0)
      writeEncryptedGlyph(&state, ".notdef", pos, size, subrs, pDict);
    for (int cid = first; cid < last; ++cid) {
      readable = glyphOf[cid] >= 0 && fontBudget > 0;
      if (readable)
        readIndexEntry(charStringsIndex, glyphOf[cid], &pos, &size, &readable);
      // A CID without a glyph gets no entry, although its code is in the Encoding.
      if (!readable)
        continue;
      std::snprintf(buf, sizeof buf, "c%02x", cid - first);
      writeEncryptedGlyph(&state, buf, pos, size, subrs, pDict);
    }
    eexecWriteText(&state, fontClosing);
    writeTrailer(&state);
  }

  // The joining font comes last because its FDepVector runs findfont on the block fonts, which
  // must already be defined.
  writeFontText(output, stream, "16 dict begin\n/FontName /");
  writeFontText(output, stream, psName);
  writeFontText(output, stream, " def\n/FontType 0 def\n");
  if (d.hasFontMatrix)
    writeMatrix(output, stream, d.fontMatrix, " def\n");
  else
    writeFontText(output, stream, "/FontMatrix [1 0 0 1 0 0] def\n");
  // Mapping type 2 takes two bytes per character: the first picks an Encoding entry, which is an
  // index into FDepVector, and the second is the code in that font. Both lists step through the
  // blocks in the same order, so entry n is block n.
  writeFontText(output, stream, "/FMapType 2 def\n/Encoding [\n");
  for (int first = 0; first < cidCount; first += 256)
    writeFontFormat(output, stream, "%d\n", first / 256);
  writeFontText(output, stream, "] def\n/FDepVector [\n");
  for (int first = 0; first < cidCount; first += 256) {
    writeFontText(output, stream, "/");
    writeFontText(output, stream, psName);
    writeFontFormat(output, stream, "_%02x findfont\n", first / 256);
  }
  writeFontText(output, stream, "] def\nFontName currentdict end definefont pop\n");
}
