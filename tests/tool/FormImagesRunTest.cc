// Whole runs of the built tool: images drawn inside forms and annotation appearances are written
// in drawing order. Image n is n pixels wide and one high, so the PBM headers tell the order.
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using testfiles::runHarvel;
using testfiles::RunResult;
using testfiles::writtenWidths;
using testpdf::PdfBuilder;

namespace {

// A 1-bit gray image XObject `width` x 1 pixels.
int addImage(PdfBuilder &pdf, int width) {
  return pdf.addStream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                           " /Height 1 /BitsPerComponent 1 /ColorSpace /DeviceGray",
                       std::string((width + 7) / 8, '\x0f'));
}

// A form drawing `content` with the named XObjects as its resources ("/Im1 5 0 R ...").
int addForm(PdfBuilder &pdf, const std::string &xobjects, const std::string &content) {
  return pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject "
                       "<< " +
                           xobjects + " >> >>",
                       content);
}

std::string entry(const char *name, int num) {
  return std::string("/") + name + " " + PdfBuilder::ref(num) + " ";
}

// Writes a one-page file (page entries given) and runs the tool on it.
RunResult runOnePage(PdfBuilder &pdf, const std::string &resources, const std::string &content,
                     const std::string &pageEntries, const testfiles::ScratchDir &dir) {
  int catalog = pdf.reserve();
  int pages = pdf.reserve();
  int contents = pdf.addStream("", content);
  int page = pdf.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) +
                     " /MediaBox [0 0 200 200] /Resources " + resources + " /Contents " +
                     PdfBuilder::ref(contents) + " " + pageEntries + " >>");
  pdf.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
  testfiles::writeFile(dir.path("in.pdf"), pdf.finish(catalog));
  return runHarvel("'" + dir.path("in.pdf") + "' '" + dir.path("root") + "'");
}

} // namespace

TEST(FormImagesRun, ImagesInFormsAndAppearancesInDrawingOrder) {
  PdfBuilder pdf;
  int im[10];
  for (int i = 1; i <= 9; ++i)
    im[i] = addImage(pdf, i);
  int inner = addForm(pdf, entry("I", im[3]), "/I Do");
  int outer =
      addForm(pdf, entry("I", im[2]) + entry("J", im[4]) + entry("G", inner), "/I Do /G Do /J Do");
  int apOn = addForm(pdf, entry("I", im[5]), "/I Do");
  int apOff = addForm(pdf, entry("I", im[9]), "/I Do");
  int apHidden = addForm(pdf, entry("I", im[6]), "/I Do");
  // Stray restores inside an appearance cannot reach the page's states.
  int apUnbalanced = addForm(pdf, entry("I", im[7]), "Q Q Q /I Do q q");
  int apWithForm = addForm(pdf, entry("G", addForm(pdf, entry("I", im[8]), "/I Do")), "/G Do");
  std::string annots = "[<< /Rect [0 0 10 10] /AS /On /AP << /N << /On " + PdfBuilder::ref(apOn) +
                       " /Off " + PdfBuilder::ref(apOff) +
                       " >> >> >> << /F 2 /Rect [0 0 10 10] /AP << /N " +
                       PdfBuilder::ref(apHidden) + " >> >> << /Rect [0 0 10 10] /AP << /N " +
                       PdfBuilder::ref(apUnbalanced) + " >> >> << /Rect [0 0 10 10] /AP << /N " +
                       PdfBuilder::ref(apWithForm) + " >> >> ]";
  testfiles::ScratchDir dir;
  RunResult run =
      runOnePage(pdf, "<< /XObject << " + entry("I", im[1]) + entry("F", outer) + ">> >>",
                 "q /I Do Q /F Do", "/Annots " + annots, dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(writtenWidths(dir), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(FormImagesRun, SelfDrawingFormStopsAtTheNestingLimit) {
  PdfBuilder pdf;
  int image = addImage(pdf, 1);
  int self = pdf.reserve();
  std::string content = "/I Do /S Do";
  pdf.set(self, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << " + entry("I", image) +
                    entry("S", self) + ">> >> /Length " + std::to_string(content.size()) +
                    " >>\nstream\n" + content + "\nendstream");
  testfiles::ScratchDir dir;
  RunResult run = runOnePage(pdf, "<< /XObject << " + entry("S", self) + ">> >>", "/S Do", "", dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(writtenWidths(dir), std::vector<int>(21, 1));
}

// Singular but finite matrices draw what they hold, as an image drawn directly under the same
// CTM is written: a form of Matrix [0 0 0 0 0 0], a form under "0 0 0 0 0 0 cm", an invisible
// field (Rect [0 0 0 0]) and a stamp of no width. Only an appearance drawn under a singular CTM,
// which has no way back into default user space, is skipped.
TEST(FormImagesRun, SingularMatricesStillDrawTheirImages) {
  PdfBuilder pdf;
  int im[6];
  for (int i = 1; i <= 5; ++i)
    im[i] = addImage(pdf, i);
  int flat = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [0 0 0 0 0 "
                           "0] /Resources << /XObject << " +
                               entry("I", im[1]) + ">> >>",
                           "/I Do");
  int plain = addForm(pdf, entry("I", im[2]), "/I Do");
  int field = addForm(pdf, entry("I", im[3]), "/I Do");
  int stamp = addForm(pdf, entry("I", im[4]), "/I Do");
  std::string annots = "[<< /Subtype /Widget /FT /Sig /Rect [0 0 0 0] /AP << /N " +
                       PdfBuilder::ref(field) +
                       " >> >> << /Subtype /Stamp /Rect [10 10 10 60] /AP << /N " +
                       PdfBuilder::ref(stamp) + " >> >>]";
  testfiles::ScratchDir dir;
  RunResult run =
      runOnePage(pdf, "<< /XObject << " + entry("F", flat) + entry("G", plain) + ">> >>",
                 "/F Do q 0 0 0 0 0 0 cm /G Do Q", "/Annots " + annots, dir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(writtenWidths(dir), (std::vector<int>{1, 2, 3, 4}));

  // The contents leave a state with a singular CTM pushed, which the annotations are drawn in:
  // the image under it is written, the appearance is not.
  PdfBuilder again;
  int image = addImage(again, 5);
  int appearance = addForm(again, entry("I", addImage(again, 6)), "/I Do");
  testfiles::ScratchDir dir2;
  run = runOnePage(
      again, "<< /XObject << " + entry("I", image) + ">> >>", "q 0 0 0 0 0 0 cm /I Do q",
      "/Annots [<< /Rect [0 0 10 10] /AP << /N " + PdfBuilder::ref(appearance) + " >> >>]", dir2);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(writtenWidths(dir2), (std::vector<int>{5}));
}
