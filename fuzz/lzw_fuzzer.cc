// LZW data under the row predictors. Input: one byte for EarlyChange (absent, 0, 1 or odd),
// three predictor bytes (see addPredictorParams), then the code stream.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(lzw) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 4);
  DictBuilder params;
  static const int earlyChange[] = {-1, 0, 1, 7};
  if (earlyChange[p.byte(0) & 3] >= 0)
    params.addInt("EarlyChange", earlyChange[p.byte(0) & 3]);
  addPredictorParams(params, p, 1);
  decodeTwice(data, size, "LZWDecode", &params);
}
