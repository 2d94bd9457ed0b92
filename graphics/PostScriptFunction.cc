/*
 * Compiles a PDF Type 4 (PostScript calculator) function into a flat array of entries and
 * interprets that array for each evaluation. The constructor reads domain and range, then
 * compileBlock turns tokens into entries, with nested blocks stored inline and linked by index.
 * evaluate pushes the inputs on a fresh stack, lets run walk the entries from index 0, and pops
 * the outputs clamped to the range. The stack fills its array from the high end downward; a failed
 * pop reports, leaves the stack alone and yields 0 or false, so execution continues. The name
 * table, the PsCalcOp values and the cases of execOperator must stay in step.
 */
#include "graphics/PostScriptFunction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/SafeMath.h"
#include "stream/Stream.h"

namespace {

// Indexed by PsCalcOp, searched by binary search: ascending byte order.
const char *const psCalcOperatorNames[] = {
    "abs",   "add", "and",  "atan",  "bitshift", "ceiling", "copy",  "cos",  "cvi",      "cvr",
    "div",   "dup", "eq",   "exch",  "exp",      "false",   "floor", "ge",   "gt",       "idiv",
    "index", "le",  "ln",   "log",   "lt",       "mod",     "mul",   "ne",   "neg",      "not",
    "or",    "pop", "roll", "round", "sin",      "sqrt",    "sub",   "true", "truncate", "xor"};
constexpr int psCalcOperatorCount = sizeof(psCalcOperatorNames) / sizeof(psCalcOperatorNames[0]);

// Byte-wise comparison of a token (which may hold any byte) with a name.
int compareName(const std::string &token, const char *name) {
  // Lengths are compared only when the common prefix matches, so "cv" sorts before "cvi" and
  // "cvix" after it. memcmp compares unsigned bytes, which is the order the table needs.
  size_t nameLength = std::strlen(name);
  size_t n = std::min(token.size(), nameLength);
  int cmp = std::memcmp(token.data(), name, n);
  if (cmp != 0)
    return cmp;
  return token.size() < nameLength ? -1 : (token.size() > nameLength ? 1 : 0);
}

// Returns the table position, which is also the PsCalcOp value stored in the code. "dup" is found
// at 11 after probing 19, 9 and 14. "if" and "ifelse" are not in the table, so without a preceding
// block they are unknown operators.
int findOperator(const std::string &token) {
  int lo = 0, hi = psCalcOperatorCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int cmp = compareName(token, psCalcOperatorNames[mid]);
    if (cmp == 0)
      return mid;
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
// A minus sign counts at any position, so "12-3" is one token, which integerPrefix reads as 12.
bool isNumberByte(int c) {
  return isDigit(c) || c == '.' || c == '-';
}
bool isAlnum(int c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The longest prefix that reads as a decimal integer, saturated to the 32-bit range; 0 without one.
int integerPrefix(const std::string &token) {
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && token[i] == '-') {
    negative = true;
    ++i;
  }
  // The magnitude is capped at 2147483648, one above the largest int, so that "-2147483648" comes
  // out exact. A positive value at the cap is lowered to 2147483647 on return.
  int64_t value = 0;
  for (; i < token.size() && isDigit(token[i]); ++i) {
    value = value * 10 + (token[i] - '0');
    if (value > int64_t(INT32_MAX) + 1)
      value = int64_t(INT32_MAX) + 1; // stays saturated, whatever digits follow
  }
  if (negative)
    value = -value;
  return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

// The longest prefix that reads as a decimal real; 0 without one. Tokens hold only digits, "."
// and "-", so strtod sees nothing but decimal notation.
double realPrefix(const std::string &token) {
  // "1.5.2" gives 1.5, and a lone "." gives 0.
  return std::strtod(token.c_str(), nullptr);
}

// Two's complement narrowing of a 64-bit result to 32 bits.
int wrap32(int64_t v) {
  // The unsigned casts drop the high bits with defined behaviour: 2147483648 becomes -2147483648.
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

constexpr double pi = 3.14159265358979323846;

// The operators with an integer and a real form: two integers give b op a in 64 bits, wrapped;
// anything else two numbers popped as reals (a failed pop gives 0). `a` is the top entry.
template <class IntOp, class RealOp>
void integersOrReals(PsCalcStack *stack, IntOp intOp, RealOp realOp) {
  if (stack->topTwoAreIntegers()) {
    // The top operand is popped in a statement of its own, because C++ does not fix the order in
    // which two pops inside one argument list would run. The 64-bit operands hold any sum,
    // difference or product of two ints without overflow.
    int64_t a = stack->popInteger();
    stack->pushInteger(wrap32(intOp(int64_t(stack->popInteger()), a)));
  } else {
    double a = stack->popNumber();
    stack->pushDouble(realOp(stack->popNumber(), a));
  }
}

// The bitwise operators, which are logical on booleans.
template <class IntOp, class BoolOp>
void integersOrBooleans(PsCalcStack *stack, IntOp intOp, BoolOp boolOp) {
  // An integer paired with a boolean takes the second branch, where popping the integer reports a
  // mismatch and counts as false.
  if (stack->topTwoAreIntegers()) {
    int a = stack->popInteger();
    stack->pushInteger(intOp(stack->popInteger(), a));
  } else {
    bool a = stack->popBoolean();
    stack->pushBoolean(boolOp(stack->popBoolean(), a));
  }
}

// Two numbers, a real result.
template <class RealOp> void reals(PsCalcStack *stack, RealOp realOp) {
  double a = stack->popNumber();
  stack->pushDouble(realOp(stack->popNumber(), a));
}

// An integer stays as it is; anything else is popped as a number and gives a real.
template <class RealOp> void unlessInteger(PsCalcStack *stack, RealOp realOp) {
  // An integer is already whole, so it stays on the stack with its kind unchanged.
  if (!stack->topIs(psInteger))
    stack->pushDouble(realOp(stack->popNumber()));
}

} // namespace

//------------------------------------------------------------------------ PsCalcStack

bool PsCalcStack::ensureRoom(int n) {
  // `top` is the index of the top entry and falls with each push, so it also equals the number of
  // free slots. Exactly `top` more entries fit.
  if (top - n < 0) {
    reportError(-1, "Stack overflow in PostScript function");
    return false;
  }
  return true;
}

bool PsCalcStack::ensureNotEmpty() {
  if (top == psCalcStackSize) {
    reportError(-1, "Stack underflow in PostScript function");
    return false;
  }
  return true;
}

// Reads entries[top], so callers must first rule out an empty stack, where `top` lies past the
// last entry. Pops that accept a single kind pass it twice.
bool PsCalcStack::topHasKind(PsCalcKind k1, PsCalcKind k2) {
  if (entries[top].kind != k1 && entries[top].kind != k2) {
    reportError(-1, "Type mismatch in PostScript function");
    return false;
  }
  return true;
}

// A silent test for choosing an operator's form: fewer than two entries give false without a
// report.
bool PsCalcStack::topTwoAreNumbers() const {
  if (top >= psCalcStackSize - 1)
    return false;
  for (int i = top; i < top + 2; ++i)
    if (entries[i].kind != psInteger && entries[i].kind != psReal)
      return false;
  return true;
}

// On overflow the value is dropped and the existing entries stay as they were.
void PsCalcStack::push(const PsCalcValue &v) {
  if (ensureRoom(1))
    entries[--top] = v;
}

void PsCalcStack::pushBoolean(bool b) {
  PsCalcValue v;
  v.kind = psBoolean;
  v.intValue = b ? 1 : 0;
  push(v);
}

void PsCalcStack::pushInteger(int i) {
  PsCalcValue v;
  v.kind = psInteger;
  v.intValue = i;
  push(v);
}

void PsCalcStack::pushDouble(double d) {
  PsCalcValue v;
  v.kind = psReal;
  v.realValue = d;
  push(v);
}

// A mismatched entry is not removed, so the next operator meets it again. The other typed pops
// follow the same rule.
bool PsCalcStack::popBoolean() {
  if (!ensureNotEmpty() || !topHasKind(psBoolean, psBoolean))
    return false;
  return entries[top++].intValue != 0;
}

int PsCalcStack::popInteger() {
  if (!ensureNotEmpty() || !topHasKind(psInteger, psInteger))
    return 0;
  return entries[top++].intValue;
}

double PsCalcStack::popNumber() {
  if (!ensureNotEmpty() || !topHasKind(psInteger, psReal))
    return 0;
  const PsCalcValue &v = entries[top++];
  // Every 32-bit integer is exact as a double, so widening loses nothing.
  return v.kind == psInteger ? double(v.intValue) : v.realValue;
}

void PsCalcStack::duplicateTop(int n) {
  // A negative count is as far out of reach as one beyond the depth.
  if (n < 0 || n > depth()) {
    reportError(-1, "Stack underflow in PostScript function");
    return;
  }
  if (!ensureRoom(n))
    return;
  // The copies go directly above the originals in the same order: with top 98 and n 2, entries 98
  // and 99 are copied to 96 and 97, and top becomes 96. Checking n against the depth first keeps
  // the source within the live entries.
  for (int i = 0; i < n; ++i)
    entries[top - n + i] = entries[top + i];
  top -= n;
}

// Positive j moves entries toward the top and wraps the top ones under: a b c with n 3 and j 1
// becomes c a b, and with j -1, taken as 2 steps, b c a. A count below 1 changes nothing and is
// not reported.
void PsCalcStack::rotate(int n, int j) {
  if (n < 1)
    return;
  if (n > depth()) {
    reportError(-1, "Stack underflow in PostScript function");
    return;
  }
  // In 64 bits: -j of the most negative integer does not fit in 32.
  int64_t steps = int64_t(j) % n;
  if (steps < 0)
    steps += n;
  if (steps == 0)
    return;
  // Each step moves the top entry n - 1 places down: entries[top] is the top, entries[top + n - 1]
  // the n-th from it, so the steps together bring entries[top + steps] to the top.
  std::rotate(entries + top, entries + top + steps, entries + top + n);
}

// `i` counts down from the top, so 0 copies the top entry itself.
void PsCalcStack::pushCopyOf(int i) {
  if (!ensureRoom(1))
    return;
  if (i < 0 || i >= depth()) {
    reportError(-1, "Stack underflow in PostScript function");
    return;
  }
  PsCalcValue v = entries[top + i];
  entries[--top] = v;
}

void PsCalcStack::drop() {
  if (ensureNotEmpty())
    ++top;
}

//------------------------------------------------------------------------ PostScriptFunction

PostScriptFunction::PostScriptFunction(PdfObject *funcObj, PdfDict *dict) {
  if (!readDomainAndRange(dict))
    return;
  // The range is required because evaluate clamps each output to it.
  if (!hasRange) {
    reportError(-1, "Type 4 function is missing range");
    return;
  }
  if (!funcObj->isStream()) {
    reportError(-1, "Type 4 function isn't a stream");
    return;
  }
  // From the reset on, success and failure both reach the close below. `ok` is set only once the
  // outermost block has compiled, and text after its closing brace is not read.
  Stream *str = funcObj->getStream();
  str->reset();
  std::string token;
  if (!nextToken(str, &token) || token != "{") {
    reportError(-1, "Expected '{' at start of PostScript function");
  } else {
    int index = 0;
    if (compileBlock(str, &index, 0)) {
      codeLength = index;
      ok = true;
    }
  }
  str->close();
}

// Returns false only when the stream ends before a token starts, so a token handed back with true
// has at least one byte.
bool PostScriptFunction::nextToken(Stream *str, std::string *token) {
  token->clear();
  int c;
  do {
    c = str->getChar();
  } while (c >= 0 && isSpace(c));
  if (c < 0)
    return false;
  token->push_back(char(c));
  if (c == '{' || c == '}')
    return true;
  bool number = isNumberByte(c);
  for (;;) {
    // Peeking leaves the byte that ends a token for the next call, so "3add}" splits into "3",
    // "add" and "}" without spaces.
    c = str->peekChar();
    if (c < 0 || !(number ? isNumberByte(c) : isAlnum(c)))
      break;
    str->getChar();
    // Bytes beyond the length limit are consumed but not stored, so the rest of a long token is
    // not taken for a new one.
    if (token->size() < size_t(limits::maxPsCalcTokenLength))
      token->push_back(char(c));
  }
  return true;
}

bool PostScriptFunction::ensureCodeCapacity(int index) {
  if (index >= limits::maxPsCalcCodeEntries) {
    // Too long a program reads as a damaged one: its end is never reached.
    reportError(-1, "Unexpected end of PostScript function stream");
    return false;
  }
  // One step of 64 is enough: compilation advances by at most three entries between checks, so
  // `index` is never more than two past the current size.
  if (index >= int(code.size()))
    code.resize(code.size() + 64); // value-initialised: no entry is ever indeterminate
  return true;
}

// Expects the opening brace to be consumed already and compiles through the matching "}", which
// becomes a psReturn entry. On success `*index` is the first free entry; on failure the partial
// code stays and the error has been reported.
bool PostScriptFunction::compileBlock(Stream *str, int *index, int depth) {
  if (depth >= limits::maxPsCalcBlockDepth) {
    // Deeper nesting reads as a damaged program, like one whose blocks never close.
    reportError(-1, "Unexpected end of PostScript function stream");
    return false;
  }
  std::string token;
  for (;;) {
    if (!nextToken(str, &token)) {
      reportError(-1, "Unexpected end of PostScript function stream");
      return false;
    }
    unsigned char first = static_cast<unsigned char>(token[0]);
    if (isNumberByte(first)) {
      if (!ensureCodeCapacity(*index))
        return false;
      // The reference is taken only after the capacity check, since growing `code` may move its
      // entries.
      PsCalcValue &entry = code[*index];
      // The decimal point alone decides the kind: "2." is real and "2" an integer. This matters
      // later, because operators such as idiv and bitshift accept integers only.
      if (token.find('.') != std::string::npos) {
        entry.kind = psReal;
        entry.realValue = realPrefix(token);
      } else {
        entry.kind = psInteger;
        entry.intValue = integerPrefix(token);
      }
      ++*index;
    } else if (token == "{") {
      // Reserves three entries ahead of the blocks, because the operator name comes after them:
      // the operator, the start of the second block, and the entry to continue at. In "{ 0 gt { 1
      // } { 2 } ifelse }" p is 2, the blocks start at 5 and 7, and entry 4 holds 9. The slots are
      // filled through p, not a reference, as nested blocks may move the array.
      int p = *index;
      if (!ensureCodeCapacity(p + 2))
        return false;
      *index = p + 3;
      if (!compileBlock(str, index, depth + 1))
        return false;
      if (!nextToken(str, &token)) {
        reportError(-1, "Unexpected end of PostScript function stream");
        return false;
      }
      // Stays -1 when there is no second block, which is how "if" and "ifelse" are checked against
      // the number of blocks.
      int elseStart = -1;
      if (token == "{") {
        elseStart = *index;
        if (!compileBlock(str, index, depth + 1))
          return false;
        if (!nextToken(str, &token)) {
          reportError(-1, "Unexpected end of PostScript function stream");
          return false;
        }
      }
      if (token == "if") {
        if (elseStart >= 0) {
          reportError(-1, "Got 'if' operator with two blocks in PostScript function");
          return false;
        }
        code[p].kind = psOperator;
        code[p].intValue = psIf;
      } else if (token == "ifelse") {
        if (elseStart < 0) {
          reportError(-1, "Got 'ifelse' operator with one blocks in PostScript function");
          return false;
        }
        code[p].kind = psOperator;
        code[p].intValue = psIfelse;
        code[p + 1].kind = psBlock;
        code[p + 1].intValue = elseStart;
      } else {
        reportError(-1, "Expected if/ifelse operator in PostScript function");
        return false;
      }
      // Both forms continue here, at the first entry after the last block.
      code[p + 2].kind = psBlock;
      code[p + 2].intValue = *index;
    } else if (token == "}") {
      if (!ensureCodeCapacity(*index))
        return false;
      code[*index].kind = psOperator;
      code[*index].intValue = psReturn;
      ++*index;
      return true;
    } else {
      // "true" and "false" are compiled as operators too, so there are no boolean constants in the
      // code.
      int op = findOperator(token);
      if (op < 0) {
        reportError(-1, "Unknown operator '%s' in PostScript function", token.c_str());
        return false;
      }
      if (!ensureCodeCapacity(*index))
        return false;
      code[*index].kind = psOperator;
      code[*index].intValue = op;
      ++*index;
    }
  }
}

// Call it only on a function that compiled, since run reads code[0] unchecked. The last input ends
// up on top of the stack.
void PostScriptFunction::evaluate(const double *in, double *out) const {
  PsCalcStack stack;
  for (int i = 0; i < inputCount; ++i)
    stack.pushDouble(in[i]);
  run(&stack, 0);
  // The last output is on top, so the outputs are filled backwards. A missing one is popped as 0
  // and then clamped; surplus entries below are ignored.
  for (int j = outputCount - 1; j >= 0; --j) {
    double v = stack.popNumber();
    if (v < range[j][0])
      v = range[j][0];
    else if (v > range[j][1])
      v = range[j][1];
    out[j] = v;
  }
}

// Executes from `index` to the psReturn of that block. A conditional runs its chosen block in a
// nested call and then jumps to the index in its third entry, past both blocks.
void PostScriptFunction::run(PsCalcStack *stack, int index) const {
  // Compiled code nests at most maxPsCalcBlockDepth blocks, so this recursion is bounded.
  for (;;) {
    const PsCalcValue &entry = code[index];
    switch (entry.kind) {
    case psInteger:
      stack->pushInteger(entry.intValue);
      ++index;
      break;
    case psReal:
      stack->pushDouble(entry.realValue);
      ++index;
      break;
    case psOperator:
      if (entry.intValue == psIf) {
        // The body starts right after the three reserved entries. A failed pop counts as false, so
        // "if" skips its block and "ifelse" takes the second one.
        if (stack->popBoolean())
          run(stack, index + 3);
        index = code[index + 2].intValue;
      } else if (entry.intValue == psIfelse) {
        if (stack->popBoolean())
          run(stack, index + 3);
        else
          run(stack, code[index + 1].intValue);
        index = code[index + 2].intValue;
      } else if (entry.intValue == psReturn) {
        return;
      } else {
        execOperator(stack, entry.intValue);
        ++index;
      }
      break;
    // The psBlock entries are only read as jump targets by the conditionals and stepped over, so
    // normal flow does not arrive at one.
    default:
      reportError(-1, "Internal: bad object in PostScript function code");
      return;
    }
  }
}

// Receives only what run does not handle itself, so psIf, psIfelse and psReturn do not get here.
// Operands are popped top first: in "7 2 sub" a is 2 and b is 7.
void PostScriptFunction::execOperator(PsCalcStack *stack, int op) {
  switch (op) {
  case psAbs:
    if (stack->topIs(psInteger)) {
      // Negating in 64 bits avoids overflow; the most negative integer wraps back to itself.
      int64_t v = stack->popInteger();
      stack->pushInteger(wrap32(v < 0 ? -v : v));
    } else {
      stack->pushDouble(std::fabs(stack->popNumber()));
    }
    break;
  case psAdd:
    integersOrReals(
        stack, [](int64_t b, int64_t a) { return b + a; },
        [](double b, double a) { return b + a; });
    break;
  case psSub:
    integersOrReals(
        stack, [](int64_t b, int64_t a) { return b - a; },
        [](double b, double a) { return b - a; });
    break;
  case psMul:
    integersOrReals(
        stack, [](int64_t b, int64_t a) { return b * a; },
        [](double b, double a) { return b * a; });
    break;
  case psAnd:
    integersOrBooleans(
        stack, [](int b, int a) { return b & a; }, [](bool b, bool a) { return b && a; });
    break;
  case psOr:
    integersOrBooleans(
        stack, [](int b, int a) { return b | a; }, [](bool b, bool a) { return b || a; });
    break;
  case psXor:
    integersOrBooleans(
        stack, [](int b, int a) { return b ^ a; }, [](bool b, bool a) { return b != a; });
    break;
  case psAtan:
    reals(stack, [](double num, double den) {
      // atan2 gives -180 to 180 degrees, and negative angles are moved up a full turn: -1 over 0
      // gives -90, returned as 270.
      double angle = std::atan2(num, den) * 180 / pi;
      return angle < 0 ? angle + 360 : angle;
    });
    break;
  case psDiv:
    // Integers are divided as reals too, so "7 2 div" gives 3.5 where idiv gives 3.
    reals(stack, [](double b, double a) { return b / a; });
    break;
  case psExp:
    reals(stack, [](double b, double a) { return std::pow(b, a); });
    break;
  case psBitshift: {
    int shift = stack->popInteger();
    uint32_t v = static_cast<uint32_t>(stack->popInteger());
    // C++ leaves shifts of 32 or more undefined for a 32-bit value, so these give 0 explicitly.
    // Working unsigned fills right shifts with zeros: -1 shifted by -28 gives 15.
    if (shift >= 32 || shift <= -32)
      v = 0;
    else if (shift > 0)
      v <<= shift;
    else if (shift < 0)
      v >>= -shift;
    stack->pushInteger(static_cast<int>(v));
    break;
  }
  case psCeiling:
    unlessInteger(stack, [](double x) { return std::ceil(x); });
    break;
  case psFloor:
    unlessInteger(stack, [](double x) { return std::floor(x); });
    break;
  case psRound:
    unlessInteger(stack,
                  [](double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); });
    break;
  case psTruncate:
    // Rounds toward zero: -2.7 gives -2, where floor gives -3.
    unlessInteger(stack, [](double x) { return x < 0 ? std::ceil(x) : std::floor(x); });
    break;
  case psCvi:
    if (!stack->topIs(psInteger))
      stack->pushInteger(saturatingToInt(stack->popNumber()));
    break;
  case psCvr:
    // The value stays the same but its kind becomes real, so a following add uses the real form
    // and does not wrap at 32 bits.
    if (!stack->topIs(psReal))
      stack->pushDouble(stack->popNumber());
    break;
  case psCos:
    stack->pushDouble(std::cos(stack->popNumber() * pi / 180));
    break;
  case psSin:
    stack->pushDouble(std::sin(stack->popNumber() * pi / 180));
    break;
  case psLn:
    stack->pushDouble(std::log(stack->popNumber()));
    break;
  case psLog:
    stack->pushDouble(std::log10(stack->popNumber()));
    break;
  case psSqrt:
    stack->pushDouble(std::sqrt(stack->popNumber()));
    break;
  case psEq:
  case psNe: {
    bool equal;
    if (stack->topTwoAreIntegers()) {
      // The two pops may run in either order, since equality is symmetric.
      equal = stack->popInteger() == stack->popInteger();
    } else if (stack->topTwoAreNumbers()) {
      equal = stack->popNumber() == stack->popNumber();
    } else {
      bool a = stack->popBoolean();
      equal = stack->popBoolean() == a;
    }
    stack->pushBoolean(op == psEq ? equal : !equal);
    break;
  }
  case psGe:
  case psGt:
  case psLe:
  case psLt: {
    // b is below a: -1, 0 or 1 for b < a, b == a, b > a; 2 when either is not a number.
    int order;
    if (stack->topTwoAreIntegers()) {
      // Declarators are initialised left to right, so a is the top entry. For "3 5 lt" a is 5 and
      // b is 3, order is -1 and the result true.
      int a = stack->popInteger(), b = stack->popInteger();
      order = b < a ? -1 : b > a;
    } else {
      double a = stack->popNumber(), b = stack->popNumber();
      order = b < a ? -1 : b > a ? 1 : b == a ? 0 : 2;
    }
    // An order of 2 matches none of the four tests, so a comparison with NaN is false for each
    // operator.
    bool result = op == psGe   ? order == 0 || order == 1
                  : op == psGt ? order == 1
                  : op == psLe ? order == 0 || order == -1
                               : order == -1;
    stack->pushBoolean(result);
    break;
  }
  case psIdiv:
  case psMod: {
    int a = stack->popInteger(), b = stack->popInteger();
    // A divisor that failed to pop is 0 as well and ends here. Pushing 0 still gives the following
    // operators a result to work on.
    if (a == 0) {
      reportError(-1, "Division by zero in PostScript function");
      stack->pushInteger(0);
    } else {
      // In 64 bits, then wrapped: the most negative integer divided by -1 stays itself.
      stack->pushInteger(wrap32(op == psIdiv ? int64_t(b) / a : int64_t(b) % a));
    }
    break;
  }
  case psNeg:
    if (stack->topIs(psInteger))
      stack->pushInteger(wrap32(-int64_t(stack->popInteger())));
    else
      stack->pushDouble(-stack->popNumber());
    break;
  case psNot:
    if (stack->topIs(psInteger))
      stack->pushInteger(~stack->popInteger());
    else
      stack->pushBoolean(!stack->popBoolean());
    break;
  case psCopy:
    // The count is popped before duplicateTop runs, so it is not among the entries copied. A
    // failed pop gives 0 and copies nothing.
    stack->duplicateTop(stack->popInteger());
    break;
  case psDup:
    stack->duplicateTop(1);
    break;
  case psExch:
    // Rolling two entries by one step swaps them, and rotate reports the underflow if there are
    // fewer.
    stack->rotate(2, 1);
    break;
  case psIndex:
    stack->pushCopyOf(stack->popInteger());
    break;
  case psPop:
    stack->drop();
    break;
  case psRoll: {
    // j lies above n, so it has to be popped first, in its own statement.
    int j = stack->popInteger();
    stack->rotate(stack->popInteger(), j);
    break;
  }
  case psFalse:
    stack->pushBoolean(false);
    break;
  case psTrue:
    stack->pushBoolean(true);
    break;
  // An unlisted operator value leaves the stack unchanged.
  default:
    break;
  }
}
