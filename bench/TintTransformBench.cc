// Images whose colour space runs a PostScript calculator tint transform, in megapixels per
// second: a 4000 x 4000 image in a DeviceN space of two colourants and one in a Separation, both
// into DeviceCMYK, written as PPM by the image device from 8-bit samples in memory. Run:
//   build/harvel_bench --benchmark_filter=Tint
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "foundation/DynString.h"
#include "foundation/Memory.h"
#include "graphics/Function.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GfxSpecialColorSpace.h"
#include "graphics/ImageColorMap.h"
#include "stream/Stream.h"
#include "tool/ImageOutputDev.h"

namespace {

// A type 4 function over `program` with the dictionary entries `entries`.
Function *makeCalculator(const std::string &entries, const std::string &program) {
  std::string dictText = "<< /FunctionType 4 " + entries + " >>";
  PdfObject none;
  none.initNull();
  MemStream *dictSource = new MemStream(dictText.data(), 0, unsigned(dictText.size()), &none);
  PdfObject dict;
  {
    PdfParser parser(nullptr, new PdfLexer(nullptr, dictSource));
    parser.parseObject(&dict);
  }
  char *block = static_cast<char *>(memAlloc(int(program.size())));
  program.copy(block, program.size());
  MemStream *str = new MemStream(block, 0, unsigned(program.size()), &dict);
  str->setOwnsBlock();
  PdfObject obj;
  obj.initStream(str);
  Function *func = Function::fromObject(&obj);
  obj.free();
  return func;
}

// Smooth ramps of each colourant with a little noise, as a scanned duotone looks.
std::string makeSamples(int width, int height, int comps) {
  std::string s(size_t(width) * height * comps, '\0');
  uint32_t seed = 11;
  size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < comps; ++k) {
        seed = seed * 1664525u + 1013904223u;
        s[i++] = char((k ? y : x) * 255 / (k ? height : width) + (seed >> 30));
      }
  return s;
}

void TintTransformImage(benchmark::State &state) {
  const bool deviceN = state.range(0) == 1;
  const int side = 4000, comps = deviceN ? 2 : 1;
  std::string samples = makeSamples(side, side, comps);
  const char *tempDir = std::getenv("TMPDIR");
  std::string root = std::string(tempDir && *tempDir ? tempDir : "/tmp") + "/harvel-bench-tint";
  // Two inks mixed into CMYK, and one ink with a curve: programs of the size real files carry.
  const std::string twoInks = "{ 2 copy 0.8 mul exch 0.1 mul add 3 1 roll 0.3 mul exch 0.9 mul "
                              "add 2 copy add 0.5 mul dup 1 gt { pop 1 } if 0 }";
  const std::string oneInk = "{ dup dup mul 0.3 mul exch 0.7 mul add dup 0.2 mul exch dup 0.9 mul "
                             "exch 0 }";
  for (auto _ : state) {
    GfxColorSpace *space;
    if (deviceN)
      space = new GfxDeviceNColorSpace(
          2, new GfxDeviceCMYKColorSpace(),
          makeCalculator("/Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", twoInks));
    else
      space = new GfxSeparationColorSpace(
          new DynString("Spot"), new GfxDeviceCMYKColorSpace(),
          makeCalculator("/Domain [0 1] /Range [0 1 0 1 0 1 0 1]", oneInk));
    PdfObject none;
    none.initNull();
    auto *image = new MemStream(samples.data(), 0, unsigned(samples.size()), &none);
    ImageColorMap map(8, nullptr, space);
    ImageOutputDev dev(root.c_str(), false);
    dev.drawSampledImage(nullptr, nullptr, image, side, side, &map, nullptr, false);
    delete image;
  }
  std::remove((root + "-000.ppm").c_str());
  state.SetLabel(deviceN ? "DeviceN, two colourants" : "Separation");
  state.counters["MPixels/s"] = benchmark::Counter(double(side) * side * state.iterations() / 1e6,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(TintTransformImage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
