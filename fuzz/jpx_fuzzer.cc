// The JPEG 2000 decoder. Input: the JPX stream itself (JP2/JPX boxes or a bare codestream); the
// image-format query runs before the two readings.
#include "FuzzSupport.h"

#ifndef HARVEL_FUZZ_REPLAY
namespace {

// Images of more samples decode in a fraction of a second in a normal build but take minutes
// under the fuzzer's instrumentation, since the whole image is transformed at reset: the fuzzer
// leaves them out, the replay test decodes them.
constexpr uint64_t maxFuzzSamples = uint64_t(1) << 22;

uint32_t be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether the first SIZ segment after a SOC marker describes more samples than that.
bool largeImage(const uint8_t *data, size_t size) {
  size_t i = 0;
  while (i + 1 < size && !(data[i] == 0xFF && data[i + 1] == 0x4F))
    ++i;
  for (; i + 42 <= size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0x51) {
      uint64_t width =
          be32(data + i + 6) > be32(data + i + 14) ? be32(data + i + 6) - be32(data + i + 14) : 0;
      uint64_t height =
          be32(data + i + 10) > be32(data + i + 18) ? be32(data + i + 10) - be32(data + i + 18) : 0;
      uint64_t components = uint64_t(data[i + 38]) << 8 | data[i + 39];
      return width * height * components > maxFuzzSamples;
    }
  }
  return false;
}

} // namespace
#endif

HARVEL_FUZZ_TARGET(jpx) {
  using namespace fuzzsupport;
  quietOnce();
#ifndef HARVEL_FUZZ_REPLAY
  if (largeImage(data, size))
    return;
#endif
  decodeTwice(data, size, "JPXDecode", nullptr, true);
}
