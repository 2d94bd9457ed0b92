// FlateStream against zlib's inflate (uncompress) on the same 16 MiB streams, in pairs (see
// benchsupport::runPairs). Run:
//   build/harvel_bench --benchmark_filter=Flate
// Each row gives harvel's and zlib's median times and vs_zlib, the median of the per-pair
// ratios harvel / zlib.
#include "stream/FlateStream.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes three kinds of test data from a fixed seed, deflates each once and times two decoders on
// the result. A row picks its kind by number, takes the raw and packed bytes from a cache that
// lasts the whole run, and lends one output buffer to both timing functions. The sample is ready
// before the pairs start, so neither time includes making it.
std::string makeData(int kind, size_t n) {
  std::mt19937 rng(42);
  std::string s;
  s.reserve(n);
  if (kind == 0) { // page content text
    static const char *words[] = {"BT",      "/F1",     "12", "Tf", "72.5", "712",
                                  "Td",      "(Hello)", "Tj", "ET", "q",    "Q",
                                  "1 0 0 1", "cm",      "re", "f",  "\n"};
    while (s.size() < n) {
      s += words[rng() % 17];
      s.push_back(' ');
    }
  } else if (kind == 1) { // photographic rows: mostly literals
    // A ramp of (i % 1531) / 6, from 0 to 255, plus noise of 0 to 8; a sum above 255 wraps, so 255
    // + 8 is stored as 7.
    for (size_t i = 0; s.size() < n; ++i)
      s.push_back(char((i % 1531) / 6 + rng() % 9));
  } else { // scanned line art: long runs
    while (s.size() < n)
      s.append(1 + rng() % 300, char(rng() % 2 ? 0 : 255));
  }
  // Cuts off the part of the last word or run that went past n.
  s.resize(n);
  return s;
}

std::string compress(const std::string &data) {
  return benchsupport::deflateBytes(data);
}

const char *kindName(int kind) {
  return kind == 0 ? "text" : kind == 1 ? "image" : "runs";
}

struct Sample {
  std::string data, z;
};

const Sample &sample(int kind) {
  static Sample samples[3];
  Sample &s = samples[kind];
  if (s.data.empty()) {
    s.data = makeData(kind, 16 << 20);
    s.z = compress(s.data);
  }
  return s;
}

double zlibSeconds(const Sample &s, std::vector<unsigned char> &out) {
  auto start = std::chrono::steady_clock::now();
  uLongf size = out.size();
  uncompress(out.data(), &size, reinterpret_cast<const Bytef *>(s.z.data()), s.z.size());
  return benchsupport::secondsSince(start);
}

double flateSeconds(const Sample &s, std::vector<unsigned char> &out) {
  return benchsupport::drainSeconds(
      [&] {
        return new FlateStream(new MemStream(s.z.data(), 0, unsigned(s.z.size()), nullptr), 1, 1, 1,
                               8);
      },
      out.data());
}

void BM_FlateStream(benchmark::State &state) {
  const Sample &s = sample(int(state.range(0)));
  // The spare 64 KiB is for drainSeconds, which offers getChars that much room on each call, even
  // the last one at the end of the data.
  std::vector<unsigned char> out(s.data.size() + (1 << 16));
  benchsupport::runPairs(
      state, "zlib", [&] { return flateSeconds(s, out); }, [&] { return zlibSeconds(s, out); });
  state.SetLabel(kindName(int(state.range(0))));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.data.size()));
}

} // namespace

// Manual time is needed because an iteration runs both decoders but reports only harvel's seconds.
BENCHMARK(BM_FlateStream)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
