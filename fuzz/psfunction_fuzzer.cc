// PostScript calculator functions: compile a program and evaluate it. Input: one byte for the
// input count (low 3 bits + 1), one for the output count (low 5 bits + 1), eight bytes that make
// the inputs (each (byte - 128) / 32, the last ones also NaN or huge now and then), then the
// program text. Evaluates four input vectors, and a clone once.
#include "FuzzSupport.h"

#include <cmath>

#include "graphics/Function.h"

namespace {

PdfObject numberArray(int pairs, double low, double high) {
  PdfObject arr;
  arr.initArray(nullptr);
  for (int i = 0; i < 2 * pairs; ++i) {
    PdfObject v;
    v.initReal(i % 2 ? high : low);
    arr.arrayAdd(&v);
  }
  return arr;
}

double inputOf(int byte, int variant) {
  if (variant == 3 && byte == 255)
    return NAN;
  if (variant == 3 && byte == 254)
    return 1e300;
  return (byte - 128) / 32.0 * (variant + 1);
}

} // namespace

HARVEL_FUZZ_TARGET(psfunction) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 10);
  int m = 1 + (p.byte(0) & 7), n = 1 + (p.byte(1) & 31);

  PdfObject dict;
  dict.initDict(nullptr);
  PdfObject v;
  v.initInt(4);
  dict.dictAdd(dupCString("FunctionType"), &v);
  v = numberArray(m, 0, 1);
  dict.dictAdd(dupCString("Domain"), &v);
  v = numberArray(n, -1e6, 1e6);
  dict.dictAdd(dupCString("Range"), &v);

  // A copy the memory stream may read to its exact end: overreads show up in the sanitizer.
  char *block = static_cast<char *>(memAlloc(int(size)));
  if (size)
    std::memcpy(block, data, size);
  PdfObject obj;
  obj.initStream(new MemStream(block, 0, unsigned(size), &dict));
  Function *func = Function::fromObject(&obj);
  obj.free();
  memFree(block);
  if (!func)
    return;
  if (func->getFunctionType() != 4 || func->getOutputCount() != n)
    checkFailed("a built calculator function lost its kind or outputs");
  double in[maxFunctionInputs] = {}, out[maxFunctionOutputs];
  for (int variant = 0; variant < 4; ++variant) {
    for (int i = 0; i < m; ++i)
      in[i] = inputOf(p.byte(2 + i), variant);
    func->evaluate(in, out);
    for (int j = 0; j < n; ++j)
      if (out[j] < -1e6 || out[j] > 1e6)
        checkFailed("an output left its Range");
  }
  Function *copy = func->clone();
  delete func;
  copy->evaluate(in, out);
  delete copy;
}
