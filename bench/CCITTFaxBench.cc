// CCITTFaxStream on a large Group 4 page. bench/ccittfax.sh makes the page with libtiff and runs
//   HARVEL_BENCH_G4=FILE:COLUMNS:ROWS build/harvel_bench --benchmark_filter=CCITT
// beside libtiff's own decode of the same strip; the row reports pixels per second.
#include "stream/CCITTFaxStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Decodes one fax page held in memory again and again and reports the rate. The page is named by
// an environment variable and read from disk on first use, before the timed loop, so file access
// is not timed. Each iteration builds a new decoder, drains it and destroys it.
struct FaxPage {
  std::string data;
  int columns = 0, rows = 0;
};

const FaxPage *page() {
  static FaxPage loaded;
  static bool tried = false;
  // The flag, not the data, guards the load, so a missing variable or unreadable file is tried
  // once and gives null from then on.
  if (!tried) {
    tried = true;
    const char *spec = std::getenv("HARVEL_BENCH_G4");
    char path[4096];
    // The path ends at the first colon: "page.g4:2480:3508" gives 2480 columns and 3508 rows.
    if (spec && std::sscanf(spec, "%4095[^:]:%d:%d", path, &loaded.columns, &loaded.rows) == 3) {
      std::ifstream in(path, std::ios::binary);
      loaded.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return loaded.data.empty() ? nullptr : &loaded;
}

void BM_CCITTFaxG4Page(benchmark::State &state) {
  const FaxPage *fax = page();
  if (!fax) {
    state.SkipWithError("set HARVEL_BENCH_G4=FILE:COLUMNS:ROWS (bench/ccittfax.sh does)");
    return;
  }
  unsigned char buffer[1 << 16];
  for (auto _ : state) {
    Stream *stream =
        new CCITTFaxStream(new MemStream(fax->data.data(), 0, unsigned(fax->data.size()), nullptr),
                           -1, false, false, fax->columns, fax->rows, false, false);
    stream->reset();
    long long bytes = 0;
    for (int got; (got = stream->getChars(buffer, sizeof buffer)) > 0;)
      bytes += got;
    stream->close();
    if (stream->decRef() == 0)
      delete stream;
    benchmark::DoNotOptimize(bytes);
  }
  // Starting from a double keeps the product from being formed in int.
  state.counters["pixels"] = benchmark::Counter(
      double(fax->columns) * fax->rows * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CCITTFaxG4Page)->Unit(benchmark::kMillisecond);

} // namespace
