// JPXStream against openjpeg on the same 24-megapixel lossy JP2 (6000 x 4000 RGB, 9-7 wavelet at
// 20:1, made once by opj_compress from a synthetic photograph and kept in the temporary folder).
// Run:
//   build/harvel_bench --benchmark_filter=JPX
// Each iteration decodes the file in a child process with JPXStream (reading the file, decoding,
// draining every row) and then runs `opj_decompress -threads 1` writing raw samples to /dev/shm,
// so the two alternate under the same machine load. The counters give the median times, their
// ratio ("vs_openjpeg") and each side's peak resident memory in MiB. Skipped without
// opj_compress and opj_decompress on the PATH.
#include "stream/JPXStream.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int benchWidth = 6000, benchHeight = 4000;

bool haveTool(const char *name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The shared synthetic photograph, as a PPM file.
void writePhoto(const std::string &path) {
  std::vector<unsigned char> rgb = benchsupport::syntheticPhoto(benchWidth, benchHeight);
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", benchWidth, benchHeight);
  std::fwrite(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
}

// The JP2 file, made on first use; empty when openjpeg's tools are missing.
const std::string &sampleFile() {
  static std::string path;
  if (path.empty() && haveTool("opj_compress") && haveTool("opj_decompress")) {
    std::string file = "/tmp/harvel-bench-jpx-24mp.jp2";
    if (access(file.c_str(), R_OK) != 0) {
      std::string ppm = "/tmp/harvel-bench-jpx-24mp.ppm";
      writePhoto(ppm);
      std::string cmd = "opj_compress -i " + ppm + " -o " + file + " -I -r 20 >/dev/null";
      if (std::system(cmd.c_str()) != 0)
        return path;
      std::remove(ppm.c_str());
    }
    path = file;
  }
  return path;
}

struct Run {
  double seconds;
  double peakMiB;
};

// Runs `child` in a forked process and gives its wall time and peak resident memory.
template <class Child> Run inChild(Child child) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0)
    _exit(child());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, double(usage.ru_maxrss) / 1024.0};
}

int decodeWithJPXStream(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JPXStream stream(new MemStream(data.data(), 0, unsigned(data.size()), nullptr));
  stream.reset();
  unsigned char buf[1 << 16];
  size_t total = 0;
  int got;
  while ((got = stream.getChars(buf, sizeof buf)) > 0)
    total += size_t(got);
  stream.close();
  return total == size_t(benchWidth) * benchHeight * 3 ? 0 : 1;
}

// In the child: becomes opj_decompress, its messages dropped.
int decodeWithOpenjpeg(const std::string &path) {
  if (FILE *null = std::fopen("/dev/null", "w"))
    dup2(fileno(null), 1);
  execlp("opj_decompress", "opj_decompress", "-threads", "1", "-i", path.c_str(), "-o",
         "/dev/shm/harvel-bench-jpx.raw", static_cast<char *>(nullptr));
  return 1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_JPXDecode24MP(benchmark::State &state) {
  const std::string &path = sampleFile();
  if (path.empty()) {
    state.SkipWithError("opj_compress and opj_decompress are needed");
    return;
  }
  std::vector<double> ours, theirs, oursMiB, theirsMiB;
  for (auto _ : state) {
    Run a = inChild([&] { return decodeWithJPXStream(path); });
    Run b = inChild([&] { return decodeWithOpenjpeg(path); });
    std::remove("/dev/shm/harvel-bench-jpx.raw");
    state.SetIterationTime(a.seconds);
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
    oursMiB.push_back(a.peakMiB);
    theirsMiB.push_back(b.peakMiB);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * benchWidth * benchHeight);
  state.counters["ours_s"] = median(ours);
  state.counters["openjpeg_s"] = median(theirs);
  state.counters["vs_openjpeg"] = median(ours) / median(theirs);
  state.counters["ours_MiB"] = median(oursMiB);
  state.counters["openjpeg_MiB"] = median(theirsMiB);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) > 0)
    state.counters["load"] = load[0];
}

} // namespace

BENCHMARK(BM_JPXDecode24MP)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
