// FunctionType 4: a program in the PostScript calculator subset, compiled once into code entries
// and run on a fresh operand stack for every evaluation.
#pragma once

#include <string>
#include <vector>

#include "graphics/Function.h"

class Stream;

// Kinds of a stack or code entry; booleans occur only on the stack, blocks only in the code.
enum PsCalcKind { psBoolean = 0, psInteger = 1, psReal = 2, psOperator = 3, psBlock = 4 };

// The forty operator names in ascending byte order, then the three that only compiling makes.
enum PsCalcOp {
  psAbs,
  psAdd,
  psAnd,
  psAtan,
  psBitshift,
  psCeiling,
  psCopy,
  psCos,
  psCvi,
  psCvr,
  psDiv,
  psDup,
  psEq,
  psExch,
  psExp,
  psFalse,
  psFloor,
  psGe,
  psGt,
  psIdiv,
  psIndex,
  psLe,
  psLn,
  psLog,
  psLt,
  psMod,
  psMul,
  psNe,
  psNeg,
  psNot,
  psOr,
  psPop,
  psRoll,
  psRound,
  psSin,
  psSqrt,
  psSub,
  psTrue,
  psTruncate,
  psXor,
  psIf,
  psIfelse,
  psReturn
};

// One stack or code entry. Value-initialised entries are the boolean false.
struct PsCalcValue {
  PsCalcKind kind = psBoolean;
  union {
    int intValue = 0; // boolean (0 or 1), integer, operator (a PsCalcOp) or block (a code index)
    double realValue;
  };
};

// The operand stack of one evaluation: it grows downwards from index psCalcStackSize. Every
// failed check reports its message at position -1 and changes nothing.
class PsCalcStack {
public:
  static constexpr int psCalcStackSize = 100;

  int depth() const { return psCalcStackSize - top; }

  bool ensureRoom(int n);
  bool ensureNotEmpty();
  bool topHasKind(PsCalcKind k1, PsCalcKind k2);
  // Whether the top entry (or the two top entries) exist and are of `kind`, without a message.
  bool topIs(PsCalcKind kind) const { return top < psCalcStackSize && entries[top].kind == kind; }
  bool topTwoAreIntegers() const {
    return top < psCalcStackSize - 1 && entries[top].kind == psInteger &&
           entries[top + 1].kind == psInteger;
  }
  bool topTwoAreNumbers() const;

  void pushBoolean(bool b);
  void pushInteger(int i);
  void pushDouble(double d);
  void push(const PsCalcValue &v);
  // Remove and give the top, or report and give 0 (false), leaving the stack as it was.
  bool popBoolean();
  int popInteger();
  double popNumber();

  // copy, roll, index and pop. Counts beyond the stack report "Stack underflow in PostScript
  // function" and do nothing.
  void duplicateTop(int n);
  void rotate(int n, int j);
  void pushCopyOf(int i);
  void drop();

private:
  PsCalcValue entries[psCalcStackSize];
  int top = psCalcStackSize;
};

class PostScriptFunction : public Function {
public:
  // `funcObj` is the function's stream, `dict` its dictionary; both borrowed. Reports and leaves
  // isValid() false on failure.
  PostScriptFunction(PdfObject *funcObj, PdfDict *dict);
  Function *clone() const override { return new PostScriptFunction(*this); }
  int getFunctionType() const override { return 4; }
  // Runs the program on the inputs (not clipped to the Domain) and writes every output clipped to
  // its Range. Errors of the program are reported at position -1 and give default values; the
  // evaluation always completes.
  void evaluate(const double *in, double *out) const override;
  bool isValid() const override { return ok; }

  // The compiled program, for tests: entries up to the outermost block's return.
  const std::vector<PsCalcValue> &getCode() const { return code; }
  int getCodeLength() const { return codeLength; }

private:
  // The next token, or false at the end of the stream.
  static bool nextToken(Stream *str, std::string *token);
  // Compiles up to and including the matching "}", writing from *index on; false after a
  // message. `depth` counts the blocks this one is nested in.
  bool compileBlock(Stream *str, int *index, int depth);
  // Makes `index` a valid code position; false (after a message) past the code size bound.
  bool ensureCodeCapacity(int index);
  void run(PsCalcStack *stack, int index) const;
  // The operators other than if, ifelse and return.
  static void execOperator(PsCalcStack *stack, int op);

  std::vector<PsCalcValue> code; // grows in steps of 64 value-initialised entries
  int codeLength = 0;
  bool ok = false;
};
