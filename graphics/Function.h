// PDF functions: the abstract Function with its factory, and the identity, sampled (type 0),
// exponential (type 2) and stitching (type 3) kinds.
#pragma once

class PdfObject;
class PdfDict;

constexpr int maxFunctionInputs = 8;
constexpr int maxFunctionOutputs = 32;

class Function {
public:
  Function() {}
  virtual ~Function() {}

  // Builds a function from a stream, a dictionary or the name Identity (borrowed). Gives a new
  // function owned by the caller, or null after one message. `depth` counts the stitching
  // functions this one is nested in.
  static Function *fromObject(PdfObject *obj, int depth = 0);

  virtual Function *clone() const = 0;
  // -1 identity, 0 sampled, 2 exponential, 3 stitching, 4 PostScript calculator.
  virtual int getFunctionType() const = 0;
  // `in` holds maxFunctionInputs values (unused ones zero), `out` has room for
  // maxFunctionOutputs; only the first getOutputCount() outputs are written (the identity
  // function writes maxFunctionInputs). Never allocates; only a PostScript calculator function
  // reports (the errors of its program).
  virtual void evaluate(const double *in, double *out) const = 0;
  virtual bool isValid() const = 0;

  int getInputCount() const { return inputCount; }
  int getOutputCount() const { return outputCount; }
  double getDomainMin(int i) const { return domain[i][0]; }
  double getDomainMax(int i) const { return domain[i][1]; }
  double getRangeMin(int i) const { return range[i][0]; }
  double getRangeMax(int i) const { return range[i][1]; }
  bool getHasRange() const { return hasRange; }

protected:
  // fromObject for a function nested `depth` deep, counting what it builds against *nodesLeft,
  // the budget of the whole tree.
  static Function *build(PdfObject *obj, int depth, int *nodesLeft);
  // Fills inputCount, domain, outputCount, range and hasRange from the dictionary (borrowed);
  // false after a message.
  bool readDomainAndRange(PdfDict *dict);
  // Clips output j to its Range pair when there is a Range.
  double clipToRange(int j, double v) const {
    if (!hasRange)
      return v;
    if (v < range[j][0])
      return range[j][0];
    if (v > range[j][1])
      return range[j][1];
    return v;
  }

  int inputCount = 0;
  int outputCount = 0;
  double domain[maxFunctionInputs][2] = {};
  double range[maxFunctionOutputs][2] = {};
  bool hasRange = false;
};

// The name Identity: copies each input to the output of the same index.
class IdentityFunction : public Function {
public:
  IdentityFunction();
  Function *clone() const override { return new IdentityFunction(); }
  int getFunctionType() const override { return -1; }
  void evaluate(const double *in, double *out) const override;
  bool isValid() const override { return true; }
};

// FunctionType 0: multilinear interpolation in a table of samples read from a stream.
class SampledFunction : public Function {
public:
  // `funcObj` is the function's stream, `dict` its dictionary; both borrowed. Reports and leaves
  // isValid() false on failure.
  SampledFunction(PdfObject *funcObj, PdfDict *dict);
  SampledFunction(const SampledFunction &other);
  ~SampledFunction() override;
  SampledFunction &operator=(const SampledFunction &) = delete;
  Function *clone() const override { return new SampledFunction(*this); }
  int getFunctionType() const override { return 0; }
  void evaluate(const double *in, double *out) const override;
  bool isValid() const override { return ok; }

  int getSampleSize(int i) const { return sampleSize[i]; }
  double getEncodeMin(int i) const { return encode[i][0]; }
  double getEncodeMax(int i) const { return encode[i][1]; }
  double getDecodeMin(int i) const { return decode[i][0]; }
  double getDecodeMax(int i) const { return decode[i][1]; }
  const double *getSamples() const { return samples; }
  int getSampleCount() const { return sampleCount; }
  // Samples the stream delivered, the first of getSampleCount(); the rest read as 0.
  int getStoredSampleCount() const { return storedCount; }

private:
  void readSamples(PdfObject *funcObj, int bitsPerSample);
  void storeSample(int i, double value);

  int sampleSize[maxFunctionInputs] = {};
  double encode[maxFunctionInputs][2] = {};
  double decode[maxFunctionOutputs][2] = {};
  double inputScale[maxFunctionInputs] = {};
  int indexStride[maxFunctionInputs] = {};
  double *samples = nullptr; // each already scaled to 0..1; owned (memFree)
  int sampleCount = 0;       // outputs x positions
  int storedCount = 0;       // samples delivered by the stream, held in `samples`
  int storedCapacity = 0;    // room in `samples`
  bool ok = false;
};

// FunctionType 2: c0 + x^N * (c1 - c0) per output.
class ExponentialFunction : public Function {
public:
  // `dict` is the function's dictionary, borrowed. Reports and leaves isValid() false on
  // failure.
  ExponentialFunction(PdfObject *funcObj, PdfDict *dict);
  Function *clone() const override { return new ExponentialFunction(*this); }
  int getFunctionType() const override { return 2; }
  void evaluate(const double *in, double *out) const override;
  bool isValid() const override { return ok; }

  const double *getC0() const { return c0; }
  const double *getC1() const { return c1; }
  double getExponent() const { return exponent; }

private:
  double c0[maxFunctionOutputs] = {};
  double c1[maxFunctionOutputs] = {};
  double exponent = 1;
  bool ok = false;
};

// FunctionType 3: one input split into subdomains, each handled by its own subfunction.
class StitchingFunction : public Function {
public:
  // `dict` is the function's dictionary, borrowed; `depth` as for fromObject; subfunctions
  // count against *nodesLeft (see build). Reports and leaves isValid() false on failure.
  StitchingFunction(PdfObject *funcObj, PdfDict *dict, int depth, int *nodesLeft);
  StitchingFunction(const StitchingFunction &other);
  ~StitchingFunction() override;
  StitchingFunction &operator=(const StitchingFunction &) = delete;
  Function *clone() const override { return new StitchingFunction(*this); }
  int getFunctionType() const override { return 3; }
  void evaluate(const double *in, double *out) const override;
  bool isValid() const override { return ok; }

  int getFunctionCount() const { return functionCount; }
  const Function *getFunction(int i) const { return functions[i]; }
  const double *getBounds() const { return bounds; }
  const double *getEncode() const { return encode; }

private:
  int functionCount = 0;
  Function **functions = nullptr; // owned, entries owned; null entries not built
  double *bounds = nullptr;       // functionCount + 1, owned
  double *encode = nullptr;       // 2 * functionCount, owned
  bool ok = false;
};
