/*
 * Chooses a security handler for an encryption dictionary and turns passwords into the file key.
 * The Standard handler's constructor copies what key derivation needs and decides whether the
 * scheme is supported. authenticate then drives makeCredentials, authorize and freeCredentials,
 * first with the caller's passwords and then with prompted ones. A handler whose dictionary was
 * refused still exists, but its authorize calls fail. keyBytes is to be used only after
 * authorization has succeeded.
 */
#include "document/SecurityHandler.h"

#include <cstring>

#include "document/Decryptor.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"

namespace {

// The record behind the untyped credentials pointer: built by makeCredentials, read by authorize
// and released by freeCredentials.
struct StandardCredentials {
  DynString *ownerPassword; // owned copy, or null
  DynString *userPassword;  // owned copy, or null
};

} // namespace

// Gives null after a report when Filter is missing or names another handler. A Standard handler is
// returned even if its constructor refused the dictionary; that shows up later, in authorize.
SecurityHandler *SecurityHandler::create(PdfDocument *doc, PdfObject *encryptDict) {
  PdfObject filter;
  encryptDict->dictLookup("Filter", &filter);
  SecurityHandler *handler = nullptr;
  if (filter.isName("Standard"))
    handler = new StandardSecurityHandler(doc, encryptDict);
  else if (filter.isName())
    reportError(-1, "Couldn't find the '%s' security handler", filter.getName());
  else
    reportError(-1, "Missing or invalid 'Filter' entry in encryption dictionary");
  filter.free();
  return handler;
}

bool SecurityHandler::authenticate(DynString *ownerPassword, DynString *userPassword) {
  void *credentials = nullptr;
  // With neither password given, authorize still runs on null credentials, and prompting starts
  // only if that fails.
  if (ownerPassword || userPassword)
    credentials = makeCredentials(ownerPassword, userPassword);
  bool ok = authorize(credentials);
  if (credentials)
    freeCredentials(credentials);
  // Up to three prompts follow the first try, so authorize runs at most four times; a null from
  // the prompt ends the loop early.
  for (int attempt = 0; !ok && attempt < 3; ++attempt) {
    credentials = promptCredentials();
    if (!credentials)
      break;
    ok = authorize(credentials);
    freeCredentials(credentials);
  }
  if (!ok)
    reportError(-1, "Incorrect password");
  return ok;
}

StandardSecurityHandler::StandardSecurityHandler(PdfDocument *doc, PdfObject *encryptDict)
    : SecurityHandler(doc), entryP(0), keyLength(0), versionV(0), revisionR(0),
      encryptMetadata(true), entryO(nullptr), entryU(nullptr), documentId(nullptr), usable(false) {
  std::memset(keyBytes, 0, sizeof keyBytes);
  PdfObject v, r, length, o, u, p;
  encryptDict->dictLookup("V", &v);
  encryptDict->dictLookup("R", &r);
  encryptDict->dictLookup("Length", &length);
  encryptDict->dictLookup("O", &o);
  encryptDict->dictLookup("U", &u);
  encryptDict->dictLookup("P", &p);
  PdfObject id;
  // The document ID comes from the file's trailer, not from the encryption dictionary.
  PdfObject *trailer = doc->getXref()->getTrailerDict();
  if (trailer->isDict())
    trailer->dictLookup("ID", &id);
  else
    id.initNull();

  if (!v.isInt() || !r.isInt() || !o.isString() || o.getString()->length() != 32 || !u.isString() ||
      u.getString()->length() != 32 || !p.isInt()) {
    reportError(-1, "Weird encryption info");
  } else {
    versionV = v.getInt();
    // The key length depends on the revision, so this is set first. Revision 3 with Length 128
    // gives 128 / 8 = 16 bytes; revision 2, or no integer Length, gives 5 bytes.
    revisionR = r.getInt();
    // Length is in bits; a crypt filter's Length below is in bytes.
    keyLength = (revisionR == 2 || !length.isInt()) ? 5 : length.getInt() / 8;
    // Version 4 is accepted only when streams and strings name the same crypt filter and its
    // method is V2, which is RC4. It is then handled as version 2, revision 3. Otherwise the pair
    // stays 4/4 and the check further down refuses it.
    if (versionV == 4 && revisionR == 4) {
      PdfObject cf, stmF, strF;
      encryptDict->dictLookup("CF", &cf);
      encryptDict->dictLookup("StmF", &stmF);
      encryptDict->dictLookup("StrF", &strF);
      if (cf.isDict() && stmF.isName() && strF.isName() &&
          std::strcmp(stmF.getName(), strF.getName()) == 0) {
        PdfObject filter;
        cf.dictLookup(stmF.getName(), &filter);
        if (filter.isDict()) {
          PdfObject method;
          filter.dictLookup("CFM", &method);
          if (method.isName("V2")) {
            versionV = 2;
            revisionR = 3;
            PdfObject filterLength;
            filter.dictLookup("Length", &filterLength);
            if (filterLength.isInt())
              keyLength = filterLength.getInt();
            filterLength.free();
          }
          method.free();
        }
        filter.free();
      }
      cf.free();
      stmF.free();
      strF.free();
      // Read for version 4 only; for the others encryptMetadata stays true.
      PdfObject metadata;
      encryptDict->dictLookup("EncryptMetadata", &metadata);
      if (metadata.isBool())
        encryptMetadata = metadata.getBool();
      metadata.free();
    }
    entryP = p.getInt();
    entryO = new DynString(*o.getString());
    entryU = new DynString(*u.getString());
    // A larger value is cut to 16 bytes: a crypt filter Length of 128 ends up as 16.
    if (keyLength > 16)
      keyLength = 16;
    // A key of no bytes cannot key RC4: such a dictionary is refused like an unknown revision.
    if ((versionV == 1 || versionV == 2) && (revisionR == 2 || revisionR == 3) && keyLength >= 1) {
      PdfObject first;
      if (id.isArray())
        id.arrayGet(0, &first);
      else
        first.initNull();
      // Without a usable ID an empty string stands in, because authorize dereferences documentId.
      documentId = first.isString() ? new DynString(*first.getString()) : new DynString();
      first.free();
      // Set only once entryO, entryU and documentId all exist, which is what authorize relies on.
      usable = true;
    } else {
      reportError(-1, "Unsupported version/revision (%d/%d) of Standard security handler", versionV,
                  revisionR);
    }
  }
  v.free();
  r.free();
  length.free();
  o.free();
  u.free();
  p.free();
  id.free();
}

// Members that a refused dictionary left null are fine to delete.
StandardSecurityHandler::~StandardSecurityHandler() {
  delete documentId;
  delete entryO;
  delete entryU;
}

// Copies both passwords, so the caller keeps its own strings and freeCredentials can delete these.
void *StandardSecurityHandler::makeCredentials(DynString *ownerPassword, DynString *userPassword) {
  StandardCredentials *credentials = new StandardCredentials;
  credentials->ownerPassword = ownerPassword ? new DynString(*ownerPassword) : nullptr;
  credentials->userPassword = userPassword ? new DynString(*userPassword) : nullptr;
  return credentials;
}

void StandardSecurityHandler::freeCredentials(void *credentials) {
  StandardCredentials *record = static_cast<StandardCredentials *>(credentials);
  delete record->ownerPassword;
  delete record->userPassword;
  delete record;
}

// The usable test must come first, since a refused dictionary can leave the pointers below null.
// Null credentials count as no password of either kind.
bool StandardSecurityHandler::authorize(void *credentials) {
  if (!usable)
    return false;
  StandardCredentials *record = static_cast<StandardCredentials *>(credentials);
  return Decryptor::deriveFileKey(versionV, revisionR, keyLength, *entryO, *entryU, entryP,
                                  *documentId, record ? record->ownerPassword : nullptr,
                                  record ? record->userPassword : nullptr, keyBytes,
                                  encryptMetadata);
}
