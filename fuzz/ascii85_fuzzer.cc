// The ASCII85Decode decoder over the raw input.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(ascii85) {
  using namespace fuzzsupport;
  quietOnce();
  decodeTwice(data, size, "ASCII85Decode", nullptr);
}
