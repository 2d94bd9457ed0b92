#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "graphics/DocumentRun.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GraphicsState.h"

using testpdf::PdfBuilder;
using testrun::DocInterpreter;
using testrun::OneDoc;

namespace {

// A document whose page resources hold colour spaces, patterns and ExtGState dictionaries.
struct ColorDoc {
  PdfBuilder pdf;
  int res;
  std::unique_ptr<OneDoc> doc;
  ColorDoc() {
    res = pdf.add("<< /ColorSpace << /CS0 /DeviceRGB /Bad 7 >> /Pattern << /P1 << /PatternType 1 "
                  ">> >> /ExtGState << /OPOnly << /OP true >> /All << /BM /Multiply /ca 0.5 /CA "
                  "0.25 /op false /OP true >> /Wrong 5 /BadBM << /BM /Bogus >> /NullBM << /BM "
                  "null /ca (x) >> >> >>");
    doc.reset(new OneDoc(pdf, "", "/Resources " + PdfBuilder::ref(res)));
  }
};

} // namespace

TEST(StateOperators, DeviceColorOperators) {
  struct Case {
    const char *content;
    bool stroke;
    ColorSpaceKind kind;
    ColorComponent c[4];
  };
  const Case cases[] = {
      {"0.5 g", false, csDeviceGray, {32768, 0, 0, 0}},
      {"2 g", false, csDeviceGray, {131072, 0, 0, 0}}, // not clamped
      {"-0.00001 g", false, csDeviceGray, {0, 0, 0, 0}},
      {"40000 g", false, csDeviceGray, {INT32_MAX, 0, 0, 0}}, // saturates
      {"-40000 G", true, csDeviceGray, {INT32_MIN, 0, 0, 0}},
      {"0.25 0.5 1 rg", false, csDeviceRGB, {16384, 32768, 65536, 0}},
      {"0.25 0.5 1 RG", true, csDeviceRGB, {16384, 32768, 65536, 0}},
      {"0 0.5 0 1 k", false, csDeviceCMYK, {0, 32768, 0, 65536}},
      {"0 0.5 0 1 K", true, csDeviceCMYK, {0, 32768, 0, 65536}},
      // "sc" keeps the space and does not compare the count with it.
      {"0.5 0.25 sc", false, csDeviceGray, {32768, 16384, 0, 0}},
      {"0.5 0.25 0 1 SC", true, csDeviceGray, {32768, 16384, 0, 65536}},
      {"1 1 1 rg 0.5 scn", false, csDeviceRGB, {32768, 0, 0, 0}},
      {"/CS0 cs", false, csDeviceRGB, {0, 0, 0, 0}},
      {"/DeviceCMYK CS", true, csDeviceCMYK, {0, 0, 0, 0}},
      // "scn" outside a Pattern space takes the first four numbers and ignores a fifth.
      {"/DeviceCMYK cs 0.5 0.5 0.5 0.5 0.5 scn", false, csDeviceCMYK, {32768, 32768, 32768, 32768}},
      // In a Pattern space the numbers before a pattern name set the components.
      {"/Pattern cs 0.5 /P1 scn", false, csPattern, {32768, 0, 0, 0}},
      {"/Pattern CS 0.5 0.25 SCN", true, csPattern, {32768, 16384, 0, 0}},
  };
  ColorDoc cd;
  for (const Case &c : cases) {
    DocInterpreter run(cd.doc->doc.get(), cd.res);
    EXPECT_TRUE(run.run(c.content).empty()) << c.content;
    GraphicsState *state = run.interp->getState();
    GfxColorSpace *space = c.stroke ? state->getStrokeColorSpace() : state->getFillColorSpace();
    const ColorValue &color = c.stroke ? state->getStrokeColor() : state->getFillColor();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->getKind(), c.kind) << c.content;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(color.c[i], c.c[i]) << c.content << " component " << i;
    for (int i = 4; i < maxColorComponents; ++i)
      EXPECT_EQ(color.c[i], 0);
    EXPECT_EQ(state->getFillPattern(), nullptr);
  }
}

TEST(StateOperators, ColorOperatorsTellTheDevice) {
  struct Case {
    const char *content;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"0.5 g", {"syncFillColorSpace", "syncFillColor"}, {}},
      {"1 0 0 1 K", {"syncStrokeColorSpace", "syncStrokeColor"}, {}},
      {"1 sc", {"syncFillColor"}, {}},
      {"/CS0 CS", {"syncStrokeColorSpace", "syncStrokeColor"}, {}},
      // A lone pattern name sets no colour.
      {"/Pattern cs /P1 scn", {"syncFillColorSpace", "syncFillColor"}, {}},
      {"/Pattern cs scn", {"syncFillColorSpace", "syncFillColor"}, {}},
      {"/Pattern cs /P9 scn", {"syncFillColorSpace", "syncFillColor"}, {"Unknown pattern 'P9'"}},
      // A space neither in the resources nor a valid name: the old space stays, the colour is
      // still reset.
      {"/Nope cs", {"syncFillColor"}, {"Bad color space (fill)"}},
      {"/Bad CS", {"syncStrokeColor"}, {"Bad color space (stroke)"}},
  };
  ColorDoc cd;
  for (const Case &c : cases) {
    DocInterpreter run(cd.doc->doc.get(), cd.res);
    std::vector<std::string> messages = run.run(c.content);
    std::vector<std::string> calls = run.dev.calls;
    calls.pop_back(); // the top-level run's flush
    EXPECT_EQ(calls, c.calls) << c.content;
    // The colour-space parser may add its own message before the operator's.
    ASSERT_GE(messages.size(), c.messages.size()) << c.content;
    EXPECT_EQ(std::vector<std::string>(messages.end() - c.messages.size(), messages.end()),
              c.messages)
        << c.content;
  }

  DocInterpreter run(cd.doc->doc.get(), cd.res);
  run.run("0.5 0.5 0.5 rg /Nope cs");
  EXPECT_EQ(run.interp->getState()->getFillColorSpace()->getKind(), csDeviceRGB);
  EXPECT_EQ(run.interp->getState()->getFillColor().c[0], 0);
}

TEST(StateOperators, ExtGStateEntries) {
  struct Case {
    const char *name;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
    BlendMode blend;
    double fillOpacity, strokeOpacity;
    bool fillOverprint, strokeOverprint;
  };
  const Case cases[] = {
      {"OPOnly", {"syncStrokeOverprint", "syncFillOverprint"}, {}, blendNormal, 1, 1, true, true},
      {"All",
       {"syncBlendMode", "syncFillOpacity", "syncStrokeOpacity", "syncFillOverprint",
        "syncStrokeOverprint"},
       {},
       blendMultiply,
       0.5,
       0.25,
       false,
       true},
      {"Wrong", {}, {"ExtGState 'Wrong' is wrong type"}, blendNormal, 1, 1, false, false},
      {"BadBM", {}, {"Invalid blend mode in ExtGState"}, blendNormal, 1, 1, false, false},
      {"NullBM", {}, {}, blendNormal, 1, 1, false, false},
      {"Absent", {}, {"ExtGState 'Absent' is unknown"}, blendNormal, 1, 1, false, false},
  };
  ColorDoc cd;
  for (const Case &c : cases) {
    DocInterpreter run(cd.doc->doc.get(), cd.res);
    EXPECT_EQ(run.run(std::string("/") + c.name + " gs"), c.messages) << c.name;
    std::vector<std::string> calls = run.dev.calls;
    calls.pop_back();
    EXPECT_EQ(calls, c.calls) << c.name;
    GraphicsState *state = run.interp->getState();
    EXPECT_EQ(state->getBlendMode(), c.blend) << c.name;
    EXPECT_EQ(state->getFillOpacity(), c.fillOpacity) << c.name;
    EXPECT_EQ(state->getStrokeOpacity(), c.strokeOpacity) << c.name;
    EXPECT_EQ(state->getFillOverprint(), c.fillOverprint) << c.name;
    EXPECT_EQ(state->getStrokeOverprint(), c.strokeOverprint) << c.name;
  }
}

TEST(StateOperators, PaintingOperators) {
  struct Case {
    const char *content;
    std::vector<std::string> calls; // fills, strokes and clips
  };
  const Case cases[] = {
      {"0 0 m 5 5 l S", {"strokePath"}},
      {"0 0 m 5 5 l s", {"strokePath"}},
      {"0 0 5 5 re f", {"fillPath"}},
      {"0 0 5 5 re F", {"fillPath"}},
      {"0 0 5 5 re f*", {"fillPathEvenOdd"}},
      {"0 0 5 5 re B", {"fillPath", "strokePath"}},
      {"0 0 5 5 re B*", {"fillPathEvenOdd", "strokePath"}},
      {"0 0 m 5 5 l b", {"fillPath", "strokePath"}},
      {"0 0 m 5 5 l b*", {"fillPathEvenOdd", "strokePath"}},
      {"0 0 5 5 re W f", {"fillPath", "clipPath"}},
      {"0 0 5 5 re W* n", {"clipPathEvenOdd"}},
      // Without a current point nothing happens, and the clip waits for the next path end.
      {"S f B", {}},
      {"W S 0 0 m 5 5 l n", {"clipPath"}},
      // A lone moveto paints nothing but still ends the path with its clip.
      {"0 0 m f", {}},
      {"0 0 m W n", {"clipPath"}},
      // A Pattern space hands the fill on (no pattern is set, so nothing is drawn);
      // strokes go to the device whatever the stroke space.
      {"/Pattern cs 0 0 5 5 re f", {}},
      {"/Pattern cs /Pattern CS 0 0 5 5 re B", {"strokePath"}},
  };
  ColorDoc cd;
  for (const Case &c : cases) {
    DocInterpreter run(cd.doc->doc.get(), cd.res);
    EXPECT_TRUE(run.run(c.content).empty()) << c.content;
    std::vector<std::string> calls;
    for (const std::string &call : run.dev.calls)
      if (call.find("Path") != std::string::npos)
        calls.push_back(call);
    EXPECT_EQ(calls, c.calls) << c.content;
  }

  // A painted path is gone afterwards; "s" closes before it strokes.
  DocInterpreter run(cd.doc->doc.get(), cd.res);
  run.run("0 0 m 5 5 l s");
  EXPECT_FALSE(run.interp->getState()->hasPath());
  EXPECT_FALSE(run.interp->getState()->isCurrentPointSet());
  // "W" then "n" clips to the path's box.
  run.run("10 20 30 40 re W n");
  GraphicsState *state = run.interp->getState();
  EXPECT_EQ(state->getClipXMin(), 10);
  EXPECT_EQ(state->getClipYMax(), 60);
}
