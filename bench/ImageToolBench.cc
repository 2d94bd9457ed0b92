// The image road's speed in megapixels per second. Run:
//   build/harvel_bench --benchmark_filter=Image
// ImageDevicePpm: the image device alone writing a PPM from 8-bit samples in memory (sample
// reader, colour map and byte conversion, file writes) for a few colour spaces, the Lab and
// DeviceN ones among them.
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
#include "tests/support/PdfObjects.h"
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
  struct Space {
    const char *label;
    int comps;
    testobj::Obj (*make)();
  };
  static const Space spaces[] = {
      {"DeviceRGB", 3, [] { return testobj::parse("/DeviceRGB"); }},
      {"DeviceGray", 1, [] { return testobj::parse("/DeviceGray"); }},
      {"DeviceCMYK", 4, [] { return testobj::parse("/DeviceCMYK"); }},
      {"Lab", 3, [] { return testobj::parse("[/Lab << /WhitePoint [0.9505 1 1.089] >>]"); }},
      {"DeviceN 2 in CMYK", 2,
       [] {
         // A duotone: two inks through a sampled tint function into CMYK.
         std::string table =
             std::string("\x00\x00\x00\x00\x10\x20\x30\xff") + "\xf0\x80\x00\x00\xff\xa0\x30\xff";
         return testobj::array(testobj::parse("/DeviceN"), testobj::parse("[/A /B]"),
                               testobj::parse("/DeviceCMYK"),
                               testobj::stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 "
                                               "0 1 0 1] /Size [2 2] /BitsPerSample 8",
                                               table));
       }},
      {"DeviceN 4 in CMYK", 4,
       [] {
         // Four inks whose tint function passes them to CMYK: 16 corners of 4 outputs.
         std::string table;
         for (int corner = 0; corner < 16; ++corner)
           for (int ink = 0; ink < 4; ++ink)
             table += char(corner >> ink & 1 ? 255 : 0);
         return testobj::array(testobj::parse("/DeviceN"), testobj::parse("[/C /M /Y /K]"),
                               testobj::parse("/DeviceCMYK"),
                               testobj::stream("/FunctionType 0 /Domain [0 1 0 1 0 1 0 1] /Range "
                                               "[0 1 0 1 0 1 0 1] /Size [2 2 2 2] "
                                               "/BitsPerSample 8",
                                               table));
       }},
  };
  const Space &space = spaces[state.range(0)];
  const int width = 2000, height = 1000;
  std::string samples = makeSamples(width, height, space.comps);
  std::string root = std::string(tempRoot()) + "/harvel-bench-device";
  testobj::Obj spaceObj = space.make();
  for (auto _ : state) {
    PdfObject none;
    auto *image = new MemStream(samples.data(), 0, unsigned(samples.size()), &none);
    ImageColorMap map(8, nullptr, GfxColorSpace::parse(spaceObj.get()));
    ImageOutputDev dev(root.c_str(), false);
    dev.drawSampledImage(nullptr, nullptr, image, width, height, &map, nullptr, false);
    delete image;
  }
  std::remove((root + "-000.ppm").c_str());
  state.SetLabel(space.label);
  state.counters["MPixels/s"] = benchmark::Counter(
      double(width) * height * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(ImageDevicePpm)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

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
