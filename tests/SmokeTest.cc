/*
 * Checks the ground the other tests stand on: running the program, and the builder's file offsets.
 */
#include <gtest/gtest.h>

#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

TEST(Smoke, VersionRequestExitsWithUsageCode) {
  testfiles::RunResult run = testfiles::runHarvel("-v");
  EXPECT_EQ(run.exitCode, 99);
  EXPECT_NE(run.errors.find("harvel version 3.01"), std::string::npos);
}

TEST(Smoke, BuilderWritesExactXrefOffsets) {
  testpdf::PdfBuilder pdf;
  std::string file = pdf.buildPages({"q Q"});
  size_t xref = file.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  size_t startxref = file.find("startxref\n");
  // The keyword and its newline take 10 bytes; the number follows.
  EXPECT_EQ(std::stoul(file.substr(startxref + 10)), xref);
  // Object 1 is the catalog; its offset in the table points at "1 0 obj".
  size_t entry = file.find('\n', file.find("0000000000 65535 f \n") + 19) + 1;
  // The free entry is 20 bytes, so its newline is at +19 and object 1's entry follows.
  EXPECT_EQ(file.compare(std::stoul(file.substr(entry, 10)), 7, "1 0 obj"), 0);
}
