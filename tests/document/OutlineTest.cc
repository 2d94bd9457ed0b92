// The document outline read at load and on request, named destinations through the catalog's
// Dests dictionary and name tree, and outlines built to hang or exhaust a reader.
#include "document/DocCatalog.h"
#include "document/DocOutline.h"
#include "document/LinkAction.h"
#include "document/PageLinks.h"
#include "document/PdfDocument.h"
#include "document/PdfPage.h"
#include "foundation/DynString.h"
#include "foundation/Limits.h"
#include "foundation/PtrList.h"

#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testpdf::PdfBuilder;

namespace {

// A document of one empty page over the objects added to `b`, whose catalog holds
// `catalogEntries`, opened from a scratch file; `messages` holds what loading reported.
struct Doc {
  // Members are destroyed in reverse order of declaration, so with `dir` ahead of `doc` the
  // document goes before its scratch folder object does.
  testfiles::ScratchDir dir;
  std::unique_ptr<PdfDocument> doc;
  std::string messages;

  // Adds the catalog, the Pages node and the page to the caller's builder and then finishes it, so
  // each object that `catalogEntries` refers to must already be in `b`. A test that opens several
  // documents from one builder passes a copy.
  Doc(PdfBuilder &b, const std::string &catalogEntries) {
    int catalog = b.reserve();
    int pages = b.reserve();
    int page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + b.ref(pages) + " " + catalogEntries + " >>");
    testfiles::writeFile(dir.path("in.pdf"), b.finish(catalog));
    // The capture spans nothing but the constructor. Google Test allows a single stderr capture at
    // a time, so it has to end here before a test starts its own.
    CaptureStderr();
    doc.reset(
        new PdfDocument(new DynString(dir.path("in.pdf").c_str()), nullptr, nullptr, nullptr));
    messages = GetCapturedStderr();
  }
  // Null when the catalog's Outlines is not a dictionary. `asciiTitles` accepts that, but `item`
  // and `walk` do not, so a test using those must know that the list exists.
  PtrList *items() { return doc->getOutline()->getItems(); }
};

// The cast is unchecked: `list` must hold outline entries and `i` must be below its length.
OutlineEntry *item(PtrList *list, int i) {
  return static_cast<OutlineEntry *>(list->get(i));
}

// Writes each title value as hexadecimal, so that zeros, unpaired surrogates and values outside
// ASCII show up in a failed comparison. A title of "Hi" gives "U+0048 U+0069"; an empty title
// gives an empty string.
std::string titleOf(OutlineEntry *e) {
  std::string out;
  for (int i = 0; i < e->getTitleLength(); ++i) {
    // The longest text is a space, "U+", eight hex digits of a 32-bit value and the terminator, 12
    // bytes in all.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%sU+%04X", i ? " " : "", e->getTitle()[i]);
    out += buf;
  }
  return out;
}

// The titles of a chain as plain ASCII, joined by spaces.
std::string asciiTitles(PtrList *list) {
  // A null list and an empty one both come out as "", so a test that cares about the difference
  // has to check the pointer too.
  std::string out;
  for (int i = 0; list && i < list->length(); ++i) {
    OutlineEntry *e = item(list, i);
    out += i ? " " : "";
    for (int k = 0; k < e->getTitleLength(); ++k)
      out += static_cast<char>(e->getTitle()[k]);
  }
  return out;
}

// Outline items named by their titles, each given its own entries; linked as one chain under
// `parent` by Next, First and Last (`lastIndex` names Last; -1 for none). Returns their numbers.
std::vector<int> chain(PdfBuilder &b, int parent, const std::vector<std::string> &entries,
                       int lastIndex) {
  // Next points forward, so all the numbers are reserved before the first body is written.
  // `entries` must not be empty, because First is taken from `nums[0]`.
  std::vector<int> nums;
  for (size_t i = 0; i < entries.size(); ++i)
    nums.push_back(b.reserve());
  for (size_t i = 0; i < entries.size(); ++i)
    b.set(nums[i], "<< /Parent " + b.ref(parent) + " " + entries[i] +
                       (i + 1 < entries.size() ? " /Next " + b.ref(nums[i + 1]) : "") + " >>");
  // This writes the body of `parent` itself, so the caller passes a number it has reserved and
  // gives it no other body unless it means to replace this one.
  b.set(parent, "<< /Type /Outlines /First " + b.ref(nums[0]) +
                    (lastIndex >= 0 ? " /Last " + b.ref(nums[lastIndex]) : "") + " >>");
  return nums;
}

} // namespace

TEST(Outline, TitlesOpenFlagsAndActions) {
  PdfBuilder b;
  int root = b.reserve();
  // Each item pairs a title form with an action form. The first has both Dest and A, to show that
  // Dest is preferred. In the fourth, FEFF comes last instead of first, so the title is read byte
  // by byte and not as 16-bit units.
  chain(b, root,
        {"/Title <FEFF00480069> /Count 2 /Dest [0 /Fit] /A << /S /URI /URI (x) >>",
         "/Title <FEFF00> /Count -3 /A << /S /URI /URI (p/q) >>",
         "/Title <488069> /Count 2.0 /A << /S /Named /N /NextPage >>",
         "/Title <480969FEFF> /Dest /Chapter", "/Title <FEFF00410042D83DDE00FF> /Dest [0 /Foo]",
         "/Title <18A09FAD9E7F01> /A 5", "/Title /NotAString"},
        6);
  Doc d(b, "/Outlines " + b.ref(root) + " /URI << /Base (http://h/) >>");
  ASSERT_TRUE(d.doc->isOk());
  // Messages come only from the actions.
  EXPECT_EQ(
      testfiles::messageLines(d.messages),
      (std::vector<std::string>{"Unknown annotation destination type", "Bad annotation action"}));
  PtrList *items = d.items();
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->length(), 7);

  struct Expected {
    const char *title;
    bool open;
    const char *action; // kind and one field
  };
  // An item is open for a positive integer Count: 2 opens it, while -3 and the real 2.0 do not.
  // Destination pages are counted from 0 in the file and from 1 here, so [0 /Fit] becomes page 1.
  const Expected expected[] = {
      {"U+0048 U+0069", true, "GoTo page 1"},
      {"", false, "URI p/q"}, // not joined to the catalog's base
      {"U+0048 U+2022 U+0069", false, "Named NextPage"},
      {"U+0048 U+0000 U+0069 U+00FE U+00FF", false, "GoTo name Chapter"},
      // No surrogate pairing; an odd last byte is dropped.
      {"U+0041 U+0042 U+D83D U+DE00", false, "null"},
      {"U+02D8 U+20AC U+0000 U+0000 U+017E U+0000 U+0000", false, "null"},
      {"", false, "null"},
  };
  // The length was asserted to be 7 above, which keeps `item` in range and matches the seven rows
  // of `expected`.
  for (int i = 0; i < 7; ++i) {
    OutlineEntry *e = item(items, i);
    EXPECT_EQ(titleOf(e), expected[i].title) << i;
    EXPECT_EQ(e->isOpen(), expected[i].open) << i;
    LinkAction *a = e->getAction();
    std::string action = "null";
    if (a && a->getActionKind() == ActionKind::GoTo) {
      // A GoTo action carries either an explicit destination or a name. A null `getDest()` means
      // the name is the one to read, as for /Dest /Chapter.
      auto *g = static_cast<LinkGoTo *>(a);
      action = g->getDest() ? "GoTo page " + std::to_string(g->getDest()->getPageNum())
                            : "GoTo name " + std::string(g->getNamedDest()->text());
    } else if (a && a->getActionKind() == ActionKind::URI) {
      action = std::string("URI ") + static_cast<LinkURI *>(a)->getURI()->text();
    } else if (a && a->getActionKind() == ActionKind::Named) {
      action = std::string("Named ") + static_cast<LinkNamed *>(a)->getName()->text();
    }
    EXPECT_EQ(action, expected[i].action) << i;
    // Children depend on First, not on Count: the first item has Count 2 and no First, and still
    // has none.
    EXPECT_FALSE(e->hasChildren());
  }
}

TEST(Outline, ChainsEndAtLastAtABreakOrWithoutOutlines) {
  struct Case {
    std::vector<std::string> entries;
    int lastIndex;
    const char *titles;
  };
  // With Last at index 1 the chain stops after b, though b has a Next to c. With -1 there is no
  // Last, and the chain runs until an item has no Next. With 0 the first item is also the last.
  const Case cases[] = {
      {{"/Title (a)", "/Title (b)", "/Title (c)"}, 1, "a b"},
      {{"/Title (a)", "/Title (b)", "/Title (c)"}, -1, "a b c"},
      {{"/Title (a)", "/Title (b)", "/Title (c)"}, 0, "a"},
  };
  for (const Case &c : cases) {
    PdfBuilder b;
    int root = b.reserve();
    chain(b, root, c.entries, c.lastIndex);
    Doc d(b, "/Outlines " + b.ref(root));
    EXPECT_EQ(asciiTitles(d.items()), c.titles);
    EXPECT_EQ(d.messages, "");
  }

  // A Next to something other than a dictionary, or not a reference, ends the chain there.
  PdfBuilder b;
  int root = b.reserve();
  int notDict = b.add("[1 2 3]");
  // Here Next is a plain integer, so b is kept and the chain ends after it.
  int second = b.add("<< /Title (b) /Next 5 >>");
  int first = b.add("<< /Title (a) /Next " + b.ref(second) + " >>");
  int other = b.add("<< /Title (x) /Next " + b.ref(notDict) + " >>");
  // The file has far fewer than 99 objects, so Last matches no item and the end must come from the
  // Next entries alone.
  b.set(root, "<< /First " + b.ref(first) + " /Last 99 0 R >>");
  int root2 = b.add("<< /First " + b.ref(other) + " >>");
  // First is a direct dictionary instead of a reference, which gives a list with no items rather
  // than an item titled "direct".
  int root3 = b.add("<< /First << /Title (direct) >> >>");
  {
    Doc d(b, "/Outlines " + b.ref(root));
    EXPECT_EQ(asciiTitles(d.items()), "a b");
  }
  for (const std::string &outlines : {"/Outlines " + b.ref(root2), "/Outlines " + b.ref(root3),
                                      std::string("/Outlines 7"), std::string("")}) {
    // `Doc` adds objects to the builder it is given and finishes it, so each round works on its
    // own copy and `b` keeps the same contents for the next.
    PdfBuilder copy = b;
    Doc d(copy, outlines);
    ASSERT_TRUE(d.doc->isOk()) << outlines;
    PtrList *items = d.items();
    EXPECT_EQ(asciiTitles(items), outlines == "/Outlines " + b.ref(root2) ? "x" : "") << outlines;
    // Only a dictionary gives a list at all.
    EXPECT_EQ(items != nullptr, outlines.find(" 0 R") != std::string::npos) << outlines;
  }
}

TEST(Outline, ChildrenLoadOnRequest) {
  PdfBuilder b;
  int root = b.reserve();
  std::vector<int> top = chain(b, root, {"/Title (1)", "/Title (2)"}, 1);
  int parent = b.reserve();
  // These items are chained under a separate object that the outline does not refer to. They are
  // reached through the First entry that `top[0]` gets next, so the loader does not depend on
  // their Parent.
  std::vector<int> kids = chain(b, parent, {"/Title (1.1)", "/Title (1.2)", "/Title (1.3)"}, 2);
  // `chain` has already given this item a body without children. The new body replaces it and
  // therefore has to repeat the Title and the Next link, or the second top item would be lost.
  b.set(top[0], "<< /Title (1) /Count 3 /First " + b.ref(kids[0]) + " /Last " + b.ref(kids[2]) +
                    " /Next " + b.ref(top[1]) + " >>");
  Doc d(b, "/Outlines " + b.ref(root));
  OutlineEntry *one = item(d.items(), 0);
  ASSERT_TRUE(one->hasChildren());
  EXPECT_TRUE(one->isOpen());
  // Opening the document reads the top level alone; an item knows that it has children before they
  // are loaded.
  EXPECT_EQ(one->getChildren(), nullptr);
  one->loadChildren();
  PtrList *children = one->getChildren();
  EXPECT_EQ(asciiTitles(children), "1.1 1.2 1.3");
  // Depth counts from 0 at the top level, so the first level of children has depth 1.
  EXPECT_EQ(item(children, 0)->getDepth(), 1);
  one->loadChildren(); // read once
  EXPECT_EQ(one->getChildren(), children);
  // After this the pointer in `children` must not be used again; the next load builds the list
  // anew from the file.
  one->dropChildren();
  EXPECT_EQ(one->getChildren(), nullptr);
  one->loadChildren();
  EXPECT_EQ(asciiTitles(one->getChildren()), "1.1 1.2 1.3");

  OutlineEntry *two = item(d.items(), 1);
  EXPECT_FALSE(two->hasChildren());
  two->loadChildren();
  // Loading an item without children leaves an empty list, not null. `walk` relies on this when it
  // takes the length of what it has just loaded.
  EXPECT_EQ(two->getChildren()->length(), 0);
}

namespace {

// Turns a destination into a short text that tells a page given as an object reference ("ref 5")
// from one given by number ("page 10"), and marks FitH. Null becomes "null", so failed lookups fit
// the same table.
std::string describe(LinkDestination *dest) {
  if (!dest)
    return "null";
  return (dest->isPageRef() ? "ref " + std::to_string(dest->getPageRef().num)
                            : "page " + std::to_string(dest->getPageNum())) +
         (dest->getKind() == DestinationKind::FitH ? " FitH" : "");
}

} // namespace

TEST(NamedDestinations, DestsDictionaryThenNameTree) {
  PdfBuilder b;
  int viaRef = b.add("[4 /Fit]");
  // The three values cover the forms a tree may hold: a direct array, a reference to an array, and
  // a dictionary whose D entry is the array.
  int leaf1 = b.add("<< /Limits [(a) (c)] /Names [(a) [1 /Fit] (b) " + b.ref(viaRef) +
                    " (c) << /D [2 /FitH 3] >>] >>");
  int leaf2 = b.add("<< /Limits [(m) (z)] /Names [(m) 7 (p) [9 /Fit] (x) [5 0 R /Fit] (o) "
                    "[11 /Fit] (z) [0 /Foo]] >>");
  // Between the leaves stand an integer, which must be passed over, and a node whose limits cover
  // "e" but which has no Names. Looking up "e" therefore ends there with null and no message.
  int tree =
      b.add("<< /Kids [" + b.ref(leaf1) + " 5 << /Limits [(d) (f)] >> " + b.ref(leaf2) + "] >>");
  Doc d(
      b,
      "/Dests << /a [12 /Fit] /Top [0 /Fit] /Wrapped << /D [3 /FitH 1] >> /Bad 5 /BadD << /D /x >> "
      "/Shadow [8 /Fit] >> /Names << /Dests " +
          b.ref(tree) + " >>");
  ASSERT_TRUE(d.doc->isOk());
  DocCatalog *catalog = d.doc->getCatalog();

  struct Case {
    const char *name;
    const char *dest;
    const char *message;
  };
  // The name "a" is in both places: the dictionary leads to page 13, the tree would give page 2.
  // The name "x" keeps its page as a reference, because the lookup does not turn it into a number.
  // The empty name and "zz" fall outside all limits.
  const Case cases[] = {
      {"Top", "page 1", ""},
      {"Wrapped", "page 4 FitH", ""},
      {"Bad", "null", "Bad named destination value"},
      {"BadD", "null", "Bad named destination value"},
      {"a", "page 13", ""}, // the Dests dictionary first
      {"b", "page 5", ""},
      {"c", "page 3 FitH", ""},
      {"m", "null", "Bad named destination value"},
      {"p", "page 10", ""},
      {"x", "ref 5", ""},
      {"z", "null", "Unknown annotation destination type"},
      // The leaf is sorted: o sorts before p and is not looked for after it.
      {"o", "null", ""},
      {"e", "null", ""},
      {"", "null", ""},
      {"zz", "null", ""},
  };
  for (const Case &c : cases) {
    DynString name(c.name);
    CaptureStderr();
    // The caller owns the returned destination, hence the `unique_ptr`.
    std::unique_ptr<LinkDestination> dest(catalog->lookupNamedDest(&name));
    std::string reported = GetCapturedStderr();
    EXPECT_EQ(describe(dest.get()), c.dest) << c.name;
    EXPECT_EQ(reported, *c.message ? "Error: " + std::string(c.message) + "\n" : "") << c.name;
  }
}

TEST(NamedDestinations, ANameTreeThatLeadsBackEndsTheSearch) {
  PdfBuilder b;
  int tree = b.reserve();
  // The limits take in "m", so the search is drawn down from the tree through a direct node to
  // `inner` and back to the tree. The test passes if the lookup returns at all, with null.
  int inner = b.add("<< /Limits [(a) (z)] /Kids [" + b.ref(tree) + "] >>");
  b.set(tree, "<< /Kids [<< /Limits [(a) (z)] /Kids [" + b.ref(inner) + "] >>] >>");
  Doc d(b, "/Names << /Dests " + b.ref(tree) + " >>");
  DynString name("m");
  std::unique_ptr<LinkDestination> dest(d.doc->getCatalog()->lookupNamedDest(&name));
  EXPECT_EQ(dest, nullptr);
}

namespace {

// A one-page file whose page draws one 8 x 1 stencil mask, with an outline of `count` items
// whose last Next leads back to the first and whose Outlines has no Last; each item shares the
// title object `title` when that is given.
std::string hostileFile(int count, const std::string &title = "") {
  PdfBuilder b;
  int catalog = b.reserve();
  int pages = b.reserve();
  int root = b.reserve();
  // One row of 8 one-bit samples is a single byte, the 0xff given as the data.
  int image = b.addStream("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true "
                          "/BitsPerComponent 1",
                          "\xff");
  int content = b.addStream("", "q 8 0 0 1 0 0 cm /Im0 Do Q");
  int page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /Contents " + b.ref(content) +
                   " /Resources << /XObject << /Im0 " + b.ref(image) + " >> >> >>");
  b.set(pages, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>");
  // The title goes between parentheses as it is, so it must not contain a backslash or unbalanced
  // parentheses. Number 0 stands for no title.
  int titleObj = title.empty() ? 0 : b.add("(" + title + ")");
  int first = b.reserve();
  for (int i = 0; i < count; ++i) {
    int num = i == 0 ? first : b.reserve();
    // Item numbers run on without gaps, because nothing else is added to the builder from the
    // reservation of `first` to the end of the loop. That makes `num + 1` the number the next
    // round will reserve.
    int next = i + 1 < count ? num + 1 : first;
    b.set(num, "<</Next " + b.ref(next) + (titleObj ? "/Title " + b.ref(titleObj) : "") + ">>");
  }
  b.set(root, "<< /First " + b.ref(first) + " >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + b.ref(pages) + " /Outlines " + b.ref(root) + " >>");
  return b.finish(catalog);
}

struct Opened {
  testfiles::ScratchDir dir;
  std::unique_ptr<PdfDocument> doc;
  std::string messages;
  // Takes the bytes of a finished file, where `Doc` builds its own catalog around the caller's
  // objects.
  explicit Opened(const std::string &file) {
    testfiles::writeFile(dir.path("in.pdf"), file);
    CaptureStderr();
    doc.reset(
        new PdfDocument(new DynString(dir.path("in.pdf").c_str()), nullptr, nullptr, nullptr));
    messages = GetCapturedStderr();
  }
};

// Items of the tree below `list`, loading every level, and the deepest level reached.
void walk(PtrList *list, int64_t *items, int *deepest) {
  // The recursion ends because a childless item loads an empty list. On a tree that leads back to
  // itself it ends through the outline's depth bound. The totals are added to, so the caller sets
  // both to 0 first.
  for (int i = 0; i < list->length(); ++i) {
    OutlineEntry *e = static_cast<OutlineEntry *>(list->get(i));
    ++*items;
    if (e->getDepth() > *deepest)
      *deepest = e->getDepth();
    e->loadChildren();
    walk(e->getChildren(), items, deepest);
  }
}

} // namespace

TEST(Outline, ANextCycleWithoutLastStopsAtItsFirstRepeat) {
  // The items run 1, 2, 3 and back to 1: three are kept, and the repeat is reported.
  Opened small(hostileFile(3));
  ASSERT_TRUE(small.doc->isOk());
  EXPECT_EQ(small.messages, "Error: Loop in outline\n");
  EXPECT_EQ(small.doc->getOutline()->getItems()->length(), 3);

  PdfBuilder b;
  int root = b.reserve();
  int self = b.reserve();
  int other = b.add("<< /Title (other) >>");
  b.set(self, "<< /Title (self) /Next " + b.ref(self) + " >>");
  // Last names an item that the chain never reaches, so it cannot be what ends the chain; the
  // repeated item is.
  b.set(root, "<< /First " + b.ref(self) + " /Last " + b.ref(other) + " >>");
  Doc d(b, "/Outlines " + b.ref(root));
  EXPECT_EQ(asciiTitles(d.items()), "self");
  EXPECT_EQ(d.messages, "Error: Loop in outline\n");
}

TEST(Outline, AMillionSiblingsLoadOnlyUpToTheBoundAndTheImagesAreWritten) {
  std::string file = hostileFile(1000000);
  {
    // The block closes this document before the program is run on the same bytes.
    Opened o(file);
    ASSERT_TRUE(o.doc->isOk());
    EXPECT_EQ(o.messages, "Error: Outline is too long: items after " +
                              std::to_string(limits::maxOutlineItems) + " are left out\n");
    EXPECT_EQ(o.doc->getOutline()->getItems()->length(), limits::maxOutlineItems);
  }

  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("in.pdf"), file);
  testfiles::RunResult run =
      testfiles::runHarvel("'" + dir.path("in.pdf") + "' '" + dir.path("root") + "'");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // The program must still write the page's one image, 8 pixels wide, in spite of the shortened
  // outline.
  EXPECT_EQ(testfiles::writtenWidths(dir), std::vector<int>{8});
}

TEST(Outline, OneLongTitleSharedByEveryItemIsKeptWithinBounds) {
  // Without bounds, 3000 titles of 5000 characters would come to 15 million values from a file
  // that stores the text once.
  Opened o(hostileFile(3000, std::string(5000, 'x')));
  PtrList *items = o.doc->getOutline()->getItems();
  ASSERT_EQ(items->length(), 3000);
  int64_t total = 0;
  for (int i = 0; i < items->length(); ++i)
    total += item(items, i)->getTitleLength();
  EXPECT_EQ(item(items, 0)->getTitleLength(), limits::maxOutlineTitleLength);
  EXPECT_EQ(total, limits::maxOutlineChainTitleValues);
  // Once the chain's total is used up, later items stay in the list with empty titles instead of
  // being dropped.
  EXPECT_EQ(item(items, 2999)->getTitleLength(), 0);
}

TEST(Outline, NestingEndsAtTheDepthBound) {
  // Each item's First is the next level down, a thousand levels deep; in the second file the
  // last level's First leads back to the top.
  for (bool backToTop : {false, true}) {
    PdfBuilder b;
    int root = b.reserve();
    // The thousand levels must exceed `limits::maxOutlineDepth`, or the first file would end by
    // itself without the message.
    const int levels = 1000;
    std::vector<int> nums;
    for (int i = 0; i < levels; ++i)
      nums.push_back(b.reserve());
    for (int i = 0; i < levels; ++i) {
      std::string first = i + 1 < levels ? " /First " + b.ref(nums[i + 1]) : "";
      if (i + 1 == levels && backToTop)
        first = " /First " + b.ref(nums[0]);
      b.set(nums[i], "<< /Title (level)" + first + " >>");
    }
    b.set(root, "<< /First " + b.ref(nums[0]) + " /Last " + b.ref(nums[0]) + " >>");
    Doc d(b, "/Outlines " + b.ref(root));
    ASSERT_EQ(d.items()->length(), 1);
    int64_t items = 0;
    int deepest = 0;
    // Children are read on request, so the depth message comes from `walk` and not from opening
    // the file.
    CaptureStderr();
    walk(d.items(), &items, &deepest);
    std::string reported = GetCapturedStderr();
    // With one item to a level and depths counted from 0, a bound of n gives n items, the deepest
    // at n - 1.
    EXPECT_EQ(deepest, limits::maxOutlineDepth - 1);
    EXPECT_EQ(items, limits::maxOutlineDepth);
    EXPECT_EQ(reported, "Error: Outline is nested too deeply\n");
  }
}

TEST(Outline, CorpusOutlinesAndLinksLoadWithoutMessages) {
  const std::string folder = testfiles::sharedFolder() + "/corpus/public";
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    GTEST_SKIP() << "no corpus folder " << folder;
  std::vector<std::string> files;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
      files.push_back(name);
  }
  closedir(dir);
  // `readdir` promises no order; sorting makes the run repeatable.
  std::sort(files.begin(), files.end());

  // Outline items at all levels and Link annotations, as qpdf counts them (its JSON outlines
  // and the Link subtypes of its uncompressed output); every other file has neither.
  const std::map<std::string, std::pair<int64_t, int>> expected = {
      {"pdfjs-bug1997343.pdf", {8, 13}},      {"pdfjs-firefox_logo.pdf", {1, 0}},
      {"pdfjs-freeculture.pdf", {58, 172}},   {"pdfjs-issue17215.pdf", {1, 0}},
      {"pdfjs-pdfjs_wikipedia.pdf", {0, 86}}, {"pdfjs-tagged_stamp.pdf", {1, 0}},
      {"qpdf-fax-decode-parms.pdf", {12, 0}},
  };
  for (const std::string &name : files) {
    // What opening reports is dropped, since a corpus file may have faults unrelated to outlines
    // and links.
    CaptureStderr();
    PdfDocument doc(new DynString((folder + "/" + name).c_str()), nullptr, nullptr, nullptr);
    GetCapturedStderr();
    if (!doc.isOk())
      continue;
    CaptureStderr();
    // Opening has already had its messages discarded, so the outline is built again here, inside a
    // fresh capture, to see what reading it reports.
    DocOutline outline(doc.getCatalog()->getOutlineRoot(), doc.getXref());
    int64_t items = 0;
    int deepest = 0;
    if (outline.getItems())
      walk(outline.getItems(), &items, &deepest);
    int links = 0;
    for (int p = 1; p <= doc.getPageCount(); ++p) {
      PdfObject annots;
      doc.getCatalog()->getPage(p)->getAnnots()->fetch(doc.getXref(), &annots);
      PageLinks pageLinks(&annots, doc.getCatalog()->getBaseUri());
      links += pageLinks.getLinkCount();
      annots.free();
    }
    EXPECT_EQ(GetCapturedStderr(), "") << name;
    auto it = expected.find(name);
    // A file missing from the table is expected to have no outline items and no links, so a new
    // corpus file that has either needs a row.
    std::pair<int64_t, int> counts =
        it == expected.end() ? std::make_pair(int64_t(0), 0) : it->second;
    EXPECT_EQ(items, counts.first) << name;
    EXPECT_EQ(links, counts.second) << name;
  }
}
