// The DCT decoder. Input: one byte for ColorTransform (absent, 0, 1 or out of range), then the
// JPEG file.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(dct) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 1);
  DictBuilder params;
  static const int transform[] = {-1, 0, 1, 5};
  if (transform[p.byte(0) & 3] >= 0)
    params.addInt("ColorTransform", transform[p.byte(0) & 3]);
  decodeTwice(data, size, "DCTDecode", &params);
}
