// Pieces the decoder benchmarks share.
#pragma once

#include "stream/Stream.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>
#include <vector>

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

// A synthetic photograph of `width` x `height` RGB pixels: smooth shading, edges and sensor
// noise, so every band of coefficients carries data.
inline std::vector<unsigned char> syntheticPhoto(int width, int height) {
  std::mt19937 rng(7);
  std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      unsigned char *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      int n = int(rng() % 13) - 6;
      int edge = ((x / 97 + y / 61) % 3) * 40;
      p[0] = (unsigned char)std::min(255, std::max(0, (x * 255) / width + n + edge / 2));
      p[1] = (unsigned char)std::min(255, std::max(0, (y * 200) / height + n + edge));
      p[2] = (unsigned char)std::min(255, std::max(0, ((x ^ y) & 127) + n + 60));
    }
  }
  return rgb;
}

} // namespace benchsupport
