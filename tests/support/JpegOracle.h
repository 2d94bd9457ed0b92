// libjpeg as an independent reference for the DCT decoder tests: decodes a JPEG the way
// `djpeg -nosmooth -dct int` does (box upsampling, the integer transform) and encodes CMYK and
// YCCK files, which cjpeg cannot make. Only built when libjpeg is found (HARVEL_HAVE_JPEG).
#pragma once

#ifdef HARVEL_HAVE_JPEG

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpegoracle {

struct Image {
  bool ok = false;
  int width = 0, height = 0, comps = 0;
  std::vector<unsigned char> pixels; // rows top to bottom, components interleaved
};

namespace detail {
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};
inline void onError(j_common_ptr info) {
  longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}
inline void quiet(j_common_ptr, int) {}
} // namespace detail

inline Image decode(const std::string &data) {
  Image image;
  jpeg_decompress_struct info;
  detail::ErrorManager err;
  info.err = jpeg_std_error(&err.base);
  err.base.error_exit = detail::onError;
  err.base.emit_message = detail::quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return Image();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.data()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  info.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.comps = info.output_components;
  size_t stride = size_t(image.width) * image.comps;
  image.pixels.resize(stride * image.height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  image.ok = true;
  return image;
}

// Encodes 4-component pixels as CMYK, or as YCCK when `ycck`; libjpeg adds the Adobe segment.
inline std::string encodeCmyk(const std::vector<unsigned char> &pixels, int width, int height,
                              bool ycck, int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char *out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, ycck ? JCS_YCCK : JCS_CMYK);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<unsigned char *>(pixels.data()) + size_t(width) * 4 * info.next_scanline;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string data(reinterpret_cast<char *>(out), outSize);
  jpeg_destroy_compress(&info);
  free(out);
  return data;
}

} // namespace jpegoracle

#endif
