/*
 * Derives the file key of an encrypted document from a password, then decrypts single objects with
 * RC4 under keys made from it. A candidate key is an MD5 digest over the padded password and the
 * document's encryption values, and it is accepted when it reproduces the U entry. An owner
 * password is first turned back into the user password, which then takes the same path. Each
 * Decryptor mixes the file key with an object's number and generation, and carries its cipher
 * state from call to call, so bytes must be passed in stream order.
 */
#include "document/Decryptor.h"

#include <cstring>
#include <vector>

#include "foundation/DynString.h"

// Used here to fill up short passwords, as the text U must decrypt to at revision 2, and as the
// start of the digest input at revision 3.
const uint8_t passwordPadding[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a};

void rc4KeySchedule(const uint8_t *key, int keyLength, uint8_t state[256]) {
  for (int i = 0; i < 256; ++i)
    state[i] = static_cast<uint8_t>(i);
  // An empty key leaves the identity permutation and avoids a remainder by zero below.
  if (keyLength < 1)
    return;
  // The byte type does the arithmetic modulo 256 that RC4 calls for.
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<uint8_t>(j + state[i] + key[i % keyLength]);
    uint8_t t = state[i];
    state[i] = state[j];
    state[j] = t;
  }
}

uint8_t rc4NextByte(uint8_t state[256], uint8_t *x, uint8_t *y, uint8_t byte) {
  uint8_t x1 = static_cast<uint8_t>(*x + 1);
  uint8_t y1 = static_cast<uint8_t>(*y + state[x1]);
  uint8_t t = state[x1];
  state[x1] = state[y1];
  state[y1] = t;
  *x = x1;
  *y = y1;
  // Output is combined by XOR, so the same call encrypts and decrypts.
  return byte ^ state[static_cast<uint8_t>(state[x1] + state[y1])];
}

namespace {

// rc4NextByte over `count` bytes in place. The permutation is worked on in a local copy that
// nothing else can alias, so the compiler keeps the indices in registers; eight output bytes
// meet the data as one word.
void rc4Run(uint8_t state[256], uint8_t *xState, uint8_t *yState, uint8_t *bytes, int count) {
  uint8_t s[256];
  std::memcpy(s, state, sizeof s);
  unsigned x = *xState, y = *yState;
  auto next = [&]() {
    x = (x + 1) & 255;
    uint8_t tx = s[x];
    y = (y + tx) & 255;
    uint8_t ty = s[y];
    s[x] = ty;
    s[y] = tx;
    // The sum of the two swapped entries is the same before and after the swap, so the saved
    // values serve.
    return s[(tx + ty) & 255];
  };
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    uint8_t stream[8];
    for (int j = 0; j < 8; ++j)
      stream[j] = next();
    uint64_t word, streamWord;
    // Copying makes any alignment of the buffer acceptable, and byte order does not matter because
    // both words are loaded and stored alike. A count of 13 takes one word and then five single
    // bytes.
    std::memcpy(&word, bytes + i, 8);
    std::memcpy(&streamWord, stream, 8);
    word ^= streamWord;
    std::memcpy(bytes + i, &word, 8);
  }
  for (; i < count; ++i)
    bytes[i] ^= next();
  // Writing the permutation and indices back lets the next call continue in the middle of the
  // stream.
  std::memcpy(state, s, sizeof s);
  *xState = uint8_t(x);
  *yState = uint8_t(y);
}

// RC4 over a whole buffer with a fresh key.
void rc4Buffer(const uint8_t *key, int keyLength, uint8_t *bytes, int count) {
  uint8_t state[256];
  uint8_t x = 0, y = 0;
  rc4KeySchedule(key, keyLength, state);
  rc4Run(state, &x, &y, bytes, count);
}

// Needs s in 1 to 31, as a shift by 32 is undefined; the MD5 table stays within 4 to 23.
inline uint32_t rotl(uint32_t v, int s) {
  return (v << s) | (v >> (32 - s));
}

// Folds one 64-byte block into the running digest h.
void md5Block(uint32_t h[4], const uint8_t block[64]) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
      0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
      0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
      0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
      0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
      0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
      0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  // Four shifts for each round of 16 steps. Step 17 is in round 1 and takes entry 1 * 4 + 1 = 5, a
  // shift of 9, with message word (5 * 17 + 1) % 16 = 6.
  static const int shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
           uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    int round = i / 16;
    if (round == 0) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The old d waits in t because a is still read when the new b is computed.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + k[i] + m[g], shifts[round * 4 + i % 4]);
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
}

// The password padded or cut to 32 bytes; a missing password is the padding alone.
void padPassword(const DynString *password, uint8_t out[32]) {
  int n = password ? password->length() : 0;
  if (n > 32)
    n = 32;
  if (n > 0)
    std::memcpy(out, password->text(), n);
  // A password of 5 bytes gets the first 27 padding bytes; one of 32 or more gets none.
  std::memcpy(out + n, passwordPadding, 32 - n);
}

// The first 32 bytes of `s`, zero-filled when it is shorter.
void first32(const DynString &s, uint8_t out[32]) {
  std::memset(out, 0, 32);
  std::memcpy(out, s.text(), s.length() < 32 ? s.length() : 32);
}

// This range keeps key reads inside the 16-byte file key, and the key plus five object bytes
// inside the 21 bytes of objectKey.
int clampKeyLength(int n) {
  return n < 1 ? 1 : (n > 16 ? 16 : n);
}

} // namespace

void md5Digest(const uint8_t *bytes, int length, uint8_t out[16]) {
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  if (length < 0)
    length = 0;
  int full = length / 64;
  for (int i = 0; i < full; ++i)
    md5Block(h, bytes + 64 * i);
  uint8_t tail[128];
  int rest = length - 64 * full;
  std::memcpy(tail, bytes + 64 * full, rest);
  tail[rest] = 0x80;
  // The 0x80 mark and the 8-byte length must fit after the remaining bytes. With 55 left they just
  // fill one block; with 56 a second is needed.
  int tailLength = rest < 56 ? 64 : 128;
  std::memset(tail + rest + 1, 0, tailLength - rest - 1);
  // The length is counted in bits and stored lowest byte first.
  uint64_t bits = uint64_t(length) * 8;
  for (int i = 0; i < 8; ++i)
    tail[tailLength - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
  md5Block(h, tail);
  if (tailLength == 128)
    md5Block(h, tail + 64);
  // The output is written after all input has been read, which is what lets callers digest a
  // buffer into itself.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      out[4 * i + j] = static_cast<uint8_t>(h[i] >> (8 * j));
}

Decryptor::Decryptor(const uint8_t *fileKey, int keyLength, int objNum, int objGen) {
  int n = clampKeyLength(keyLength);
  std::memcpy(objectKey, fileKey, n);
  // Three bytes of the object number and two of the generation follow the key, lowest first:
  // object 300, generation 0 appends 2c 01 00 00 00.
  objectKey[n] = static_cast<uint8_t>(objNum);
  objectKey[n + 1] = static_cast<uint8_t>(objNum >> 8);
  objectKey[n + 2] = static_cast<uint8_t>(objNum >> 16);
  objectKey[n + 3] = static_cast<uint8_t>(objGen);
  objectKey[n + 4] = static_cast<uint8_t>(objGen >> 8);
  md5Digest(objectKey, n + 5, objectKey);
  // The digest has 16 bytes, of which a 5-byte file key uses 10 and an 11-byte or longer one uses
  // all.
  objectKeyLength = n + 5 < 16 ? n + 5 : 16;
  reset();
}

void Decryptor::reset() {
  rc4X = rc4Y = 0;
  // Decrypting permutes the state, so a restart needs the whole key schedule again, not just
  // zeroed indices.
  rc4KeySchedule(objectKey, objectKeyLength, rc4State);
}

void Decryptor::decryptBytes(uint8_t *bytes, int count) {
  rc4Run(rc4State, &rc4X, &rc4Y, bytes, count);
}

// Writes all 16 bytes of fileKey whatever the key length, and does so even when the result is
// false, so the contents count only after true.
bool Decryptor::checkUserPassword(int v, int r, int keyLength, const DynString &o,
                                  const DynString &u, int p, const DynString &fileId,
                                  const DynString *userPassword, uint8_t fileKey[16],
                                  bool encryptMetadata) {
  int n = clampKeyLength(keyLength);
  // The digest input is 32 bytes of password, 32 of O, 4 of p and the file ID, with room for 4
  // more when metadata is left unencrypted.
  std::vector<uint8_t> buffer(68 + fileId.length() + 4);
  padPassword(userPassword, buffer.data());
  first32(o, buffer.data() + 32);
  // Going through unsigned gives the two's complement bytes, lowest first: p = -4 becomes fc ff ff
  // ff.
  for (int i = 0; i < 4; ++i)
    buffer[64 + i] = static_cast<uint8_t>(static_cast<uint32_t>(p) >> (8 * i));
  std::memcpy(buffer.data() + 68, fileId.text(), fileId.length());
  int length = 68 + fileId.length();
  if (!encryptMetadata) {
    std::memset(buffer.data() + length, 0xff, 4);
    length += 4;
  }
  md5Digest(buffer.data(), length, fileKey);
  // Revision 3 digests the key 50 more times, each time over its first n bytes only.
  if (r == 3)
    for (int i = 0; i < 50; ++i)
      md5Digest(fileKey, n, fileKey);

  uint8_t check[32];
  first32(u, check);
  if (r == 2) {
    rc4Buffer(fileKey, n, check, 32);
    return std::memcmp(check, passwordPadding, 32) == 0;
  }
  if (r == 3) {
    uint8_t key[16];
    // U carries twenty RC4 layers, keyed by the file key with every byte XORed with 0 to 19.
    // Applying each layer once more cancels it; the pass with i = 0 uses the file key itself.
    for (int i = 19; i >= 0; --i) {
      for (int j = 0; j < n; ++j)
        key[j] = fileKey[j] ^ static_cast<uint8_t>(i);
      rc4Buffer(key, n, check, 32);
    }
    std::vector<uint8_t> idBuffer(32 + fileId.length());
    std::memcpy(idBuffer.data(), passwordPadding, 32);
    std::memcpy(idBuffer.data() + 32, fileId.text(), fileId.length());
    uint8_t digest[16];
    md5Digest(idBuffer.data(), static_cast<int>(idBuffer.size()), digest);
    // At revision 3 the first 16 bytes of U decide, and the rest is ignored.
    return std::memcmp(check, digest, 16) == 0;
  }
  return false;
}

bool Decryptor::deriveFileKey(int v, int r, int keyLength, const DynString &o, const DynString &u,
                              int p, const DynString &fileId, const DynString *ownerPassword,
                              const DynString *userPassword, uint8_t fileKey[16],
                              bool encryptMetadata) {
  int n = clampKeyLength(keyLength);
  // O is the padded user password encrypted under a key made from the owner password, so
  // decrypting it gives a user password to try.
  if (ownerPassword) {
    uint8_t padded[32];
    padPassword(ownerPassword, padded);
    uint8_t t[16];
    md5Digest(padded, 32, t);
    // Unlike the file key's loop, this one digests all 16 bytes each time; the cut to n comes when
    // RC4 is keyed.
    if (r == 3)
      for (int i = 0; i < 50; ++i)
        md5Digest(t, 16, t);
    uint8_t recovered[32];
    first32(o, recovered);
    if (r == 2) {
      rc4Buffer(t, n, recovered, 32);
    } else {
      uint8_t key[16];
      for (int i = 19; i >= 0; --i) {
        for (int j = 0; j < n; ++j)
          key[j] = t[j] ^ static_cast<uint8_t>(i);
        rc4Buffer(key, n, recovered, 32);
      }
    }
    // The recovered bytes already include their padding, so at length 32 they pass through
    // padPassword unchanged. A wrong owner password yields bytes that fail the check against U.
    DynString userFromOwner(reinterpret_cast<const char *>(recovered), 32);
    if (checkUserPassword(v, r, keyLength, o, u, p, fileId, &userFromOwner, fileKey,
                          encryptMetadata))
      return true;
  }
  // Reached without an owner password or after it failed; this attempt overwrites the key that the
  // failed one left behind.
  return checkUserPassword(v, r, keyLength, o, u, p, fileId, userPassword, fileKey,
                           encryptMetadata);
}
