// PDF functions: construction failures with their messages, and evaluation of each kind against
// values derived independently (tests/data/graphics/funcmodel.py for sampled functions).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Function.h"
#include "support/PdfBuilder.h"
#include "support/PdfObjects.h"

namespace {

// One sampled function and the answers expected from it. `size` has one entry per input, `n` is
// the number of outputs and `bps` the bits per sample. An empty `encode` or `decode` leaves that
// entry out of the dictionary, so the default applies. `points` pairs an input vector with its
// outputs. The type has to stand before the include below, whose table is made of these.
struct SampledCase {
  std::vector<int> size;
  int n;
  int bps;
  std::vector<double> domain, range, encode, decode;
  std::string data;
  std::vector<std::pair<std::vector<double>, std::vector<double>>> points;
};

#include "data/graphics/SampledExpected.inc"

// Writes a PDF array. Seventeen significant digits bring a double back unchanged when it is
// parsed, so the comparisons are not blurred by the text form.
std::string numbers(const std::vector<double> &values) {
  std::string text = "[";
  for (double v : values) {
    char buf[64];
    snprintf(buf, sizeof buf, " %.17g", v);
    text += buf;
  }
  return text + " ]";
}

// Gives an empty pointer when construction fails. `obj` is taken by value and so stays alive until
// the function has been built from it.
std::unique_ptr<Function> build(testobj::Obj obj) {
  return std::unique_ptr<Function>(Function::fromObject(obj.get()));
}

// For functions that can be written as a plain object; a sampled function needs a stream and goes
// through `build` with testobj::stream.
std::unique_ptr<Function> buildText(const std::string &text) {
  return build(testobj::parse(text.c_str()));
}

// Builds and gives the messages it reported.
std::string buildErrors(const std::string &text, std::unique_ptr<Function> *func = nullptr) {
  // The capture encloses the build alone, so the returned text holds nothing from a later
  // evaluation.
  testing::internal::CaptureStderr();
  std::unique_ptr<Function> f = buildText(text);
  std::string errors = testing::internal::GetCapturedStderr();
  if (func)
    *func = std::move(f);
  return errors;
}

// Evaluates with the padded arrays that every caller passes; gives the outputs.
std::vector<double> eval(const Function &func, std::vector<double> x) {
  // Inputs that `x` does not give stay 0. `x` must not be longer than maxFunctionInputs, as the
  // loop does not check it.
  double in[maxFunctionInputs] = {};
  double out[maxFunctionOutputs] = {};
  for (size_t i = 0; i < x.size(); ++i)
    in[i] = x[i];
  func.evaluate(in, out);
  // A stitching function without Range reports no outputs but writes its subfunctions'.
  int n = func.getOutputCount() > 0 ? func.getOutputCount() : maxFunctionOutputs;
  return std::vector<double>(out, out + n);
}

// Without C0 and C1 the defaults 0 and 1 apply, so this is x squared: 0.5 gives 0.25. The nesting
// tests use it as their innermost function.
const char *squareText = "<< /FunctionType 2 /Domain [0 1] /N 2 >>";

} // namespace

TEST(FunctionTest, SampledFunctionsInterpolateAsModelled) {
  for (const SampledCase *sc : sampledCases) {
    // Widened to double only so that `numbers` can print them; whole values come out without a
    // decimal point, and Size accepts integers only.
    std::vector<double> sizes(sc->size.begin(), sc->size.end());
    std::string dict = "/FunctionType 0 /Domain " + numbers(sc->domain) + " /Range " +
                       numbers(sc->range) + " /Size " + numbers(sizes) + " /BitsPerSample " +
                       std::to_string(sc->bps);
    if (!sc->encode.empty())
      dict += " /Encode " + numbers(sc->encode);
    if (!sc->decode.empty())
      dict += " /Decode " + numbers(sc->decode);
    SCOPED_TRACE(dict);
    std::unique_ptr<Function> func = build(testobj::stream(dict.c_str(), sc->data));
    // The lines below dereference the pointer, so a failed build has to end the test here.
    ASSERT_TRUE(func);
    EXPECT_EQ(func->getFunctionType(), 0);
    EXPECT_EQ(func->getInputCount(), int(sc->size.size()));
    EXPECT_EQ(func->getOutputCount(), sc->n);
    for (const auto &point : sc->points) {
      std::vector<double> out = eval(*func, point.first);
      ASSERT_EQ(out.size(), point.second.size());
      for (size_t j = 0; j < out.size(); ++j)
        EXPECT_DOUBLE_EQ(out[j], point.second[j]) << "input " << point.first[0] << " output " << j;
    }
    // A clone owns its own table and answers the same.
    std::unique_ptr<Function> copy(func->clone());
    // The original goes first: a clone that merely pointed at the original's table would now read
    // freed memory.
    func.reset();
    EXPECT_DOUBLE_EQ(eval(*copy, sc->points[0].first)[0], sc->points[0].second[0]);
  }
}

TEST(FunctionTest, SampledInputThatIsNotANumberUsesTheFirstPosition) {
  // A zero-width Domain makes the input scale infinite: every e is NaN or infinite.
  std::unique_ptr<Function> func = build(
      testobj::stream("/FunctionType 0 /Domain [0.5 0.5] /Range [0 1] /Size [2] /BitsPerSample 8",
                      std::string("\x40\xc0", 2)));
  ASSERT_TRUE(func);
  // (0.5 - 0.5) times an infinite scale is NaN, which selects position 0, the byte 0x40 = 64.
  EXPECT_DOUBLE_EQ(eval(*func, {0.5})[0], 64 / 255.0);
  EXPECT_DOUBLE_EQ(eval(*func, {NAN})[0], 64 / 255.0);
  // (0.7 - 0.5) times infinity is plus infinity, which is limited to the last position, the byte
  // 0xc0 = 192. So the input is scaled before any limit applies; clipping 0.7 to the Domain first
  // would have given the NaN case again.
  EXPECT_DOUBLE_EQ(eval(*func, {0.7})[0], 192 / 255.0);
}

TEST(FunctionTest, ShortSampleDataReadsAsZero) {
  // Three positions but one byte: input 0 reads the 255 that is there, input 1 reads position 2,
  // past the end of the data.
  std::unique_ptr<Function> func =
      build(testobj::stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8",
                            std::string("\xff", 1)));
  ASSERT_TRUE(func);
  EXPECT_DOUBLE_EQ(eval(*func, {0})[0], 1.0);
  EXPECT_DOUBLE_EQ(eval(*func, {1})[0], 0.0);

  // A 3-input tint transform of 256 positions per input and 2 outputs (2^25 samples) is valid;
  // its table holds only what the stream delivers, so a few bytes cannot claim 256 MiB.
  func = build(testobj::stream("/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1] "
                               "/Size [256 256 256] /BitsPerSample 8",
                               std::string("\xff\x80\x40", 3)));
  ASSERT_TRUE(func);
  auto *sampled = dynamic_cast<SampledFunction *>(func.get());
  ASSERT_NE(sampled, nullptr);
  // 256 * 256 * 256 positions times 2 outputs is 2^25. The declared count and the stored count are
  // kept apart: the first describes the grid, the second what is held in memory.
  EXPECT_EQ(sampled->getSampleCount(), 1 << 25);
  EXPECT_EQ(sampled->getStoredSampleCount(), 3);
  // The outputs of one position lie next to each other: 0xff and 0x80 are the two outputs of
  // position 0, and 0x40 is the first output of the next position along the first input.
  EXPECT_EQ(eval(*func, {0, 0, 0}), (std::vector<double>{1.0, 128 / 255.0}));
  // Halfway to the second position along the first input: the first output takes in the third
  // sample, the second output a sample that the stream did not deliver.
  std::vector<double> half = eval(*func, {0.5 / 255, 0, 0});
  // The input 0.5 / 255 becomes 0.5 on the 0 to 255 grid. The first output is the mean of 255 and
  // 64, the second the mean of 128 and a missing sample read as 0, which is 64.
  EXPECT_NEAR(half[0], 0.5 * (1 + 64 / 255.0), 1e-12);
  EXPECT_NEAR(half[1], 64 / 255.0, 1e-12);
  // The far corner of the grid lies well past the three stored samples, so an index must be
  // checked against the stored count, not the declared one.
  EXPECT_EQ(eval(*func, {1, 1, 1}), (std::vector<double>{0, 0}));
  std::unique_ptr<Function> copy(func->clone());
  // A clone copies the short table as it is and does not grow it to the declared size.
  EXPECT_EQ(dynamic_cast<SampledFunction *>(copy.get())->getStoredSampleCount(), 3);
  EXPECT_EQ(eval(*copy, {0, 0, 0}), (std::vector<double>{1.0, 128 / 255.0}));
}

TEST(FunctionTest, ConstructionFailuresReportTheirMessage) {
  // `message` is the text after "Error: ". Some objects lack more than one entry, so their rows
  // also fix the order of the checks: a type 0 dictionary without Range reports the range before
  // it reports that it is no stream.
  struct Case {
    const char *object;
    const char *message;
  } cases[] = {
      {"/Foo", "Expected function dictionary or stream"},
      {"(Identity)", "Expected function dictionary or stream"},
      {"3", "Expected function dictionary or stream"},
      {"<< /Domain [0 1] >>", "Function type is missing or wrong type"},
      {"<< /FunctionType 2.0 /Domain [0 1] >>", "Function type is missing or wrong type"},
      {"<< /FunctionType 1 /Domain [0 1] >>", "Unimplemented function type (1)"},
      {"<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "Type 4 function isn't a stream"},
      {"<< /FunctionType 2 /N 1 >>", "Function is missing domain"},
      {"<< /FunctionType 2 /N 1 /Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] >>",
       "Functions with more than 8 inputs are unsupported"},
      {"<< /FunctionType 2 /N 1 /Domain [0 /x] >>", "Illegal value in function domain array"},
      {"<< /FunctionType 2 /N 1 /Domain [0 1] /Range [0 (a)] >>",
       "Illegal value in function range array"},
      {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>",
       "Type 0 function is missing range"},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
       "Type 0 function isn't a stream"},
      {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>",
       "Exponential function with more than one input"},
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /N 1 >>",
       "Function's C0 array is wrong length"},
      {"<< /FunctionType 2 /Domain [0 1] /Range [0 1 0 1] /C0 [0] /N 1 >>",
       "Function's C0 array is wrong length"},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /N 1 >>", "Function's C1 array is wrong length"},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0 /a] /C1 [1 1] /N 1 >>",
       "Illegal value in function C0 array"},
      {"<< /FunctionType 2 /Domain [0 1] /C1 [true] /N 1 >>", "Illegal value in function C1 array"},
      {"<< /FunctionType 2 /Domain [0 1] /N /two >>", "Function has missing or invalid N"},
      {"<< /FunctionType 3 /Domain [0 1 0 1] >>", "Stitching function with more than one input"},
      {"<< /FunctionType 3 /Domain [0 1] >>", "Missing 'Functions' entry in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>",
       "Missing or invalid 'Bounds' entry in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [/Identity] /Bounds [] /Encode [0 1] >>",
       "Incompatible subfunctions in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
       "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >>] /Bounds [0.5] "
       "/Encode [0 1 0 1] >>",
       "Incompatible subfunctions in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
       "/Bounds [] /Encode [0] >>",
       "Missing or invalid 'Encode' entry in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
       "<< /FunctionType 2 /Domain [0 1] /N 1 >>] /Bounds [/a] /Encode [0 1 0 1] >>",
       "Invalid type in 'Bounds' array in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
       "/Bounds [] /Encode [0 null] >>",
       "Invalid type in 'Encode' array in stitching function"},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 9 >>] /Bounds [] "
       "/Encode [0 1] >>",
       "Unimplemented function type (9)"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<Function> func;
    std::string errors = buildErrors(c.object, &func);
    EXPECT_FALSE(func) << c.object;
    // The whole text is compared, so a failure may report one message only. In the last row the
    // inner function of type 9 is reported, and the stitching function around it adds nothing.
    EXPECT_EQ(errors, std::string("Error: ") + c.message + "\n") << c.object;
  }
}

TEST(FunctionTest, SampledTablesFromTheFileAreCheckedBeforeAllocation) {
  // Two inputs and one output, so Size needs two numbers. The text stops right after
  // BitsPerSample, and the `entries` of a case start with its value.
  const char *head = "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /BitsPerSample ";
  struct Case {
    std::string entries;
    const char *message;
  } cases[] = {
      // 65536 x 65537 wraps to 65536 in 32 bits.
      {"8 /Size [65536 65537]", "Function has missing or invalid size array"},
      {"8 /Size [0 2]", "Function has missing or invalid size array"},
      {"8 /Size [2 -3]", "Function has missing or invalid size array"},
      {"8 /Size [2147483647 2147483647]", "Function has missing or invalid size array"},
      // One sample more than 2^27, the table that one 1 GiB buffer holds.
      {"8 /Size [16384 8193]", "Function has missing or invalid size array"},
      {"8 /Size [2]", "Function has missing or invalid size array"},
      {"8 /Size [2 2.5]", "Illegal value in function size array"},
      {"0 /Size [2 2]", "Function has missing or invalid BitsPerSample"},
      {"33 /Size [2 2]", "Function has missing or invalid BitsPerSample"},
      {"-8 /Size [2 2]", "Function has missing or invalid BitsPerSample"},
      {"8.0 /Size [2 2]", "Function has missing or invalid BitsPerSample"},
      {"8 /Size [2 2] /Encode [0 1 0 /x]", "Illegal value in function encode array"},
      {"8 /Size [2 2] /Decode [/x 1]", "Illegal value in function decode array"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    // Eight bytes are enough for the 2 x 2 grids at 8 bits, so no case fails for want of data.
    std::unique_ptr<Function> func =
        build(testobj::stream((head + c.entries).c_str(), std::string(8, '\x80')));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(func) << c.entries;
    EXPECT_EQ(errors, std::string("Error: ") + c.message + "\n") << c.entries;
  }
  // Encode of another length falls back to the default silently.
  testing::internal::CaptureStderr();
  // The byte count is passed because the first sample is a zero byte, which would otherwise end
  // the string. The default Encode for two positions is [0 1], so 0.25 lies a quarter of the way
  // from 0 to 255.
  std::unique_ptr<Function> func = build(testobj::stream(
      "/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0 1 2]",
      std::string("\x00\xff", 2)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(func);
  EXPECT_DOUBLE_EQ(eval(*func, {0.25})[0], 0.25);
}

TEST(FunctionTest, IdentityCopiesTheInputs) {
  std::unique_ptr<Function> func = buildText("/Identity");
  ASSERT_TRUE(func);
  // Identity has no FunctionType number and answers -1. It accepts any number of inputs by
  // reporting the maxima, 8 inputs and 32 outputs, which is also why a stitching function refuses
  // it as a subfunction.
  EXPECT_EQ(func->getFunctionType(), -1);
  EXPECT_EQ(func->getInputCount(), 8);
  EXPECT_EQ(func->getOutputCount(), 32);
  double in[maxFunctionInputs] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
  double out[maxFunctionOutputs] = {};
  func->evaluate(in, out);
  for (int i = 0; i < maxFunctionInputs; ++i)
    EXPECT_EQ(out[i], in[i]);
  // `out` began as zeros, so this shows that nothing but 0 follows the eight copied inputs.
  EXPECT_EQ(out[maxFunctionInputs], 0);
  std::unique_ptr<Function> copy(func->clone());
  EXPECT_EQ(copy->getFunctionType(), -1);
}

TEST(FunctionTest, ExponentialFunctions) {
  std::unique_ptr<Function> plain = buildText(squareText);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->getOutputCount(), 1);
  EXPECT_DOUBLE_EQ(eval(*plain, {0.5})[0], 0.25);
  EXPECT_DOUBLE_EQ(eval(*plain, {3})[0], 1.0);  // clipped to the domain
  EXPECT_DOUBLE_EQ(eval(*plain, {-2})[0], 0.0); // clipped to the domain

  // Each output is C0 + x^N * (C1 - C0). For 0.25 the power is 0.5, which gives 0.2 + 0.5 * 0.8 =
  // 0.6 and 1 + 0.5 * (-2) = 0, both inside the Range.
  std::unique_ptr<Function> two = buildText(
      "<< /FunctionType 2 /Domain [-1 2] /C0 [0.2 1] /C1 [1 -1] /N 0.5 /Range [0 1 -0.5 1] >>");
  ASSERT_TRUE(two);
  std::vector<double> out = eval(*two, {0.25});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0], 0.2 + 0.5 * 0.8);
  EXPECT_DOUBLE_EQ(out[1], 0.0);
  out = eval(*two, {2});
  EXPECT_DOUBLE_EQ(out[0], 1.0);  // 0.2 + sqrt(2) * 0.8 clipped
  EXPECT_DOUBLE_EQ(out[1], -0.5); // 1 - 2 sqrt(2) clipped
  // A negative base with a fractional exponent has no value: the NaN passes the Range test and
  // is left to the callers' saturating conversion.
  out = eval(*two, {-1});
  // The Domain begins at -1, so the input is not clipped and the square root of a negative number
  // is really taken.
  EXPECT_TRUE(std::isnan(out[0]));
  std::unique_ptr<Function> copy(two->clone());
  EXPECT_DOUBLE_EQ(eval(*copy, {0.25})[0], 0.6);
}

TEST(FunctionTest, StitchingPicksTheSubfunctionAndEncodesItsInput) {
  // The second Encode pair is reversed: from 0.5 to 1 the subfunction's input runs from 1 down to
  // 0, so its output falls from 20 to 10. An input of 0.75 is encoded as 0.5 and gives 15.
  std::string text = std::string("<< /FunctionType 3 /Domain [0 1] /Functions [") +
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> " +
                     "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>] " +
                     "/Bounds [0.5] /Encode [0 1 1 0] /Range [0 100] >>";
  std::unique_ptr<Function> func = buildText(text);
  ASSERT_TRUE(func);
  EXPECT_DOUBLE_EQ(eval(*func, {0.25})[0], 0.5);
  EXPECT_DOUBLE_EQ(eval(*func, {0.5})[0], 20.0); // an inner bound goes to the upper function
  EXPECT_DOUBLE_EQ(eval(*func, {0.75})[0], 15.0);
  EXPECT_DOUBLE_EQ(eval(*func, {1.7})[0], 10.0); // clipped to the domain maximum
  EXPECT_DOUBLE_EQ(eval(*func, {-1})[0], 0.0);
  std::unique_ptr<Function> copy(func->clone());
  // The clone must own copies of its subfunctions as well, since the originals are destroyed here
  // before it is evaluated.
  func.reset();
  EXPECT_EQ(copy->getInputCount(), 1);
  EXPECT_EQ(copy->getOutputCount(), 1);
  EXPECT_TRUE(copy->getHasRange());
  EXPECT_EQ(copy->getDomainMax(0), 1);
  EXPECT_EQ(copy->getRangeMax(0), 100);
  EXPECT_DOUBLE_EQ(eval(*copy, {0.75})[0], 15.0);
}

TEST(FunctionTest, StitchingNestingIsBounded) {
  // Wraps the square function in `levels` stitching functions of one part. Empty Bounds and Encode
  // [0 1] pass the input on unchanged, so the value at 0.5 stays 0.25 however deep it lies.
  auto nested = [](int levels) {
    std::string text = squareText;
    for (int i = 0; i < levels; ++i)
      text =
          "<< /FunctionType 3 /Domain [0 1] /Functions [" + text + "] /Bounds [] /Encode [0 1] >>";
    return text;
  };
  std::unique_ptr<Function> func;
  EXPECT_EQ(buildErrors(nested(8), &func), "");
  ASSERT_TRUE(func);
  EXPECT_DOUBLE_EQ(eval(*func, {0.5})[0], 0.25);
  // Eight levels around the square function are the most that build; the ninth makes the whole
  // function fail, and `func` is replaced by an empty pointer.
  EXPECT_NE(buildErrors(nested(9), &func).find("Incompatible subfunctions"), std::string::npos);
  EXPECT_FALSE(func);
}

TEST(FunctionTest, SelfReferencingStitchingFunctionStops) {
  testpdf::PdfBuilder pdf;
  int catalog = pdf.add("<< /Type /Catalog >>");
  // The number is reserved first, because the dictionary has to name its own object.
  int self = pdf.reserve();
  pdf.set(self, "<< /FunctionType 3 /Domain [0 1] /Functions [" + pdf.ref(self) +
                    "] /Bounds [] /Encode [0 1] >>");
  testobj::Document doc(pdf.finish(catalog));
  ASSERT_TRUE(doc.isOk());
  testing::internal::CaptureStderr();
  std::unique_ptr<Function> func = build(doc.fetch(self));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(func);
  // The recursion ends at the nesting limit, and the message appears once, not again for each
  // level on the way out.
  EXPECT_EQ(errors, "Error: Incompatible subfunctions in stitching function\n");
}

// Stitching functions that share their subfunctions: 16 references per level to the next one,
// nine levels deep, would build 16^8 valid functions. The tree stops at a node budget instead.
TEST(FunctionTest, SharedSubfunctionsCannotMultiplyWithoutBound) {
  testpdf::PdfBuilder pdf;
  int catalog = pdf.add("<< /Type /Catalog >>");
  int below = pdf.add(squareText);
  std::string bounds, encode;
  // Sixteen subfunctions need fifteen bounds, here 1/16 to 15/16, and sixteen Encode pairs. Both
  // must be right, or the build would fail for their sake and the budget would not be tested.
  for (int i = 1; i < 16; ++i)
    bounds += " " + std::to_string(i / 16.0);
  for (int i = 0; i < 16; ++i)
    encode += " 0 1";
  // Eight stitching levels are within the nesting limit, so depth alone does not stop this. The
  // file holds only ten objects, yet expanding the references would give 16^8, over four thousand
  // million, innermost functions.
  for (int level = 0; level < 8; ++level) {
    std::string refs;
    for (int i = 0; i < 16; ++i)
      refs += " " + pdf.ref(below);
    // `below` now names the level just added, and the next pass refers to it sixteen times; after
    // the loop it is the outermost function.
    below = pdf.add("<< /FunctionType 3 /Domain [0 1] /Functions [" + refs + "] /Bounds [" +
                    bounds + "] /Encode [" + encode + "] >>");
  }
  testobj::Document doc(pdf.finish(catalog));
  ASSERT_TRUE(doc.isOk());
  testing::internal::CaptureStderr();
  std::unique_ptr<Function> func = build(doc.fetch(below));
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(func);
  EXPECT_NE(errors.find("Incompatible subfunctions in stitching function"), std::string::npos);
}
