// What fonts cost a page: one page draws a form 10,000 times, and every draw builds the form's
// resource level with its font table again (the fonts themselves are built once for the
// document). Run:
//   build/harvel_bench --benchmark_filter=FormFonts
// The form's fonts are an embedded Type 1 font (FontFile) and an embedded CFF font (FontFile3 of
// Subtype Type1C), both Flate-compressed, each with Widths and a ToUnicode CMap: the installed
// C059 and Nimbus Roman fonts (fonts-urw-base35) when found, else the tiny test fonts.
// Arguments: 0 the form shows text in both fonts; 1 the form has the fonts but shows nothing;
// 2 the form has no fonts (the cost of the form itself). Counter time/form: seconds per form drawn.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "document/PdfDocument.h"
#include "foundation/DynString.h"
#include "graphics/ContentPageInterpreter.h"
#include "settings/GlobalSettings.h"
#include "tool/ImageOutputDev.h"

namespace {

constexpr int formsPerPage = 10000;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t be32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

// The CFF table of an OpenType font, or nothing.
std::string cffTable(const std::string &otf) {
  if (otf.size() < 12)
    return "";
  int tables = uint8_t(otf[4]) << 8 | uint8_t(otf[5]);
  for (int i = 0; i < tables && 12 + 16 * size_t(i) + 16 <= otf.size(); ++i) {
    size_t entry = 12 + 16 * size_t(i);
    if (otf.compare(entry, 4, "CFF ") == 0) {
      uint32_t offset = be32(otf, entry + 8), length = be32(otf, entry + 12);
      if (size_t(offset) + length <= otf.size())
        return otf.substr(offset, length);
    }
  }
  return "";
}

std::string stream(const std::string &entries, const std::string &data) {
  std::string packed = benchsupport::deflateBytes(data);
  return "<< " + entries + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
         " >>\nstream\n" + packed + "\nendstream";
}

std::string toUnicode() {
  std::string text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                     "1 begincodespacerange <00> <FF> endcodespacerange\n"
                     "95 beginbfchar\n";
  char line[32];
  for (int code = 32; code < 127; ++code) {
    std::snprintf(line, sizeof line, "<%02X> <%04X>\n", code, code);
    text += line;
  }
  return text + "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// The page: `formsPerPage` draws of one form whose content and resources `kind` chooses.
std::string makePdf(int kind) {
  std::string type1 = readFile("/usr/share/fonts/type1/urw-base35/C059-Roman.t1");
  if (type1.empty())
    type1 = readFile(std::string(HARVEL_SOURCE_DIR) + "/tests/data/fonts/TinyType1-Custom.pfa");
  std::string cff =
      cffTable(readFile("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"));
  if (cff.empty())
    cff = readFile(std::string(HARVEL_SOURCE_DIR) + "/tests/data/fonts/TinyStandard.cff");
  std::string widths;
  for (int code = 32; code < 127; ++code)
    widths += " 500";

  std::string page;
  for (int i = 0; i < formsPerPage; ++i)
    page += "/Fm Do\n";
  std::string text =
      kind == 0 ? "BT /F1 10 Tf 10 10 Td (Hello) Tj /F2 10 Tf (World) Tj ET" : "0 0 m 10 10 l S";
  std::string fonts = kind == 2 ? "" : "/Font << /F1 9 0 R /F2 10 0 R >>";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm 5 0 R "
      ">> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << " + fonts +
          " >> /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      stream("/Length1 " + std::to_string(type1.size()), type1),
      stream("/Subtype /Type1C", cff),
      stream("", toUnicode()),
      "<< /Type /Font /Subtype /Type1 /BaseFont /C059-Roman /FirstChar 32 /LastChar 126 "
      "/Widths [" +
          widths +
          "] /ToUnicode 8 0 R /FontDescriptor << /Type /FontDescriptor /FontName /C059-Roman "
          "/Flags 34 /FontFile 6 0 R >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 32 /LastChar 126 "
      "/Widths [" +
          widths +
          "] /ToUnicode 8 0 R /FontDescriptor << /Type /FontDescriptor /FontName "
          "/NimbusRoman-Regular /Flags 34 /FontFile3 7 0 R >> >>",
  };
  return benchsupport::pdfFile(bodies);
}

void FormFonts(benchmark::State &state) {
  const int kind = int(state.range(0));
  const char *dir = std::getenv("TMPDIR");
  std::string base = std::string(dir && *dir ? dir : "/tmp") + "/harvel-bench-fonts";
  std::string path = base + ".pdf";
  {
    std::string data = makePdf(kind);
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  GlobalSettings settings(nullptr);
  globalSettings = &settings;
  installContentInterpreterFactory();
  // A new document each time: nothing the fonts keep carries over from an earlier page.
  for (auto _ : state) {
    PdfDocument doc(new DynString(path.c_str()), nullptr, nullptr, nullptr);
    ImageOutputDev dev(base.c_str(), false);
    doc.renderPages(&dev, 1, 1, 72, 72, 0, true, false, false, nullptr, nullptr);
  }
  globalSettings = nullptr;
  std::remove(path.c_str());
  static const char *labels[] = {"text in two embedded fonts", "fonts, no text", "no fonts"};
  state.SetLabel(labels[kind]);
  state.counters["time/form"] = benchmark::Counter(
      double(state.iterations()) * formsPerPage,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(FormFonts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
