// The JPEG 2000 decoder. Input: the JPX stream itself (JP2/JPX boxes or a bare codestream); the
// image-format query runs before the two readings.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(jpx) {
  using namespace fuzzsupport;
  quietOnce();
  decodeTwice(data, size, "JPXDecode", nullptr, true);
}
