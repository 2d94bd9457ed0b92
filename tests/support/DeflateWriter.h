// A test-side writer of deflate bit streams, for blocks that zlib never produces: it packs
// fields least significant bit first and Huffman codes most significant bit first, as deflate
// does, and wraps the result in a zlib header and checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace deflatetest {

class BitWriter {
public:
  // `count` bits of `value`, least significant first.
  void bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
      bit((value >> i) & 1);
  }
  // A Huffman code of `length` bits, most significant first.
  void code(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i)
      bit((value >> i) & 1);
  }
  void alignToByte() {
    while (used != 0)
      bit(0);
  }
  void byte(int value) {
    alignToByte();
    out.push_back(char(value));
  }
  std::string finish() {
    alignToByte();
    return out;
  }

private:
  void bit(uint32_t b) {
    if (used == 0)
      out.push_back(0);
    out.back() = char(uint8_t(out.back()) | (b << used));
    used = (used + 1) & 7;
  }
  std::string out;
  int used = 0;
};

// Canonical codes for code lengths, by the construction in RFC 1951 section 3.2.2.
inline std::vector<uint32_t> canonicalCodes(const std::vector<int> &lengths) {
  int count[16] = {0};
  for (int len : lengths)
    if (len)
      ++count[len];
  uint32_t next[16] = {0};
  uint32_t code = 0;
  for (int len = 1; len < 16; ++len) {
    next[len] = code;
    code = (code + count[len]) << 1;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s])
      codes[s] = next[lengths[s]]++;
  return codes;
}

// The fixed literal/length code of `symbol`, as {code, length}.
inline std::pair<uint32_t, int> fixedLiteral(int symbol) {
  if (symbol < 144)
    return {uint32_t(0x30 + symbol), 8};
  if (symbol < 256)
    return {uint32_t(0x190 + symbol - 144), 9};
  if (symbol < 280)
    return {uint32_t(symbol - 256), 7};
  return {uint32_t(0xc0 + symbol - 280), 8};
}

// A dynamic block header (BTYPE 2) for the given literal/length and distance code lengths.
// The code-length code gives each of the lengths 0..15 a 4-bit code, so lengths are sent one by
// one without repeat codes.
inline void dynamicHeader(BitWriter &w, bool final, const std::vector<int> &litLengths,
                          const std::vector<int> &distLengths) {
  w.bits(final ? 1 : 0, 1);
  w.bits(2, 2);
  w.bits(uint32_t(litLengths.size() - 257), 5);
  w.bits(uint32_t(distLengths.size() - 1), 5);
  w.bits(19 - 4, 4);
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (int sym : order)
    w.bits(sym >= 16 ? 0 : 4, 3);
  // All sixteen symbols have length 4, so the code of length value v is v itself.
  for (int len : litLengths)
    w.code(uint32_t(len), 4);
  for (int len : distLengths)
    w.code(uint32_t(len), 4);
}

inline uint32_t adler32Of(const std::string &data) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// The deflate body wrapped as a zlib stream whose checksum is that of `decoded`.
inline std::string zlibWrap(const std::string &body, const std::string &decoded) {
  std::string out = "\x78\x9c" + body;
  uint32_t adler = adler32Of(decoded);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(char(adler >> shift));
  return out;
}

} // namespace deflatetest
