// Security handlers: who may open an encrypted document, and with which file key its objects
// are decrypted. The only handler is the standard one with RC4 keys.
#pragma once

#include <cstdint>

class DynString;
class PdfDocument;
class PdfObject;

class SecurityHandler {
public:
  // A handler for the Filter of `encryptDict` (borrowed), or null after a message when the
  // Filter is missing or names a handler this system does not have.
  static SecurityHandler *create(PdfDocument *doc, PdfObject *encryptDict);

  explicit SecurityHandler(PdfDocument *doc) : document(doc) {}
  virtual ~SecurityHandler() {}
  SecurityHandler(const SecurityHandler &) = delete;
  SecurityHandler &operator=(const SecurityHandler &) = delete;

  // Tries the passwords (each may be null; both stay the caller's). True when the document may
  // be opened; otherwise "Incorrect password" has been reported. Passwords are never shown.
  bool authenticate(DynString *ownerPassword, DynString *userPassword);

  // A new credential record with copies of the passwords; freed with freeCredentials.
  virtual void *makeCredentials(DynString *ownerPassword, DynString *userPassword) = 0;
  // Asks for passwords: null when the handler cannot ask.
  virtual void *promptCredentials() = 0;
  virtual void freeCredentials(void *credentials) = 0;
  // True when the credentials (or none) open the document; the file key is then ready.
  virtual bool authorize(void *credentials) = 0;
  virtual const uint8_t *getFileKey() = 0;
  // 1 to 16 bytes.
  virtual int getFileKeyLength() = 0;
  virtual int getEncryptionVersion() = 0;

protected:
  PdfDocument *document; // borrowed
};

class StandardSecurityHandler : public SecurityHandler {
public:
  // Reads V, R, Length, O, U, P (and the crypt filter of a V 4 file) from `encryptDict`;
  // reports and stays unusable when it cannot handle them.
  StandardSecurityHandler(PdfDocument *doc, PdfObject *encryptDict);
  ~StandardSecurityHandler() override;

  void *makeCredentials(DynString *ownerPassword, DynString *userPassword) override;
  void *promptCredentials() override { return nullptr; }
  void freeCredentials(void *credentials) override;
  bool authorize(void *credentials) override;
  const uint8_t *getFileKey() override { return keyBytes; }
  int getFileKeyLength() override { return keyLength; }
  int getEncryptionVersion() override { return versionV; }

private:
  int entryP;           // P: the permission bits, an input of the key derivation
  uint8_t keyBytes[16]; // the file key once authorised
  int keyLength;        // bytes of the file key, 1 to 16 when usable
  int versionV;         // V after the crypt-filter mapping
  int revisionR;        // R after the crypt-filter mapping
  bool encryptMetadata;
  DynString *entryO;     // owned copy of the 32-byte O string, or null
  DynString *entryU;     // owned copy of the 32-byte U string, or null
  DynString *documentId; // owned: the first ID string of the trailer, or empty
  bool usable;
};
