// The standard security handler on files encrypted by qpdf (tests/data/crypt/make_fixtures.sh):
// which passwords open them, and that strings and streams then read as in the plain file.
#include "document/DocCatalog.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/PdfPage.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "stream/Stream.h"
#include "support/PdfBuilder.h"
#include "support/StreamTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using streamtest::readAll;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Opens a fixture from the crypt folder and returns the document even when opening failed, so the
// caller has to check isOk() before using it. A null password means none is given, which is a
// different input from the empty string "".
std::unique_ptr<PdfDocument> open(const std::string &name, const char *owner, const char *user,
                                  std::string *errors) {
  // fileName is handed over as a raw pointer and not freed here. The passwords belong to this
  // function and are gone once it returns, so they serve the constructor only.
  DynString *fileName = new DynString((std::string(HARVEL_TEST_DATA) + "/crypt/" + name).c_str());
  std::unique_ptr<DynString> ownerPw(owner ? new DynString(owner) : nullptr);
  std::unique_ptr<DynString> userPw(user ? new DynString(user) : nullptr);
  // Opening and password checking happen inside the constructor, so the capture has to start
  // before it. It ends right after, so messages from later fetches are not in errors.
  CaptureStderr();
  std::unique_ptr<PdfDocument> doc(new PdfDocument(fileName, ownerPw.get(), userPw.get(), nullptr));
  *errors = GetCapturedStderr();
  return doc;
}

} // namespace

TEST(SecurityHandler, PasswordsOpenQpdfFiles) {
  // One right password is enough: a wrong owner password beside the right user password still
  // opens the file. The aes-128 row has to fail over its version, not its passwords.
  struct Case {
    const char *file, *owner, *user;
    bool opens;
    const char *message; // expected among the messages when it does not open
  } cases[] = {
      {"rc4-40.pdf", nullptr, "user", true, ""},
      {"rc4-40.pdf", "owner", nullptr, true, ""},
      {"rc4-40.pdf", "wrong", "user", true, ""},
      {"rc4-40.pdf", nullptr, nullptr, false, "Incorrect password"},
      {"rc4-40.pdf", "wrong", "wrong", false, "Incorrect password"},
      {"rc4-128.pdf", nullptr, "user", true, ""},
      {"rc4-128.pdf", "owner", nullptr, true, ""},
      {"rc4-128.pdf", nullptr, "User", false, "Incorrect password"},
      {"rc4-v4.pdf", nullptr, "user", true, ""},
      {"rc4-v4.pdf", "owner", nullptr, true, ""},
      {"rc4-128-empty-user.pdf", nullptr, nullptr, true, ""},
      {"rc4-128-empty-user.pdf", "wrong", nullptr, true, ""},
      {"rc4-128-empty-user.pdf", nullptr, "", true, ""},
      {"aes-128.pdf", "owner", "user", false,
       "Unsupported version/revision (4/4) of Standard security handler"},
  };
  for (const Case &c : cases) {
    // Null passwords print as "-", because appending a null char pointer to a std::string is
    // undefined.
    SCOPED_TRACE(std::string(c.file) + " owner " + (c.owner ? c.owner : "-") + " user " +
                 (c.user ? c.user : "-"));
    std::string errors;
    std::unique_ptr<PdfDocument> doc = open(c.file, c.owner, c.user, &errors);
    // A mismatch ends the whole test here, since the steps below use the catalog and xref table of
    // an open document.
    ASSERT_EQ(doc->isOk(), c.opens) << errors;
    if (!c.opens) {
      EXPECT_EQ(doc->getErrorCode(), DocErrorEncryption);
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
      continue;
    }
    // This also covers rows with one wrong password: if the other opens the file, nothing may be
    // reported.
    EXPECT_EQ(errors, "");
    // The Info string and the page's content stream decrypt to the plain file's bytes.
    PdfObject info, title;
    doc->getXref()->getDocInfo(&info);
    info.dictLookup("Title", &title);
    ASSERT_TRUE(title.isString());
    // Passing the length compares every byte, including any zero byte that a wrong key might
    // produce.
    EXPECT_EQ(std::string(title.getString()->text(), title.getString()->length()), "Fixture");
    title.free();
    info.free();
    PdfObject contents;
    doc->getCatalog()->getPage(1)->getContents()->fetch(doc->getXref(), &contents);
    ASSERT_TRUE(contents.isStream());
    EXPECT_EQ(readAll(contents.getStream()), "0 0 m 10 10 l S\n");
    contents.free();
  }
}

TEST(SecurityHandler, PasswordsAreNeverShown) {
  std::string errors;
  // Both wrong passwords contain "s3cr3t", so a single search finds either one in the messages.
  std::unique_ptr<PdfDocument> doc = open("rc4-40.pdf", "s3cr3t-owner", "s3cr3t-user", &errors);
  EXPECT_FALSE(doc->isOk());
  EXPECT_EQ(errors.find("s3cr3t"), std::string::npos) << errors;
}

TEST(SecurityHandler, DictionariesItCannotUseAreRefused) {
  // Two hex digits make one byte: 64 digits give a 32-byte string, and the 62 below give 31, one
  // too short for /O.
  const std::string s32 = "<" + std::string(64, 'a') + ">";
  const std::string s31 = "<" + std::string(62, 'a') + ">";
  // /Length 4 counts bits, and 4 / 8 leaves 0 whole bytes. The row with a crypt filter Length of 0
  // expects 2/3 although it says /V 4 /R 4, while differing StmF and StrF filters leave the
  // reported pair at 4/4.
  struct Case {
    std::string encrypt, message;
  } cases[] = {
      {"/Filter /Other", "Couldn't find the 'Other' security handler"},
      {"/V 2", "Missing or invalid 'Filter' entry in encryption dictionary"},
      {"/Filter /Standard /V 2 /R 3 /O " + s31 + " /U " + s32 + " /P -4", "Weird encryption info"},
      // A key of no bytes cannot key the cipher.
      {"/Filter /Standard /V 2 /R 3 /Length 4 /O " + s32 + " /U " + s32 + " /P -4",
       "Unsupported version/revision (2/3) of Standard security handler"},
      {"/Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /V2 /Length 0 >> >> /StmF /StdCF "
       "/StrF /StdCF /O " +
           s32 + " /U " + s32 + " /P -4",
       "Unsupported version/revision (2/3) of Standard security handler"},
      {"/Filter /Standard /V 4 /R 4 /CF << /A << /CFM /V2 >> /B << /CFM /V2 >> >> /StmF /A "
       "/StrF /B /O " +
           s32 + " /U " + s32 + " /P -4",
       "Unsupported version/revision (4/4) of Standard security handler"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.encrypt);
    testpdf::PdfBuilder pdf;
    // The catalog and the empty page tree are well formed, which leaves the encryption dictionary
    // as the reason for refusal.
    int encrypt = pdf.add("<< " + c.encrypt + " >>");
    int pages = pdf.add("<< /Type /Pages /Kids [] /Count 0 >>");
    int catalog = pdf.add("<< /Type /Catalog /Pages " + testpdf::PdfBuilder::ref(pages) + " >>");
    // Declared before doc, so it is destroyed after it and the directory outlasts the open
    // document.
    testfiles::ScratchDir dir;
    testfiles::writeFile(dir.path("in.pdf"),
                         pdf.finish(catalog, "/Encrypt " + testpdf::PdfBuilder::ref(encrypt) +
                                                 " /ID [<0123> <0123>]"));
    CaptureStderr();
    PdfDocument doc(new DynString(dir.path("in.pdf").c_str()), nullptr, nullptr, nullptr);
    std::string errors = GetCapturedStderr();
    EXPECT_FALSE(doc.isOk());
    // The code must name encryption, not damage such as DocErrorDamaged.
    EXPECT_EQ(doc.getErrorCode(), DocErrorEncryption);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  }
}
