// The image road's speed in megapixels per second. Run:
//   build/harvel_bench --benchmark_filter=Image
// ImageDevicePpm: the image device alone writing a PPM from 8-bit samples in memory (sample
// reader, colour map and byte conversion, file writes) for a few colour spaces.
// ImageWholeTool: the built harvel on a generated PDF holding one 8000 x 8000 Flate-compressed
// DeviceRGB image (parse, inflate, rows, PPM), timed as a whole process.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/ImageColorMap.h"
#include "stream/Stream.h"
#include "tool/ImageOutputDev.h"

namespace {

// Smooth gradients with some noise: what a photograph's rows look like to the colour map.
std::string makeSamples(int width, int height, int comps) {
  std::string s(size_t(width) * height * comps, '\0');
  uint32_t seed = 7;
  size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < comps; ++k) {
        seed = seed * 1664525u + 1013904223u;
        s[i++] = char((x + y * (k + 1)) / 16 + (seed >> 29));
      }
  return s;
}

const char *tempRoot() {
  const char *dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

void ImageDevicePpm(benchmark::State &state) {
  static const char *spaces[] = {"DeviceRGB", "DeviceGray", "DeviceCMYK"};
  static const int comps[] = {3, 1, 4};
  const int kind = int(state.range(0));
  const int width = 2000, height = 1000;
  std::string samples = makeSamples(width, height, comps[kind]);
  std::string root = std::string(tempRoot()) + "/harvel-bench-device";
  for (auto _ : state) {
    PdfObject none, name;
    auto *image = new MemStream(samples.data(), 0, unsigned(samples.size()), &none);
    name.initName(spaces[kind]);
    ImageColorMap map(8, nullptr, GfxColorSpace::parse(&name));
    name.free();
    ImageOutputDev dev(root.c_str(), false);
    dev.drawSampledImage(nullptr, nullptr, image, width, height, &map, nullptr, false);
    delete image;
  }
  std::remove((root + "-000.ppm").c_str());
  state.SetLabel(spaces[kind]);
  state.counters["MPixels/s"] = benchmark::Counter(
      double(width) * height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(ImageDevicePpm)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The PDF with one Flate RGB image of `side` x `side` pixels drawn on one page.
std::string makeImagePdf(int side) {
  std::string packed = benchsupport::deflateBytes(makeSamples(side, side, 3));
  std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 "
      "R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " +
          std::to_string(side) +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
          std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream"};
  return benchsupport::pdfFile(bodies);
}

void ImageWholeTool(benchmark::State &state) {
  const int side = 8000;
  std::string dir = tempRoot();
  std::string pdf = dir + "/harvel-bench-rgb.pdf", root = dir + "/harvel-bench-rgb";
  {
    std::string data = makeImagePdf(side);
    FILE *f = std::fopen(pdf.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  std::string cmd = std::string(HARVEL_BINARY) + " -q '" + pdf + "' '" + root + "'";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(cmd.c_str());
    auto end = std::chrono::steady_clock::now();
    if (status != 0) {
      state.SkipWithError("harvel failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::remove(pdf.c_str());
  std::remove((root + "-000.ppm").c_str());
  state.counters["MPixels/s"] = benchmark::Counter(double(side) * side * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(ImageWholeTool)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
