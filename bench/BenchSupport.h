// Pieces the decoder benchmarks share.
#pragma once

#include "stream/Stream.h"

#include <chrono>
#include <cstddef>

namespace benchsupport {

// Seconds to build the decoder `make()` returns (what its constructor reads counts), read it to
// its end into `out` and close and delete it. Readers take the decoded bytes through the stream's
// buffer (getByte, getChars), so that is the road timed.
template <class Make> double drainSeconds(Make make, unsigned char *out) {
  auto start = std::chrono::steady_clock::now();
  Stream *stream = make();
  stream->reset();
  size_t n = 0;
  int got;
  while ((got = stream->getChars(out + n, 1 << 16)) > 0)
    n += size_t(got);
  stream->close();
  delete stream;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace benchsupport
