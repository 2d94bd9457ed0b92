#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "document/PdfLexer.h"
#include "document/PdfObject.h"
#include "document/PdfParser.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "graphics/ContentInterpreter.h"
#include "graphics/GraphicsState.h"
#include "graphics/RecordingOutputDev.h"
#include "graphics/ResourceSet.h"
#include "settings/GlobalSettings.h"
#include "stream/Stream.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

namespace {

using testdev::RecordingOutputDev;

// A stream object over a copy of `data`; the caller frees the object.
PdfObject makeStream(const std::string &data) {
  static std::deque<std::string> keep; // the memory streams borrow their bytes; never moved
  keep.push_back(data);
  const std::string &bytes = keep.back();
  PdfObject dict;
  dict.initNull();
  PdfObject obj;
  obj.initStream(new MemStream(bytes.data(), 0, static_cast<int>(bytes.size()), &dict));
  return obj;
}

// Parses one object from PDF source text; the caller frees it.
PdfObject parseText(const std::string &text) {
  PdfObject stream = makeStream(text);
  PdfParser parser(nullptr, new PdfLexer(nullptr, &stream));
  PdfObject obj;
  parser.parseObject(&obj);
  stream.free();
  return obj;
}

// The messages of a run, one per line, without their "Error (pos): " prefix: positions depend
// on how far the parser has read ahead.
using testfiles::messageLines;

// One page interpreter over a recording device; runs contents and keeps the messages.
struct PageRun {
  RecordingOutputDev dev;
  ContentInterpreter *interp = nullptr;
  PdfObject resources;

  explicit PageRun(const std::string &resourcesText = "") {
    resources.initNull();
    if (!resourcesText.empty())
      resources = parseText(resourcesText);
    interp =
        new ContentInterpreter(nullptr, &dev, 1, resources.isDict() ? resources.getDict() : nullptr,
                               72, 72, PdfRect(0, 0, 612, 792), nullptr, 0, nullptr, nullptr);
    dev.calls.clear();
  }
  ~PageRun() {
    delete interp;
    resources.free();
  }

  // Runs `content` and gives the messages it reported, one per line.
  std::vector<std::string> run(const std::string &content, bool topLevel = true) {
    PdfObject obj = makeStream(content);
    testing::internal::CaptureStderr();
    interp->runContent(&obj, topLevel);
    std::string errors = testing::internal::GetCapturedStderr();
    obj.free();
    return messageLines(errors);
  }
  GraphicsState *state() { return interp->getState(); }
};

} // namespace

TEST(ContentInterpreter, OperatorTableIsSortedAndComplete) {
  const char *names[] = {
      "\"", "'",  "B",  "B*", "BDC", "BI", "BMC", "BT", "BX",  "CS", "DP", "Do", "EI",  "EMC", "ET",
      "EX", "F",  "G",  "ID", "J",   "K",  "M",   "MP", "Q",   "RG", "S",  "SC", "SCN", "T*",  "TD",
      "TJ", "TL", "Tc", "Td", "Tf",  "Tj", "Tm",  "Tr", "Ts",  "Tw", "Tz", "W",  "W*",  "b",   "b*",
      "c",  "cm", "cs", "d",  "d0",  "d1", "f",   "f*", "g",   "gs", "h",  "i",  "j",   "k",   "l",
      "m",  "n",  "q",  "re", "rg",  "ri", "s",   "sc", "scn", "sh", "v",  "w",  "y"};
  ASSERT_EQ(sizeof(names) / sizeof(names[0]), 73u);
  for (size_t i = 0; i < 73; ++i) {
    const OperatorEntry *op = ContentInterpreter::findOperator(names[i]);
    ASSERT_NE(op, nullptr) << names[i];
    EXPECT_STREQ(op->name, names[i]);
    if (i > 0) {
      EXPECT_LT(std::strcmp(names[i - 1], names[i]), 0);
    }
  }
  for (const char *missing : {"", "A", "BZ", "Bz", "scnn", "z", "\x7f", "\xff", "c\xff"})
    EXPECT_EQ(ContentInterpreter::findOperator(missing), nullptr) << missing;
  // Pairs that share a handler.
  EXPECT_EQ(ContentInterpreter::findOperator("F")->handler,
            ContentInterpreter::findOperator("f")->handler);
  EXPECT_EQ(ContentInterpreter::findOperator("BMC")->handler,
            ContentInterpreter::findOperator("BDC")->handler);
  EXPECT_EQ(ContentInterpreter::findOperator("MP")->handler,
            ContentInterpreter::findOperator("DP")->handler);
  EXPECT_EQ(ContentInterpreter::findOperator("SCN")->operandCount, -5);
  EXPECT_EQ(ContentInterpreter::findOperator("sc")->operandCount, -4);
}

TEST(ContentInterpreter, OperandChecks) {
  struct Case {
    const char *text;
    OperandCheck check;
    bool accepted;
  };
  const Case cases[] = {
      {"true", checkBool, true},       {"1", checkBool, false},
      {"1", checkInt, true},           {"1.5", checkInt, false},
      {"1.5", checkNumber, true},      {"3", checkNumber, true},
      {"/N", checkNumber, false},      {"(s)", checkString, true},
      {"/N", checkString, false},      {"/N", checkName, true},
      {"[1]", checkArray, true},       {"<< >>", checkProps, true},
      {"/P", checkProps, true},        {"[1]", checkProps, false},
      {"2", checkColorOperand, true},  {"0.5", checkColorOperand, true},
      {"/P", checkColorOperand, true}, {"(s)", checkColorOperand, false},
      {"1", checkNothing, false},      {"/N", checkNothing, false},
  };
  for (const Case &c : cases) {
    PdfObject obj = parseText(c.text);
    EXPECT_EQ(ContentInterpreter::checkOperand(obj, c.check), c.accepted)
        << c.text << " check " << c.check;
    obj.free();
  }
}

TEST(ContentInterpreter, OperandErrors) {
  struct Case {
    const char *content;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"1 2 3 l", {"No current point in lineto"}},
      {"1 2 3 4 5 sc", {"Too many (5) args to 'sc' operator"}},
      {"5 Tj", {"Arg #0 to 'Tj' operator is wrong type (integer)"}},
      {"/A 2 m", {"Arg #0 to 'm' operator is wrong type (name)"}},
      {"1 m", {"Too few (1) args to 'm' operator"}},
      {"foo", {"Unknown operator 'foo'"}},
      {"BX foo EX bar", {"Unknown operator 'bar'"}},
      {"BX BX foo EX bar EX baz EX qux", {"Unknown operator 'baz'", "Unknown operator 'qux'"}},
      {"EX foo", {"Unknown operator 'foo'"}},
      {"BX 5 Tj EX", {"Arg #0 to 'Tj' operator is wrong type (integer)"}},
      {"0 0 m 1 2", {"Leftover args in content stream"}},
      {"1 2 3 4 5 6 7 8 9 m", {"Too many args in content stream"}},
      // Extra operands of a fixed count are dropped silently; the show then lacks a font.
      {"(a) (b) (c) Tj", {"No font in show"}},
  };
  for (const Case &c : cases) {
    PageRun page;
    EXPECT_EQ(page.run(c.content), c.messages) << c.content;
  }
}

TEST(ContentInterpreter, HandlersSeeTheLastOperands) {
  PageRun page;
  EXPECT_TRUE(page.run("9 9 m 1 2 3 l").empty());
  EXPECT_EQ(page.state()->getCurX(), 2);
  EXPECT_EQ(page.state()->getCurY(), 3);

  // The ninth operand is dropped; "m" takes the seventh and eighth.
  PageRun nine;
  EXPECT_EQ(nine.run("1 2 3 4 5 6 7 8 9 m"),
            std::vector<std::string>{"Too many args in content stream"});
  EXPECT_EQ(nine.state()->getCurX(), 7);
  EXPECT_EQ(nine.state()->getCurY(), 8);

  // A rejected operator changes nothing.
  PageRun rejected;
  rejected.run("4 5 m /x 7 m 1 2 3 4 5 6 7 cm");
  EXPECT_EQ(rejected.state()->getCurX(), 4);
  EXPECT_EQ(rejected.state()->getCtm()[4], 6); // cm took the last six: 2 3 4 5 6 7
  EXPECT_EQ(rejected.state()->getCtm()[0], 2);
}

TEST(ContentInterpreter, WeirdContentsRunNothing) {
  PageRun page;
  // An array holding a stream and a number runs neither.
  PdfObject mixed;
  mixed.initArray(nullptr);
  PdfObject stream = makeStream("q q");
  mixed.getArray()->add(&stream);
  PdfObject number;
  number.initInt(3);
  mixed.getArray()->add(&number);
  testing::internal::CaptureStderr();
  page.interp->runContent(&mixed, true);
  EXPECT_EQ(messageLines(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"Weird page contents"});
  EXPECT_TRUE(page.dev.calls.empty());
  mixed.free();

  PdfObject name = parseText("/Contents");
  testing::internal::CaptureStderr();
  page.interp->runContent(&name, true);
  EXPECT_EQ(messageLines(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"Weird page contents"});
  name.free();
}

TEST(ContentInterpreter, ArrayOfStreamsIsReadAsOne) {
  PageRun page;
  PdfObject contents;
  contents.initArray(nullptr);
  for (const char *part : {"q 10", " 20 m 30", "", " 40 l Q"}) {
    PdfObject stream = makeStream(part);
    contents.getArray()->add(&stream);
  }
  testing::internal::CaptureStderr();
  page.interp->runContent(&contents, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  contents.free();
  EXPECT_EQ(page.state()->getCurX(), 30);
  EXPECT_EQ(page.state()->getCurY(), 40);
  const std::vector<std::string> want = {"pushState", "popState", "flushOutput"};
  EXPECT_EQ(page.dev.calls, want);
}

TEST(ContentInterpreter, PrintCommandsTrace) {
  GlobalSettings settings(nullptr);
  GlobalSettings *outer = globalSettings;
  globalSettings = &settings;
  settings.setPrintCommands(1);
  std::string out;
  std::vector<std::string> errors;
  {
    PageRun page;
    testing::internal::CaptureStdout();
    errors = page.run("1 0 0 1 5 5 cm (s) [1 /A] /N Do 1 2 3 4 5 6 7 8 9 n 1.5 true");
    out = testing::internal::GetCapturedStdout();
  }
  globalSettings = outer;
  EXPECT_EQ(out, "cm 1 0 0 1 5 5\n"
                 "Do (s) [1 /A] /N\n"
                 "throwing away arg: 9\n"
                 "n 1 2 3 4 5 6 7 8\n"
                 "2 leftovers: 1.5 true\n");
  // The page has no resources, so "Do" finds no XObject.
  const std::vector<std::string> want = {"XObject 'N' is unknown",
                                         "Too many args in content stream",
                                         "Leftover args in content stream"};
  EXPECT_EQ(errors, want);
}

TEST(ContentInterpreter, SaveAndRestoreBalance) {
  PageRun page;
  page.run("q 2 w q 3 w Q Q Q Q");
  EXPECT_EQ(page.interp->getStateDepth(), 0);
  EXPECT_EQ(page.state()->getLineWidth(), 1);
  EXPECT_EQ(page.dev.count("pushState"), 2);
  EXPECT_EQ(page.dev.count("popState"), 4); // unmatched "Q"s still tell the device

  // The path and current point made inside q ... Q survive the restore.
  PageRun path;
  path.run("q 1 1 m 5 6 l Q");
  EXPECT_TRUE(path.state()->hasPath());
  EXPECT_EQ(path.state()->getCurX(), 5);
}

TEST(ContentInterpreter, RunsNeverPopTheirCallersStates) {
  PageRun page;
  page.interp->pushState(); // as the page does around its contents
  page.run("2 w q 3 w Q Q Q");
  EXPECT_EQ(page.interp->getStateDepth(), 1);
  EXPECT_EQ(page.state()->getLineWidth(), 2); // the page's own saved state is untouched
  page.interp->popState();
  EXPECT_EQ(page.state()->getLineWidth(), 1);

  // A nested run pops what it leaves pushed, and its "Q"s stop at its own start.
  page.interp->pushState();
  page.run("q q 5 w", false);
  EXPECT_EQ(page.interp->getStateDepth(), 1);
  page.run("Q Q 7 w", false);
  EXPECT_EQ(page.interp->getStateDepth(), 1);
  EXPECT_EQ(page.state()->getLineWidth(), 7);
  // A top-level run keeps what it leaves; the destructor pops it.
  page.run("q q");
  EXPECT_EQ(page.interp->getStateDepth(), 3);
  page.dev.calls.clear();
  delete page.interp;
  page.interp = nullptr;
  const std::vector<std::string> want = {"popState", "popState", "popState", "finishPage"};
  EXPECT_EQ(page.dev.calls, want);
}

TEST(ContentInterpreter, SaveDepthIsCapped) {
  const int extra = 10;
  std::string content;
  for (int i = 0; i < limits::maxGraphicsStateDepth + extra; ++i)
    content += "q ";
  content += "3 w ";
  for (int i = 0; i < limits::maxGraphicsStateDepth + extra; ++i)
    content += "Q ";
  PageRun page;
  EXPECT_EQ(page.run(content), std::vector<std::string>{"Too many nested graphics states"});
  EXPECT_EQ(page.interp->getStateDepth(), 0);
  EXPECT_EQ(page.state()->getLineWidth(), 1); // balanced: everything came back
  EXPECT_EQ(page.dev.count("pushState"), limits::maxGraphicsStateDepth);
  EXPECT_EQ(page.dev.count("popState"), limits::maxGraphicsStateDepth);
}

TEST(ContentInterpreter, CounterFlushesEvery20000Operations) {
  auto repeat = [](const char *op, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
      s += op;
    return s;
  };
  struct Case {
    int ops;
    bool topLevel;
    int flushes;
  };
  const Case cases[] = {
      {1, true, 1},     {19999, true, 1},  {20000, true, 1},  {20001, true, 2},
      {40000, true, 2}, {20000, false, 1}, {19999, false, 0}, {0, true, 0},
  };
  for (const Case &c : cases) {
    PageRun page;
    page.run(repeat("n ", c.ops), c.topLevel);
    EXPECT_EQ(page.dev.count("flushOutput"), c.flushes) << c.ops << " " << c.topLevel;
  }
}

namespace {

struct AbortProbe {
  int polls = 0;
  int stopAt = 0; // answer nonzero on this poll (1-based); 0 never
};

int abortCheck(void *data) {
  AbortProbe *probe = static_cast<AbortProbe *>(data);
  ++probe->polls;
  return probe->polls == probe->stopAt;
}

} // namespace

TEST(ContentInterpreter, AbortPolling) {
  struct Case {
    int ops, stopAt;
    int polls, ran;
  };
  const Case cases[] = {
      {30, 1, 1, 11},          // the first poll comes after the 11th operator
      {40, 0, 3, 40},          // then every 11 operators
      {40, 2, 2, 22},          //
      {20030, 0, 1820, 20030}, // 1818 polls, the flush at 20000 restarts the count, 2 more
  };
  for (const Case &c : cases) {
    RecordingOutputDev dev;
    AbortProbe probe;
    probe.stopAt = c.stopAt;
    {
      ContentInterpreter interp(nullptr, &dev, 1, nullptr, 72, 72, PdfRect(0, 0, 10, 10), nullptr,
                                0, abortCheck, &probe);
      dev.calls.clear();
      std::string content;
      for (int i = 0; i < c.ops; ++i)
        content += "0 J ";
      PdfObject obj = makeStream(content);
      interp.runContent(&obj, true);
      obj.free();
    }
    EXPECT_EQ(probe.polls, c.polls) << c.ops;
    EXPECT_EQ(dev.count("syncLineCap"), c.ran) << c.ops;
  }
}

TEST(ContentInterpreter, PageConstructorAndDestructorOrder) {
  RecordingOutputDev dev;
  dev.topDown = true;
  PdfRect crop(10, 20, 110, 220);
  {
    ContentInterpreter interp(nullptr, &dev, 7, nullptr, 144, 144, PdfRect(0, 0, 612, 792), &crop,
                              0, nullptr, nullptr);
    GraphicsState *state = interp.getState();
    // Upside down at 2x: the crop box maps to device x 20..220, y 1144..1544.
    EXPECT_EQ(state->getClipXMin(), 20);
    EXPECT_EQ(state->getClipXMax(), 220);
    EXPECT_EQ(state->getClipYMin(), 1144);
    EXPECT_EQ(state->getClipYMax(), 1544);
    EXPECT_FALSE(state->isCurrentPointSet()); // the crop path is gone again
    interp.pushState();
  }
  // The translation is -kx * x1 = -0.
  const std::vector<std::string> head = {"isTopDown", "beginPage 7",
                                         "setDefaultTransform 2 0 0 -2 -0 1584", "syncAll"};
  ASSERT_GT(dev.calls.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(dev.calls.begin(), dev.calls.begin() + 4), head);
  const std::vector<std::string> tail = {"syncFont", "clipPath", "pushState", "popState",
                                         "finishPage"};
  EXPECT_EQ(std::vector<std::string>(dev.calls.end() - 5, dev.calls.end()), tail);

  // Drawing outside a page: no page begin or end, no device query.
  RecordingOutputDev sub;
  {
    ContentInterpreter interp(nullptr, &sub, nullptr, PdfRect(0, 0, 10, 10), nullptr, nullptr,
                              nullptr);
  }
  EXPECT_TRUE(sub.calls.empty());
}

TEST(ContentInterpreter, ResourceLookupsWalkOutward) {
  PageRun page(
      "<< /XObject << /Im1 (page) /Im2 (page2) /Nul null >> /ColorSpace << /CS1 /DeviceRGB >>"
      " /ExtGState << /G1 << /LW 2 >> >> /Pattern 5 /Shading << /Sh1 << >> >> >>");
  PdfObject inner = parseText("<< /XObject << /Im1 (form) /Nul null >> /ExtGState [1] >>");
  page.interp->pushResources(inner.getDict());
  ResourceSet *res = page.interp->getResources();
  PdfObject obj;

  testing::internal::CaptureStderr();
  EXPECT_TRUE(res->lookupXObject("Im1", &obj)); // the inner level wins
  EXPECT_EQ(std::string(obj.getString()->text()), "form");
  obj.free();
  EXPECT_TRUE(res->lookupXObject("Im2", &obj)); // falls through to the page
  EXPECT_EQ(std::string(obj.getString()->text()), "page2");
  obj.free();
  EXPECT_TRUE(res->lookupXObjectRaw("Im2", &obj));
  obj.free();
  EXPECT_FALSE(res->lookupXObject("Nul", &obj)); // null counts as absent on every level
  obj.free();
  res->lookupColorSpace("CS1", &obj);
  EXPECT_TRUE(obj.isName());
  obj.free();
  res->lookupColorSpace("Missing", &obj); // no message
  EXPECT_TRUE(obj.isNull());
  EXPECT_TRUE(res->lookupExtGState("G1", &obj)); // the inner entry is not a dictionary
  EXPECT_TRUE(obj.isDict());
  obj.free();
  EXPECT_FALSE(res->lookupExtGState("G2", &obj));
  obj.free();
  EXPECT_EQ(res->lookupPattern("P1"), nullptr); // the page's Pattern entry is not a dictionary
  EXPECT_EQ(res->lookupShading("Sh2"), nullptr);
  EXPECT_EQ(res->lookupFont("F1"), nullptr);
  std::vector<std::string> got = messageLines(testing::internal::GetCapturedStderr());
  const std::vector<std::string> want = {"XObject 'Nul' is unknown", "ExtGState 'G2' is unknown",
                                         "Unknown pattern 'P1'", "Unknown shading 'Sh2'",
                                         "Unknown font tag 'F1'"};
  EXPECT_EQ(got, want);

  page.interp->popResources();
  res = page.interp->getResources();
  EXPECT_TRUE(res->lookupXObject("Im1", &obj));
  EXPECT_EQ(std::string(obj.getString()->text()), "page");
  obj.free();
  inner.free();

  // A level without a dictionary passes every lookup outward.
  page.interp->pushResources(nullptr);
  EXPECT_TRUE(page.interp->getResources()->lookupXObject("Im2", &obj));
  obj.free();
  page.interp->popResources();
}

TEST(ContentInterpreter, RunsAPageOfARealFile) {
  // Contents as an array of indirect streams split inside an operator's operands, and resources
  // whose entries are references (one to the null object).
  testpdf::PdfBuilder pdf;
  int catalog = pdf.reserve();
  int pages = pdf.reserve();
  int first = pdf.addStream("", "q 1 0 0 1 5 5 cm 10");
  int second = pdf.addStream("", " 20 m 30 40 l Q");
  int nullObj = pdf.add("null");
  int xobjects = pdf.add("<< /Im0 " + pdf.ref(nullObj) + " /Im1 (outer) >>");
  int inner = pdf.add("<< /XObject << /Im1 " + pdf.ref(nullObj) + " >> >>");
  int page = pdf.add("<< /Type /Page /Parent " + pdf.ref(pages) +
                     " /MediaBox [0 0 100 100] /Resources << /XObject " + pdf.ref(xobjects) +
                     " >> /Contents [" + pdf.ref(first) + " " + pdf.ref(second) + "] >>");
  pdf.set(pages, "<< /Type /Pages /Kids [" + pdf.ref(page) + "] /Count 1 >>");
  pdf.set(catalog, "<< /Type /Catalog /Pages " + pdf.ref(pages) + " >>");
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("page.pdf"), pdf.finish(catalog));

  FILE *file = std::fopen(dir.path("page.pdf").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  PdfObject noDict;
  FileStream *str = new FileStream(file, 0, false, 0, &noDict);
  str->reset();
  XrefTable *xref = new XrefTable(str);
  ASSERT_TRUE(xref->isOk());
  PdfObject pageObj, resources, contents, innerObj;
  xref->fetch(page, 0, &pageObj);
  pageObj.dictLookup("Resources", &resources);
  pageObj.dictLookup("Contents", &contents);
  xref->fetch(inner, 0, &innerObj);
  ASSERT_TRUE(resources.isDict());
  ASSERT_TRUE(contents.isArray());

  RecordingOutputDev dev;
  testing::internal::CaptureStderr();
  {
    ContentInterpreter interp(xref, &dev, 1, resources.getDict(), 72, 72, PdfRect(0, 0, 100, 100),
                              nullptr, 0, nullptr, nullptr);
    interp.pushState();
    interp.runContent(&contents, true);
    EXPECT_EQ(interp.getState()->getCurX(), 30); // the path survives the content's Q
    EXPECT_EQ(interp.getState()->getCtm()[4], 0);
    interp.popState();

    interp.pushResources(innerObj.getDict());
    PdfObject obj;
    EXPECT_TRUE(interp.getResources()->lookupXObject("Im1", &obj));
    EXPECT_TRUE(obj.isString()); // the inner reference to null counts as absent
    obj.free();
    EXPECT_FALSE(interp.getResources()->lookupXObject("Im0", &obj));
    obj.free();
    EXPECT_TRUE(interp.getResources()->lookupXObjectRaw("Im0", &obj));
    EXPECT_TRUE(obj.isRef()); // as stored, the reference is an entry
    obj.free();
    interp.popResources();
  }
  EXPECT_EQ(messageLines(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{"XObject 'Im0' is unknown"});
  const std::vector<std::string> ops = {"pushState", "pushState",   "syncTransform 1 0 0 1 5 5",
                                        "popState",  "flushOutput", "popState",
                                        "finishPage"};
  EXPECT_EQ(std::vector<std::string>(dev.calls.end() - 7, dev.calls.end()), ops);

  innerObj.free();
  contents.free();
  resources.free();
  pageObj.free();
  delete xref;
  delete str;
  std::fclose(file);
}

TEST(ContentInterpreter, NestedRunsAreCappedAndUnwound) {
  // A device that starts a nested run from inside every "w": content that nests without end,
  // as a tiling cell painting with its own pattern would.
  class NestingDev : public RecordingOutputDev {
  public:
    ContentInterpreter *interp = nullptr;
    PdfObject *nested = nullptr;
    void syncLineWidth(GraphicsState *state) override {
      RecordingOutputDev::syncLineWidth(state);
      if (interp)
        interp->runContent(nested, false);
    }
  } dev;
  PdfObject nested = makeStream("q 1 w");
  PdfObject top = makeStream("1 w 5 M");
  std::string errors;
  {
    ContentInterpreter interp(nullptr, &dev, 1, nullptr, 72, 72, PdfRect(0, 0, 10, 10), nullptr, 0,
                              nullptr, nullptr);
    dev.interp = &interp;
    dev.nested = &nested;
    dev.calls.clear();
    testing::internal::CaptureStderr();
    interp.runContent(&top, true);
    errors = testing::internal::GetCapturedStderr();
    dev.interp = nullptr;
    EXPECT_EQ(interp.getStateDepth(), 0);             // every nested run popped its own "q"
    EXPECT_EQ(interp.getState()->getMiterLimit(), 5); // the outer run went on with its parser
  }
  EXPECT_EQ(messageLines(errors), std::vector<std::string>{"Content streams nested too deeply"});
  const int nestedRuns = limits::maxContentRunDepth - 1; // the top-level run is the first
  EXPECT_EQ(dev.count("pushState"), nestedRuns);
  EXPECT_EQ(dev.count("popState"), nestedRuns);
  nested.free();
  top.free();
}
