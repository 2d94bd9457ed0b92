// The RC4 cipher layer of the standard security handler: file-key derivation from a password,
// and the per-object decryptor that strings and streams of an encrypted file pass through.
#pragma once

#include <cstdint>

class DynString;

// The 32-byte password padding string of the standard security handler.
extern const uint8_t passwordPadding[32];

// Standard RC4 key scheduling of `state` from `keyLength` (>= 1) key bytes.
void rc4KeySchedule(const uint8_t *key, int keyLength, uint8_t state[256]);
// The next RC4 output byte XOR `byte`; advances x and y.
uint8_t rc4NextByte(uint8_t state[256], uint8_t *x, uint8_t *y, uint8_t byte);
// The MD5 digest (RFC 1321) of `length` bytes; `out` may be the input buffer.
void md5Digest(const uint8_t *bytes, int length, uint8_t out[16]);

class Decryptor {
public:
  // Keys RC4 for one object from the first `keyLength` bytes of `fileKey`; the length is
  // clamped to 1..16 (the handler refuses other lengths before they get here).
  Decryptor(const uint8_t *fileKey, int keyLength, int objNum, int objGen);

  // Restarts the cipher so the next byte decrypted is the object's first.
  void reset();
  uint8_t decryptByte(uint8_t byte) { return rc4NextByte(rc4State, &rc4X, &rc4Y, byte); }
  // Decrypts `count` bytes in place.
  void decryptBytes(uint8_t *bytes, int count);

  // Finds the file key from the owner password (when given and right) or else from the user
  // password (null meaning the empty one). True when the key checks against U; it is then in
  // `fileKey`. Nothing is reported and no password is kept.
  static bool deriveFileKey(int v, int r, int keyLength, const DynString &o, const DynString &u,
                            int p, const DynString &fileId, const DynString *ownerPassword,
                            const DynString *userPassword, uint8_t fileKey[16],
                            bool encryptMetadata);
  // Computes the file key from one user password into `fileKey`; true when it matches U.
  static bool checkUserPassword(int v, int r, int keyLength, const DynString &o, const DynString &u,
                                int p, const DynString &fileId, const DynString *userPassword,
                                uint8_t fileKey[16], bool encryptMetadata);

private:
  int objectKeyLength; // RC4 key length in bytes: file key length + 5, at most 16
  uint8_t objectKey[21];
  uint8_t rc4State[256];
  uint8_t rc4X, rc4Y;
};
