// Helpers for decoder tests: memory streams over test bytes, reading a stream to its end, and
// capturing the messages it reports; a test-side ASCII85 encoder.
#pragma once

#include "foundation/DynString.h"
#include "stream/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// Reads `stream` (already reset) to its end, each byte through peekChar and then getChar, which
// must agree, and appends the bytes to `out` (a string or a vector of bytes); -1 must stay.
template <class Bytes> void readPeekingToEnd(Stream *stream, Bytes *out) {
  for (;;) {
    int peeked = stream->peekChar();
    int c = stream->getChar();
    EXPECT_EQ(peeked, c);
    if (c < 0)
      break;
    out->push_back(static_cast<typename Bytes::value_type>(c));
  }
  EXPECT_EQ(stream->getChar(), -1);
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

// ASCII85 of `data`, written from the format description: z for four zero bytes, line breaks
// between the groups, and the ~> end.
inline std::string ascii85Encode(const std::string &data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 4) {
    size_t n = std::min<size_t>(4, data.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k)
      v = v * 256 + (k < n ? uint8_t(data[i + k]) : 0);
    if (n == 4 && v == 0) {
      out += 'z';
      continue;
    }
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = char('!' + v % 85);
      v /= 85;
    }
    out.append(digits, n + 1);
    if (i % 64 == 0)
      out += "\r\n"; // white space anywhere is skipped
  }
  return out + "~>";
}

} // namespace streamtest
