// Pattern and shading fills against the recording device: the pieces each shading type is cut
// into (checked against tests/data/graphics/make_shading_fixtures.py), tiling cells run per tile
// in order, and the bounds on steps, tiles and nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "document/PdfDocument.h"
#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "graphics/ContentPageInterpreter.h"
#include "graphics/DocumentRun.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GraphicsState.h"
#include "graphics/RecordingOutputDev.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

using testpdf::PdfBuilder;

namespace {

#include "data/graphics/ShadingExpected.inc"

// Logs, at each "n 0 d0" marker, the kind of the fill space and the first fill component.
class MarkerDev : public testdev::RecordingOutputDev {
public:
  void setType3GlyphWidth(GraphicsState *state, double wx, double) override {
    calls.push_back("marker " + std::to_string(int(wx)) + " space " +
                    std::to_string(state->getFillColorSpace()->getKind()) + " color " +
                    std::to_string(state->getFillColor().c[0]));
  }
};

// Page 1 of a fixture (tests/data/graphics/shading/) or of a built file, rendered on `dev`; the
// messages it reported.
std::vector<std::string> render(const std::string &path, testdev::RecordingOutputDev &dev) {
  PdfDocument doc(new DynString(path.c_str()), nullptr, nullptr, nullptr);
  EXPECT_TRUE(doc.isOk()) << path;
  installContentInterpreterFactory();
  testing::internal::CaptureStderr();
  doc.renderPages(&dev, 1, 1, 72, 72, 0, true, false, false, nullptr, nullptr);
  return testfiles::messageLines(testing::internal::GetCapturedStderr());
}

std::string fixture(const char *name) {
  return std::string(HARVEL_TEST_DATA) + "/graphics/shading/" + name;
}

// The device points of a logged path ("... | x,y x,y | x,y ..."), one list per subpath.
std::vector<std::vector<std::pair<double, double>>> points(const std::string &call) {
  std::vector<std::vector<std::pair<double, double>>> out;
  size_t at = 0;
  while ((at = call.find(' ', at)) != std::string::npos) {
    ++at;
    if (call.compare(at, 1, "|") == 0) {
      out.emplace_back();
      continue;
    }
    double x, y;
    if (!out.empty() && std::sscanf(call.c_str() + at, "%lf,%lf", &x, &y) == 2)
      out.back().push_back({x, y});
  }
  return out;
}

// The gray component of each "syncFillColor" before a fill, and the fills, in order.
struct Pieces {
  std::vector<int> grays;
  std::vector<std::string> fills;
};
Pieces piecesOf(const testdev::RecordingOutputDev &dev) {
  Pieces p;
  int lastGray = -1;
  for (const std::string &call : dev.calls) {
    if (call.compare(0, 14, "syncFillColor ") == 0)
      lastGray = std::stoi(call.substr(14));
    if (call.compare(0, 8, "fillPath") == 0) {
      p.grays.push_back(lastGray);
      p.fills.push_back(call);
    }
  }
  return p;
}

} // namespace

TEST(PatternFill, FunctionShadingsSplitIntoQuadrants) {
  testdev::RecordingOutputDev dev;
  dev.detail = true;
  EXPECT_TRUE(render(fixture("function.pdf"), dev).empty());
  Pieces p = piecesOf(dev);
  ASSERT_EQ(int(p.fills.size()), functionRampPieces + functionFlatPieces);
  for (size_t i = 0; i < sizeof functionRampFirstGray / sizeof(int); ++i)
    EXPECT_EQ(p.grays[i], functionRampFirstGray[i]) << i;
  // The first piece is the cell at the origin, mapped by the matrix [100 0 0 50 0 0].
  EXPECT_EQ(points(p.fills[0]),
            (std::vector<std::vector<std::pair<double, double>>>{
                {{0, 0}, {1.5625, 0}, {1.5625, 0.78125}, {0, 0.78125}, {0, 0}}}));
  // A constant colour still splits once, into four cells.
  EXPECT_EQ(points(p.fills.back())[0][2], (std::pair<double, double>{2, 1}));

  testdev::RecordingOutputDev filling;
  filling.shadingFills = true;
  render(fixture("function.pdf"), filling);
  EXPECT_EQ(filling.callsStartingWith("fillPath").size(), 0u);
  EXPECT_EQ(filling.count("paintFunctionShading"), 2);
}

TEST(PatternFill, AxialShadingsInBands) {
  testdev::RecordingOutputDev dev;
  dev.detail = true;
  EXPECT_TRUE(render(fixture("axial.pdf"), dev).empty());
  Pieces p = piecesOf(dev);
  const size_t plain = sizeof axialPlain / sizeof axialPlain[0];
  const size_t extended = sizeof axialExtended / sizeof axialExtended[0];
  const size_t constant = sizeof axialConstant / sizeof axialConstant[0];
  ASSERT_EQ(p.fills.size(), plain + extended + constant);
  EXPECT_EQ(constant, 2u); // equal end colours: still the first split at 128
  size_t i = 0;
  for (const auto *bands : {axialPlain, axialExtended, axialConstant}) {
    size_t n = bands == axialPlain ? plain : bands == axialExtended ? extended : constant;
    for (size_t b = 0; b < n; ++b, ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      EXPECT_EQ(p.grays[i], bands[b].gray);
      // A band of a horizontal axis: u0, w0 at its start, w1, u1 at its end, across the clip.
      auto pts = points(p.fills[i]);
      ASSERT_EQ(pts.size(), 1u);
      ASSERT_EQ(pts[0].size(), 5u);
      EXPECT_NEAR(pts[0][0].first, bands[b].xa, 1e-4);
      EXPECT_NEAR(pts[0][2].first, bands[b].xb, 1e-4);
      EXPECT_NEAR(std::fabs(pts[0][0].second - pts[0][1].second), 50, 1e-9);
    }
  }
  // Without Extend the bands stop at the axis ends, with it they reach the clip.
  EXPECT_EQ(axialPlain[0].xa, 20);
  EXPECT_EQ(axialPlain[plain - 1].xb, 80);
  EXPECT_EQ(axialExtended[0].xa, 0);

  testdev::RecordingOutputDev filling;
  filling.shadingFills = true;
  render(fixture("axial.pdf"), filling);
  EXPECT_EQ(filling.count("paintAxialShading"), 3);
  EXPECT_EQ(filling.callsStartingWith("fillPath").size(), 0u);
}

TEST(PatternFill, RadialShadingsInRings) {
  testdev::RecordingOutputDev dev;
  dev.detail = true;
  EXPECT_TRUE(render(fixture("radial.pdf"), dev).empty());
  Pieces p = piecesOf(dev);
  const size_t large = sizeof radialLarge / sizeof radialLarge[0];
  const size_t small = sizeof radialSmall / sizeof radialSmall[0];
  ASSERT_EQ(p.fills.size(), large + small);
  for (size_t i = 0; i < p.fills.size(); ++i) {
    SCOPED_TRACE("ring " + std::to_string(i));
    bool first = i < large;
    const RadialRing &ring = first ? radialLarge[i] : radialSmall[i - large];
    int sides = first ? radialLargeSides : radialSmallSides;
    double cx = first ? 50 : 10, cy = first ? 25 : 10;
    EXPECT_EQ(p.fills[i].compare(0, 15, "fillPathEvenOdd"), 0);
    EXPECT_EQ(p.grays[i], ring.gray);
    auto pts = points(p.fills[i]);
    ASSERT_EQ(pts.size(), 2u);
    // Each circle an n-gon from (x + r, y), closed back to its start (a circle of radius 0
    // already ends there).
    for (int c = 0; c < 2; ++c) {
      double r = c == 0 ? ring.ra : ring.rb;
      ASSERT_EQ(int(pts[c].size()), r == 0 ? sides : sides + 1);
      EXPECT_NEAR(pts[c][0].first, cx + r, 1e-4);
      EXPECT_NEAR(pts[c][0].second, cy, 1e-4);
    }
  }
  EXPECT_EQ(radialSmallSides, 3);
  EXPECT_GT(radialLargeSides, 3);
}

TEST(PatternFill, MeshesSubdivide) {
  testdev::RecordingOutputDev four;
  EXPECT_TRUE(render(fixture("type4.pdf"), four).empty());
  EXPECT_EQ(int(four.callsStartingWith("fillPath").size()), type4Pieces);
  testdev::RecordingOutputDev seven;
  EXPECT_TRUE(render(fixture("type7.pdf"), seven).empty());
  // 201 patches start at depth 3: the two-coloured one gives 64 pieces, the flat ones one each.
  EXPECT_EQ(int(seven.callsStartingWith("fillPath").size()), type7Pieces);
  // Devices that fill shadings are never handed meshes.
  testdev::RecordingOutputDev filling;
  filling.shadingFills = true;
  render(fixture("type6.pdf"), filling);
  EXPECT_GT(filling.callsStartingWith("fillPath").size(), 0u);
  EXPECT_EQ(filling.callsStartingWith("paint").size(), 0u);
}

TEST(PatternFill, DevicesIgnoringFillsSkipOnlyWhatCannotReport) {
  // A triangle mesh whose function reports an underflow at every vertex.
  PdfBuilder pdf;
  std::string mesh = {0, 0, 0, 0, 0, char(255), 0, 0, 0, char(255), char(255), 0};
  int fn = pdf.addStream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1]", "{ pop 0.5 }");
  int sh = pdf.addStream("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                         "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 10 0 10 0 1] /Function " +
                             PdfBuilder::ref(fn),
                         mesh);
  int res = pdf.add("<< /Shading << /M " + PdfBuilder::ref(sh) + " /F " +
                    PdfBuilder::ref(pdf.addStream("/ShadingType 4 /ColorSpace /DeviceGray "
                                                  "/BitsPerCoordinate 8 /BitsPerComponent 8 "
                                                  "/BitsPerFlag 8 /Decode [0 10 0 10 0 1]",
                                                  mesh)) +
                    " >> >>");
  testrun::OneDoc doc(pdf, "/M sh /F sh", "/Resources " + PdfBuilder::ref(res));
  std::vector<std::string> drawn = doc.render();
  EXPECT_EQ(drawn.size(), 3u);
  EXPECT_GT(doc.dev.callsStartingWith("fillPath").size(), 1u);

  testrun::OneDoc skipping(pdf, "/M sh /F sh", "/Resources " + PdfBuilder::ref(res));
  skipping.dev.fillsIgnored = true;
  EXPECT_EQ(skipping.render(), drawn); // the same messages, from the same evaluations
  EXPECT_EQ(skipping.dev.callsStartingWith("fillPath").size(), 0u);
}

TEST(PatternFill, TilingCellsRunOncePerTileInOrder) {
  MarkerDev dev;
  EXPECT_TRUE(render(fixture("tiling.pdf"), dev).empty());
  // Each cell runs with its matrix: the pattern matrix moved to the tile, rows outer.
  std::vector<std::string> cells, images;
  int imageAfterMarker = 0;
  std::string lastTransform;
  std::vector<std::string> markers;
  for (const std::string &call : dev.calls) {
    if (call.compare(0, 13, "syncTransform") == 0)
      lastTransform = call;
    if (call.compare(0, 7, "marker ") == 0) {
      cells.push_back(lastTransform);
      markers.push_back(call);
    }
    if (call.compare(0, 16, "drawSampledImage") == 0)
      imageAfterMarker += markers.size() > 0 && markers.back().compare(0, 8, "marker 1") == 0;
  }
  const size_t coloured = sizeof tilingColoured / sizeof tilingColoured[0];
  const size_t uncoloured = sizeof tilingUncoloured / sizeof tilingUncoloured[0];
  ASSERT_EQ(cells.size(), coloured + uncoloured);
  for (size_t i = 0; i < cells.size(); ++i) {
    const double *t = i < coloured ? tilingColoured[i] : tilingUncoloured[i - coloured];
    char want[96];
    std::snprintf(want, sizeof want, "syncTransform 1 0 0 1 %g %g", t[0], t[1]);
    EXPECT_EQ(cells[i], want) << i;
  }
  // The image in the coloured cell is written once per tile.
  EXPECT_EQ(imageAfterMarker, int(coloured));
  // A coloured cell starts in DeviceGray; an uncoloured one in the underlying DeviceRGB with the
  // colour set by "scn".
  EXPECT_EQ(markers.front(), "marker 1 space " + std::to_string(csDeviceGray) + " color 0");
  EXPECT_EQ(markers.back(), "marker 2 space " + std::to_string(csDeviceRGB) + " color 65536");
  EXPECT_EQ(dev.count("pushState"), dev.count("popState"));

  // A device that fills tiling patterns gets one call per fill instead.
  testdev::RecordingOutputDev filling;
  filling.tilingFills = true;
  render(fixture("tiling.pdf"), filling);
  EXPECT_EQ(
      filling.callsStartingWith("paintTilingPattern"),
      (std::vector<std::string>{"paintTilingPattern 1 1 0 0 1 0 0 0 0 10 10 0 0 4 3 10 10",
                                "paintTilingPattern 2 1 0 0 1 3 0 0 0 10 10 -1 0 2 1 10 10"}));
  EXPECT_EQ(filling.callsStartingWith("setType3GlyphWidth").size(), 0u);
}

namespace {

// A page whose resources hold the tiling pattern /P with the given entries and cell content.
struct TilingDoc {
  PdfBuilder pdf;
  int res;
  TilingDoc(const std::string &entries, const std::string &cell) {
    int self = pdf.reserve();
    pdf.set(self, "<< /PatternType 1 /PaintType 1 /TilingType 1 " + entries +
                      " /Resources << /Pattern << /P " + PdfBuilder::ref(self) + " >> >> /Length " +
                      std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream");
    res = pdf.add("<< /Pattern << /P " + PdfBuilder::ref(self) + " >> >>");
  }
};

} // namespace

TEST(PatternFill, TilingFillsThatCannotBeCountedAreRefused) {
  struct Case {
    std::string entries;
    std::string content;
    int cells;
    std::vector<std::string> messages;
  };
  const std::string refused = "Bad tiling pattern step or matrix; fill skipped";
  const Case cases[] = {
      {"/BBox [0 0 10 10] /XStep 0 /YStep 10", "0 0 50 50 re f", 0, {refused}},
      {"/BBox [0 0 10 10] /XStep 10 /YStep 0.0000001", "0 0 50 50 re f", 0, {refused}},
      {"/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [0 0 0 0 0 0]",
       "0 0 50 50 re f",
       0,
       {refused}},
      // An empty clip runs no cell.
      {"/BBox [0 0 10 10] /XStep 10 /YStep 10", "300 300 5 5 re W n 0 0 50 50 re f", 0, {}},
      // -10 tiles like 10.
      {"/BBox [0 0 10 10] /XStep -10 /YStep 10", "0 0 50 50 re f", 25, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entries + " " + c.content);
    TilingDoc td(c.entries, "7 0 d0");
    testrun::OneDoc doc(td.pdf, "/Pattern cs /P scn " + c.content,
                        "/Resources " + PdfBuilder::ref(td.res));
    EXPECT_EQ(doc.render(), c.messages);
    EXPECT_EQ(int(doc.dev.callsStartingWith("setType3GlyphWidth").size()), c.cells);
    if (c.messages.size()) {
      EXPECT_EQ(doc.dev.count("pushState"), 1); // the page's own: the fill made no call
    }
  }
}

TEST(PatternFill, TileCountAndNestingAreBounded) {
  // 0.01 steps over 50 x 50: 2.5e7 tiles, capped.
  TilingDoc many("/BBox [0 0 0.01 0.01] /XStep 0.01 /YStep 0.01", "");
  testrun::OneDoc doc(many.pdf, "/Pattern cs /P scn 0 0 50 50 re f",
                      "/Resources " + PdfBuilder::ref(many.res));
  EXPECT_EQ(doc.render(), (std::vector<std::string>{
                              "Too many tiles in tiling pattern fill; the rest are skipped"}));
  EXPECT_EQ(int(doc.dev.count("clipPath")), 1 + int(limits::maxTilesPerFill)); // fill, cells

  // A cell that fills with its own pattern, one tile a level: nested to the bound, once reported.
  // Unbalanced "Q"s inside do not reach the states the fills pushed: each only tells the device.
  TilingDoc self("/BBox [0 0 1 1] /XStep 1 /YStep 1", "Q Q 3 0 d0 /Pattern cs /P scn 0 0 1 1 re f");
  testrun::OneDoc nested(self.pdf, "/Pattern cs /P scn 0 0 1 1 re f",
                         "/Resources " + PdfBuilder::ref(self.res));
  EXPECT_EQ(nested.render(), (std::vector<std::string>{"Content streams nested too deeply"}));
  EXPECT_EQ(int(nested.dev.callsStartingWith("setType3GlyphWidth").size()), limits::maxTilingDepth);
  EXPECT_EQ(nested.dev.count("popState"),
            nested.dev.count("pushState") + 2 * limits::maxTilingDepth);
}

TEST(PatternFill, ShadingPatternsAndSh) {
  testdev::RecordingOutputDev dev;
  dev.detail = true;
  EXPECT_TRUE(render(fixture("shadingpattern.pdf"), dev).empty());
  std::vector<std::string> fill;
  for (const std::string &call : dev.calls) {
    if (call == "fillsShadings" || call == "ignoresFills" || call == "wantsNonTextContent")
      continue;
    if (call.compare(0, 4, "sync") == 0 || call.compare(0, 4, "fill") == 0 ||
        call.compare(0, 4, "clip") == 0 || call.compare(0, 4, "push") == 0 ||
        call.compare(0, 3, "pop") == 0)
      fill.push_back(call);
  }
  // The box clips in the fill's user space, then the path; the background fills the path; the
  // shading is drawn under the pattern matrix: two bands of its one colour.
  const std::string path = " | 0,0 100,0 100,50 0,50 0,0";
  ASSERT_GE(fill.size(), 13u);
  std::vector<std::string> tail(fill.end() - 13, fill.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "pushState", "clipPath | 0,0 50,0 50,50 0,50 0,0", "clipPath" + path,
                      "syncFillColorSpace", "syncFillColor 32768 0 0 0", "fillPath" + path,
                      "syncTransform 2 0 0 2 10 0", "syncFillColor 16384 0 0 0",
                      "fillPath | 10,0 10,50 20,50 20,0 10,0", "syncFillColor 16384 0 0 0",
                      "fillPath | 20,0 20,50 30,50 30,0 20,0", "popState", "popState"}));

  // "sh" paints no Background and applies no pattern matrix; a device that wants no non-text
  // content gets no pattern fill, but still the shading of "sh".
  PdfBuilder pdf;
  int res = pdf.add("<< /Shading << /S << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 "
                    "0] /Background [0.5] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.25] "
                    "/C1 [0.25] /N 1 >> >> >> /Pattern << /P << /PatternType 2 /Shading << "
                    "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Function << "
                    "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> >> >> >> >>");
  for (bool wanted : {true, false}) {
    testrun::OneDoc doc(pdf, "/S sh /Pattern cs /P scn 0 0 10 10 re f",
                        "/Resources " + PdfBuilder::ref(res));
    doc.dev.nonTextContent = wanted;
    EXPECT_TRUE(doc.render().empty());
    EXPECT_EQ(doc.dev.count("fillPath"), wanted ? 4 : 2) << wanted;
    EXPECT_EQ(doc.dev.count("syncTransform 1 0 0 1 0 0"), wanted ? 1 : 0) << wanted;
  }
}
