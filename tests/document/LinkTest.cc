// Link actions and destinations read from direct objects, the link annotations of a page, and
// the link borders a page rendered with links hands to the interpreter.
#include "document/LinkAction.h"
#include "document/PageInterpreter.h"
#include "document/PageLinks.h"
#include "document/PdfDocument.h"
#include "foundation/DynString.h"

#include "support/PdfBuilder.h"
#include "support/PdfObjects.h"
#include "support/TestFiles.h"

#include <climits>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// A null string prints as "-", which keeps a missing name or parameter apart from an empty one.
// The length is passed explicitly, so a zero byte inside the string does not cut it short.
std::string text(DynString *s) {
  return s ? std::string(s->text(), s->length()) : "-";
}

std::string num(double v) {
  char buf[32];
  // %g drops trailing zeros and keeps six significant digits: 700.0 prints as "700" and 20.5 as
  // "20.5". The expected strings in the tables below rely on this form.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A destination in one line: page, kind, the coordinates with '*' after each XYZ value that the
// viewer changes.
std::string describe(const LinkDestination &d) {
  // The numeric value of the kind indexes this table, so the names must stand in the order of the
  // DestinationKind enumerators. A kind added without a name here would be read past the end.
  static const char *kinds[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
  // A page given by reference prints its object and generation numbers, as in "ref 5 0". A page
  // given by index prints the stored number, which is one higher than in the array: [0 /Fit] gives
  // "page 1".
  std::string page = d.isPageRef() ? "ref " + std::to_string(d.getPageRef().num) + " " +
                                         std::to_string(d.getPageRef().gen)
                                   : "page " + std::to_string(d.getPageNum());
  std::string out = page + " " + kinds[static_cast<int>(d.getKind())];
  // The order is left, bottom, right, top, zoom, so the 700 of /FitH 700 shows up fourth: "0 0 0
  // 700 0". Printing the five values for any kind also checks that the coordinates a kind does not
  // use stay zero.
  const double values[5] = {d.getLeft(), d.getBottom(), d.getRight(), d.getTop(), d.getZoom()};
  for (double v : values)
    out += " " + num(v);
  // The letters tell a coordinate that was given from one left null, since both can print as 0.
  // The space before them is added even when no flag is set, which is why the expected text for [3
  // /XYZ] ends in a space.
  if (d.getKind() == DestinationKind::XYZ)
    out += std::string(" ") + (d.getChangeLeft() ? "L" : "") + (d.getChangeTop() ? "T" : "") +
           (d.getChangeZoom() ? "Z" : "");
  return out;
}

// An action in one line, or "null".
std::string describe(LinkAction *a) {
  // A failed read gives a null action, so the tables can compare failures and successes through
  // the same call.
  if (!a)
    return "null";
  // A go-to action holds either an explicit destination or a name. The destination is tried first;
  // with neither present this prints "name -".
  auto dest = [](LinkDestination *d, DynString *name) {
    return d ? describe(*d) : "name " + text(name);
  };
  // The casts below are unchecked: they rely on the action kind matching the concrete class of the
  // object.
  switch (a->getActionKind()) {
  case ActionKind::GoTo: {
    auto *g = static_cast<LinkGoTo *>(a);
    return "GoTo " + dest(g->getDest(), g->getNamedDest());
  }
  case ActionKind::GoToR: {
    auto *g = static_cast<LinkGoToR *>(a);
    return "GoToR " + text(g->getFileName()) + " " + dest(g->getDest(), g->getNamedDest());
  }
  case ActionKind::Launch: {
    auto *l = static_cast<LinkLaunch *>(a);
    return "Launch " + text(l->getFileName()) + " " + text(l->getParams());
  }
  case ActionKind::URI:
    return "URI " + text(static_cast<LinkURI *>(a)->getURI());
  case ActionKind::Named:
    return "Named " + text(static_cast<LinkNamed *>(a)->getName());
  case ActionKind::Movie: {
    auto *m = static_cast<LinkMovie *>(a);
    // A movie found by its annotation reference is printed without its title, so the row with both
    // Annot and T expects "Movie ref 7".
    return m->hasAnnotRef() ? "Movie ref " + std::to_string(m->getAnnotRef().num)
                            : "Movie " + text(m->getTitle());
  }
  case ActionKind::Unknown:
    return "Unknown " + text(static_cast<LinkUnknown *>(a)->getAction());
  }
  return "?";
}

// The messages in captured error output, without their "Error: " prefix, joined by "; ".
std::string messages(const std::string &captured) {
  // With nothing reported the result is empty, which is how the tables express silence. Two
  // messages would come out as "a; b", so an extra message fails a row that expects one.
  std::string out;
  for (const std::string &line : testfiles::messageLines(captured))
    out += (out.empty() ? "" : "; ") + line;
  return out;
}

} // namespace

TEST(LinkDestination, EveryKindAndEachWayToFail) {
  struct Case {
    const char *array;
    const char *expected; // describe() when ok, else "not ok"
    // An empty message is checked as well: the row then requires that nothing is reported.
    const char *message;
  };
  // A null or missing XYZ coordinate is accepted and leaves its flag clear, while FitH and FitR
  // need their numbers: a missing one makes the array too short, and null or another type is a bad
  // position. Extra elements are ignored, as in [0 /FitB 99]. The page must be an integer or a
  // reference, so 1.0 is refused.
  const Case cases[] = {
      {"[0 /Fit]", "page 1 Fit 0 0 0 0 0", ""},
      {"[5 0 R /XYZ null 700 null]", "ref 5 0 XYZ 0 0 0 700 0 T", ""},
      {"[3 /XYZ]", "page 4 XYZ 0 0 0 0 0 ", ""},
      {"[3 /XYZ 10 20.5 2]", "page 4 XYZ 10 0 0 20.5 2 LTZ", ""},
      {"[0 /FitH 700]", "page 1 FitH 0 0 0 700 0", ""},
      {"[0 /FitBH 700]", "page 1 FitBH 0 0 0 700 0", ""},
      {"[0 /FitV 50]", "page 1 FitV 50 0 0 0 0", ""},
      {"[0 /FitBV 50]", "page 1 FitBV 50 0 0 0 0", ""},
      {"[0 /FitR 1 2 3 4]", "page 1 FitR 1 2 3 4 0", ""},
      {"[0 /FitB 99]", "page 1 FitB 0 0 0 0 0", ""},
      // Page indexes from the file are kept as they are, without overflow.
      {"[2147483647 /Fit]", "page 2147483647 Fit 0 0 0 0 0", ""},
      {"[-5 /Fit]", "page -4 Fit 0 0 0 0 0", ""},
      {"[3 /FitH]", "not ok", "Annotation destination array is too short"},
      {"[3 /FitH null]", "not ok", "Bad annotation destination position"},
      {"[0 /FitR 1 2 3]", "not ok", "Annotation destination array is too short"},
      {"[0 /FitR 1 2 /x 4]", "not ok", "Bad annotation destination position"},
      {"[0 /XYZ 1 (x)]", "not ok", "Bad annotation destination position"},
      {"[(x) /Fit]", "not ok", "Bad annotation destination"},
      {"[1.0 /Fit]", "not ok", "Bad annotation destination"},
      {"[0 /Foo]", "not ok", "Unknown annotation destination type"},
      {"[0 (Fit)]", "not ok", "Unknown annotation destination type"},
      {"[0]", "not ok", "Annotation destination array is too short"},
  };
  for (const Case &c : cases) {
    testobj::Obj array = testobj::parse(c.array);
    // The capture starts after parsing, so it holds just what the constructor reports. It is ended
    // before the next row, because captures of one stream cannot be nested.
    CaptureStderr();
    LinkDestination dest(array->getArray());
    std::string reported = messages(GetCapturedStderr());
    EXPECT_EQ(dest.isOk() ? describe(dest) : "not ok", c.expected) << c.array;
    EXPECT_EQ(reported, c.message) << c.array;
  }

  // A copy counts as ok even when its original was not.
  testobj::Obj bad = testobj::parse("[3 /FitH 1 (x)]");
  LinkDestination original(bad->getArray());
  // The copy must carry over page, kind and coordinates: index 3 is printed as page 4, and the 1
  // given to FitH lands in the fourth place, the top.
  LinkDestination copy(original);
  EXPECT_TRUE(copy.isOk());
  EXPECT_EQ(describe(copy), "page 4 FitH 0 0 0 1 0");
}

// Rows pair an action dictionary with the resulting action and the reported message. A null result
// does not imply a message: a Named action whose N is a string is dropped silently.
TEST(LinkAction, EveryActionKindFromItsDictionary) {
  struct Case {
    const char *action;
    const char *base; // null for no base URI
    const char *expected;
    const char *message;
  };
  // In a file specification dictionary a string under Unix is preferred and F is the fallback, so
  // /Unix 1 with /F (f.pdf) gives f.pdf, while a DOS entry alone is refused. Launch looks at F
  // first and then inside a Unix dictionary; a Win dictionary alone is not enough.
  const Case cases[] = {
      {"<< /S /GoTo /D [0 /Fit] >>", nullptr, "GoTo page 1 Fit 0 0 0 0 0", ""},
      {"<< /S /GoTo /D /Chapter1 >>", nullptr, "GoTo name Chapter1", ""},
      {"<< /S /GoTo /D (Chapter 1) >>", nullptr, "GoTo name Chapter 1", ""},
      {"<< /S /GoTo /D 5 >>", nullptr, "null", "Illegal annotation destination"},
      {"<< /S /GoTo >>", nullptr, "null", "Illegal annotation destination"},
      {"<< /S /GoTo /D [0 /Foo] >>", nullptr, "null", "Unknown annotation destination type"},
      {"<< /S /GoToR /F (other.pdf) /D [2 /Fit] >>", nullptr,
       "GoToR other.pdf page 3 Fit 0 0 0 0 0", ""},
      {"<< /S /GoToR /F << /Unix (u.pdf) /F (f.pdf) >> /D (x) >>", nullptr, "GoToR u.pdf name x",
       ""},
      {"<< /S /GoToR /F << /Unix 1 /F (f.pdf) >> /D /x >>", nullptr, "GoToR f.pdf name x", ""},
      {"<< /S /GoToR /F << /DOS (d.pdf) >> /D /x >>", nullptr, "null", "Illegal file spec in link"},
      {"<< /S /GoToR /F /name /D /x >>", nullptr, "null", "Illegal file spec in link"},
      {"<< /S /GoToR /F (a.pdf) >>", nullptr, "null", "Illegal annotation destination"},
      {"<< /S /Launch /F (run.sh) >>", nullptr, "Launch run.sh -", ""},
      {"<< /S /Launch /Unix << /F (run.sh) /P (-x) >> >>", nullptr, "Launch run.sh -x", ""},
      {"<< /S /Launch /Unix << /P (-x) >> >>", nullptr, "null", "Illegal file spec in link"},
      {"<< /S /Launch /Win << /F (run.exe) >> >>", nullptr, "null", "Bad launch-type link action"},
      {"<< /S /URI /URI (http://h/p) >>", nullptr, "URI http://h/p", ""},
      {"<< /S /URI /URI (p/q) >>", "http://h/b/", "URI http://h/b/p/q", ""},
      {"<< /S /URI /URI (/p/q) >>", "http://h/b/", "URI http://h/b/p/q", ""},
      {"<< /S /URI /URI (p/q) >>", "http://h/b", "URI http://h/b/p/q", ""},
      {"<< /S /URI /URI (/p/q) >>", "http://h/b", "URI http://h/b/p/q", ""},
      {"<< /S /URI /URI (/p) >>", "http://h/s?", "URI http://h/s?p", ""},
      {"<< /S /URI /URI (mailto:a@b) >>", "http://h/", "URI mailto:a@b", ""},
      {"<< /S /URI /URI (http://x/y) >>", "http://h/", "URI http://x/y", ""},
      {"<< /S /URI /URI (a/b:c) >>", "http://h/", "URI http://h/a/b:c", ""},
      {"<< /S /URI /URI (p) >>", "", "URI p", ""},
      {"<< /S /URI /URI /p >>", nullptr, "null", "Illegal URI-type link"},
      {"<< /S /Named /N /NextPage >>", nullptr, "Named NextPage", ""},
      {"<< /S /Named /N (NextPage) >>", nullptr, "null", ""},
      {"<< /S /Movie /Annot 7 0 R /T (clip) >>", nullptr, "Movie ref 7", ""},
      {"<< /S /Movie /Annot 7 /T (clip) >>", nullptr, "Movie clip", ""},
      {"<< /S /Movie /T /clip >>", nullptr, "null",
       "Movie action is missing both the Annot and T keys"},
      {"<< /S /JavaScript /JS (app.alert(1)) >>", nullptr, "Unknown JavaScript", ""},
      {"<< /JS (x) >>", nullptr, "null", "Bad annotation action"},
      {"<< /S (GoTo) /D [0 /Fit] >>", nullptr, "null", "Bad annotation action"},
      {"[/S /GoTo]", nullptr, "null", "Bad annotation action"},
  };
  for (const Case &c : cases) {
    testobj::Obj action = testobj::parse(c.action);
    // The test keeps ownership of the base, which may be null. A relative URI is joined to it with
    // one slash, whichever side brings it: "b/" with "/p/q" and "b" with "p/q" both give "b/p/q".
    // A base ending in "?" gets no slash, so "s?" with "/p" gives "s?p". A colon before any slash
    // marks a URI that stands alone; in "a/b:c" the colon comes too late, so the base is applied.
    std::unique_ptr<DynString> base(c.base ? new DynString(c.base) : nullptr);
    CaptureStderr();
    // The returned action belongs to the caller, and the smart pointer also accepts the null of a
    // failed read.
    std::unique_ptr<LinkAction> a(LinkAction::fromActionDict(action.get(), base.get()));
    std::string reported = messages(GetCapturedStderr());
    EXPECT_EQ(describe(a.get()), c.expected) << c.action;
    EXPECT_EQ(reported, c.message) << c.action;
    // An action that turns out unusable must be returned as null, so whatever does come back has
    // to be valid.
    if (a) {
      EXPECT_TRUE(a->isValid());
    }
  }
}

// A bare destination becomes a GoTo action, from an array, a name or a string. A dictionary is
// refused here even when its D entry holds a good array.
TEST(LinkAction, FromADestinationEntry) {
  struct Case {
    const char *dest;
    const char *expected;
    const char *message;
  };
  const Case cases[] = {
      {"[0 /XYZ 1 2 3]", "GoTo page 1 XYZ 1 0 0 2 3 LTZ", ""},
      {"/Intro", "GoTo name Intro", ""},
      {"(Intro)", "GoTo name Intro", ""},
      {"[0 /FitH]", "null", "Annotation destination array is too short"},
      {"<< /D [0 /Fit] >>", "null", "Illegal annotation destination"},
  };
  for (const Case &c : cases) {
    testobj::Obj dest = testobj::parse(c.dest);
    CaptureStderr();
    std::unique_ptr<LinkAction> a(LinkAction::fromDestination(dest.get()));
    std::string reported = messages(GetCapturedStderr());
    EXPECT_EQ(describe(a.get()), c.expected) << c.dest;
    EXPECT_EQ(reported, c.message) << c.dest;
  }
}

namespace {

// A link's rectangle, border and action in one line.
std::string describe(LinkArea &link) {
  // Indexed by the numeric border style, so the order must follow the style enumerators.
  static const char *styles[] = {"solid", "dashed", "beveled", "inset", "underlined"};
  const PdfRect &r = link.getRect();
  // The border is used without a null check, so this may be called just for a link that is ok; the
  // test below checks that first.
  LinkBorder *b = link.getBorder();
  std::string out = num(r.x1) + " " + num(r.y1) + " " + num(r.x2) + " " + num(r.y2) + " | " +
                    styles[static_cast<int>(b->getStyle())] + " " + num(b->getWidth());
  // The opening bracket goes before the first dash length and the closing one after the last:
  // lengths 3 and 1 print as " [3,1]". A border without dashes prints nothing here.
  for (int i = 0; i < b->getDashLength(); ++i)
    out += (i ? "," : " [") + num(b->getDash()[i]) + (i + 1 == b->getDashLength() ? "]" : "");
  out += " | " + num(b->getRed()) + " " + num(b->getGreen()) + " " + num(b->getBlue()) + " | " +
         describe(link.getAction());
  return out;
}

} // namespace

TEST(LinkArea, RectangleBorderColourAndAction) {
  // A link without a usable action is not ok, so rows about the rectangle, border or colour append
  // this one to keep the outcome from depending on a missing action.
  const std::string a = " /A << /S /URI /URI (u) >>";
  struct Case {
    std::string entries;
    const char *expected; // describe() when ok, else "not ok"
    // Empty together with "not ok" means the link is dropped silently, as when it has no action or
    // A is not a dictionary.
    const char *message;
  };
  // Corners are sorted, so [100 200 50 20] becomes 50 20 100 200. BS overrides Border: width 3 is
  // kept, not 7. Bad values fall back differently: a dash entry that is no number becomes 1, a
  // fourth Border element that is no array makes the width 0, and an unknown style is solid. A
  // colour without three components stays the default blue, but one bad component among three
  // becomes 0.
  const Case cases[] = {
      {"/Rect [100 200 50 20]" + a, "50 20 100 200 | solid 1 | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /Border [0 0 2]" + a, "0 0 1 1 | solid 2 | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /Border [0 0 2 [3 1]]" + a, "0 0 1 1 | dashed 2 [3,1] | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /Border [0 0 2 5]" + a, "0 0 1 1 | solid 0 | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /Border [0 0]" + a, "0 0 1 1 | solid 1 | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /BS << /S /D /W 3 /D [2 (x)] >> /Border [0 0 7]" + a,
       "0 0 1 1 | dashed 3 [2,1] | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /BS << /S /U >>" + a, "0 0 1 1 | underlined 1 | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /BS << /S /Q /W (x) >>" + a, "0 0 1 1 | solid 1 | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /C [1 0]" + a, "0 0 1 1 | solid 1 | 0 0 1 | URI u", ""},
      {"/Rect [0 0 1 1] /C [1 (x) 0]" + a, "0 0 1 1 | solid 1 | 1 0 0 | URI u", ""},
      // Dest wins over A, also when it cannot be read.
      {"/Rect [0 0 1 1] /Dest [0 /Fit]" + a,
       "0 0 1 1 | solid 1 | 0 0 1 | GoTo page 1 Fit 0 0 0 0 0", ""},
      {"/Rect [0 0 1 1] /Dest [0 /Foo]" + a, "not ok", "Unknown annotation destination type"},
      {"/Rect [0 0 1 1]", "not ok", ""},
      {"/Rect [0 0 1 1] /A (x)", "not ok", ""},
      {"/Rect [0 0 1 1] /A << /S /URI >>", "not ok", "Illegal URI-type link"},
      {"/Rect (x)" + a, "not ok", "Annotation rectangle is wrong type"},
      {"/Rect [0 0 1 /x]" + a, "not ok", "Bad annotation rectangle"},
      {"/Rect [0 0 1]" + a, "not ok", "Bad annotation rectangle"},
  };
  for (const Case &c : cases) {
    // The joined text is a temporary that is gone after this statement, so the parsed object must
    // not keep a pointer into it.
    testobj::Obj dict = testobj::parse(("<< /Subtype /Link " + c.entries + " >>").c_str());
    CaptureStderr();
    // Without a base URI the shared action keeps its relative "u" unchanged.
    LinkArea link(dict->getDict(), nullptr);
    std::string reported = messages(GetCapturedStderr());
    EXPECT_EQ(link.isOk() ? describe(link) : "not ok", c.expected) << c.entries;
    EXPECT_EQ(reported, c.message) << c.entries;
  }
}

TEST(PageLinks, OnlyUsableLinksInOrderAndTheLastOneWins) {
  // Two of these entries qualify, the first and the last. The others have another subtype, no
  // subtype, no action, or are not dictionaries at all, and they must be skipped without leaving
  // gaps in the numbering.
  testobj::Obj annots =
      testobj::parse("[<< /Subtype /Link /Rect [0 0 100 100] /A << /S /Named /N /First >> >>"
                     " << /Subtype /Widget /Rect [0 0 100 100] /A << /S /Named /N /Widget >> >>"
                     " << /Subtype /Text /Rect [0 0 100 100] >> 5 (x)"
                     " << /Subtype /Link /Rect [0 0 100 100] >>"
                     " << /Rect [0 0 100 100] /A << /S /Named /N /NoSubtype >> >>"
                     " << /Subtype /Link /Rect [150 150 50 50] /A << /S /Named /N /Second >> >>]");
  PageLinks links(annots.get(), nullptr);
  // The count is asserted because the next lines index the links.
  ASSERT_EQ(links.getLinkCount(), 2);
  EXPECT_EQ(describe(links.getLink(0)->getAction()), "Named First");
  EXPECT_EQ(describe(links.getLink(1)->getAction()), "Named Second");

  struct Point {
    double x, y;
    const char *action;
  };
  // The first link covers 0 to 100 both ways and the second, once its corners are sorted, 50 to
  // 150. Where they overlap, as at (75, 75), the later link wins. Edges belong to the rectangle,
  // so (150, 150) and (0, 0) hit, while (50, 49.9) lies just under the second link and falls to
  // the first.
  const Point points[] = {{10, 10, "Named First"},    {75, 75, "Named Second"},
                          {100, 100, "Named Second"}, {150, 150, "Named Second"},
                          {50, 49.9, "Named First"},  {0, 0, "Named First"},
                          {100.5, 10, "null"},        {-1, 50, "null"}};
  for (const Point &p : points) {
    EXPECT_EQ(describe(links.actionAt(p.x, p.y)), p.action) << p.x << "," << p.y;
    // The hit test must agree with the lookup: it is true exactly where an action is expected.
    EXPECT_EQ(links.hitTest(p.x, p.y), std::string(p.action) != "null") << p.x << "," << p.y;
  }

  // This dictionary would be a usable link inside an array. On its own it is not an array of
  // annotations, so the result is an empty list.
  testobj::Obj notArray = testobj::parse("<< /Subtype /Link /Rect [0 0 1 1] /Dest [0 /Fit] >>");
  PageLinks none(notArray.get(), nullptr);
  EXPECT_EQ(none.getLinkCount(), 0);
  EXPECT_EQ(none.actionAt(0, 0), nullptr);
  EXPECT_FALSE(none.hitTest(0, 0));

  // The array grows past its first slots.
  std::string many = "[";
  // Link i covers x from i to i + 1 and leads to page i + 1, so the last one, 39, spans 39 to 40
  // and opens page 40. The point (39.5, 0.5) used below lies away from the edges that neighbours
  // share.
  for (int i = 0; i < 40; ++i)
    many += "<< /Subtype /Link /Rect [" + std::to_string(i) + " 0 " + std::to_string(i + 1) +
            " 1] /Dest [" + std::to_string(i) + " /Fit] >> ";
  testobj::Obj manyAnnots = testobj::parse((many + "]").c_str());
  PageLinks forty(manyAnnots.get(), nullptr);
  ASSERT_EQ(forty.getLinkCount(), 40);
  EXPECT_EQ(describe(forty.getLink(39)->getAction()), "GoTo page 40 Fit 0 0 0 0 0");
  EXPECT_EQ(describe(forty.actionAt(39.5, 0.5)), "GoTo page 40 Fit 0 0 0 0 0");
}

namespace {

// Records the link borders a page hands to its interpreter, between the state saves.
class LinkRecorder : public PageInterpreterFactory {
public:
  // Each run appends to a log owned by the factory, so the entries outlive the interpreter and
  // several runs can share one sequence.
  class Run : public PageInterpreter {
  public:
    explicit Run(std::vector<std::string> *logIn) : log(logIn) {}
    void pushState() override { log->push_back("push"); }
    void popState() override { log->push_back("pop"); }
    void runContent(PdfObject *, bool) override { log->push_back("content"); }
    void drawLinkBorder(LinkArea *link, DocCatalog *) override {
      // The action stands for the border in the log, which shows both which link was passed and in
      // what order.
      log->push_back("link " + describe(link->getAction()));
    }
    void drawAppearance(PdfObject *, double, double, double, double) override {}
    void flushOutput() override { log->push_back("flush"); }
    std::vector<std::string> *log;
  };
  PageInterpreter *create(XrefTable *, OutputDev *, int, PdfDict *, double, double, const PdfRect &,
                          const PdfRect *, int, AbortCheckCallback, void *) override {
    // The factory keeps no pointer to the new run, so releasing it is up to the caller. The output
    // device is ignored, which lets the test render with a null one.
    return new Run(&log);
  }
  bool isTopDown(OutputDev *) override { return true; }
  void computeDefaultTransform(double *, double, double, const PdfRect &, int, bool) override {}
  bool printCommands() override { return false; }
  std::vector<std::string> log;
};

} // namespace

TEST(PageLinks, BuiltForAPageRenderedWithLinks) {
  testpdf::PdfBuilder b;
  // The catalog and the page tree get their numbers first because the pages name their parent
  // before the list of kids is known; their bodies are set further down.
  int catalog = b.reserve();
  int pages = b.reserve();
  int content = b.addStream("", "");
  // The destination, the URI string, the first link and the annotation array are separate objects,
  // so building the links has to follow references at several levels. The second link is written
  // directly in the array to cover that form too.
  int dest = b.add("[0 /FitH 500]");
  int uri = b.add("(p/q.html)");
  int link1 =
      b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest " + b.ref(dest) + " >>");
  int annots =
      b.add("[" + b.ref(link1) + " << /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI " +
            b.ref(uri) + " >> >>]");
  int page1 = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /Contents " + b.ref(content) +
                    " /Annots " + b.ref(annots) + " >>");
  int page2 =
      b.add("<< /Type /Page /Parent " + b.ref(pages) + " /Contents " + b.ref(content) + " >>");
  b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page1) + " " + b.ref(page2) + "] /Count 2 >>");
  // The base has no trailing slash, so the expected URI also shows that one is inserted before
  // p/q.html.
  b.set(catalog, "<< /Type /Catalog /Pages " + b.ref(pages) +
                     " /URI << /Base (http://example.org/docs) >> >>");
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), b.finish(catalog));
  PdfDocument doc(new DynString(dir.path("in.pdf").c_str()), nullptr, nullptr, nullptr);
  ASSERT_TRUE(doc.isOk());

  LinkRecorder recorder;
  // The factory is global and points to a local object, so it must be set before rendering and
  // cleared before the test returns. The checks up to that point use EXPECT, which does not return
  // early and skip the clearing.
  setPageInterpreterFactory(&recorder);
  doc.renderPage(nullptr, 1, 72, 72, 0, false, true, false, nullptr, nullptr);
  // Rendering without links builds no list, so there is nothing to detach.
  EXPECT_EQ(doc.detachLinks(), nullptr);
  const std::vector<std::string> without = {"push", "content", "pop"};
  EXPECT_EQ(recorder.log, without);

  recorder.log.clear();
  // The eighth argument, now true, is the one difference from the call above; it asks for links.
  doc.renderPage(nullptr, 1, 72, 72, 0, false, true, true, nullptr, nullptr);
  // The borders come after the page content, inside their own state save and restore, in the order
  // of the annotation array, and are followed by a flush that the run without links does not have.
  const std::vector<std::string> with = {"push",
                                         "content",
                                         "pop",
                                         "push",
                                         "link GoTo page 1 FitH 0 0 0 500 0",
                                         "link URI http://example.org/docs/p/q.html",
                                         "pop",
                                         "flush"};
  EXPECT_EQ(recorder.log, with);

  // The next page rendered with links replaces them; the caller may take them.
  recorder.log.clear();
  // Page 2 has no annotations. The list of page 1 was not taken and still holds two links, so the
  // count of zero checked below shows that it was replaced.
  doc.renderPageSlice(nullptr, 2, 72, 72, 0, false, true, 0, 0, 10, 10, true, nullptr, nullptr);
  setPageInterpreterFactory(nullptr);
  // Even with no link to draw, the second save and restore and the flush take place.
  const std::vector<std::string> empty = {"push", "content", "pop", "push", "pop", "flush"};
  EXPECT_EQ(recorder.log, empty);
  // Detaching hands the list over to the caller, so a second call finds nothing and returns null.
  std::unique_ptr<PageLinks> taken(doc.detachLinks());
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->getLinkCount(), 0);
  EXPECT_EQ(doc.detachLinks(), nullptr);
}
