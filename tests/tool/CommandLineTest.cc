/*
 * Runs the built tool through the shell and tells from the exit code and the error stream how far
 * each command line got. Code 99 means the run never began: the version text stands alone for -v
 * and is followed by the usage text for help requests and refused lines. Code 1 means the
 * arguments were accepted and the run then failed on a PDF file that does not exist, so these
 * tests need no PDF of their own.
 */
#include <gtest/gtest.h>
#include <string>

#include "support/TestFiles.h"

namespace {

const std::string versionLines = "harvel version 3.01\nCopyright 2026 the harvel developers\n";

// Compared whole, straight after the version lines, so a change to an option or its wording in the
// tool has to be made here too.
const std::string usageText = "Usage: harvel [options] <PDF-file> <image-root>\n"
                              "  -f <int>       : first page to convert\n"
                              "  -l <int>       : last page to convert\n"
                              "  -j             : write JPEG images as JPEG files\n"
                              "  -opw <string>  : owner password (for encrypted files)\n"
                              "  -upw <string>  : user password (for encrypted files)\n"
                              "  -q             : don't print any messages or errors\n"
                              "  -cfg <string>  : configuration file to use in place of .korvidrc\n"
                              "  -v             : print copyright and version info\n"
                              "  -h             : print usage information\n"
                              "  -help          : print usage information\n"
                              "  --help         : print usage information\n"
                              "  -?             : print usage information\n";

const char *missingPdf = "/nonexistent/harvel-test.pdf";

} // namespace

TEST(CommandLine, VersionRequestPrintsNoUsage) {
  testfiles::RunResult run = testfiles::runHarvel("-v");
  EXPECT_EQ(run.exitCode, 99);
  EXPECT_EQ(run.errors, versionLines);
  EXPECT_EQ(run.output, "");
}

// Help requests give the same result as mistakes, even with both file names present. In the last
// case "--" turns -q into a name, which makes four names instead of two.
TEST(CommandLine, RefusedCommandLinesPrintVersionAndUsage) {
  std::string longPath(300, 'c');
  // The shell splits these strings, so '-?' is quoted to keep the question mark from being taken
  // as a file name pattern.
  const char *cases[] = {
      "",     "one",        "one two three",  "-h one two", "-help",      "--help one two",
      "'-?'", "one two -f", "-f abc one two", "-l",         "-z one two", "one -- two -q three",
  };
  for (const char *args : cases) {
    testfiles::RunResult run = testfiles::runHarvel(args);
    EXPECT_EQ(run.exitCode, 99) << args;
    EXPECT_EQ(run.errors, versionLines + usageText) << args;
  }
  // A configuration path that does not fit its 255 bytes is refused, not cut.
  testfiles::RunResult run = testfiles::runHarvel("-cfg " + longPath + " one two");
  EXPECT_EQ(run.exitCode, 99);
  EXPECT_EQ(run.errors, versionLines + usageText);
}

// Command lines that reach the run: the PDF file does not exist, so the run ends with code 1.
TEST(CommandLine, WellFormedCommandLinesReachTheRun) {
  std::string pdf = missingPdf;
  // Exactly the longest path accepted; the test above has 300 characters refused.
  std::string fitting(255, 'c');
  const std::string cases[] = {
      pdf + " root",
      "-f 99999999999 -l -99999999999 " + pdf + " root", // saturated, not undefined
      "-upw '' -opw x -j " + pdf + " root",
      "-cfg " + fitting + " " + pdf + " root",
      "-f 2 " + pdf + " -l 3 root",
  };
  for (const std::string &args : cases) {
    testfiles::RunResult run = testfiles::runHarvel(args);
    EXPECT_EQ(run.exitCode, 1) << args;
    // The wording of the failure is left open: some message must appear, but not the usage text.
    EXPECT_EQ(run.errors.find("Usage:"), std::string::npos) << args;
    EXPECT_NE(run.errors, "") << args;
  }
}

TEST(CommandLine, DoubleDashLetsAFileNameStartWithADash) {
  testfiles::ScratchDir dir;
  // The run is reached (code 1 for a file that is not there), so "-q" was taken as a name.
  testfiles::RunResult run = testfiles::runHarvel("-- -q " + dir.path("root"));
  EXPECT_EQ(run.exitCode, 1);
  // A message also shows that -q did not act as the quiet option.
  EXPECT_NE(run.errors, "");
}

TEST(CommandLine, QuietSilencesTheRun) {
  // The same missing file gives a message without -q, so an empty error stream comes from the
  // option; the exit code still tells of the failure.
  testfiles::RunResult run = testfiles::runHarvel(std::string("-q ") + missingPdf + " root");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "");
}
