// PostScript calculator functions: a table of programs evaluated against an independent model
// (tests/data/graphics/pscalcmodel.py), with the messages of every evaluation; compile failures;
// the compiled layout; the bounds on nesting and size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Limits.h"
#include "graphics/Function.h"
#include "graphics/PostScriptFunction.h"
#include "support/PdfObjects.h"
#include "support/TestFiles.h"

namespace {

// One evaluation of a program: the inputs, the expected value of each output, and the exact
// diagnostics in the order they must appear. An empty message list means the evaluation has to be
// silent.
struct PsPoint {
  std::vector<double> in, out;
  std::vector<std::string> messages;
};

// A program with the points to evaluate it at. Domain and range are flat lists that numbers()
// writes out as PDF arrays, so two bounds belong to each input and each output.
struct PsCase {
  const char *program;
  std::vector<double> domain, range;
  std::vector<PsPoint> points;
};

// A program that is only compiled, with domain and range both fixed to [0 1] by the test that
// walks these cases.
struct PsCompileCase {
  std::string program;
  const char *message; // null: compiles
};

#include "data/graphics/PsCalcExpected.inc"

// PDF reals: always with a point, so that large values are not read as integers.
std::string numbers(const std::vector<double> &values) {
  std::string text = "[";
  for (double v : values) {
    char buf[64];
    // Six decimals are kept, so {0, 0.5} becomes "[ 0.000000 0.500000 ]" and a bound finer than a
    // millionth would be rounded.
    snprintf(buf, sizeof buf, " %.6f", v);
    text += buf;
  }
  return text + " ]";
}

// Builds a type 4 function over `program`; the messages go to *messages.
std::unique_ptr<Function> buildProgram(const std::string &program, const std::string &domain,
                                       const std::string &range,
                                       std::vector<std::string> *messages = nullptr) {
  // An empty range drops the key together with its value, which is how a test gets a dictionary
  // without /Range.
  std::string dict =
      "/FunctionType 4 /Domain " + domain + (range.empty() ? "" : " /Range ") + range;
  testobj::Obj obj = testobj::stream(dict.c_str(), program);
  // The capture spans only the construction, and GetCapturedStderr ends it. The two calls must
  // stay paired, because gtest allows one stderr capture at a time.
  testing::internal::CaptureStderr();
  std::unique_ptr<Function> func(Function::fromObject(obj.get()));
  std::vector<std::string> lines = testfiles::messageLines(testing::internal::GetCapturedStderr());
  if (messages)
    *messages = lines;
  // Null when the function was rejected, so callers check the pointer before they use it.
  return func;
}

// Evaluates once and returns as many values as the function has outputs. Unlike in buildProgram,
// messages is written unconditionally and must not be null; x may hold at most maxFunctionInputs
// values.
std::vector<double> eval(const Function &func, const std::vector<double> &x,
                         std::vector<std::string> *messages) {
  // Both arrays have the largest size a function may need and start at zero, so an input that x
  // does not supply reads as 0.
  double in[maxFunctionInputs] = {};
  double out[maxFunctionOutputs] = {};
  for (size_t i = 0; i < x.size(); ++i)
    in[i] = x[i];
  testing::internal::CaptureStderr();
  func.evaluate(in, out);
  *messages = testfiles::messageLines(testing::internal::GetCapturedStderr());
  return std::vector<double>(out, out + func.getOutputCount());
}

// NaN is unequal to everything, itself included, so it needs its own branch. Otherwise the
// tolerance is relative above 1 and absolute below: 1e-10 for an expected 1000, but 1e-13 for
// 0.001.
void expectSameValue(double actual, double expected) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << actual;
  else // the maths functions may differ from the model's in the last bit
    EXPECT_NEAR(actual, expected, 1e-13 * std::fmax(1, std::fabs(expected)));
}

const PsCalcValue &entry(const PostScriptFunction &f, int i) {
  return f.getCode()[i];
}

} // namespace

TEST(PostScriptFunctionTest, ProgramsEvaluateAsModelled) {
  for (const PsCase &c : psCases) {
    SCOPED_TRACE(c.program);
    std::vector<std::string> messages;
    std::unique_ptr<Function> func =
        buildProgram(c.program, numbers(c.domain), numbers(c.range), &messages);
    // Fatal, since the pointer is dereferenced below; a failure here also ends the test for the
    // remaining cases.
    ASSERT_TRUE(func);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(func->getFunctionType(), 4);
    // Cloned before the first evaluation, so the copy starts from a function that has never run.
    std::unique_ptr<Function> copy(func->clone());
    for (const PsPoint &p : c.points) {
      std::vector<double> out = eval(*func, p.in, &messages);
      // Guards the loop below, which indexes the expected outputs by the actual count.
      ASSERT_EQ(out.size(), p.out.size());
      for (size_t j = 0; j < out.size(); ++j) {
        // The trace names the first input only, so each point needs at least one.
        SCOPED_TRACE("input " + std::to_string(p.in[0]) + " output " + std::to_string(j));
        expectSameValue(out[j], p.out[j]);
      }
      EXPECT_EQ(messages, p.messages);
      // Nothing is left over between calls, and a clone runs its own code.
      std::vector<std::string> again;
      std::vector<double> copyOut = eval(*copy, p.in, &again);
      EXPECT_EQ(again, p.messages);
      for (size_t j = 0; j < out.size(); ++j)
        expectSameValue(copyOut[j], p.out[j]);
    }
  }
}

TEST(PostScriptFunctionTest, CompileFailuresAsModelled) {
  for (const PsCompileCase &c : psCompileCases) {
    // Shortened so that a long program does not flood the failure output.
    SCOPED_TRACE(c.program.substr(0, 60));
    std::vector<std::string> messages;
    std::unique_ptr<Function> func = buildProgram(c.program, "[0 1]", "[0 1]", &messages);
    if (c.message) {
      EXPECT_FALSE(func);
      // Comparing whole lists means that a second message, or none, fails as well.
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(func);
      EXPECT_TRUE(messages.empty());
    }
  }
}

TEST(PostScriptFunctionTest, DictionaryFailures) {
  std::vector<std::string> messages;
  // The program itself is valid here, so the rejection can only come from the dictionary.
  EXPECT_FALSE(buildProgram("{ 1 }", "[0 1]", "", &messages));
  EXPECT_EQ(messages, std::vector<std::string>{"Type 4 function is missing range"});
  // A name stands where the upper domain bound should be a number.
  EXPECT_FALSE(buildProgram("{ 1 }", "[0 /x]", "[0 1]", &messages));
  EXPECT_EQ(messages, std::vector<std::string>{"Illegal value in function domain array"});
}

TEST(PostScriptFunctionTest, CompiledLayout) {
  std::unique_ptr<Function> func =
      buildProgram("{ dup 0.5 gt { pop 1 } { pop 0 } ifelse } trailing text", "[0 1]", "[0 1]");
  ASSERT_TRUE(func);
  const auto &f = static_cast<const PostScriptFunction &>(*func);
  // This counts the entries in use, while getCode().size() further down is the allocated size.
  ASSERT_EQ(f.getCodeLength(), 13);
  // The two blocks after ifelse hold indices into the code. The true branch starts right behind
  // them at 6, the first block points to the false branch at 9, and the second to 12, where
  // execution goes on after either branch. Each branch ends in its own return, and the last entry
  // ends the program. The 0 given for the real is a filler that is not compared.
  struct Expected {
    PsCalcKind kind;
    int value;
  } expected[] = {{psOperator, psDup},    {psReal, 0},    {psOperator, psGt},
                  {psOperator, psIfelse}, {psBlock, 9},   {psBlock, 12},
                  {psOperator, psPop},    {psInteger, 1}, {psOperator, psReturn},
                  {psOperator, psPop},    {psInteger, 0}, {psOperator, psReturn},
                  {psOperator, psReturn}};
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entry(f, i).kind, expected[i].kind);
    // The kind tells which value field is meaningful. Exact comparison works because 0.5 has an
    // exact binary form.
    if (expected[i].kind == psReal)
      EXPECT_EQ(entry(f, i).realValue, 0.5);
    else
      EXPECT_EQ(entry(f, i).intValue, expected[i].value);
  }
  // The code grows in steps of 64 entries, none left indeterminate.
  EXPECT_EQ(f.getCode().size(), 64u);

  // Numbers with a point anywhere are reals; others integers.
  func = buildProgram("{ .5 -.5 5 -5 1. }", "[0 1]", "[0 1]");
  ASSERT_TRUE(func);
  const auto &g = static_cast<const PostScriptFunction &>(*func);
  // In program order; "1." shows that a trailing point is enough. Five values for one output do
  // not matter, as this function is compiled but not evaluated.
  const PsCalcKind kinds[] = {psReal, psReal, psInteger, psInteger, psReal};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(entry(g, i).kind, kinds[i]) << i;
}

TEST(PostScriptFunctionTest, ProgramSizeAndTokensAreBounded) {
  std::string fits = "{";
  // Each pair takes two entries and the closing return one. With a bound of 101, 50 pairs would
  // fill it exactly; with 100, 49 pairs would use 99 and a 50th would need 101.
  for (int i = 0; i < (limits::maxPsCalcCodeEntries - 1) / 2; ++i)
    fits += " 1 pop";
  std::vector<std::string> messages;
  EXPECT_TRUE(buildProgram(fits + " }", "[0 1]", "[0 1]", &messages));
  EXPECT_TRUE(messages.empty());
  // One pair more passes the bound, which is reported as an early end of the stream although the
  // braces balance.
  EXPECT_FALSE(buildProgram(fits + " 1 pop }", "[0 1]", "[0 1]", &messages));
  EXPECT_EQ(messages, std::vector<std::string>{"Unexpected end of PostScript function stream"});

  // A number longer than the token bound still saturates; a long word is reported cut short.
  std::vector<double> out;
  // The pop discards the input so that only the constant is left. The range is wide because
  // results are clipped to it: with [0 1] the output would be 1 and the saturated value would stay
  // hidden.
  std::unique_ptr<Function> func = buildProgram("{ pop " + std::string(5000, '9') + " }", "[0 1]",
                                                "[-1000000000000.0 1000000000000.0]");
  ASSERT_TRUE(func);
  // The digits have no point, so they form an integer, which stops at 2^31 - 1.
  EXPECT_EQ(eval(*func, {0}, &messages)[0], 2147483647.0);
  EXPECT_FALSE(buildProgram("{ " + std::string(5000, 'x') + " }", "[0 1]", "[0 1]", &messages));
  EXPECT_EQ(messages, std::vector<std::string>{"Unknown operator '" +
                                               std::string(limits::maxPsCalcTokenLength, 'x') +
                                               "' in PostScript function"});
}
