// Helpers for the fax decoder tests: hand-written bit strings, PBM images, the coded strip of a
// TIFF file written by libtiff, and a decoding run that gathers the messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stream/CCITTFaxStream.h"
#include "stream/Stream.h"

namespace faxtest {

// DecodeParms of a CCITTFaxDecode filter, with the filter's defaults.
struct Params {
  int k = 0;
  bool endOfLine = false;
  bool encodedByteAlign = false;
  int columns = 1728;
  int rows = 0;
  bool endOfBlock = true;
  bool blackIs1 = false;
};

// "0111 10" -> bytes, most significant bit first, padded with 0 bits; spaces are ignored.
inline std::vector<uint8_t> bitsToBytes(const std::string &bits) {
  std::vector<uint8_t> out;
  int used = 0;
  for (char c : bits) {
    if (c != '0' && c != '1')
      continue;
    if (used % 8 == 0)
      out.push_back(0);
    if (c == '1')
      out.back() |= uint8_t(0x80 >> (used % 8));
    ++used;
  }
  return out;
}

// A decoder over `data`, which must outlive it; the caller deletes it.
inline CCITTFaxStream *makeDecoder(const std::vector<uint8_t> &data, const Params &p) {
  auto *source =
      new MemStream(reinterpret_cast<const char *>(data.data()), 0, unsigned(data.size()), nullptr);
  return new CCITTFaxStream(source, p.k, p.endOfLine, p.encodedByteAlign, p.columns, p.rows,
                            p.endOfBlock, p.blackIs1);
}

// Every byte the decoder gives (at most about `limit`), read in blocks as image readers do, with
// what it reported in `errors`.
inline std::vector<uint8_t> decode(const std::vector<uint8_t> &data, const Params &p,
                                   std::string *errors, size_t limit = size_t(1) << 26) {
  testing::internal::CaptureStderr();
  CCITTFaxStream *fax = makeDecoder(data, p);
  fax->reset();
  std::vector<uint8_t> out;
  unsigned char block[1000];
  int got;
  while (out.size() < limit && (got = fax->getChars(block, int(sizeof block))) > 0)
    out.insert(out.end(), block, block + got);
  fax->close();
  delete fax;
  *errors = testing::internal::GetCapturedStderr();
  return out;
}

// A bilevel image, one bool per pixel, true = black (as in PBM).
struct Bitmap {
  int width = 0, height = 0;
  std::vector<bool> black;
  bool at(int x, int y) const { return black[size_t(y) * width + x]; }
};

inline Bitmap readPbm(const std::string &file) {
  Bitmap image;
  int w = 0, h = 0, consumed = 0;
  if (std::sscanf(file.c_str(), "P4 %d %d%n", &w, &h, &consumed) != 2 || w <= 0 || h <= 0)
    return image;
  size_t rowBytes = (size_t(w) + 7) / 8, start = size_t(consumed) + 1;
  if (file.size() < start + rowBytes * h)
    return image;
  image.width = w;
  image.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.black.push_back((uint8_t(file[start + y * rowBytes + x / 8]) >> (7 - x % 8)) & 1);
  return image;
}

inline std::string writePbm(const Bitmap &image) {
  std::string out =
      "P4\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  for (int y = 0; y < image.height; ++y) {
    for (int x0 = 0; x0 < image.width; x0 += 8) {
      uint8_t byte = 0;
      for (int i = 0; i < 8; ++i)
        byte = uint8_t(byte << 1 | (x0 + i < image.width && image.at(x0 + i, y)));
      out += char(byte);
    }
  }
  return out;
}

// Rows of several kinds: random runs of mixed lengths, noise, a row copied with its edges
// shifted (what 2-D coding is made for), and all-white and all-black rows.
inline Bitmap randomImage(int width, int height, std::mt19937 &random) {
  Bitmap image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    std::vector<bool> row(width);
    int kind = int(random() % 5);
    if (kind == 0 && y > 0) {
      int shift = int(random() % 7) - 3;
      for (int x = 0; x < width; ++x) {
        int from = x + shift;
        row[x] = from >= 0 && from < width && image.at(from, y - 1);
      }
    } else if (kind == 1) {
      for (int x = 0; x < width; ++x)
        row[x] = random() % 3 == 0;
    } else if (kind == 2) {
      std::fill(row.begin(), row.end(), random() % 2 == 0);
    } else {
      bool colour = random() % 2 == 0;
      int x = 0;
      while (x < width) {
        int run = int(random() % (random() % 4 == 0 ? 3000 : 40)) + 1;
        for (int i = 0; i < run && x < width; ++i)
          row[x++] = colour;
        colour = !colour;
      }
    }
    image.black.insert(image.black.end(), row.begin(), row.end());
  }
  return image;
}

// Coded fax data with the DecodeParms that describe it.
struct Coded {
  bool ok = false;
  std::vector<uint8_t> data;
  Params params;
};

// The one strip of a TIFF file written by tiffcp with Group 3 or Group 4 compression.
inline Coded tiffStrip(const std::string &file) {
  Coded coded;
  if (file.size() < 8 || (file.compare(0, 2, "II") != 0 && file.compare(0, 2, "MM") != 0))
    return coded;
  bool little = file[0] == 'I';
  auto get = [&](size_t at, int size) -> uint32_t {
    uint32_t v = 0;
    for (int i = 0; i < size && at + i < file.size(); ++i) {
      uint32_t b = uint8_t(file[at + i]);
      v |= little ? b << (8 * i) : b << (8 * (size - 1 - i));
    }
    return v;
  };
  uint32_t ifd = get(4, 4), count = get(ifd, 2);
  uint32_t width = 0, height = 0, compression = 0, t4 = 0, offset = 0, length = 0, strips = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = ifd + 2 + 12 * i;
    uint32_t tag = get(entry, 2), type = get(entry + 2, 2), n = get(entry + 4, 4);
    uint32_t value = type == 3 ? get(entry + 8, 2) : get(entry + 8, 4);
    switch (tag) {
    case 256:
      width = value;
      break;
    case 257:
      height = value;
      break;
    case 259:
      compression = value;
      break;
    case 292:
      t4 = value;
      break;
    case 273:
      offset = value, strips = n;
      break;
    case 279:
      length = value;
      break;
    }
  }
  if (strips != 1 || (compression != 3 && compression != 4) || offset + length > file.size())
    return coded;
  coded.data.assign(file.begin() + offset, file.begin() + offset + length);
  coded.params.k = compression == 4 ? -1 : (t4 & 1) ? 1 : 0;
  coded.params.encodedByteAlign = compression == 3 && (t4 & 4);
  coded.params.endOfLine = compression == 3;
  coded.params.columns = int(width);
  coded.params.rows = int(height);
  coded.ok = true;
  return coded;
}

// Raw Group 3 data as pbmtog3 writes it: EOL before every row, RTC at the end.
inline Coded g3File(const std::string &file, int width, int height, bool aligned) {
  Coded coded;
  coded.data.assign(file.begin(), file.end());
  coded.params.k = 0;
  coded.params.endOfLine = true;
  coded.params.encodedByteAlign = aligned;
  coded.params.columns = width;
  coded.params.rows = height;
  coded.ok = true;
  return coded;
}

// Decoded rows (white = 1 bits) against the image; empty when they agree.
inline std::string compareRows(const std::vector<uint8_t> &rows, const Bitmap &image) {
  size_t rowBytes = (size_t(image.width) + 7) / 8;
  if (rows.size() != rowBytes * image.height)
    return "decoded " + std::to_string(rows.size()) + " bytes, expected " +
           std::to_string(rowBytes * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      bool white = (rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      if (white == image.at(x, y))
        return "first wrong pixel at x " + std::to_string(x) + ", y " + std::to_string(y);
    }
  return "";
}

} // namespace faxtest
