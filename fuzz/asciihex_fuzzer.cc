// The ASCIIHexDecode decoder over the raw input.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(asciihex) {
  using namespace fuzzsupport;
  quietOnce();
  decodeTwice(data, size, "ASCIIHexDecode", nullptr);
}
