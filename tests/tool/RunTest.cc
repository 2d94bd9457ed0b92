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

// The widths in the headers of root-000.pbm, root-001.pbm, ... as long as they exist.
std::vector<int> writtenWidths(const testfiles::ScratchDir &dir) {
  std::vector<int> widths;
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "root-%03d.pbm", i);
    if (!testfiles::fileExists(dir.path(name)))
      break;
    std::string data = testfiles::readFile(dir.path(name));
    int width = 0, height = 0;
    if (std::sscanf(data.c_str(), "P4\n%d %d\n", &width, &height) != 2 || height != 1)
      width = -1;
    widths.push_back(width);
  }
  return widths;
}

std::string shellQuoted(const std::string &s) {
  return "'" + s + "'";
}

} // namespace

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
    files.push_back({{"doubling", 0, "Page tree is too large", 0, 1200}, b.finish(catalog)});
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
        {{"negative count", 0, "Page count in top-level pages object is incorrect", 0, 2},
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
