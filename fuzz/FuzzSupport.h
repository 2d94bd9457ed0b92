// Shared pieces of the fuzz targets: the entry macro, silence, a stream dictionary built from
// parameter bytes, and reading a stream to its end twice (a second pass must restart the decoder
// cleanly).
//
// Each target is written as HARVEL_FUZZ_TARGET(name) { ... body over data, size ... }. In the
// libFuzzer build that is the fuzzer's entry; in the test build (HARVEL_FUZZ_REPLAY) it registers
// the body under its name, and the replay test runs it over the seed corpus and the committed
// inputs of earlier findings.
#pragma once

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "stream/Stream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzsupport {

using TargetBody = void (*)(const uint8_t *data, size_t size);

#ifdef HARVEL_FUZZ_REPLAY
// Defined by the replay test: records a failed check of the current input.
void checkFailed(const char *what);
struct Registration {
  Registration(const char *name, TargetBody body);
};
#else
[[noreturn]] inline void checkFailed(const char *) {
  __builtin_trap();
}
#endif

#ifdef HARVEL_FUZZ_REPLAY
#define HARVEL_FUZZ_TARGET(name)                                                                   \
  static void fuzzBody_##name(const uint8_t *data, size_t size);                                   \
  static fuzzsupport::Registration fuzzRegistration_##name(#name, fuzzBody_##name);                \
  static void fuzzBody_##name(const uint8_t *data, size_t size)
#else
#define HARVEL_FUZZ_TARGET(name)                                                                   \
  static void fuzzBody_##name(const uint8_t *data, size_t size);                                   \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                        \
    fuzzBody_##name(data, size);                                                                   \
    return 0;                                                                                      \
  }                                                                                                \
  static void fuzzBody_##name(const uint8_t *data, size_t size)
#endif

// Decoded bytes read per pass: far above what a few kilobytes of input decode to in real files,
// low enough that a decompression bomb ends within the time limit.
constexpr int64_t maxDecodedBytes = int64_t(16) << 20;

// The replay test silences and restores messages itself.
inline void quietOnce() {
#ifdef HARVEL_FUZZ_REPLAY
  return;
#endif
  static bool done = false;
  if (!done) {
    installOutOfMemoryHandler();
    setErrorQuietQuery([] { return true; });
    done = true;
  }
}

// Parameter bytes taken off the front of the input; missing bytes read as 0.
class ParamBytes {
public:
  ParamBytes(const uint8_t *&data, size_t &size, size_t count) : bytes(data), have(size) {
    if (have > count)
      have = count;
    data += have;
    size -= have;
  }
  int byte(size_t i) const { return i < have ? bytes[i] : 0; }
  int word(size_t i) const { return byte(i) << 8 | byte(i + 1); }

private:
  const uint8_t *bytes;
  size_t have;
};

// A dictionary under construction; every value moved in.
class DictBuilder {
public:
  DictBuilder() { obj.initDict(nullptr); }
  void addInt(const char *key, int value) {
    PdfObject v;
    v.initInt(value);
    obj.dictAdd(dupCString(key), &v);
  }
  void addBool(const char *key, bool value) {
    PdfObject v;
    v.initBool(value);
    obj.dictAdd(dupCString(key), &v);
  }
  void addName(const char *key, const char *value) {
    PdfObject v;
    v.initName(value);
    obj.dictAdd(dupCString(key), &v);
  }
  void addDict(const char *key, DictBuilder &value) { obj.dictAdd(dupCString(key), &value.obj); }
  PdfObject *get() { return &obj; }
  ~DictBuilder() { obj.free(); }

private:
  PdfObject obj;
};

// Reads `stream` from reset to its end (or the byte cap), then closes it; gives a checksum so the
// reads cannot be optimised away.
inline uint32_t drain(Stream *stream) {
  uint32_t sum = 0;
  unsigned char buf[4096];
  int64_t total = 0;
  stream->reset();
  // Mix the two read paths: single bytes and blocks.
  for (int c, i = 0; i < 64 && (c = stream->getChar()) >= 0; ++i)
    sum = sum * 31 + unsigned(c);
  while (total < maxDecodedBytes) {
    int n = stream->getChars(buf, int(sizeof buf));
    if (n <= 0)
      break;
    total += n;
    sum = sum * 31 + buf[0] + buf[n - 1];
  }
  stream->close();
  return sum;
}

// Reads `stream` twice; both passes must give the same bytes.
inline void drainTwice(Stream *stream) {
  uint32_t first = drain(stream);
  uint32_t second = drain(stream);
  if (first != second)
    checkFailed("the second pass decoded other bytes than the first");
}

// The chain `filter` with parameters `params` (may be null) over a copy of the data; reads it
// twice and deletes it. With `askFormat` the image-format query runs first.
inline void decodeTwice(const uint8_t *data, size_t size, const char *filter, DictBuilder *params,
                        bool askFormat = false) {
  // A copy the memory stream may read to its exact end: overreads show up in the sanitizer.
  char *block = static_cast<char *>(memAlloc(int(size)));
  if (size)
    std::memcpy(block, data, size);
  Stream *base = new MemStream(block, 0, unsigned(size), nullptr);
  DictBuilder streamDict;
  streamDict.addName("Filter", filter);
  if (params)
    streamDict.addDict("DecodeParms", *params);
  Stream *top = base->applyFilters(streamDict.get());
  if (askFormat) {
    int bits = 0;
    ImageColorMode mode = ImageColorMode::Unknown;
    top->getImageFormat(&bits, &mode);
  }
  drainTwice(top);
  delete top;
  memFree(block);
}

// The predictor parameters of LZW and Flate from three bytes: predictor, columns, colours and
// bits per component. The values stay mostly legal so the fuzzer reaches the rows; now and then
// one is far out of range.
inline void addPredictorParams(DictBuilder &params, const ParamBytes &p, size_t at) {
  static const int predictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 3, -1, 1000, 1};
  static const int bits[] = {1, 2, 4, 8, 16, 8, 3, 32};
  int pred = predictors[(p.byte(at) & 0xf) % 12];
  if (pred == 1)
    return;
  params.addInt("Predictor", pred);
  int columns = p.byte(at + 1);
  params.addInt("Columns", columns == 255 ? 1 << 30 : columns);
  params.addInt("Colors", (p.byte(at + 2) & 0xf) == 15 ? 70 : 1 + (p.byte(at + 2) & 3));
  params.addInt("BitsPerComponent", bits[(p.byte(at + 2) >> 4) & 7]);
}

} // namespace fuzzsupport
