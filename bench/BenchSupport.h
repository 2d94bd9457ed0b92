// Pieces the decoder benchmarks share.
#pragma once

#include "stream/Stream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace benchsupport {

// Seconds since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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
  return secondsSince(start);
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times harvel against a peer on the same work: each benchmark iteration runs both once, alone,
// one after the other (the order alternating, so neither always runs on the other's warm or
// dirty caches), with their input already in memory. `ours` and `peer` each do the work once
// and give its seconds. The row's time is harvel's; the counters are the medians of both times
// in milliseconds and the median of the per-pair ratios ours / peer, so that the ratio and the
// two times tell the same story.
template <class Ours, class Peer>
void runPairs(benchmark::State &state, const char *peerName, Ours ours, Peer peer) {
  std::vector<double> oursTimes, peerTimes, ratios;
  // One untimed pair first: allocations, page faults of fresh buffers and lazily built samples.
  ours();
  peer();
  for (auto _ : state) {
    double a, b;
    if (oursTimes.size() % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    state.SetIterationTime(a);
    oursTimes.push_back(a);
    peerTimes.push_back(b);
    ratios.push_back(a / b);
  }
  state.counters["harvel_ms"] = median(oursTimes) * 1e3;
  state.counters[std::string(peerName) + "_ms"] = median(peerTimes) * 1e3;
  state.counters[std::string("vs_") + peerName] = median(ratios);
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

// `data` compressed by zlib at `level`.
inline std::string deflateBytes(const std::string &data, int level = 6) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(data.data()),
            data.size(), level);
  out.resize(size);
  return out;
}

// A PDF file of the object bodies (numbered from 1, the first the catalog) with its
// cross-reference table.
inline std::string pdfFile(const std::vector<std::string> &bodies) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

} // namespace benchsupport
