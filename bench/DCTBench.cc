// DCTStream against libjpeg-turbo on the same large JPEGs (4000 x 3000, baseline and progressive,
// 4:2:0 and 4:4:4, made by libjpeg from a synthetic photograph), in pairs (see
// benchsupport::runPairs). Run:
//   build/harvel_bench --benchmark_filter=DCT
// libjpeg decodes with the settings whose output ours matches (box upsampling, the integer
// transform). Both decode from the same bytes in memory into the same output buffer, and each
// time covers a whole decode: set-up, every row, clean-up. Each row gives both median times and
// vs_libjpeg, the median of the per-pair ratios harvel / libjpeg.
#ifdef HARVEL_HAVE_JPEG

#include "stream/DCTStream.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int benchWidth = 4000, benchHeight = 3000;

std::string encode(const std::vector<unsigned char> &rgb, bool progressive, bool subsampled) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = benchWidth;
  info.image_height = benchHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  if (!subsampled)
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
  if (progressive)
    jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char *>(&rgb[size_t(info.next_scanline) * benchWidth * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string data(reinterpret_cast<char *>(out), size);
  free(out);
  return data;
}

// Case bit 0: progressive; bit 1: 4:4:4 (else 4:2:0).
const std::string &sample(int jpegCase) {
  static std::string files[4];
  std::string &f = files[jpegCase];
  if (f.empty()) {
    static std::vector<unsigned char> photo = benchsupport::syntheticPhoto(benchWidth, benchHeight);
    f = encode(photo, jpegCase & 1, !(jpegCase & 2));
  }
  return f;
}

double libjpegSeconds(const std::string &data, std::vector<unsigned char> &out) {
  auto start = std::chrono::steady_clock::now();
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.data()), data.size());
  jpeg_read_header(&info, TRUE);
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out[size_t(info.output_scanline) * benchWidth * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return benchsupport::secondsSince(start);
}

double dctSeconds(const std::string &data, std::vector<unsigned char> &out) {
  return benchsupport::drainSeconds(
      [&] { return new DCTStream(new MemStream(data.data(), 0, unsigned(data.size()), nullptr)); },
      out.data());
}

void BM_DCTStream(benchmark::State &state) {
  const int jpegCase = int(state.range(0));
  const std::string &data = sample(jpegCase);
  std::vector<unsigned char> out(size_t(benchWidth) * benchHeight * 3 + (1 << 16));
  benchsupport::runPairs(
      state, "libjpeg", [&] { return dctSeconds(data, out); },
      [&] { return libjpegSeconds(data, out); });
  static const char *labels[] = {"baseline 4:2:0", "progressive 4:2:0", "baseline 4:4:4",
                                 "progressive 4:4:4"};
  state.SetLabel(labels[jpegCase]);
  state.SetItemsProcessed(int64_t(state.iterations()) * benchWidth * benchHeight);
}

} // namespace

BENCHMARK(BM_DCTStream)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

#endif
