#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "document/Decryptor.h"
#include "foundation/DynString.h"

namespace {

std::string hex(const uint8_t *bytes, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string md5Hex(const std::string &text) {
  uint8_t digest[16];
  md5Digest(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int>(text.size()), digest);
  return hex(digest, 16);
}

std::string rc4Hex(const std::string &key, const std::string &text) {
  uint8_t state[256];
  uint8_t x = 0, y = 0;
  rc4KeySchedule(reinterpret_cast<const uint8_t *>(key.data()), static_cast<int>(key.size()),
                 state);
  std::string out;
  for (unsigned char c : text)
    out += static_cast<char>(rc4NextByte(state, &x, &y, c));
  return hex(reinterpret_cast<const uint8_t *>(out.data()), static_cast<int>(out.size()));
}

std::string repeat(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// The writer's R 3 step: 20 RC4 passes over 32 bytes, pass i keyed with every key byte XOR i.
void rc4TwentyRounds(const uint8_t *baseKey, int n, uint8_t bytes[32]) {
  for (int i = 0; i < 20; ++i) {
    uint8_t key[16];
    for (int j = 0; j < n; ++j)
      key[j] = baseKey[j] ^ static_cast<uint8_t>(i);
    uint8_t state[256], x = 0, y = 0;
    rc4KeySchedule(key, n, state);
    for (int k = 0; k < 32; ++k)
      bytes[k] = rc4NextByte(state, &x, &y, bytes[k]);
  }
}

} // namespace

TEST(Md5, PublishedTestSuite) {
  // RFC 1321, appendix A.5, plus inputs that straddle the padding boundary.
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(md5Hex(c.input), c.digest) << "length " << c.input.size();
}

TEST(Md5, OutputMayOverwriteInput) {
  uint8_t buffer[16];
  std::memcpy(buffer, "0123456789abcdef", 16);
  md5Digest(buffer, 16, buffer);
  EXPECT_EQ(hex(buffer, 16), md5Hex("0123456789abcdef"));
}

TEST(Rc4, PublishedVectors) {
  EXPECT_EQ(rc4Hex("Key", "Plaintext"), "bbf316e8d940af0ad3");
  EXPECT_EQ(rc4Hex("Wiki", "pedia"), "1021bf0420");
  EXPECT_EQ(rc4Hex("Secret", "Attack at dawn"), "45a01f645fc35b383552544b9bf5");
}

TEST(Decryptor, ObjectKeyHashesNumberAndGeneration) {
  const uint8_t fileKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // A 5-byte file key: MD5 of key, 0C 00 00, 00 00, of which 10 bytes key RC4.
  uint8_t hashed[10] = {1, 2, 3, 4, 5, 0x0c, 0, 0, 0, 0};
  uint8_t objectKey[16];
  md5Digest(hashed, 10, objectKey);
  std::string expected = rc4Hex(std::string(reinterpret_cast<char *>(objectKey), 10), "secret");
  Decryptor d5(fileKey, 5, 12, 0);
  uint8_t text[6];
  std::memcpy(text, "secret", 6);
  d5.decryptBytes(text, 6);
  EXPECT_EQ(hex(text, 6), expected);

  // A 16-byte file key hashes 21 bytes and keys RC4 with all 16 digest bytes.
  uint8_t hashed21[21];
  std::memcpy(hashed21, fileKey, 16);
  const uint8_t tail[5] = {0x34, 0x12, 0x00, 0x02, 0x00};
  std::memcpy(hashed21 + 16, tail, 5);
  md5Digest(hashed21, 21, objectKey);
  Decryptor d16(fileKey, 16, 0x1234, 2);
  std::memcpy(text, "secret", 6);
  d16.decryptBytes(text, 6);
  EXPECT_EQ(hex(text, 6), rc4Hex(std::string(reinterpret_cast<char *>(objectKey), 16), "secret"));
}

TEST(Decryptor, ResetRestartsTheCipher) {
  const uint8_t fileKey[5] = {9, 8, 7, 6, 5};
  Decryptor d(fileKey, 5, 3, 0);
  uint8_t first[8] = {0}, second[8] = {0};
  d.decryptBytes(first, 8);
  d.reset();
  d.decryptBytes(second, 8);
  EXPECT_EQ(hex(first, 8), hex(second, 8));
}

TEST(Decryptor, BulkDecryptionContinuesTheByteStream) {
  // Calls of every length, word-sized runs and odd tails alike, continue one key stream: the
  // result equals the byte-at-a-time cipher over the whole buffer.
  const uint8_t fileKey[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  std::string plain;
  for (int i = 0; i < 5000; ++i)
    plain += char((i * 131) ^ (i >> 3));
  Decryptor bulk(fileKey, 16, 7, 1), single(fileKey, 16, 7, 1);
  std::string data = plain;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(&data[0]);
  for (int done = 0, step = 0; done < int(data.size()); ++step) {
    int n = std::min(int(data.size()) - done, step % 23);
    bulk.decryptBytes(bytes + done, n);
    done += n;
  }
  for (size_t i = 0; i < plain.size(); ++i)
    ASSERT_EQ(bytes[i], single.decryptByte(uint8_t(plain[i]))) << "byte " << i;
}

TEST(Decryptor, OutOfRangeKeyLengthsAreClamped) {
  const uint8_t fileKey[16] = {0};
  uint8_t byte = 0;
  Decryptor zero(fileKey, 0, 1, 0);
  zero.decryptBytes(&byte, 1);
  Decryptor huge(fileKey, 1000, 1, 0);
  huge.decryptBytes(&byte, 1);
  SUCCEED();
}

TEST(Decryptor, UserAndOwnerPasswordsRoundTrip) {
  // Build O and U as a writer does (R 3, 128-bit key), then check that the key derivation finds
  // the same file key from either password and refuses a wrong one.
  const int r = 3, n = 16, p = -3904;
  DynString fileId("0123456789abcdef");
  DynString owner("owner"), user("user"), wrong("nope");

  uint8_t padded[32];
  auto pad = [&](const DynString &pw) {
    int len = pw.length() < 32 ? pw.length() : 32;
    std::memcpy(padded, pw.text(), len);
    std::memcpy(padded + len, passwordPadding, 32 - len);
  };
  // O: RC4 of the padded user password with keys derived from the owner password.
  pad(owner);
  uint8_t t[16];
  md5Digest(padded, 32, t);
  for (int i = 0; i < 50; ++i)
    md5Digest(t, 16, t);
  pad(user);
  uint8_t o[32];
  std::memcpy(o, padded, 32);
  rc4TwentyRounds(t, n, o);
  DynString entryO(reinterpret_cast<char *>(o), 32);
  // U: file key from the user password, then the R 3 check value.
  uint8_t fileKey[16];
  DynString placeholderU(std::string(32, '\0').c_str(), 32);
  Decryptor::checkUserPassword(2, r, n, entryO, placeholderU, p, fileId, &user, fileKey, true);
  uint8_t idBuffer[48];
  std::memcpy(idBuffer, passwordPadding, 32);
  std::memcpy(idBuffer + 32, fileId.text(), 16);
  uint8_t u[32] = {0};
  md5Digest(idBuffer, 48, u);
  rc4TwentyRounds(fileKey, n, u);
  DynString entryU(reinterpret_cast<char *>(u), 32);

  uint8_t found[16];
  EXPECT_TRUE(
      Decryptor::deriveFileKey(2, r, n, entryO, entryU, p, fileId, nullptr, &user, found, true));
  EXPECT_EQ(hex(found, 16), hex(fileKey, 16));
  EXPECT_TRUE(
      Decryptor::deriveFileKey(2, r, n, entryO, entryU, p, fileId, &owner, nullptr, found, true));
  EXPECT_EQ(hex(found, 16), hex(fileKey, 16));
  EXPECT_FALSE(
      Decryptor::deriveFileKey(2, r, n, entryO, entryU, p, fileId, &wrong, &wrong, found, true));
  EXPECT_FALSE(
      Decryptor::deriveFileKey(2, r, n, entryO, entryU, p, fileId, nullptr, nullptr, found, true));
}
