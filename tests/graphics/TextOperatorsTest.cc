// Text operators through real documents against the recording device: the characters, advances
// and positions each show gives (worked out by hand for small fonts), the device calls around
// them, fonts looked up through the resource chain, Type 3 glyph procedures and text filled with
// a pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/FontTestSupport.h"
#include "graphics/DocumentRun.h"
#include "graphics/GraphicsState.h"
#include "support/PdfBuilder.h"

using testpdf::PdfBuilder;
using testrun::DocInterpreter;
using testrun::OneDoc;

namespace {

using Strings = std::vector<std::string>;

// The fonts of the tests, in one resource dictionary:
// F1: one-byte codes, space 0.25, A 0.5, B 0.6 (no descriptor: ascent 0.95, descent -0.35);
// F2: Identity-H, every CID 1.0 wide; F3: Identity-V with the default vertical metrics;
// F4: Type 3 in thousandths, glyph a 0.6 wide drawing a line, glyph b without a procedure.
std::string addFonts(PdfBuilder &pdf, const std::string &procA = "0 0 m 100 0 l S") {
  std::string widths = "250";
  for (int code = 33; code < 65; ++code)
    widths += " 0";
  widths += " 500 600";
  int f1 = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Custom /FirstChar 32 /LastChar 66 "
                   "/Widths [" +
                   widths + "] >>");
  std::string system = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >>";
  int f2 = pdf.add("<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts "
                   "[<< /Type /Font /Subtype /CIDFontType2 " +
                   system + " >>] >>");
  int f3 = pdf.add("<< /Type /Font /Subtype /Type0 /Encoding /Identity-V /DescendantFonts "
                   "[<< /Type /Font /Subtype /CIDFontType2 " +
                   system + " >>] >>");
  int proc = pdf.addStream("", procA);
  int f4 = pdf.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/FontBBox [0 0 600 700] /CharProcs << /a " +
                   PdfBuilder::ref(proc) +
                   " >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
                   "/Widths [600 700] >>");
  return "/Font << /F1 " + PdfBuilder::ref(f1) + " /F2 " + PdfBuilder::ref(f2) + " /F3 " +
         PdfBuilder::ref(f3) + " /F4 " + PdfBuilder::ref(f4) + " >>";
}

// The page road over `content` with the test fonts; the device asks for glyph calls.
struct TextPage {
  explicit TextPage(const std::string &content, const std::string &moreResources = "",
                    bool glyphCalls = true) {
    std::string fonts = addFonts(pdf);
    doc.reset(new OneDoc(pdf, content, "/Resources << " + fonts + " " + moreResources + " >>"));
    doc->dev.glyphCalls = glyphCalls;
  }
  Strings render() { return doc->render(); }
  // What the page drew after its first state was pushed, without capability questions.
  Strings drawing() const {
    Strings all = doc->drawing(), out;
    bool begun = false;
    for (const std::string &call : all) {
      begun = begun || call == "pushState";
      if (begun && call.compare(0, 4, "runs") != 0)
        out.push_back(call);
    }
    return out;
  }
  Strings callsStartingWith(const std::string &prefix) const {
    return doc->dev.callsStartingWith(prefix);
  }

  fonttest::PublishedSettings settings;
  PdfBuilder pdf;
  std::unique_ptr<OneDoc> doc;
};

} // namespace

TEST(TextOperators, GlyphsAdvancesAndPositions) {
  struct Case {
    const char *content;
    Strings glyphs; // drawGlyph x y dx dy originX originY code bytes unicodeCount
  };
  const Case cases[] = {
      // 0.5·12 + 1, then 0.6·12 + 1: the point moves by 15.2.
      {"BT /F1 12 Tf 1 Tc (AB) Tj ET",
       {"drawGlyph 0 0 7 0 0 0 65 1 1", "drawGlyph 7 0 8.2 0 0 0 66 1 1"}},
      {"BT /F1 10 Tf 2 Tw ( A) Tj ET",
       {"drawGlyph 0 0 4.5 0 0 0 32 1 1", "drawGlyph 4.5 0 5 0 0 0 65 1 1"}},
      {"BT /F1 10 Tf [(A) -500 (B)] TJ ET",
       {"drawGlyph 0 0 5 0 0 0 65 1 1", "drawGlyph 10 0 6 0 0 0 66 1 1"}},
      // The size's absolute value scales TJ numbers; the advance keeps its sign.
      {"BT /F1 -10 Tf [1000 (A)] TJ ET", {"drawGlyph -10 0 -5 -0 -0 -0 65 1 1"}},
      {"BT /F1 10 Tf 50 Tz 2 Tc (AB) Tj ET",
       {"drawGlyph 0 0 3.5 0 0 0 65 1 1", "drawGlyph 3.5 0 4 0 0 0 66 1 1"}},
      {"BT /F1 10 Tf 3 Ts (A) Tj ET", {"drawGlyph 0 3 5 0 0 0 65 1 1"}},
      {"BT 2 0 0 3 10 20 Tm /F1 10 Tf 4 Ts (A) Tj ET", {"drawGlyph 10 32 10 0 0 0 65 1 1"}},
      {"BT 0 1 -1 0 50 50 Tm /F1 10 Tf (A) Tj ET", {"drawGlyph 50 50 0 5 0 0 65 1 1"}},
      // TD sets the leading to -1: T* then moves up.
      {"BT /F1 10 Tf 14 TL 5 6 Td (A) ' 1 1 TD (B) Tj T* (A) Tj ET",
       {"drawGlyph 5 -8 5 0 0 0 65 1 1", "drawGlyph 6 -7 6 0 0 0 66 1 1",
        "drawGlyph 6 -6 5 0 0 0 65 1 1"}},
      {"BT /F1 10 Tf 14 TL 1 2 (A A) \" ET",
       {"drawGlyph 0 -14 7 0 0 0 65 1 1", "drawGlyph 7 -14 5.5 0 0 0 32 1 1",
        "drawGlyph 12.5 -14 7 0 0 0 65 1 1"}},
      // A two-byte space gets no word spacing.
      {"BT /F2 10 Tf 3 Tw <00200041> Tj ET",
       {"drawGlyph 0 0 10 0 0 0 32 2 0", "drawGlyph 10 0 10 0 0 0 65 2 0"}},
      // A lone last byte of a two-byte code is one more character (CID 0), then the string ends.
      {"BT /F2 10 Tf <004100> Tj ET",
       {"drawGlyph 0 0 10 0 0 0 65 2 0", "drawGlyph 10 0 10 0 0 0 0 1 0"}},
      // Vertical: no horizontal scaling; spacing along y; the origin from the default metrics.
      {"BT /F3 10 Tf 50 Tz 1 Tc <00010002> Tj ET",
       {"drawGlyph 0 0 0 -9 5 8.8 1 2 0", "drawGlyph 0 -9 0 -9 5 8.8 2 2 0"}},
      {"BT /F3 10 Tf [(\\000\\001) 500 (\\000\\002)] TJ ET",
       {"drawGlyph 0 0 0 -10 5 8.8 1 2 0", "drawGlyph 0 -15 0 -10 5 8.8 2 2 0"}},
      // A Type 3 font on a device that does not run its procedures: widths through its matrix.
      {"BT /F4 10 Tf (ab) Tj ET", {"drawGlyph 0 0 6 0 0 0 97 1 1", "drawGlyph 6 0 7 0 0 0 98 1 1"}},
  };
  for (const Case &c : cases) {
    TextPage page(c.content);
    EXPECT_EQ(page.render(), Strings{}) << c.content;
    EXPECT_EQ(page.callsStartingWith("drawGlyph"), c.glyphs) << c.content;
  }
}

TEST(TextOperators, DeviceCallsOfShowOperators) {
  TextPage glyphs("BT /F1 12 Tf /F1 10 Tf [(A) 100] TJ (B) Tj 80 Tz (A) Tj ET");
  EXPECT_TRUE(glyphs.render().empty());
  Strings drawing = glyphs.drawing();
  // The font reaches the device at the first show after a change (Tf, Tz, BT, Tm), not at Tf.
  EXPECT_EQ(drawing, (Strings{"pushState",
                              "syncTextMatrix",
                              "syncTextPosition",
                              "syncFont",
                              "beginShowOperator",
                              "beginTextString",
                              "drawGlyph 0 0 5 0 0 0 65 1 1",
                              "endTextString",
                              "syncTextShift 100",
                              "endShowOperator",
                              "beginShowOperator",
                              "beginTextString",
                              "drawGlyph 4 0 6 0 0 0 66 1 1",
                              "endTextString",
                              "endShowOperator",
                              "syncHorizScaling",
                              "syncFont",
                              "beginShowOperator",
                              "beginTextString",
                              "drawGlyph 10 0 4 0 0 0 65 1 1",
                              "endTextString",
                              "endShowOperator",
                              "finishTextObject",
                              "flushOutput",
                              "popState",
                              "finishPage"}));

  TextPage strings("BT /F1 12 Tf 2 Tc 3 Tw 1 Tr 4 Ts (A B) Tj ET", "", false);
  EXPECT_TRUE(strings.render().empty());
  EXPECT_EQ(strings.drawing(),
            (Strings{"pushState", "syncTextMatrix", "syncTextPosition", "syncCharSpacing",
                     "syncWordSpacing", "syncTextRender", "syncTextRise", "syncFont",
                     "beginShowOperator", "drawTextString", "endShowOperator", "finishTextObject",
                     "flushOutput", "popState", "finishPage"}));
}

TEST(TextOperators, StringCallsMoveOnlyTheCurrentPoint) {
  struct Case {
    const char *content;
    double curX, curY, lineX, lineY;
  };
  const Case cases[] = {
      {"BT /F1 12 Tf 1 Tc (AB) Tj", 15.2, 0, 0, 0},
      {"BT /F1 10 Tf 2 Tw 1 Tc ( A ) Tj", 2.5 + 3 + 5 + 1 + 2.5 + 3, 0, 0, 0},
      {"BT /F1 10 Tf 50 Tz (AB) Tj", 5.5, 0, 0, 0},
      {"BT /F1 -10 Tf [1000 (A)] TJ", -15, 0, 0, 0},
      {"BT /F1 10 Tf 3 4 Td (A) Tj", 8, 4, 3, 4},
      {"BT 2 0 0 2 1 1 Tm /F1 10 Tf (A) Tj", 11, 1, 0, 0},
      {"BT /F2 10 Tf 5 Tw <00200020> Tj", 20, 0, 0, 0},
      {"BT /F3 10 Tf 2 Tc 50 Tz <00010002> Tj", 0, -16, 0, 0},
  };
  for (const Case &c : cases) {
    fonttest::PublishedSettings settings;
    PdfBuilder pdf;
    int resources = pdf.add("<< " + addFonts(pdf) + " >>");
    OneDoc doc(pdf, "", "");
    DocInterpreter run(doc.doc.get(), resources);
    EXPECT_TRUE(run.run(c.content).empty()) << c.content;
    GraphicsState *state = run.interp->getState();
    EXPECT_DOUBLE_EQ(state->getCurX(), c.curX) << c.content;
    EXPECT_DOUBLE_EQ(state->getCurY(), c.curY) << c.content;
    EXPECT_DOUBLE_EQ(state->getLineX(), c.lineX) << c.content;
    EXPECT_DOUBLE_EQ(state->getLineY(), c.lineY) << c.content;
  }
}

TEST(TextOperators, MissingFontsAndBadElements) {
  struct Case {
    const char *content;
    Strings messages;
    Strings glyphs;
  };
  const Case cases[] = {
      {"BT (A) Tj ET", {"No font in show"}, {}},
      {"BT (A) ' ET", {"No font in move/show"}, {}},
      {"BT 1 2 (A) \" ET", {"No font in move/set/show"}, {}},
      {"BT [(A)] TJ ET", {"No font in show/space"}, {}},
      // An unknown tag leaves the font as it was.
      {"BT /F1 10 Tf /F9 12 Tf (A) Tj ET",
       {"Unknown font tag 'F9'"},
       {"drawGlyph 0 0 5 0 0 0 65 1 1"}},
      {"BT /F1 10 Tf [(A) /x (B)] TJ ET",
       {"Element of show/space array must be number or string"},
       {"drawGlyph 0 0 5 0 0 0 65 1 1", "drawGlyph 5 0 6 0 0 0 66 1 1"}},
      {"BT /F1 10 Tf () Tj (A) Tj ET", {}, {"drawGlyph 0 0 5 0 0 0 65 1 1"}},
  };
  for (const Case &c : cases) {
    TextPage page(c.content);
    EXPECT_EQ(page.render(), c.messages) << c.content;
    EXPECT_EQ(page.callsStartingWith("drawGlyph"), c.glyphs) << c.content;
  }
}

TEST(TextOperators, FontsComeFromTheInnermostResourceLevel) {
  fonttest::PublishedSettings settings;
  PdfBuilder pdf;
  std::string fonts = addFonts(pdf);
  int wide = pdf.add("<< /Type /Font /Subtype /Type1 /FirstChar 65 /LastChar 65 /Widths [900] >>");
  int own = pdf.addStream("/Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 " +
                              PdfBuilder::ref(wide) + " >> >>",
                          "BT /F1 10 Tf (A) Tj ET");
  int bare = pdf.addStream("/Subtype /Form /BBox [0 0 100 100]", "BT /F1 10 Tf (A) Tj ET");
  OneDoc doc(pdf, "BT /F1 10 Tf (A) Tj ET /Own Do /Bare Do BT (A) Tj ET",
             "/Resources << " + fonts + " /XObject << /Own " + PdfBuilder::ref(own) + " /Bare " +
                 PdfBuilder::ref(bare) + " >> >>");
  doc.dev.glyphCalls = true;
  EXPECT_TRUE(doc.render().empty());
  // The form's own F1, then the page's F1 in a form without resources, then the page's again
  // after the forms (the form's font went with its state).
  EXPECT_EQ(doc.dev.callsStartingWith("drawGlyph"),
            (Strings{"drawGlyph 0 0 5 0 0 0 65 1 1", "drawGlyph 0 0 9 0 0 0 65 1 1",
                     "drawGlyph 0 0 5 0 0 0 65 1 1", "drawGlyph 0 0 5 0 0 0 65 1 1"}));
}

TEST(TextOperators, PrintCommandsTraceFontSelections) {
  fonttest::PublishedSettings settings;
  settings.store->setPrintCommands(1);
  PdfBuilder pdf;
  int resources = pdf.add("<< " + addFonts(pdf) + " >>");
  OneDoc doc(pdf, "", "");
  DocInterpreter run(doc.doc.get(), resources);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(run.run("/F1 12 Tf /F2 9.5 Tf").empty());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Tf /F1 12\n  font: tag=F1 name='Custom' 12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  font: tag=F2 name='?\?\?' 9.5\n"), std::string::npos) << out;
}

TEST(TextOperators, ShownBytesAdvanceTheOperationCounter) {
  // Ten a byte: 2000 bytes and the operator itself pass the flush mark at once; 1999 do not.
  for (int bytes : {1999, 2000}) {
    std::string content = "BT /F1 10 Tf (" + std::string(bytes, 'A') + ") Tj ET";
    TextPage page(content, "", false);
    EXPECT_TRUE(page.render().empty());
    Strings drawing = page.doc->drawing();
    int flushes = 0;
    for (const std::string &call : drawing)
      flushes += call == "flushOutput";
    EXPECT_EQ(flushes, bytes == 2000 ? 2 : 1) << bytes;
  }
}

TEST(TextOperators, Type3GlyphProcedures) {
  TextPage page("BT /F4 10 Tf 2 0 0 2 10 20 Tm (ab) Tj ET", "", false);
  page.doc->dev.type3Glyphs = true;
  EXPECT_EQ(page.render(), Strings{"Missing or bad Type3 CharProc entry"});
  Strings drawing = page.drawing();
  auto begin = std::find(drawing.begin(), drawing.end(), "beginShowOperator");
  auto end = std::find(drawing.begin(), drawing.end(), "endShowOperator");
  ASSERT_NE(begin, drawing.end());
  // Each glyph runs in a state of its own, from its origin; b has no procedure.
  EXPECT_EQ(Strings(begin + 1, end),
            (Strings{"pushState", "beginType3Glyph 10 20 12 0 97 1", "strokePath", "endType3Glyph",
                     "popState", "pushState", "beginType3Glyph 22 20 14 0 98 1", "endType3Glyph",
                     "popState"}));

  // A device that draws the glyph itself gets no procedure run and no end call.
  TextPage drawn("BT /F4 10 Tf (a) Tj ET");
  drawn.doc->dev.type3Glyphs = true;
  drawn.doc->dev.type3GlyphDrawn = true;
  EXPECT_TRUE(drawn.render().empty());
  EXPECT_EQ(drawn.callsStartingWith("strokePath"), Strings{});
  EXPECT_EQ(drawn.callsStartingWith("endType3Glyph"), Strings{});
}

TEST(TextOperators, Type3CharacterMatrix) {
  // The character matrix is the font matrix times the text matrix and the CTM, scaled by the
  // size (and the horizontal scaling across): p2 and p3 come from that product.
  fonttest::PublishedSettings settings;
  PdfBuilder pdf;
  int proc = pdf.addStream("", "0 0 100 100 re f");
  int font = pdf.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0.0005 0.0002 0.001 0 0] "
                     "/CharProcs << /a " +
                     PdfBuilder::ref(proc) +
                     " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                     "/Widths [0] >>");
  OneDoc doc(pdf, "BT /T3 10 Tf 2 0 0 2 0 0 Tm 50 Tz (a) Tj ET",
             "/Resources << /Font << /T3 " + PdfBuilder::ref(font) + " >> >>");
  doc.dev.type3Glyphs = true;
  doc.dev.detail = true;
  EXPECT_TRUE(doc.render().empty());
  // p = (0.01, 0.01, 0.002, 0.02) at the origin: (100, 0) goes to (1, 1), (0, 100) to (0.2, 2).
  EXPECT_EQ(doc.dev.callsStartingWith("fillPath"), Strings{"fillPath | 0,0 1,1 1.2,3 0.2,2 0,0"});
}

TEST(TextOperators, Type3ProceduresStayInsideTheirRun) {
  // A procedure that shows its own glyph again ends at the nesting bound; one that pops more
  // states than it saved never reaches the caller's.
  fonttest::PublishedSettings settings;
  PdfBuilder pdf;
  int resources = pdf.add("<< " + addFonts(pdf, "Q Q Q BT /F4 10 Tf (a) Tj ET") + " >>");
  OneDoc doc(pdf, "", "");
  DocInterpreter run(doc.doc.get(), resources);
  run.dev.type3Glyphs = true;
  Strings messages = run.run("q q BT /F4 10 Tf (a) Tj ET");
  ASSERT_FALSE(messages.empty());
  for (const std::string &m : messages)
    EXPECT_EQ(m, "Content streams nested too deeply");
  EXPECT_EQ(run.interp->getStateDepth(), 2);
  EXPECT_LT(run.dev.count("beginType3Glyph 0 0 6 0 97 1"), 100);
}

TEST(TextOperators, TextInAPatternSpaceFillsItsBox) {
  struct Case {
    const char *render;
    bool filled;
  };
  const Case cases[] = {{"0 Tr", true},  {"2 Tr", true},  {"6 Tr", true},
                        {"1 Tr", false}, {"3 Tr", false}, {"7 Tr", false}};
  for (const Case &c : cases) {
    fonttest::PublishedSettings settings;
    PdfBuilder pdf;
    std::string fonts = addFonts(pdf);
    int cell = pdf.addStream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                             "/XStep 10 /YStep 10 /Resources << >>",
                             "0 0 5 5 re f");
    OneDoc doc(pdf,
               std::string("/Pattern cs /P scn BT /F1 10 Tf ") + c.render + " 10 20 Td (AB) Tj ET",
               "/Resources << " + fonts + " /Pattern << /P " + PdfBuilder::ref(cell) + " >> >>");
    doc.dev.tilingFills = true;
    doc.dev.detail = true;
    EXPECT_TRUE(doc.render().empty()) << c.render;
    Strings tiles = doc.dev.callsStartingWith("paintTilingPattern");
    EXPECT_EQ(tiles.size(), c.filled ? 1u : 0u) << c.render;
    if (c.filled) {
      // The box from the descent to the ascent along the string's advance of 11.
      EXPECT_EQ(doc.dev.callsStartingWith("clipPath"),
                Strings{"clipPath | 10,16.5 21,16.5 21,29.5 10,29.5 10,16.5"});
    }
  }
}
