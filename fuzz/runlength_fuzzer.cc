// The RunLengthDecode decoder over the raw input.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(runlength) {
  using namespace fuzzsupport;
  quietOnce();
  decodeTwice(data, size, "RunLengthDecode", nullptr);
}
