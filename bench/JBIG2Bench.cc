// JBIG2Stream on A4 pages at 600 dpi (4960 x 7016) made with the test-side JBIG2 encoder: one
// generic region (template 0, without and with typical prediction), a text region over a
// dictionary of a few hundred symbols (arithmetic and Huffman), and a halftone region. The pages
// are written once into $HARVEL_BENCH_JBIG2 (a folder); bench/jbig2.sh times jbig2dec on the
// same files beside these rows and prints the ratios.
#ifdef HARVEL_HAVE_GTEST_HEADER

#include "stream/JBIG2Stream.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/JBIG2Writer.h"

namespace {

using namespace jbig2test;

// Builds five pages as JBIG2 segments and times the decoder on each. A benchmark passes its page's
// name to decodePage, which gets the bytes from benchFile: from memory, else from the folder, else
// freshly encoded and saved. Encoding and file access come before the timed loop. Both text pages
// use the same seeds, so the arithmetic and Huffman rows decode the same layout.
constexpr int pageWidth = 4960, pageHeight = 7016;

// Lines of "words" of glyph-sized strokes, as on a printed page.
Bitmap textPage() {
  Bitmap b = blank(pageWidth, pageHeight);
  std::mt19937 random(7);
  for (int line = 300; line < pageHeight - 300; line += 90) {
    int x = 300;
    while (x < pageWidth - 400) {
      // A word has 2 to 9 glyphs. Testing x here too stops a word at the margin: the last glyph
      // starts at 4559 at most and is up to 40 wide, inside the 4960.
      for (int k = int(random() % 8) + 2; k > 0 && x < pageWidth - 400; --k) {
        int w = 18 + int(random() % 23);
        // A glyph is a box outline 5 pixels thick with a speckled bar in rows 23 to 27. random()
        // runs for each pixel inside the outline, before the row test, so swapping those tests
        // would change the rest of the page.
        for (int y = line; y < line + 50; ++y)
          for (int i = x; i < x + w; ++i)
            if (y < line + 5 || y >= line + 45 || i < x + 5 || i >= x + w - 5 ||
                (random() % 2 && y >= line + 23 && y < line + 28))
              setPx(b, i, y, true);
        x += w + 8;
      }
      x += 35;
    }
  }
  return b;
}

// A few hundred glyph-like symbols: strokes in boxes of text sizes.
std::vector<Bitmap> glyphSet(int count) {
  std::mt19937 random(11);
  std::vector<Bitmap> out;
  for (int i = 0; i < count; ++i) {
    // Heights never fall as i grows, so symbols come out grouped by height: of 300, i = 49 gives
    // 30, i = 50 gives 35 and the last fifty 55. The sort below then only reorders widths within a
    // group.
    Bitmap b = blank(20 + int(random() % 25), 30 + 5 * (i * 6 / count));
    for (int stroke = 0; stroke < 4; ++stroke) {
      int x0 = int(random() % b.width), y0 = int(random() % b.height);
      int dx = int(random() % 3) - 1, dy = dx == 0 ? 1 : int(random() % 3) - 1;
      for (int t = 0; t < 40; ++t) {
        int x = x0 + dx * t, y = y0 + dy * t;
        // A stroke can leave the box, so each pixel is clipped; its first pixel lies inside, so no
        // symbol is blank.
        for (int k = 0; k < 4; ++k)
          if (x + k >= 0 && x + k < b.width && y >= 0 && y < b.height)
            setPx(b, x + k, y, true);
      }
    }
    out.push_back(b);
  }
  for (size_t i = 1; i < out.size(); ++i) // widths grow within a height class (table B.2)
    for (size_t j = i;
         j > 0 && out[j].height == out[j - 1].height && out[j].width < out[j - 1].width; --j)
      std::swap(out[j], out[j - 1]);
  return out;
}

std::string textRegionPage(bool huff) {
  std::vector<Bitmap> symbols = glyphSet(300);
  SymbolDict dict = dictionaryOf(symbols, huff);
  TextRegion r = regionOver(symbols, huff); // Huffman: 300 codes of 9 bits
  r.refCorner = 0;
  std::mt19937 random(5);
  std::vector<Instance> instances;
  // Lines are 80 rows apart and the tallest symbol is 55, so they do not overlap.
  for (int64_t t = 200; t < pageHeight - 200; t += 80) {
    int64_t s = 250;
    while (s < pageWidth - 300) {
      Instance in;
      in.id = uint32_t(random() % symbols.size());
      in.s = s;
      in.t = t;
      instances.push_back(in);
      s += symbols[in.id].width + 3 + int64_t(random() % 4) + (random() % 6 == 0 ? 30 : 0);
    }
  }
  return segment(0, 48, pageInfo(pageWidth, pageHeight)) + segment(1, 0, symbolDictData(dict)) +
         segment(2, 6, textRegionData(r, pageWidth, pageHeight, 0, 0, 0, instances), {1});
}

std::string halftonePage() {
  // 16 gray levels of 4 x 4 patterns over a smooth picture.
  std::vector<Bitmap> patterns;
  static const int order[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  // order holds each value from 0 to 15 once, so pattern g has exactly g black pixels: g = 3 sets
  // the cells holding 0, 1 and 2, at (0, 0), (2, 2) and (2, 0).
  for (int g = 0; g < 16; ++g) {
    Bitmap p = blank(4, 4);
    for (int k = 0; k < 16; ++k)
      if (order[k] < g)
        setPx(p, k % 4, k / 4, true);
    patterns.push_back(p);
  }
  Halftone ht;
  ht.gridWidth = pageWidth / 4;
  ht.gridHeight = pageHeight / 4;
  // Grid steps count 1/256 pixel, so 4 << 8 = 1024 moves one pattern width per cell.
  ht.stepX = 4 << 8;
  // One value per cell, row by row. The remainder keeps it a valid pattern index: n = 600, m = 900
  // gives 10 + 10 + 180 = 200, then 8.
  for (int m = 0; m < ht.gridHeight; ++m)
    for (int n = 0; n < ht.gridWidth; ++n)
      ht.gray.push_back(uint32_t((n / 60 + m / 90 + (n * m / 3000)) % 16));
  return segment(0, 48, pageInfo(pageWidth, pageHeight)) +
         segment(1, 16, patternDictData(patterns, 0, false)) +
         segment(2, 22, halftoneData(ht, pageWidth, pageHeight, 0, 0, 0, 16, 4, 4), {1});
}

// The bench file `name`, written first when missing; empty without $HARVEL_BENCH_JBIG2.
const std::string &benchFile(const std::string &name) {
  static std::map<std::string, std::string> files;
  auto found = files.find(name);
  if (found != files.end())
    return found->second;
  // The entry is made before the folder is known, so an empty result is remembered too.
  std::string &data = files[name];
  const char *dir = std::getenv("HARVEL_BENCH_JBIG2");
  if (!dir || !*dir)
    return data;
  std::string path = std::string(dir) + "/" + name + ".jb2";
  std::ifstream in(path, std::ios::binary);
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file already in the folder is used as it is; after changing a generator, delete the old file
  // or the old page is timed.
  if (data.empty()) {
    if (name == "generic" || name == "generic-tpgdon")
      data = segment(0, 48, pageInfo(pageWidth, pageHeight)) +
             segment(
                 1, 38,
                 genericRegionData(textPage(), 0, 0, 0, 0, nominalAt(0), name == "generic-tpgdon"));
    else if (name == "text-arith" || name == "text-huffman")
      data = textRegionPage(name == "text-huffman");
    else if (name == "halftone")
      data = halftonePage();
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
  }
  return data;
}

void decodePage(benchmark::State &state, const char *name) {
  const std::string &data = benchFile(name);
  if (data.empty()) {
    state.SkipWithError("set HARVEL_BENCH_JBIG2 to a folder (bench/jbig2.sh does)");
    return;
  }
  // One bit per pixel gives 620 bytes a row; the extra 64 KiB is the room drainSeconds offers on
  // its last call.
  std::vector<unsigned char> out(size_t(pageHeight) * ((pageWidth + 7) / 8) + (1 << 16));
  for (auto _ : state) {
    double seconds = benchsupport::drainSeconds(
        [&] {
          PdfObject noGlobals;
          noGlobals.initNull();
          return new JBIG2Stream(new MemStream(data.data(), 0, unsigned(data.size()), nullptr),
                                 &noGlobals);
        },
        out.data());
    state.SetIterationTime(seconds);
  }
  state.counters["pixels"] = benchmark::Counter(double(pageWidth) * pageHeight * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

void BM_JBIG2GenericPage(benchmark::State &state) {
  decodePage(state, "generic");
}
void BM_JBIG2GenericPageTpgdon(benchmark::State &state) {
  decodePage(state, "generic-tpgdon");
}
void BM_JBIG2TextPageArith(benchmark::State &state) {
  decodePage(state, "text-arith");
}
void BM_JBIG2TextPageHuffman(benchmark::State &state) {
  decodePage(state, "text-huffman");
}
void BM_JBIG2HalftonePage(benchmark::State &state) {
  decodePage(state, "halftone");
}
// decodePage sets each iteration's time itself, so these rows need UseManualTime.
BENCHMARK(BM_JBIG2GenericPage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JBIG2GenericPageTpgdon)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JBIG2TextPageArith)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JBIG2TextPageHuffman)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JBIG2HalftonePage)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

#endif // HARVEL_HAVE_GTEST_HEADER
