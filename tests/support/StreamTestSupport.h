// Helpers for decoder tests: memory streams over test bytes, reading a stream to its end, and
// capturing the messages it reports.
#pragma once

#include "foundation/DynString.h"
#include "stream/Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace streamtest {

// A memory stream over `bytes`; the caller keeps `bytes` alive while the stream lives.
inline Stream *memStream(const std::string &bytes) {
  return new MemStream(bytes.data(), 0, unsigned(bytes.size()), nullptr);
}

// Resets `stream`, reads it to its end (or `limit` bytes) and closes it.
inline std::string readAll(Stream *stream, size_t limit = size_t(-1)) {
  std::string out;
  stream->reset();
  int c;
  while (out.size() < limit && (c = stream->getChar()) >= 0)
    out.push_back(char(c));
  stream->close();
  return out;
}

// Reads like readAll and gives the messages reported meanwhile, one per line.
inline std::string readAllReporting(Stream *stream, std::string *out) {
  testing::internal::CaptureStderr();
  *out = readAll(stream);
  return testing::internal::GetCapturedStderr();
}

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s.push_back(char(v));
  return s;
}

} // namespace streamtest
