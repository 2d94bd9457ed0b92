// Whole runs of the built tool on files made by the test PDF builder: which pages are rendered,
// the exit codes, and damaged page trees. Page n of the test files draws one inline image n
// pixels wide, so the PBM headers tell which pages ran, and in which order.
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using testfiles::runHarvel;
using testfiles::RunResult;
using testfiles::writtenWidths;

namespace {

// One 1-bit gray inline image of `width` x 1 pixels.
std::string inlineImage(int width) {
  return "q BI /W " + std::to_string(width) + " /H 1 /BPC 1 /CS /G ID \x0f\nEI Q\n";
}

std::string pagesFile(int pages) {
  testpdf::PdfBuilder b;
  std::vector<std::string> contents;
  for (int i = 1; i <= pages; ++i)
    contents.push_back(inlineImage(i));
  return b.buildPages(contents);
}

std::string shellQuoted(const std::string &s) {
  return "'" + s + "'";
}

} // namespace

TEST(Run, PageRangesAreClamped) {
  struct Case {
    const char *options;
    std::vector<int> pages;
  } cases[] = {
      {"", {1, 2, 3, 4, 5}},  {"-f 0", {1, 2, 3, 4, 5}},
      {"-f -3 -l 2", {1, 2}}, {"-l 999", {1, 2, 3, 4, 5}},
      {"-l 0 -f 4", {4, 5}},  {"-f 2 -l 2", {2}},
      {"-f 7 -l 3", {}},      {"-f 6", {}},
      {"-f 99999999999", {}}, {"-l -1 -f 5", {5}},
  };
  testfiles::ScratchDir files;
  std::string pdf = files.path("five.pdf");
  testfiles::writeFile(pdf, pagesFile(5));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    testfiles::ScratchDir out;
    RunResult run = runHarvel(std::string(c.options) + " " + shellQuoted(pdf) + " " +
                              shellQuoted(out.path("root")));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(writtenWidths(out), c.pages);
  }
}

TEST(Run, ImagesAreWrittenExactly) {
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), pagesFile(1));
  RunResult run = runHarvel(shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(dir.path("root")));
  EXPECT_EQ(run.exitCode, 0);
  // One-bit gray is written with its bits inverted: 0x0f becomes 0xf0.
  EXPECT_EQ(testfiles::readFile(dir.path("root-000.pbm")), std::string("P4\n1 1\n\xf0", 8));
}

TEST(Run, ExitCodes) {
  testfiles::ScratchDir dir;
  std::string pdf = dir.path("in.pdf");
  testfiles::writeFile(pdf, pagesFile(2));
  testpdf::PdfBuilder enc;
  int pages = enc.add("<< /Type /Pages /Kids [] /Count 0 >>");
  int root = enc.add("<< /Type /Catalog /Pages " + enc.ref(pages) + " >>");
  testfiles::writeFile(dir.path("enc.pdf"), enc.finish(root, "/Encrypt << /Filter /Other >>"));
  testfiles::writeFile(dir.path("text.pdf"), "not a PDF file at all\n");
  struct Case {
    std::string args;
    int code;
    std::string errors; // empty: no message at all
  } cases[] = {
      {shellQuoted(dir.path("missing.pdf")) + " r", 1,
       "Error: Couldn't open file '" + dir.path("missing.pdf") + "'\n"},
      {"-q " + shellQuoted(dir.path("missing.pdf")) + " r", 1, ""},
      {shellQuoted(dir.path("enc.pdf")) + " r", 1,
       "Error: Couldn't find the 'Other' security handler\n"},
      {"-upw secret " + shellQuoted(dir.path("enc.pdf")) + " r", 1,
       "Error: Couldn't find the 'Other' security handler\n"},
      {"-q " + shellQuoted(dir.path("text.pdf")) + " r", 1, ""},
      // Image files that cannot be created: the run goes on, and the failure shows at the end.
      {shellQuoted(pdf) + " " + shellQuoted(dir.path("no/such/folder/root")), 2,
       "Error: Couldn't open image file '" + dir.path("no/such/folder/root") +
           "-000.pbm'\nError: Couldn't open image file '" + dir.path("no/such/folder/root") +
           "-001.pbm'\n"},
      {"-q " + shellQuoted(pdf) + " " + shellQuoted(dir.path("no/such/folder/root")), 2, ""},
      {"-f 3 " + shellQuoted(pdf) + " " + shellQuoted(dir.path("no/such/folder/root")), 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    RunResult run = runHarvel(c.args);
    EXPECT_EQ(run.exitCode, c.code);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output, "");
  }
}

TEST(Run, DamagedPageTrees) {
  struct Case {
    const char *name;
    int code;
    const char *message; // a part of the messages
    int minImages, maxImages;
  };
  testfiles::ScratchDir dir;
  std::vector<std::pair<Case, std::string>> files;
  {
    testpdf::PdfBuilder b;
    int root = b.reserve();
    int content = b.addStream("", inlineImage(1));
    int page = b.add("<< /Type /Page /Contents " + b.ref(content) + " >>");
    b.set(root, "<< /Type /Pages /Kids [" + b.ref(page) + " " + b.ref(root) + "] /Count 2 >>");
    int catalog = b.add("<< /Type /Catalog /Pages " + b.ref(root) + " >>");
    files.push_back({{"cycle", 1, "Error: Loop in page tree (page 2)\n", 0, 0}, b.finish(catalog)});
  }
  {
    testpdf::PdfBuilder b;
    int content = b.addStream("", inlineImage(1));
    int below = b.add("<< /Type /Page /Contents " + b.ref(content) + " >>");
    for (int level = 0; level < 40; ++level)
      below = b.add("<< /Type /Pages /Kids [" + b.ref(below) + " " + b.ref(below) + "] >>");
    int root = b.add("<< /Type /Pages /Kids [" + b.ref(below) + "] /Count 1 >>");
    int catalog = b.add("<< /Type /Catalog /Pages " + b.ref(root) + " >>");
    files.push_back({{"doubling", 0, "Page tree is too large", 2, 1200}, b.finish(catalog)});
  }
  {
    // A negative Count presizes nothing; the pages are still found.
    testpdf::PdfBuilder b;
    int root = b.reserve();
    int content = b.addStream("", inlineImage(1));
    int page = b.add("<< /Type /Page /Contents " + b.ref(content) + " >>");
    b.set(root, "<< /Type /Pages /Kids [" + b.ref(page) + " 7 " + b.ref(page) +
                    "] /Count -2147483648 >>");
    int catalog = b.add("<< /Type /Catalog /Pages " + b.ref(root) + " >>");
    files.push_back(
        {{"negative count", 0, "Page count in top-level pages object is incorrect", 2, 2},
         b.finish(catalog)});
  }
  for (auto &entry : files) {
    const Case &c = entry.first;
    SCOPED_TRACE(c.name);
    testfiles::ScratchDir out;
    testfiles::writeFile(dir.path("in.pdf"), entry.second);
    RunResult run =
        runHarvel(shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(out.path("root")));
    EXPECT_EQ(run.exitCode, c.code);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    int images = static_cast<int>(writtenWidths(out).size());
    EXPECT_GE(images, c.minImages);
    EXPECT_LE(images, c.maxImages);
  }
}

// Resources, boxes and rotation come down from the Pages nodes; an image named only in the
// root's resources is still found, and a page that does not draw it writes nothing.
TEST(Run, InheritedResourcesReachThePages) {
  testpdf::PdfBuilder b;
  int root = b.reserve();
  int mid = b.reserve();
  int image = b.addStream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                          "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                          std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80", 12));
  int draws = b.addStream("", "q 2 0 0 2 0 0 cm /Im1 Do Q");
  int blank = b.addStream("", "0 0 m 1 1 l S");
  int p1 = b.add("<< /Type /Page /Parent " + b.ref(mid) + " /Contents " + b.ref(draws) + " >>");
  int p2 = b.add("<< /Type /Page /Parent " + b.ref(mid) + " /Contents " + b.ref(blank) + " >>");
  b.set(mid, "<< /Type /Pages /Parent " + b.ref(root) + " /Kids [" + b.ref(p1) + " " + b.ref(p2) +
                 "] /Rotate 90 /CropBox [0 0 10 10] >>");
  b.set(root, "<< /Type /Pages /Kids [" + b.ref(mid) +
                  "] /Count 2 /Resources << /XObject << "
                  "/Im1 " +
                  b.ref(image) + " >> >> >>");
  int catalog = b.add("<< /Type /Catalog /Pages " + b.ref(root) + " >>");
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), b.finish(catalog));
  RunResult run = runHarvel(shellQuoted(dir.path("in.pdf")) + " " + shellQuoted(dir.path("root")));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(testfiles::readFile(dir.path("root-000.ppm")),
            std::string("P6\n2 2\n255\n\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80", 23));
  EXPECT_FALSE(testfiles::fileExists(dir.path("root-001.ppm")));
}

namespace {

// The four images of samples/sample.pdf, computed from how samples/make_sample.py made them.
std::vector<std::pair<std::string, std::string>> sampleImages() {
  std::string rgb;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      rgb += static_cast<char>(x * 255 / 31);
      rgb += static_cast<char>(y * 255 / 15);
      rgb += static_cast<char>(128);
    }
  std::string ppm = "P6\n32 16\n255\n" + rgb;
  return {{"-000.ppm", ppm},
          {"-001.pbm", "P4\n8 2\n\xa5\x5a"},
          {"-002.ppm", ppm},
          {"-003.pbm", "P4\n4 4\n\x90\x60\x60\x90"}};
}

// The images of a run with image root `root`, checked against the sample's.
void expectSampleImages(const std::string &root) {
  for (const auto &image : sampleImages())
    EXPECT_EQ(testfiles::readFile(root + image.first), image.second) << image.first;
  EXPECT_FALSE(testfiles::fileExists(root + "-004.ppm"));
}

} // namespace

// The sample the README runs.
TEST(Run, TheSampleGivesItsFourImages) {
  testfiles::ScratchDir dir;
  RunResult run =
      runHarvel(shellQuoted(std::string(HARVEL_TEST_DATA) + "/../../samples/sample.pdf") + " " +
                shellQuoted(dir.path("sample")));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  expectSampleImages(dir.path("sample"));
}

// Encrypted copies of the sample (tests/data/run/make_fixtures.sh): the passwords reach the
// document, at most 32 characters of them, and an empty one is not the same as none.
TEST(Run, PasswordsReachTheDocument) {
  const std::string full = "0123456789abcdefghijklmnopqrstuv";
  struct Case {
    const char *file;
    std::string options;
    bool opens;
  } cases[] = {
      {"long-password.pdf", "", false},
      {"long-password.pdf", "-upw " + full, true},
      {"long-password.pdf", "-upw " + full + "wxyz0123", true}, // cut to its first 32
      {"long-password.pdf", "-upw " + full.substr(0, 31), false},
      {"long-password.pdf", "-opw owner", true},
      {"long-password.pdf", "-opw wrong -upw ''", false},
      {"empty-user.pdf", "", true},
      {"empty-user.pdf", "-upw ''", true},
      {"empty-user.pdf", "-upw x", false},
      {"empty-user.pdf", "-opw owner -upw x", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.options);
    testfiles::ScratchDir dir;
    RunResult run =
        runHarvel(c.options + " " + shellQuoted(std::string(HARVEL_TEST_DATA) + "/run/" + c.file) +
                  " " + shellQuoted(dir.path("r")));
    EXPECT_EQ(run.exitCode, c.opens ? 0 : 1);
    EXPECT_EQ(run.errors, c.opens ? "" : "Error: Incorrect password\n");
    if (c.opens)
      expectSampleImages(dir.path("r"));
    else
      EXPECT_FALSE(testfiles::fileExists(dir.path("r-000.ppm")));
  }
}
