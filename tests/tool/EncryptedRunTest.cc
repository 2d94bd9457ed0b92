// The tool on qpdf-encrypted copies of one page of images (tests/data/cryptDir/make_fixtures.sh):
// every password that opens a copy gives the very files of the plain page.
#include <gtest/gtest.h>

#include <string>

#include "support/TestFiles.h"

namespace {

const std::string cryptDir = std::string(HARVEL_TEST_DATA) + "/crypt/";

// Joins the four images of one run, each after its name, into one string to compare. A file that
// is missing reads as empty and leaves only its name, so it differs from a run that wrote it.
std::string imageFiles(const testfiles::ScratchDir &dir, const std::string &root) {
  std::string all;
  for (const char *name : {"-000.ppm", "-001.ppm", "-002.ppm", "-003.ppm"})
    all += std::string(name) + ":" + testfiles::readFile(dir.path(root + name)) + "\n";
  return all;
}

} // namespace

TEST(EncryptedRun, PasswordsGiveThePlainFilesImages) {
  testfiles::ScratchDir dir;
  testfiles::RunResult plain =
      testfiles::runHarvel("'" + cryptDir + "images.pdf' '" + dir.path("plain") + "'");
  ASSERT_EQ(plain.exitCode, 0) << plain.errors;
  // The Flate RGB image as written by make_image_pdf.py.
  std::string rgb = "P6\n16 16\n255\n";
  // Red grows with x, green with y and blue with their sum, row by row from the top: the pixel at
  // x 1, y 2 is 16, 32, 24. The largest value is 240, at 15, 15, so nothing overflows a byte.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      rgb += {char(x * 16), char(y * 16), char((x + y) * 8)};
  // Ties the plain run to known pixels, since its files are the measure for every encrypted copy
  // below.
  EXPECT_EQ(testfiles::readFile(dir.path("plain-000.ppm")), rgb);
  std::string expected = imageFiles(dir, "plain");

  // Either password alone opens a copy, and a right owner password is enough even beside a wrong
  // user password.
  struct Case {
    const char *file, *args;
  } cases[] = {
      {"images-rc4-40.pdf", "-upw user"},         {"images-rc4-40.pdf", "-opw owner"},
      {"images-rc4-128.pdf", "-upw user"},        {"images-rc4-128.pdf", "-opw owner"},
      {"images-rc4-v4.pdf", "-upw user"},         {"images-rc4-v4.pdf", "-opw owner -upw wrong"},
      {"images-rc4-128-objstm.pdf", "-upw user"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.args);
    // A new root for each case, run0, run1 and so on, keeps an earlier case's images from standing
    // in for ones that were not written.
    std::string root = "run" + std::to_string(n++);
    testfiles::RunResult run = testfiles::runHarvel(std::string(c.args) + " '" + cryptDir + c.file +
                                                    "' '" + dir.path(root) + "'");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(imageFiles(dir, root), expected);
  }
}

// A rebuilt file whose objects live in encrypted object streams: the cross-reference stream
// found by the scan is the trailer, and the object streams are read once the key is known.
TEST(EncryptedRun, RebuiltFileWithObjectStreamsGivesThePlainFilesImages) {
  testfiles::ScratchDir dir;
  testfiles::RunResult plain =
      testfiles::runHarvel("'" + cryptDir + "images.pdf' '" + dir.path("plain") + "'");
  ASSERT_EQ(plain.exitCode, 0) << plain.errors;
  std::string pdf = testfiles::readFile(cryptDir + "images-rc4-128-objstm.pdf");
  // Everything before the last startxref stays as it was, cross-reference stream included; only
  // the offset is replaced, by 17, which sends the tool into rebuilding the table.
  testfiles::writeFile(dir.path("damaged.pdf"),
                       pdf.substr(0, pdf.rfind("startxref\n")) + "startxref\n17\n%%EOF\n");
  testfiles::RunResult run =
      testfiles::runHarvel("-upw user '" + dir.path("damaged.pdf") + "' '" + dir.path("run") + "'");
  // Rebuilding is reported on the error stream but does not count as a failure, so the code is 0
  // and this one message is all that may appear.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors,
            "Error (0): PDF file is damaged - attempting to reconstruct xref table...\n");
  EXPECT_EQ(imageFiles(dir, "run"), imageFiles(dir, "plain"));
}

TEST(EncryptedRun, WrongPasswordsAndAesEndWithExitCode1) {
  testfiles::ScratchDir dir;
  // No password, two wrong ones, and a user password given for a file whose security handler
  // version is refused, which has a message of its own.
  struct Case {
    std::string args, message;
  } cases[] = {
      {"'" + cryptDir + "images-rc4-40.pdf'", "Incorrect password"},
      {"-upw nope -opw nope '" + cryptDir + "images-rc4-128.pdf'", "Incorrect password"},
      {"-upw user '" + cryptDir + "aes-128.pdf'",
       "Unsupported version/revision (4/4) of Standard security handler"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    testfiles::RunResult run = testfiles::runHarvel(c.args + " '" + dir.path("out") + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // All cases share the root "out", because none of them may write an image.
    EXPECT_FALSE(testfiles::fileExists(dir.path("out-000.ppm")));
  }
}
