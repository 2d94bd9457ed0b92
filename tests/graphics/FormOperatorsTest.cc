#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Limits.h"
#include "graphics/DocumentRun.h"
#include "graphics/GraphicsState.h"
#include "settings/GlobalSettings.h"

using testpdf::PdfBuilder;
using testrun::DocInterpreter;
using testrun::OneDoc;

namespace {

// "n 0 d0" reaches the device as this call wherever it runs: a marker of which content ran.
std::string marker(int n) {
  return "setType3GlyphWidth " + std::to_string(n) + " 0";
}

std::vector<std::string> markersOf(const testdev::RecordingOutputDev &dev) {
  return dev.callsStartingWith("setType3GlyphWidth");
}

// A form whose resources name itself /S.
int addSelfDrawingForm(PdfBuilder &pdf, const std::string &content) {
  int self = pdf.reserve();
  pdf.set(self, "<< /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /S " +
                    PdfBuilder::ref(self) + " >> >> /Length " + std::to_string(content.size()) +
                    " >>\nstream\n" + content + "\nendstream");
  return self;
}

} // namespace

TEST(FormOperators, FormDictionaryEntries) {
  struct Case {
    std::string dict;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  };
  // Every top-level run ends with a flush.
  const std::vector<std::string> drawnWithMatrix = {
      "pushState", "syncTransform 2 0 0 2 5 6", "clipPath", marker(1), "popState", "flushOutput"};
  const std::vector<std::string> drawnWithIdentity = {
      "pushState", "syncTransform 1 0 0 1 0 0", "clipPath", marker(1), "popState", "flushOutput"};
  const std::vector<std::string> notDrawn = {"flushOutput"};
  const std::string huge = "1" + std::string(200, '0') + ".0";     // 1e200
  const std::string infinite = "1" + std::string(400, '0') + ".0"; // beyond the double range
  const Case cases[] = {
      {"/BBox [0 0 10 20] /Matrix [2 0 0 2 5 6]", drawnWithMatrix, {}},
      {"/FormType 1 /BBox [0 0 10 20] /Matrix [2 0 0 2 5 6]", drawnWithMatrix, {}},
      {"/FormType 2 /BBox [0 0 10 20] /Matrix [2 0 0 2 5 6]",
       drawnWithMatrix,
       {"Unknown form type"}},
      {"/BBox [0 0 10 20]", drawnWithIdentity, {}},
      {"/BBox [0 0 10 20] /Matrix [2 0]", drawnWithIdentity, {}},
      {"/BBox [0 0 10 20] /Matrix [2 0 0 2 5 /x]", drawnWithIdentity, {}},
      {"/Matrix [2 0 0 2 5 6]", notDrawn, {"Bad form bounding box"}},
      {"/BBox 5", notDrawn, {"Bad form bounding box"}},
      {"/BBox [0 0 10]", notDrawn, {"Bad form bounding box"}},
      {"/BBox [0 0 10 (x)]", notDrawn, {"Bad form bounding box"}},
      // Singular but finite: the form runs (its images are drawn).
      {"/BBox [0 0 10 20] /Matrix [0 0 0 0 0 0]",
       {"pushState", "syncTransform 0 0 0 0 0 0", "clipPath", marker(1), "popState", "flushOutput"},
       {}},
      // A determinant beyond the double range, of finite entries.
      {"/BBox [0 0 10 20] /Matrix [" + huge + " 0 0 " + huge + " 0 0]",
       {"pushState", "syncTransform 1e+200 0 0 1e+200 0 0", "clipPath", marker(1), "popState",
        "flushOutput"},
       {}},
      // An entry beyond the double range: not drawn, nothing reported.
      {"/BBox [0 0 10 20] /Matrix [" + infinite + " 0 0 1 0 0]", notDrawn, {}},
      {"/BBox [0 0 " + infinite + " 20]", notDrawn, {}},
  };
  for (const Case &c : cases) {
    PdfBuilder pdf;
    int form = pdf.addStream("/Subtype /Form " + c.dict, "1 0 d0");
    int res = pdf.add("<< /XObject << /F " + PdfBuilder::ref(form) + " >> >>");
    OneDoc doc(pdf, "", "/Resources " + PdfBuilder::ref(res));
    DocInterpreter run(doc.doc.get(), res);
    EXPECT_EQ(run.run("/F Do"), c.messages) << c.dict;
    EXPECT_EQ(run.dev.calls, c.calls) << c.dict;
  }

  // Finite entries whose product with the CTM is not.
  PdfBuilder pdf;
  int form = pdf.addStream("/Subtype /Form /BBox [0 0 1 1] /Matrix [1" + std::string(300, '0') +
                               ".0 0 0 1 0 0]",
                           "1 0 d0");
  int res = pdf.add("<< /XObject << /F " + PdfBuilder::ref(form) + " >> >>");
  OneDoc doc(pdf, "", "/Resources " + PdfBuilder::ref(res));
  DocInterpreter run(doc.doc.get(), res);
  EXPECT_TRUE(run.run("1" + std::string(10, '0') + ".0 0 0 1 0 0 cm /F Do").empty());
  EXPECT_TRUE(markersOf(run.dev).empty());
}

TEST(FormOperators, FormResourcesComeFirstAndFallThrough) {
  PdfBuilder pdf;
  int inner = pdf.addStream("/Subtype /Form /BBox [0 0 1 1]", "2 0 d0");
  int outer = pdf.addStream("/Subtype /Form /BBox [0 0 1 1]", "3 0 d0");
  int withRes = pdf.addStream("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /G " +
                                  PdfBuilder::ref(inner) + " >> >>",
                              "/G Do");
  int without = pdf.addStream("/Subtype /Form /BBox [0 0 1 1]", "/G Do");
  int res = pdf.add("<< /XObject << /G " + PdfBuilder::ref(outer) + " /A " +
                    PdfBuilder::ref(withRes) + " /B " + PdfBuilder::ref(without) + " >> >>");
  OneDoc doc(pdf, "", "/Resources " + PdfBuilder::ref(res));
  DocInterpreter run(doc.doc.get(), res);
  EXPECT_TRUE(run.run("/A Do /G Do /B Do").empty());
  EXPECT_EQ(markersOf(run.dev), (std::vector<std::string>{marker(2), marker(3), marker(3)}));
}

TEST(FormOperators, FormsNestAndStopAtTheDepthLimit) {
  PdfBuilder pdf;
  int leaf = pdf.addStream("/Subtype /Form /BBox [0 0 1 1]", "2 0 d0");
  int parent = pdf.addStream("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /L " +
                                 PdfBuilder::ref(leaf) + " >> >>",
                             "1 0 d0 /L Do 3 0 d0");
  int self = addSelfDrawingForm(pdf, "4 0 d0 /S Do");
  int res = pdf.add("<< /XObject << /P " + PdfBuilder::ref(parent) + " /S " +
                    PdfBuilder::ref(self) + " >> >>");
  OneDoc doc(pdf, "", "/Resources " + PdfBuilder::ref(res));

  DocInterpreter nested(doc.doc.get(), res);
  EXPECT_TRUE(nested.run("/P Do").empty());
  EXPECT_EQ(markersOf(nested.dev), (std::vector<std::string>{marker(1), marker(2), marker(3)}));

  // A form that draws itself runs 21 times nested, then stops without a message.
  DocInterpreter selfDrawing(doc.doc.get(), res);
  EXPECT_TRUE(selfDrawing.run("/S Do").empty());
  EXPECT_EQ(static_cast<int>(markersOf(selfDrawing.dev).size()), limits::maxFormDepth);
  EXPECT_EQ(selfDrawing.dev.count("pushState"), selfDrawing.dev.count("popState"));
}

TEST(FormOperators, FanOutOfFormsStopsAtThePageBudget) {
  // Each level draws the next twice: 2^21 runs without a budget.
  PdfBuilder pdf;
  int self = addSelfDrawingForm(pdf, "/S Do /S Do 1 0 d0");
  int res = pdf.add("<< /XObject << /S " + PdfBuilder::ref(self) + " >> >>");
  OneDoc doc(pdf, "", "/Resources " + PdfBuilder::ref(res));
  DocInterpreter run(doc.doc.get(), res);
  EXPECT_EQ(run.run("/S Do /S Do"), std::vector<std::string>{"Too many forms drawn on one page; "
                                                             "the rest are skipped"});
  EXPECT_EQ(static_cast<int64_t>(markersOf(run.dev).size()), limits::maxNestedRunsPerPage);
  EXPECT_EQ(run.interp->getStateDepth(), 0);
}

TEST(FormOperators, OperatorsOfNestedRunsStopAtThePageBudget) {
  // Few runs, many operators each: the run budget alone lets runs times operators grow without
  // bound. The budget is set low so the test stays quick; the page's own contents never count.
  PdfBuilder pdf;
  std::string body;
  for (int i = 0; i < 50; ++i)
    body += "n ";
  int form = pdf.addStream("/Subtype /Form /BBox [0 0 1 1]", body + "1 0 d0");
  int res = pdf.add("<< /XObject << /F " + PdfBuilder::ref(form) + " >> >>");
  OneDoc doc(pdf, "", "/Resources " + PdfBuilder::ref(res));
  DocInterpreter run(doc.doc.get(), res);
  run.interp->setNestedOperationBudget(3 * 51 + 10);
  std::string page = "2 0 d0 ";
  for (int i = 0; i < 6; ++i)
    page += "/F Do ";
  EXPECT_EQ(run.run(page + "3 0 d0"), std::vector<std::string>{"Too many forms drawn on one page; "
                                                               "the rest are skipped"});
  // Three whole runs, the fourth ended early, the rest not started; the page goes on.
  EXPECT_EQ(markersOf(run.dev),
            (std::vector<std::string>{marker(2), marker(1), marker(1), marker(1), marker(3)}));
  EXPECT_EQ(run.dev.count("pushState"), 4);
  EXPECT_EQ(run.dev.count("popState"), 4);
  EXPECT_EQ(run.interp->getStateDepth(), 0);
}

TEST(FormOperators, UnbalancedRestoreInsideAFormKeepsTheCallersStates) {
  PdfBuilder pdf;
  int form = pdf.addStream("/Subtype /Form /BBox [0 0 50 50]", "Q Q Q 0 0 0 0 0 0 cm 9 w q q 7 w");
  int appearance = pdf.addStream("/Subtype /Form /BBox [0 0 50 50]", "Q Q 0 0 0 0 0 0 cm q");
  int res = pdf.add("<< /XObject << /F " + PdfBuilder::ref(form) + " >> >>");
  OneDoc doc(pdf, "", "/Resources " + PdfBuilder::ref(res));
  DocInterpreter run(doc.doc.get(), res);
  run.interp->pushState(); // as the page does around its contents
  run.run("q 2 w 1 0 0 1 5 5 cm");
  GraphicsState *before = run.interp->getState();
  const double ctm[6] = {1, 0, 0, 1, 5, 5};

  EXPECT_TRUE(run.run("/F Do").empty());
  PdfObject ap;
  doc.doc->getXref()->fetch(appearance, 0, &ap);
  run.interp->drawAppearance(&ap, 0, 0, 50, 50);
  ap.free();

  EXPECT_EQ(run.interp->getState(), before);
  EXPECT_EQ(run.interp->getStateDepth(), 2);
  EXPECT_EQ(run.interp->getState()->getLineWidth(), 2);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(run.interp->getState()->getCtm()[i], ctm[i]) << i;
  // Every stray "Q" still reached the device, and every push came back.
  EXPECT_EQ(run.dev.count("popState") - 5, run.dev.count("pushState") - 2);
  run.interp->popState();
  run.interp->popState();
  EXPECT_EQ(run.interp->getState()->getLineWidth(), 1);
}

TEST(FormOperators, AppearanceIsFittedIntoTheRectangle) {
  struct Case {
    const char *dict;
    const char *before; // content run before the appearance
    double rect[4];
    std::string transform; // the syncTransform of the run, or "" when nothing runs
  };
  const Case cases[] = {
      {"/BBox [0 0 100 50]", "", {200, 300, 300, 400}, "syncTransform 1 0 0 2 200 300"},
      {"/BBox [0 0 100 50] /Matrix [1 0 0 1 10 0]",
       "",
       {200, 300, 300, 400},
       "syncTransform 1 0 0 2 200 300"},
      {"/BBox [100 50 0 0]", "", {200, 300, 300, 400}, "syncTransform 1 0 0 2 200 300"},
      // A zero-width box keeps the horizontal scale 1.
      {"/BBox [0 0 0 50]", "", {10, 10, 20, 110}, "syncTransform 1 0 0 2 10 10"},
      // The rectangle is in default user space: a CTM changed by the contents is undone.
      {"/BBox [0 0 100 50]",
       "2 0 0 2 0 0 cm",
       {200, 300, 300, 400},
       "syncTransform 0.5 0 0 1 100 150"},
      // An empty rectangle (an invisible field) or one of no width: the matrix is singular but
      // the appearance runs.
      {"/BBox [0 0 100 50]", "", {0, 0, 0, 0}, "syncTransform 0 0 0 0 0 0"},
      {"/BBox [0 0 100 50]", "", {10, 10, 10, 110}, "syncTransform 0 0 0 2 10 10"},
      // Singular CTMs left by the contents: no way back into user space, nothing drawn.
      {"/BBox [0 0 100 50]", "0 0 0 0 0 0 cm", {200, 300, 300, 400}, ""},
      {"/BBox [0 0 100 50]", "1 2 2 4 0 0 cm", {200, 300, 300, 400}, ""},
  };
  for (const Case &c : cases) {
    PdfBuilder pdf;
    int appearance = pdf.addStream(std::string("/Subtype /Form ") + c.dict, "1 0 d0");
    OneDoc doc(pdf, "", "");
    DocInterpreter run(doc.doc.get(), 0);
    run.run(c.before);
    run.dev.calls.clear();
    PdfObject ap;
    doc.doc->getXref()->fetch(appearance, 0, &ap);
    run.interp->drawAppearance(&ap, c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    ap.free();
    if (c.transform.empty()) {
      EXPECT_TRUE(run.dev.calls.empty()) << c.dict << " " << c.before;
    } else {
      ASSERT_GE(run.dev.calls.size(), 2u) << c.dict;
      EXPECT_EQ(run.dev.calls[1], c.transform) << c.dict << " " << c.before;
      EXPECT_EQ(run.dev.count(marker(1)), 1);
    }
  }
}

TEST(FormOperators, AppearanceWithoutBoxIsReported) {
  PdfBuilder pdf;
  int appearance = pdf.addStream("/Subtype /Form /BBox [0 0 1]", "1 0 d0");
  OneDoc doc(pdf, "", "");
  DocInterpreter run(doc.doc.get(), 0);
  PdfObject ap;
  doc.doc->getXref()->fetch(appearance, 0, &ap);
  testing::internal::CaptureStderr();
  run.interp->drawAppearance(&ap, 0, 0, 10, 10);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Bad form bounding box\n");
  ap.free();
  EXPECT_TRUE(run.dev.calls.empty());
}

TEST(FormOperators, AnnotationAppearancesAreDrawnAfterTheContents) {
  PdfBuilder pdf;
  auto appearance = [&](int n, const char *box) {
    return pdf.addStream(std::string("/Subtype /Form /BBox ") + box, std::to_string(n) + " 0 d0");
  };
  int ap1 = appearance(1, "[0 0 50 180]");
  int ap2 = appearance(2, "[0 0 10 10]");
  int apOff = appearance(9, "[0 0 10 10]");
  int notStream = pdf.add("42");
  std::string states = "<< /On " + PdfBuilder::ref(ap2) + " /Off " + PdfBuilder::ref(apOff) + " >>";
  int statesObj = pdf.add(states);
  std::string annots =
      "[<< /Rect [100 200 50 20] /AP << /N " + PdfBuilder::ref(ap1) + " >> >> " +
      "<< /Rect [0 0 10 10] /AS /On /AP << /N " + states + " >> >> " +
      "<< /Rect [0 0 10 10] /AS /Missing /AP << /N " + states + " >> >> " +
      // Without AS, N written as a dictionary of states gives no appearance; stored as a
      // reference it is taken, and drawn only when it leads to a stream.
      "<< /Rect [0 0 10 10] /AP << /N " + states + " >> >> " + "<< /Rect [0 0 10 10] /AP << /N " +
      PdfBuilder::ref(statesObj) + " >> >> " + "<< /Rect [0 0 10 10] /AP << /N " +
      PdfBuilder::ref(notStream) + " >> >> " +
      // The hidden flag is not looked at.
      "<< /F 2 /Rect [0 0 10 10 ] /AP << /N " + PdfBuilder::ref(ap2) + " >> >> " +
      "5 /Name (string) " + "<< /Rect [0 0 10] /AP << /N " + PdfBuilder::ref(ap1) + " >> >> ]";
  int annotsObj = pdf.add(annots);
  OneDoc doc(pdf, "7 0 d0", "/Annots " + PdfBuilder::ref(annotsObj));
  ASSERT_TRUE(doc.doc->isOk());
  EXPECT_TRUE(doc.render().empty());
  EXPECT_EQ(markersOf(doc.dev), (std::vector<std::string>{marker(7), marker(1), marker(2),
                                                          marker(9), marker(2), marker(1)}));
  // The Rect is normalised to 50 20 100 200; the three-number Rect becomes 0 0 1 1.
  std::vector<std::string> transforms = doc.dev.callsStartingWith("syncTransform");
  ASSERT_EQ(transforms.size(), 5u);
  EXPECT_EQ(transforms[0], "syncTransform 1 0 0 1 50 20");
  EXPECT_EQ(transforms[4], "syncTransform 0.02 0 0 0.00555556 0 0");
  // The annotations come after the contents' own states are back, then the page flushes.
  std::vector<std::string> calls = doc.drawing();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2], "flushOutput");
  EXPECT_EQ(calls.back(), "finishPage");
}

TEST(FormOperators, MarkedContentAndGlyphMetrics) {
  PdfBuilder pdf;
  OneDoc doc(pdf, "", "");
  GlobalSettings settings(nullptr);
  GlobalSettings *outer = globalSettings;
  globalSettings = &settings;
  settings.setPrintCommands(1);
  std::string out;
  {
    DocInterpreter run(doc.doc.get(), 0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run.run("/Tag BMC /Span << /MCID 3 >> BDC EMC EMC /P MP /P /Props DP "
                        "1 2 d0 1 2 3 4 5 6 d1")
                    .empty());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.dev.calls,
              (std::vector<std::string>{"setType3GlyphWidth 1 2", "setType3GlyphBox 1 2 3 4 5 6",
                                        "flushOutput"}));
  }
  globalSettings = outer;
  std::vector<std::string> traced;
  for (size_t start = 0, end; start < out.size(); start = end + 1) {
    end = out.find('\n', start);
    if (end == std::string::npos)
      end = out.size();
    if (out.compare(start, 2, "  ") == 0)
      traced.push_back(out.substr(start, end - start));
  }
  EXPECT_EQ(traced, (std::vector<std::string>{"  marked content: Tag ",
                                              "  marked content: Span << /MCID 3 >>",
                                              "  mark point: P ", "  mark point: P /Props"}));
}
