// Whole runs of the built tool on damaged copies of one three-page file: a file cut short, one
// whose objects live in object streams and whose cross-reference data is lost, and names whose
// "#" escape is cut by a blank or a delimiter. Each gives the image files of the intact file.
//
// With HARVEL_WRITE_SEEDS naming a folder, the damaged files are also written there: they are
// tests/data/repair/ (see the README there), which the whole-tool fuzz target takes as seeds.
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using testfiles::runHarvel;
using testfiles::RunResult;
using testpdf::PdfBuilder;

namespace {

const char *const rebuildMessage =
    "Error (0): PDF file is damaged - attempting to reconstruct xref table...\n";

// Image data drawn by the pages: 1-bit gray 10 x 2, RGB 3 x 2, gray 4 x 3.
const std::string grayBits = std::string("\xf0\x3f\x0f\xc0", 4);
const std::string rgbSamples = "\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0\xd0\xe0\xf0"
                               "\x01\x02\x03";
const std::string graySamples = "0123456789ab";

// The three pages, each drawing its image inside marked content. The last page's content is the
// last object of the file and runs on long after its "Do", so that a cut in its middle keeps the
// image. With `escaped` ("#1") the image names and tags end in that escape.
std::string threePages(bool compressed, const std::string &escaped) {
  PdfBuilder pdf;
  int catalog = pdf.reserve();
  int pages = pdf.reserve();
  int images[3] = {
      pdf.addStream("/Type /XObject /Subtype /Image /Width 10 /Height 2 /BitsPerComponent 1 "
                    "/ColorSpace /DeviceGray",
                    grayBits),
      pdf.addStream("/Type /XObject /Subtype /Image /Width 3 /Height 2 /BitsPerComponent 8 "
                    "/ColorSpace /DeviceRGB",
                    rgbSamples),
      pdf.addStream("/Type /XObject /Subtype /Image /Width 4 /Height 3 /BitsPerComponent 8 "
                    "/ColorSpace /DeviceGray",
                    graySamples),
  };
  int pageNums[3], contents[3];
  for (int i = 0; i < 3; ++i)
    pageNums[i] = pdf.reserve();
  for (int i = 0; i < 3; ++i)
    contents[i] = pdf.reserve();
  std::string kids;
  for (int i = 0; i < 3; ++i) {
    // Plain names, or names ending in an escape cut by a blank ("/Im#1 Do") or a delimiter
    // ("/P#1<<").
    std::string name = escaped.empty() ? "Im" + std::to_string(i) : "Im" + escaped;
    std::string tag = escaped.empty() ? "P" : "P" + escaped;
    std::string content = "q 10 0 0 10 0 0 cm /" + tag + "<< /MCID " + std::to_string(i) +
                          " >> BDC /" + name + " Do EMC Q\n";
    if (i == 2)
      for (int n = 0; n < 40; ++n)
        content += "0 0 m " + std::to_string(n) + " 10 l S\n";
    pdf.set(contents[i], "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                             content + "\nendstream");
    pdf.set(pageNums[i], "<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                             " /MediaBox [0 0 100 100] /Resources << /XObject << /" + name + " " +
                             PdfBuilder::ref(images[i]) + " >> >> /Contents " +
                             PdfBuilder::ref(contents[i]) + " >>");
    kids += PdfBuilder::ref(pageNums[i]) + " ";
  }
  pdf.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
  return compressed ? pdf.finishCompressed(catalog) : pdf.finish(catalog);
}

// The image files that a run wrote, in order, each as "name:bytes".
std::vector<std::string> writtenImages(const testfiles::ScratchDir &dir) {
  std::vector<std::string> files;
  for (int i = 0;; ++i) {
    bool found = false;
    for (const char *ext : {"pbm", "ppm"}) {
      char name[32];
      std::snprintf(name, sizeof name, "root-%03d.%s", i, ext);
      if (testfiles::fileExists(dir.path(name))) {
        files.push_back(std::string(name) + ":" + testfiles::readFile(dir.path(name)));
        found = true;
      }
    }
    if (!found)
      return files;
  }
}

struct ToolRun {
  RunResult result;
  std::vector<std::string> images;
};

ToolRun runOn(const std::string &pdf, const std::string &seedName) {
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), pdf);
  if (const char *seeds = std::getenv("HARVEL_WRITE_SEEDS"))
    testfiles::writeFile(std::string(seeds) + "/repair-" + seedName + ".pdf", pdf);
  ToolRun run;
  run.result = runHarvel("'" + dir.path("in.pdf") + "' '" + dir.path("root") + "'");
  run.images = writtenImages(dir);
  return run;
}

} // namespace

TEST(RepairRun, DamagedCopiesGiveTheIntactFilesImages) {
  std::string intact = threePages(false, "");
  ToolRun plain = runOn(intact, "intact");
  ASSERT_EQ(plain.result.exitCode, 0);
  EXPECT_EQ(plain.result.errors, "");
  // 1-bit gray is written inverted; the other two as their samples.
  std::string pbm = "P4\n10 2\n";
  for (char c : grayBits)
    pbm += static_cast<char>(c ^ 0xff);
  std::string gray = "P6\n4 3\n255\n";
  for (char c : graySamples)
    gray += std::string(3, c);
  EXPECT_EQ(plain.images, (std::vector<std::string>{"root-000.pbm:" + pbm,
                                                    "root-001.ppm:P6\n3 2\n255\n" + rgbSamples,
                                                    "root-002.ppm:" + gray}));

  std::string compressed = threePages(true, "");
  size_t lastContent = intact.rfind("stream\n", intact.rfind("endstream")) + 7;
  struct Case {
    const char *name;
    std::string pdf;
    std::vector<std::string> messages; // after the rebuild message
  } cases[] = {
      {"cut-before-table", intact.substr(0, intact.rfind("\nxref\n") + 1), {}},
      // No "endstream" is left, so the content runs to the end of the file.
      {"cut-in-last-content", intact.substr(0, lastContent + 200), {"Missing 'endstream'"}},
      {"objstm-bad-startxref",
       compressed.substr(0, compressed.rfind("startxref\n")) + "startxref\n17\n%%EOF\n",
       {}},
      {"objstm-no-xref-stream",
       compressed.substr(0, compressed.rfind("\n", compressed.rfind("/Type /XRef")) + 1),
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = runOn(c.pdf, c.name);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.errors.compare(0, std::string(rebuildMessage).size(), rebuildMessage), 0)
        << run.result.errors;
    std::vector<std::string> messages = testfiles::messageLines(run.result.errors);
    messages.erase(messages.begin());
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(run.images, plain.images);
  }
}

// "/Im#1 Do": the blank after the escape's one digit ends the name, so the same name in the
// resources and in the content finds the image; "/P#1<<" leaves the dictionary of "BDC" whole.
TEST(RepairRun, NamesWhoseEscapeIsCutGiveTheIntactFilesImages) {
  ToolRun plain = runOn(threePages(false, ""), "intact");
  ASSERT_EQ(plain.images.size(), 3u);
  ToolRun run = runOn(threePages(false, "#1"), "name-escape-cut");
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_EQ(run.images, plain.images);
  // One message for each cut escape: in each page's resources, tag and image name.
  EXPECT_EQ(testfiles::messageLines(run.result.errors),
            std::vector<std::string>(9, "Illegal digit in hex char in name"));
}
