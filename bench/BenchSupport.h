// Pieces the decoder benchmarks share.
#pragma once

#include "stream/Stream.h"

#include <zlib.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace benchsupport {

// Seconds to build the decoder `make()` returns (what its constructor reads counts), read it to
// its end into `out` and close and delete it. Readers take the decoded bytes through the stream's
// buffer (getByte, getChars), so that is the road timed.
template <class Make> double drainSeconds(Make make, unsigned char *out) {
  auto start = std::chrono::steady_clock::now();
  Stream *stream = make();
  stream->reset();
  size_t n = 0;
  int got;
  while ((got = stream->getChars(out + n, 1 << 16)) > 0)
    n += size_t(got);
  stream->close();
  delete stream;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `data` compressed by zlib at `level`.
inline std::string deflateBytes(const std::string &data, int level = 6) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(data.data()),
            data.size(), level);
  out.resize(size);
  return out;
}

// A PDF file of the object bodies (numbered from 1, the first the catalog) with its
// cross-reference table.
inline std::string pdfFile(const std::vector<std::string> &bodies) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

} // namespace benchsupport
