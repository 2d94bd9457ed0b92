/*
 * Builds PDF functions from their document objects and evaluates them. fromObject starts a node
 * budget; build chooses the class from FunctionType and hands the new function on only if it is
 * valid. The constructors defined here report a fault, return early and leave ok false; ok is set
 * last, once the entries have been read. A stitching function calls build again for its
 * subfunctions, one level deeper and on the same budget. Evaluation then works from what
 * construction stored, with scratch values on the stack.
 */
#include "graphics/Function.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "foundation/SafeMath.h"
#include "graphics/PostScriptFunction.h"
#include "stream/Stream.h"

namespace {

// Reads element i of `arr` as a number into *value; false when it is not one.
bool readNumber(PdfArray *arr, int i, double *value) {
  PdfObject elem;
  arr->get(i, &elem);
  bool isNum = elem.isNum();
  if (isNum)
    *value = elem.getNum();
  elem.free();
  return isNum;
}

// Reads `count` pairs of numbers from `arr` into `pairs`; false at the first non-number.
bool readPairs(PdfArray *arr, int count, double (*pairs)[2]) {
  // Pair i comes from elements 2i and 2i + 1. After a failure the earlier pairs are already
  // overwritten, so callers must give up on the target.
  for (int i = 0; i < count; ++i) {
    if (!readNumber(arr, 2 * i, &pairs[i][0]) || !readNumber(arr, 2 * i + 1, &pairs[i][1]))
      return false;
  }
  return true;
}

} // namespace

Function *Function::fromObject(PdfObject *obj, int depth) {
  int nodesLeft = limits::maxFunctionNodes;
  return build(obj, depth, &nodesLeft);
}

// The depth limit alone would not bound the work: ten entries sharing one function that itself has
// ten entries already build 100 leaves. The budget therefore drops by one for each function tried
// within the depth limit, including those that then fail, and one counter serves the whole tree.
Function *Function::build(PdfObject *obj, int depth, int *nodesLeft) {
  // Only stitching functions nest, so this is where a self-referencing Functions entry ends, and
  // where shared subfunctions stop multiplying.
  if (depth > limits::maxFunctionDepth || --*nodesLeft < 0) {
    reportError(-1, "Incompatible subfunctions in stitching function");
    return nullptr;
  }
  PdfDict *dict;
  if (obj->isStream()) {
    dict = obj->getStream()->getDict();
  } else if (obj->isDict()) {
    dict = obj->getDict();
  } else if (obj->isName("Identity")) {
    return new IdentityFunction();
  } else {
    reportError(-1, "Expected function dictionary or stream");
    return nullptr;
  }
  PdfObject typeObj;
  if (dict)
    dict->lookup("FunctionType", &typeObj);
  if (!typeObj.isInt()) {
    reportError(-1, "Function type is missing or wrong type");
    typeObj.free();
    return nullptr;
  }
  int type = typeObj.getInt();
  typeObj.free();
  Function *func;
  switch (type) {
  case 0:
    func = new SampledFunction(obj, dict);
    break;
  case 2:
    func = new ExponentialFunction(obj, dict);
    break;
  case 3:
    func = new StitchingFunction(obj, dict, depth, nodesLeft);
    break;
  case 4:
    func = new PostScriptFunction(obj, dict);
    break;
  default:
    reportError(-1, "Unimplemented function type (%d)", type);
    return nullptr;
  }
  // An invalid function is deleted half built, so the destructors have to cope with whatever an
  // early return left behind.
  if (!func->isValid()) {
    delete func;
    return nullptr;
  }
  return func;
}

bool Function::readDomainAndRange(PdfDict *dict) {
  PdfObject obj;
  dict->lookup("Domain", &obj);
  if (!obj.isArray()) {
    reportError(-1, "Function is missing domain");
    obj.free();
    return false;
  }
  // Two numbers per input: Domain [0 1 0 1] gives m = 2, and an odd last element is ignored. The
  // limit must be tested before readPairs, which writes into the fixed-size array without a check
  // of its own.
  int m = obj.getArray()->getLength() / 2;
  if (m > maxFunctionInputs) {
    reportError(-1, "Functions with more than %d inputs are unsupported", maxFunctionInputs);
    obj.free();
    return false;
  }
  if (!readPairs(obj.getArray(), m, domain)) {
    reportError(-1, "Illegal value in function domain array");
    obj.free();
    return false;
  }
  inputCount = m;
  obj.free();

  // Anything but an array leaves hasRange false and outputCount 0, and the kind decides what that
  // means: a sampled function refuses it, an exponential one takes its output count from C0.
  hasRange = false;
  outputCount = 0;
  dict->lookup("Range", &obj);
  if (obj.isArray()) {
    hasRange = true;
    int n = obj.getArray()->getLength() / 2;
    if (n > maxFunctionOutputs) {
      reportError(-1, "Functions with more than %d outputs are unsupported", maxFunctionOutputs);
      obj.free();
      return false;
    }
    if (!readPairs(obj.getArray(), n, range)) {
      reportError(-1, "Illegal value in function range array");
      obj.free();
      return false;
    }
    outputCount = n;
  }
  obj.free();
  return true;
}

//------------------------------------------------------------------------ IdentityFunction

IdentityFunction::IdentityFunction() {
  // Claiming the full input count means that the one-input test in StitchingFunction turns
  // Identity away as a subfunction. evaluate does not clip to the domain set below.
  inputCount = maxFunctionInputs;
  outputCount = maxFunctionOutputs;
  for (int i = 0; i < maxFunctionInputs; ++i) {
    domain[i][0] = 0;
    domain[i][1] = 1;
  }
  hasRange = false;
}

void IdentityFunction::evaluate(const double *in, double *out) const {
  // Callers hand in maxFunctionInputs values, so that is all there is to copy.
  for (int i = 0; i < maxFunctionInputs; ++i)
    out[i] = in[i];
}

//------------------------------------------------------------------------ SampledFunction

SampledFunction::SampledFunction(PdfObject *funcObj, PdfDict *dict) {
  if (!readDomainAndRange(dict))
    return;
  if (!hasRange) {
    reportError(-1, "Type 0 function is missing range");
    return;
  }
  if (!funcObj->isStream()) {
    reportError(-1, "Type 0 function isn't a stream");
    return;
  }
  int m = inputCount, n = outputCount;

  PdfObject obj;
  dict->lookup("Size", &obj);
  if (!obj.isArray() || obj.getArray()->getLength() != m) {
    reportError(-1, "Function has missing or invalid size array");
    obj.free();
    return;
  }
  for (int i = 0; i < m; ++i) {
    PdfObject elem;
    obj.getArray()->get(i, &elem);
    if (!elem.isInt()) {
      reportError(-1, "Illegal value in function size array");
      elem.free();
      obj.free();
      return;
    }
    sampleSize[i] = elem.getInt();
    elem.free();
  }
  obj.free();

  // Strides and the table size in 64 bits, so that no Size can wrap them; a position count
  // below 1 or a table beyond the cap makes the size array invalid.
  int64_t stride = n;
  // With Size [3 4] and 2 outputs, stride runs 2, 6, 24. Sizes of any sign were accepted above, so
  // this is where zero and negative ones are caught.
  for (int i = 0; i < m; ++i) {
    if (sampleSize[i] < 1 || !checkedMul(stride, sampleSize[i], &stride) ||
        stride > limits::maxFunctionSamples) {
      reportError(-1, "Function has missing or invalid size array");
      return;
    }
  }
  // Outputs vary fastest, then input 0, then input 1. For Size [3 4] and 2 outputs the strides are
  // 2 and 6, so output 1 at position (2, 3) is sample 1 + 2 * 2 + 3 * 6 = 23, the last of 24.
  indexStride[0] = n;
  for (int i = 1; i < m; ++i)
    indexStride[i] = indexStride[i - 1] * sampleSize[i - 1];
  sampleCount = static_cast<int>(stride);

  dict->lookup("BitsPerSample", &obj);
  int bitsPerSample = obj.isInt() ? obj.getInt() : 0;
  obj.free();
  if (bitsPerSample < 1 || bitsPerSample > 32) {
    reportError(-1, "Function has missing or invalid BitsPerSample");
    return;
  }

  dict->lookup("Encode", &obj);
  if (obj.isArray() && obj.getArray()->getLength() == 2 * m) {
    if (!readPairs(obj.getArray(), m, encode)) {
      reportError(-1, "Illegal value in function encode array");
      obj.free();
      return;
    }
  } else {
    for (int i = 0; i < m; ++i) {
      encode[i][0] = 0;
      encode[i][1] = sampleSize[i] - 1;
    }
  }
  obj.free();
  for (int i = 0; i < m; ++i) {
    // Table positions per unit of input. Domain 0 to 1 with Encode 0 to 4 gives 4, so input 0.3
    // lands at position 1.2. An empty domain divides by zero here; evaluate clamps the infinity or
    // NaN that follows.
    inputScale[i] = (encode[i][1] - encode[i][0]) / (domain[i][1] - domain[i][0]);
  }

  dict->lookup("Decode", &obj);
  if (obj.isArray() && obj.getArray()->getLength() == 2 * n) {
    if (!readPairs(obj.getArray(), n, decode)) {
      reportError(-1, "Illegal value in function decode array");
      obj.free();
      return;
    }
  } else {
    memcpy(decode, range, sizeof(decode));
  }
  obj.free();

  readSamples(funcObj, bitsPerSample);
  ok = true;
}

void SampledFunction::storeSample(int i, double value) {
  // The table grows with what the stream delivers, so a few bytes cannot claim a large table.
  if (i == storedCapacity) {
    // For 3000 samples the capacity goes 1024, 2048, 3000. This relies on samples being stored in
    // index order from 0, with no gaps.
    storedCapacity = std::min(std::max(2 * i, 1024), sampleCount);
    samples = static_cast<double *>(memReallocArray(samples, storedCapacity, int(sizeof(double))));
  }
  samples[i] = value;
}

void SampledFunction::readSamples(PdfObject *funcObj, int bitsPerSample) {
  Stream *str = funcObj->getStream();
  const double divisor = double((uint64_t(1) << bitsPerSample) - 1);
  str->reset();
  // Samples past the end of the data are 0; they are not stored.
  int i = 0;
  if (bitsPerSample % 8 == 0) {
    // Whole bytes, most significant first: the common 8 and 16 bits, and 24 and 32.
    int bytes = bitsPerSample / 8;
    for (; i < sampleCount; ++i) {
      uint32_t v = 0;
      int c = 0;
      for (int b = 0; b < bytes && c >= 0; ++b) {
        // At the end of the data c is negative and the masked byte is junk, but the test after the
        // loop drops the whole sample.
        c = str->getByte();
        v = (v << 8) | uint32_t(c & 0xff);
      }
      if (c < 0)
        break;
      storeSample(i, v / divisor);
    }
  } else {
    // A 64-bit buffer holds any width up to 32 with room for the next byte; samples are packed
    // with no padding at row ends.
    uint64_t buf = 0;
    int bits = 0;
    const uint64_t mask = (uint64_t(1) << bitsPerSample) - 1;
    for (; i < sampleCount; ++i) {
      // Traced with 12 bits and the bytes AB CD EF: two bytes make ABCD, its top 12 bits ABC are
      // the first sample, and 4 bits stay pending. The next byte brings them to 12, and the mask
      // removes the used ABC to leave DEF. Used bits are not cleared, only masked or shifted out.
      while (bits < bitsPerSample) {
        int c = str->getByte();
        if (c < 0)
          break;
        buf = (buf << 8) | uint64_t(c);
        bits += 8;
      }
      if (bits < bitsPerSample)
        break;
      bits -= bitsPerSample;
      storeSample(i, double((buf >> bits) & mask) / divisor);
    }
  }
  storedCount = i;
  str->close();
}

// Copies only the delivered samples, so the clone's capacity equals its count. With none stored,
// samples stays null and evaluate does not touch it, as each index is then past storedCount.
SampledFunction::SampledFunction(const SampledFunction &other) : Function(other) {
  memcpy(sampleSize, other.sampleSize, sizeof(sampleSize));
  memcpy(encode, other.encode, sizeof(encode));
  memcpy(decode, other.decode, sizeof(decode));
  memcpy(inputScale, other.inputScale, sizeof(inputScale));
  memcpy(indexStride, other.indexStride, sizeof(indexStride));
  sampleCount = other.sampleCount;
  storedCount = storedCapacity = other.storedCount;
  ok = other.ok;
  samples = nullptr;
  if (storedCount > 0) {
    samples = static_cast<double *>(memAllocArray(storedCount, sizeof(double)));
    memcpy(samples, other.samples, size_t(storedCount) * sizeof(double));
  }
}

SampledFunction::~SampledFunction() {
  memFree(samples);
}

// Turns each input into a lower and an upper grid position with a fraction t, gathers the 2^m
// samples around the point and blends them one input at a time. The work doubles with each input,
// up to 256 corners for 8.
void SampledFunction::evaluate(const double *in, double *out) const {
  int m = inputCount;
  int lowOffset[maxFunctionInputs], highOffset[maxFunctionInputs];
  double t[maxFunctionInputs];
  for (int i = 0; i < m; ++i) {
    double e = (in[i] - domain[i][0]) * inputScale[i] + encode[i][0];
    // Clamped in double, NaN to the first position, so the truncation below is always defined.
    if (!(e > 0))
      e = 0;
    else if (e > sampleSize[i] - 1)
      e = sampleSize[i] - 1;
    int lo = static_cast<int>(e);
    // The last position has no upper neighbour, so both offsets are the same there. This keeps the
    // index inside the table, and t is 0 anyway.
    int hi = lo + 1 < sampleSize[i] ? lo + 1 : lo;
    t[i] = e - lo;
    lowOffset[i] = lo * indexStride[i];
    highOffset[i] = hi * indexStride[i];
  }
  int corners = 1 << m;
  double s[1 << maxFunctionInputs];
  for (int j = 0; j < outputCount; ++j) {
    for (int c = 0; c < corners; ++c) {
      int index = j;
      for (int i = 0; i < m; ++i)
        index += (c >> i) & 1 ? highOffset[i] : lowOffset[i];
      s[c] = index < storedCount ? samples[index] : 0;
    }
    // Each pass removes one input by blending neighbours that differ in the lowest bit, which
    // halves the list. With t = 0.2, samples 0.5 and 1.0 become 0.8 * 0.5 + 0.2 * 1.0 = 0.6.
    // Writing s[p] in place works because later pairs lie further up.
    for (int i = 0, count = corners; i < m; ++i, count >>= 1) {
      for (int p = 0; p < count / 2; ++p)
        s[p] = (1 - t[i]) * s[2 * p] + t[i] * s[2 * p + 1];
    }
    out[j] = clipToRange(j, decode[j][0] + (decode[j][1] - decode[j][0]) * s[0]);
  }
}

//------------------------------------------------------------------------ ExponentialFunction

ExponentialFunction::ExponentialFunction(PdfObject *funcObj, PdfDict *dict) {
  if (!readDomainAndRange(dict))
    return;
  if (inputCount != 1) {
    reportError(-1, "Exponential function with more than one input");
    return;
  }
  PdfObject obj;
  dict->lookup("C0", &obj);
  if (obj.isArray()) {
    // A Range has already fixed the output count and C0 must agree with it. Without one C0 decides
    // the count, so the limit has to be checked here before c0 is filled.
    int length = obj.getArray()->getLength();
    if (hasRange && length != outputCount) {
      reportError(-1, "Function's C0 array is wrong length");
      obj.free();
      return;
    }
    if (length > maxFunctionOutputs) {
      reportError(-1, "Functions with more than %d outputs are unsupported", maxFunctionOutputs);
      obj.free();
      return;
    }
    outputCount = length;
    for (int j = 0; j < outputCount; ++j) {
      if (!readNumber(obj.getArray(), j, &c0[j])) {
        reportError(-1, "Illegal value in function C0 array");
        obj.free();
        return;
      }
    }
  } else {
    if (hasRange && outputCount != 1) {
      reportError(-1, "Function's C0 array is wrong length");
      obj.free();
      return;
    }
    outputCount = 1;
    c0[0] = 0;
  }
  obj.free();

  dict->lookup("C1", &obj);
  if (obj.isArray()) {
    if (obj.getArray()->getLength() != outputCount) {
      reportError(-1, "Function's C1 array is wrong length");
      obj.free();
      return;
    }
    for (int j = 0; j < outputCount; ++j) {
      if (!readNumber(obj.getArray(), j, &c1[j])) {
        reportError(-1, "Illegal value in function C1 array");
        obj.free();
        return;
      }
    }
  } else {
    if (outputCount != 1) {
      reportError(-1, "Function's C1 array is wrong length");
      obj.free();
      return;
    }
    c1[0] = 1;
  }
  obj.free();

  dict->lookup("N", &obj);
  if (!obj.isNum()) {
    reportError(-1, "Function has missing or invalid N");
    obj.free();
    return;
  }
  exponent = obj.getNum();
  obj.free();
  ok = true;
}

// The input is clipped to the domain before the power is taken, once for all outputs. C0 0.2, C1
// 0.8 and N 2 at x = 0.5 give 0.2 + 0.25 * 0.6 = 0.35.
void ExponentialFunction::evaluate(const double *in, double *out) const {
  double x = in[0];
  if (x < domain[0][0])
    x = domain[0][0];
  else if (x > domain[0][1])
    x = domain[0][1];
  double power = std::pow(x, exponent);
  for (int j = 0; j < outputCount; ++j)
    out[j] = clipToRange(j, c0[j] + power * (c1[j] - c0[j]));
}

//------------------------------------------------------------------------ StitchingFunction

StitchingFunction::StitchingFunction(PdfObject *funcObj, PdfDict *dict, int depth, int *nodesLeft) {
  if (!readDomainAndRange(dict))
    return;
  if (inputCount != 1) {
    reportError(-1, "Stitching function with more than one input");
    return;
  }
  PdfObject obj;
  dict->lookup("Functions", &obj);
  if (!obj.isArray()) {
    reportError(-1, "Missing 'Functions' entry in stitching function");
    obj.free();
    return;
  }
  int k = obj.getArray()->getLength();
  // The count and the null entries are in place before the first build, so the destructor can
  // delete a partly filled array when a subfunction fails.
  functionCount = k;
  functions = static_cast<Function **>(memAllocArray(k, sizeof(Function *)));
  for (int i = 0; i < k; ++i)
    functions[i] = nullptr;
  for (int i = 0; i < k; ++i) {
    PdfObject sub;
    obj.getArray()->get(i, &sub);
    functions[i] = Function::build(&sub, depth + 1, nodesLeft);
    sub.free();
    if (!functions[i]) {
      obj.free();
      return;
    }
    // evaluate supplies one input and lets whichever subfunction it picks write the outputs, so
    // they must be interchangeable in both counts.
    if (functions[i]->getInputCount() != 1 ||
        (i > 0 && functions[i]->getOutputCount() != functions[0]->getOutputCount())) {
      reportError(-1, "Incompatible subfunctions in stitching function");
      obj.free();
      return;
    }
  }
  obj.free();
  // Allocated only once every subfunction is built: a long array of bad entries costs nothing.
  bounds = static_cast<double *>(memAllocArray(k + 1, sizeof(double)));
  encode = static_cast<double *>(memAllocArray(2 * k, sizeof(double)));

  dict->lookup("Bounds", &obj);
  // k subfunctions need k - 1 inner limits. An empty Functions array would need -1 and so fails
  // here.
  if (!obj.isArray() || obj.getArray()->getLength() != k - 1) {
    reportError(-1, "Missing or invalid 'Bounds' entry in stitching function");
    obj.free();
    return;
  }
  // The domain ends complete the list, so subfunction i covers bounds[i] to bounds[i + 1]: Domain
  // 0 to 1 with Bounds [0.3 0.7] becomes 0, 0.3, 0.7, 1.
  bounds[0] = domain[0][0];
  for (int i = 1; i < k; ++i) {
    if (!readNumber(obj.getArray(), i - 1, &bounds[i])) {
      reportError(-1, "Invalid type in 'Bounds' array in stitching function");
      obj.free();
      return;
    }
  }
  bounds[k] = domain[0][1];
  obj.free();

  dict->lookup("Encode", &obj);
  if (!obj.isArray() || obj.getArray()->getLength() != 2 * k) {
    reportError(-1, "Missing or invalid 'Encode' entry in stitching function");
    obj.free();
    return;
  }
  for (int i = 0; i < 2 * k; ++i) {
    if (!readNumber(obj.getArray(), i, &encode[i])) {
      reportError(-1, "Invalid type in 'Encode' array in stitching function");
      obj.free();
      return;
    }
  }
  obj.free();
  ok = true;
}

// Subfunctions are cloned and not shared, because each stitching function deletes its own entries.
StitchingFunction::StitchingFunction(const StitchingFunction &other) : Function(other) {
  int k = other.functionCount;
  functionCount = k;
  functions = static_cast<Function **>(memAllocArray(k, sizeof(Function *)));
  bounds = static_cast<double *>(memAllocArray(k + 1, sizeof(double)));
  encode = static_cast<double *>(memAllocArray(2 * k, sizeof(double)));
  for (int i = 0; i < k; ++i)
    functions[i] = other.functions[i] ? other.functions[i]->clone() : nullptr;
  memcpy(bounds, other.bounds, (k + 1) * sizeof(double));
  if (k > 0)
    memcpy(encode, other.encode, 2 * k * sizeof(double));
  ok = true;
}

StitchingFunction::~StitchingFunction() {
  for (int i = 0; i < functionCount; ++i)
    delete functions[i];
  memFree(functions);
  memFree(bounds);
  memFree(encode);
}

void StitchingFunction::evaluate(const double *in, double *out) const {
  double x = in[0];
  if (x < domain[0][0])
    x = domain[0][0];
  else if (x > domain[0][1])
    x = domain[0][1];
  int i = 0;
  // A value on an inner bound goes to the later subfunction. Stopping at functionCount - 1 keeps
  // the upper end of the domain in the last one.
  while (i < functionCount - 1 && x >= bounds[i + 1])
    ++i;
  // evaluate is promised maxFunctionInputs values with the unused ones zero, hence the full array
  // for a single input.
  double sub[maxFunctionInputs] = {};
  // For bounds 0.3 to 0.7 and the Encode pair 1 0, x = 0.4 is a quarter of the way in and gives 1
  // + 0.25 * (0 - 1) = 0.75. Such a reversed pair runs the subfunction backwards.
  sub[0] = encode[2 * i] +
           (x - bounds[i]) / (bounds[i + 1] - bounds[i]) * (encode[2 * i + 1] - encode[2 * i]);
  functions[i]->evaluate(sub, out);
}
