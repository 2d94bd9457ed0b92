// Flate data under the row predictors. Input: three parameter bytes (see addPredictorParams),
// then zlib data.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(flate) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 3);
  DictBuilder params;
  addPredictorParams(params, p, 0);
  decodeTwice(data, size, "FlateDecode", &params);
}
