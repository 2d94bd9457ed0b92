// Decryptor::decryptBytes over 16 MiB, in the 256-byte pieces a file stream decrypts and in
// 64 KiB pieces. Run:
//   build/harvel_bench --benchmark_filter=Decrypt
// The MB/s counter is harvel's; with OpenSSL's development files on the machine, its RC4 runs on
// the same bytes as the peer (vs_openssl is harvel's time over OpenSSL's).
#include "document/Decryptor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#ifdef HARVEL_HAVE_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>
#endif

namespace {

constexpr size_t dataBytes = 16 << 20;
const uint8_t fileKey[16] = {0x5a, 0x11, 0x93, 0x2c, 0x47, 0xe0, 0x08, 0x7b,
                             0xc4, 0x36, 0x9d, 0x02, 0xf1, 0x68, 0xab, 0x3e};

double harvelSeconds(std::vector<uint8_t> &data, int piece) {
  auto start = std::chrono::steady_clock::now();
  Decryptor decryptor(fileKey, 16, 12, 0);
  for (size_t done = 0; done < data.size(); done += size_t(piece))
    decryptor.decryptBytes(data.data() + done, piece);
  return benchsupport::secondsSince(start);
}

void BM_Decrypt(benchmark::State &state) {
  const int piece = int(state.range(0));
  std::vector<uint8_t> data(dataBytes, 0x37);
#ifdef HARVEL_HAVE_OPENSSL
  // The same object key as the Decryptor's: the MD5 of the file key and the object's numbers.
  uint8_t objectKey[21] = {0};
  std::copy(fileKey, fileKey + 16, objectKey);
  objectKey[16] = 12;
  md5Digest(objectKey, 21, objectKey);
  benchsupport::runPairs(
      state, "openssl", [&] { return harvelSeconds(data, piece); },
      [&] {
        auto start = std::chrono::steady_clock::now();
        RC4_KEY key;
        RC4_set_key(&key, 16, objectKey);
        for (size_t done = 0; done < data.size(); done += size_t(piece))
          RC4(&key, size_t(piece), data.data() + done, data.data() + done);
        return benchsupport::secondsSince(start);
      });
#else
  for (auto _ : state)
    state.SetIterationTime(harvelSeconds(data, piece));
#endif
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dataBytes));
}

} // namespace

BENCHMARK(BM_Decrypt)->Arg(256)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond);
