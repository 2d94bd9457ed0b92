/*
 * Records what a page run sends to an output device and compares it, call by call, with the
 * expected order. One test renders a two-page file through PdfDocument, which needs the factory
 * installed first; the other asks the factory directly and drives the page interpreter it creates.
 * Both rest on RecordingOutputDev keeping its calls as strings, so the order of states, flushes
 * and the closing of the page can be checked as plain lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/PdfDocument.h"
#include "foundation/DynString.h"
#include "graphics/ContentPageInterpreter.h"
#include "graphics/RecordingOutputDev.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

TEST(ContentPageInterpreter, DocumentRendersPagesThroughTheInterpreter) {
  installContentInterpreterFactory();
  testpdf::PdfBuilder pdf;
  // The first content balances its "q" and "Q"; the second leaves two "q" open, so that the end of
  // the page has states to unwind.
  std::string file = pdf.buildPages({"q 2 0 0 2 0 0 cm Q", "q q 1 w"}, "<< >>", "[0 0 200 100]");
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("two.pdf"), file);

  PdfDocument doc(new DynString(dir.path("two.pdf").c_str()), nullptr, nullptr, nullptr);
  ASSERT_TRUE(doc.isOk());
  testdev::RecordingOutputDev dev;
  // A top-down device gets a flipped y axis: with the box 100 high, y goes to 100 - y, hence the
  // "1 0 0 -1 -0 100" expected below.
  dev.topDown = true;
  doc.renderPages(&dev, 1, 2, 72, 72, 0, false, true, false, nullptr, nullptr);

  // Only the calls of interest: page bounds, states, transforms, flushes.
  std::vector<std::string> seen;
  for (const std::string &call : dev.calls) {
    // Drops the sync calls but keeps syncTransform, which shows the "cm" operator arriving.
    if (call.compare(0, 4, "sync") == 0 && call.compare(0, 13, "syncTransform") != 0)
      continue;
    if (call == "isTopDown")
      continue;
    seen.push_back(call);
  }
  // The first pushState of a page is the page's own, around its contents; the following ones come
  // from "q". The flush precedes the pop of the page's own state.
  const std::vector<std::string> want = {"beginPage 1",
                                         "setDefaultTransform 1 0 0 -1 -0 100",
                                         "pushState",
                                         "pushState",
                                         "syncTransform 2 0 0 2 0 0",
                                         "popState",
                                         "flushOutput",
                                         "popState",
                                         "finishPage",
                                         "beginPage 2",
                                         "setDefaultTransform 1 0 0 -1 -0 100",
                                         "pushState",
                                         "pushState",
                                         "pushState",
                                         "flushOutput",
                                         "popState", // the page pops one; the content left two more
                                         "popState",
                                         "popState",
                                         "finishPage"};
  EXPECT_EQ(seen, want);
}

TEST(ContentPageInterpreter, FactoryAnswersForThePage) {
  ContentInterpreterFactory factory;
  testdev::RecordingOutputDev dev;
  dev.topDown = true;
  EXPECT_TRUE(factory.isTopDown(&dev));
  double ctm[6];
  factory.computeDefaultTransform(ctm, 144, 72, PdfRect(0, 0, 100, 50), 90, false);
  // With 90 degrees of rotation x' = 2y and y' = 100 - x. The 2 is 144 / 72, and it scales the
  // user's y because the axes are swapped; the corner (100, 50) lands on (100, 0).
  const double want[6] = {0, -1, 2, 0, 0, 100};
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(ctm[i], want[i]) << i;

  PageInterpreter *page = factory.create(nullptr, &dev, 3, nullptr, 72, 72, PdfRect(0, 0, 10, 10),
                                         nullptr, 0, nullptr, nullptr);
  page->pushState();
  page->flushOutput();
  page->drawLinkBorder(nullptr, nullptr);
  // Deleting the page interpreter pops the state still open from the pushState above and only then
  // finishes the page, which gives the last two entries of the tail.
  delete page;
  const std::vector<std::string> tail = {"pushState", "flushOutput", "drawLinkBorder", "popState",
                                         "finishPage"};
  // Must stop the test on a short list, since end() - 5 would otherwise point before the
  // beginning.
  ASSERT_GE(dev.calls.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(dev.calls.end() - 5, dev.calls.end()), tail);
}
