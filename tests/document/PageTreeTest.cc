// The catalog's page tree walk and the page attributes it hands down, read from small files made
// by the test PDF builder, and what a page hands to the interpreter when it is rendered.
#include "document/DocCatalog.h"
#include "document/PageInterpreter.h"
#include "document/PdfDocument.h"
#include "document/PdfPage.h"
#include "foundation/DynString.h"

#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Records what the pages ask of the interpreter.
struct RecordedPage {
  int number;
  PdfRect box;
  // Tells a missing crop box from one that was passed; `crop` holds a default rectangle when this
  // is false.
  bool cropGiven;
  PdfRect crop;
  int rotate;
  bool hasResources;
  int contentRuns;
};

// Stands in for the real interpreter. `create` stores what the page passed in and returns a `Run`
// tied to that record, which then counts the content runs. Nothing is drawn, so the tests can pass
// a null output device.
class RecordingFactory : public PageInterpreterFactory {
public:
  class Run : public PageInterpreter {
  public:
    explicit Run(RecordedPage *pageIn) : page(pageIn) {}
    void pushState() override {}
    void popState() override {}
    // The content is counted but not read, so a page whose Contents is an array adds one, not one
    // for each stream.
    void runContent(PdfObject *content, bool topLevel) override { ++page->contentRuns; }
    void drawLinkBorder(LinkArea *, DocCatalog *) override {}
    void drawAppearance(PdfObject *, double, double, double, double) override {}
    void flushOutput() override {}
    RecordedPage *page;
  };

  PageInterpreter *create(XrefTable *, OutputDev *, int pageNum, PdfDict *resources, double, double,
                          const PdfRect &box, const PdfRect *cropBox, int rotate,
                          AbortCheckCallback, void *) override {
    // The values follow the field order of `RecordedPage`. The boxes are copied, so the record
    // does not depend on the caller's rectangles after this call.
    RecordedPage page{pageNum,
                      box,
                      cropBox != nullptr,
                      cropBox ? *cropBox : PdfRect(),
                      rotate,
                      resources != nullptr,
                      0};
    pages.push_back(page);
    return new Run(&pages.back());
  }
  // A top-down device counts y from the upper edge, which is why the slice test expects its y
  // values to be flipped.
  bool isTopDown(OutputDev *) override { return true; }
  void computeDefaultTransform(double *ctm, double, double, const PdfRect &, int, bool) override {}
  bool printCommands() override { return print; }

  // Each `Run` holds a pointer into `pages`, so the vector must not reallocate while one is in
  // use. The reserved room covers 1000 pages; a test that renders more has to raise it.
  RecordingFactory() { pages.reserve(1000); }
  std::vector<RecordedPage> pages;
  // Set by a test that wants the page's trace on standard output.
  bool print = false;
};

// An opened document over `pdf`, with the messages reported while it was opened.
struct Opened {
  // Comes ahead of `doc` so that the document is destroyed first, while the folder object still
  // exists.
  testfiles::ScratchDir dir;
  std::unique_ptr<PdfDocument> doc;
  std::string messages;
};

// Returns an object even when the document could not be opened, so callers check `isOk()` before
// they use the catalog. The stderr capture is closed again on return, which leaves a test free to
// start one.
std::unique_ptr<Opened> open(const std::string &pdf) {
  auto opened = std::make_unique<Opened>();
  std::string path = opened->dir.path("in.pdf");
  testfiles::writeFile(path, pdf);
  CaptureStderr();
  opened->doc =
      std::make_unique<PdfDocument>(new DynString(path.c_str()), nullptr, nullptr, nullptr);
  opened->messages = GetCapturedStderr();
  return opened;
}

// A file whose Pages root is `pagesBody` (which may refer to objects added by `extra`).
std::string treeFile(testpdf::PdfBuilder &b, int pagesNum, const std::string &pagesBody) {
  // The caller reserves `pagesNum` beforehand, because the kids may need it for their Parent
  // entries. The builder is finished here, so all other objects must have been added by then.
  b.set(pagesNum, pagesBody);
  int catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pagesNum) + " >>");
  return b.finish(catalog);
}

// A file of one page whose dictionary is `pageBody`.
std::unique_ptr<Opened> openOnePage(const std::string &pageBody) {
  // The page gets no Parent entry unless `pageBody` has one.
  testpdf::PdfBuilder b;
  int root = b.reserve();
  int page = b.add(pageBody);
  return open(treeFile(b, root, "<< /Type /Pages /Kids [" + b.ref(page) + "] /Count 1 >>"));
}

// Exact comparison works because the expected coordinates are whole numbers, which a double holds
// without rounding.
bool sameBox(const PdfRect &r, double x1, double y1, double x2, double y2) {
  return r.x1 == x1 && r.y1 == y1 && r.x2 == x2 && r.y2 == y2;
}

} // namespace

TEST(PageAttributes, InheritNormaliseAndIgnoreBadBoxes) {
  testpdf::PdfBuilder b;
  int root = b.reserve();
  int inner = b.reserve();
  std::string p = " /Parent " + b.ref(inner);
  int p1 = b.add("<< /Type /Page" + p + " >>");
  // The corners are given in reverse order and must come out as 0 0 612 792.
  int p2 = b.add("<< /Type /Page" + p + " /MediaBox [612 792 0 0] /Rotate -90 >>");
  int p3 = b.add("<< /Type /Page" + p + " /MediaBox [0 0 100 100 5] /Rotate 450 >>");
  int p4 = b.add("<< /Type /Page" + p + " /MediaBox [0 /x 100 100] /Resources << /A 1 >> >>");
  int p5 = b.add("<< /Type /Page" + p + " /CropBox [10 10 50 50] /Rotate 2147483647 >>");
  // The inner node supplies the boxes and the rotation, while Resources stands in the root alone.
  // A page without its own must therefore look two levels up.
  b.set(inner, "<< /Type /Pages /Parent " + b.ref(root) + " /Kids [" + b.ref(p1) + " " + b.ref(p2) +
                   " " + b.ref(p3) + " " + b.ref(p4) + " " + b.ref(p5) +
                   "] /MediaBox [0 0 300 400] /CropBox [1 2 299 399] /Rotate 180 >>");
  std::string pdf = treeFile(b, root,
                             "<< /Type /Pages /Kids [" + b.ref(inner) +
                                 "] /Count 5 /Resources << /Font << >> >> >>");
  auto o = open(pdf);
  ASSERT_TRUE(o->doc->isOk()) << o->messages;
  DocCatalog *cat = o->doc->getCatalog();
  ASSERT_EQ(cat->getPageCount(), 5);

  // Rotations are brought into 0 to 359: -90 + 360 = 270, 450 - 360 = 90, and 2147483647 - 5965232
  // * 360 = 127. A malformed MediaBox is treated as absent, so the inherited one applies.
  struct Want {
    double media[4];
    double crop[4];
    bool cropped;
    int rotate;
  } wants[] = {
      {{0, 0, 300, 400}, {1, 2, 299, 399}, true, 180}, // everything inherited
      {{0, 0, 612, 792}, {1, 2, 299, 399}, true, 270}, // own MediaBox normalised, -90
      {{0, 0, 300, 400}, {1, 2, 299, 399}, true, 90},  // five numbers ignored, 450
      {{0, 0, 300, 400}, {1, 2, 299, 399}, true, 180}, // a name inside ignored
      {{0, 0, 300, 400}, {10, 10, 50, 50}, true, 127}, // INT_MAX mod 360
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    PdfPage *page = cat->getPage(i + 1);
    ASSERT_NE(page, nullptr);
    const Want &w = wants[i];
    EXPECT_TRUE(sameBox(page->getMediaBox(), w.media[0], w.media[1], w.media[2], w.media[3]));
    EXPECT_TRUE(sameBox(page->getCropBox(), w.crop[0], w.crop[1], w.crop[2], w.crop[3]));
    EXPECT_EQ(page->isCropped(), w.cropped);
    EXPECT_EQ(page->getRotate(), w.rotate);
    // The fourth page has its own Resources; the other four get theirs from the root.
    EXPECT_NE(page->getResourceDict(), nullptr); // inherited from the root, or its own
    // The other boxes default to the page's crop box.
    EXPECT_TRUE(
        sameBox(page->getAttrs()->getTrimBox(), w.crop[0], w.crop[1], w.crop[2], w.crop[3]));
  }
  // Pages are numbered from 1, so with five pages both 0 and 6 give null.
  EXPECT_EQ(cat->getPage(0), nullptr);
  EXPECT_EQ(cat->getPage(6), nullptr);
  EXPECT_EQ(cat->pageNumberOfRef(p4, 0), 4);
  // Number 0 means that the reference is not a page; here it names an inner node of the tree.
  EXPECT_EQ(cat->pageNumberOfRef(inner, 0), 0);
}

TEST(PageAttributes, DefaultsWithoutAnyBox) {
  auto o = openOnePage("<< /Type /Page >>");
  ASSERT_TRUE(o->doc->isOk()) << o->messages;
  PdfPage *p = o->doc->getCatalog()->getPage(1);
  EXPECT_TRUE(sameBox(p->getMediaBox(), 0, 0, 612, 792));
  EXPECT_TRUE(sameBox(p->getCropBox(), 0, 0, 612, 792));
  EXPECT_FALSE(p->isCropped());
  EXPECT_EQ(p->getRotate(), 0);
  // With no Resources on the page or above it the dictionary is null, so code that uses it has to
  // allow for that.
  EXPECT_EQ(p->getResourceDict(), nullptr);
  EXPECT_EQ(o->messages, "");
}

// Count only presizes the page array: any value, however wrong, leaves the pages as found.
TEST(PageTree, CountIsOnlyAHint) {
  // The real 3.0 is accepted as 3 without a warning. The huge and negative values must neither
  // fail nor cut the list short, and 40 pages under a Count of 2 make the array grow well past its
  // first size.
  struct Case {
    const char *count;
    int pages;
    bool warns;
  } cases[] = {
      {"3.0", 3, false},         {"3", 3, false},
      {"-5", 3, true},           {"0", 3, true},
      {"10", 3, true},           {"1000000000", 3, true},
      {"9999999999.0", 3, true}, {"-2147483648", 3, true},
      {"2", 40, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    testpdf::PdfBuilder b;
    int root = b.reserve();
    std::string kids;
    for (int i = 0; i < c.pages; ++i)
      kids += b.ref(b.add("<< /Type /Page /Parent " + b.ref(root) + " >>")) + " ";
    auto o =
        open(treeFile(b, root, "<< /Type /Pages /Kids [" + kids + "] /Count " + c.count + " >>"));
    ASSERT_TRUE(o->doc->isOk()) << o->messages;
    EXPECT_EQ(o->doc->getPageCount(), c.pages);
    EXPECT_EQ(o->messages.find("Page count in top-level pages object is incorrect") !=
                  std::string::npos,
              c.warns)
        << o->messages;
    // Fetching the last page shows that the array really holds it, beyond the number reported
    // above.
    EXPECT_NE(o->doc->getCatalog()->getPage(c.pages), nullptr);
  }
}

TEST(PageTree, BadKidsAndNodes) {
  // A failed walk is followed by the count warning (its count of pages, -1, is not Count).
  const std::string failedWalk = "Error: Page count in top-level pages object is incorrect\n";
  // The page number in a message is that of the page the walk would find next: 1 when nothing has
  // been found, 2 after one page. A Count of the wrong type stops before the walk, so that case
  // has one message and no count warning.
  struct Case {
    const char *name;
    std::string pages; // Pages root body; %P is replaced by a reference to a page object
    bool ok;
    int count;
    std::string message;
  } cases[] = {
      {"integer kid skipped", "<< /Kids [5 %P] /Count 1 >>", true, 1,
       "Error: Kid object (page 1) is wrong type (integer)\n"},
      {"node without Kids", "<< /Kids [<< /Count 0 >>] /Count 0 >>", false, 0,
       "Error: Kids object (page 1) is wrong type (null)\n" + failedWalk},
      {"page without Type is a node", "<< /Kids [%P << /MediaBox [0 0 1 1] >>] /Count 2 >>", false,
       0, "Error: Kids object (page 2) is wrong type (null)\n" + failedWalk},
      {"Count of a name", "<< /Kids [%P] /Count /N >>", false, 0,
       "Error: Page count in top-level pages object is wrong type (name)\n"},
      {"Kids of a name", "<< /Kids /K /Count 1 >>", false, 0,
       "Error: Kids object (page 1) is wrong type (name)\n" + failedWalk},
      {"contents of a name", "<< /Kids [<< /Type /Page /Contents /C >>] /Count 1 >>", false, 0,
       "Error: Page contents object (page 1) is wrong type (name)\n" + failedWalk},
      {"annots of an integer", "<< /Kids [<< /Type /Page /Annots 3 >>] /Count 1 >>", false, 0,
       "Error: Page annotations object (page 1) is wrong type (integer)\n" + failedWalk},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testpdf::PdfBuilder b;
    int root = b.reserve();
    // An empty array is acceptable as Contents, so this page adds no message of its own.
    int page = b.add("<< /Type /Page /Contents [] >>");
    std::string body = c.pages;
    // Bodies without the marker are used unchanged, and no case has more than one.
    size_t at = body.find("%P");
    if (at != std::string::npos)
      body.replace(at, 2, b.ref(page));
    auto o = open(treeFile(b, root, body));
    EXPECT_EQ(o->doc->isOk(), c.ok);
    EXPECT_EQ(o->messages, c.message);
    if (c.ok)
      EXPECT_EQ(o->doc->getPageCount(), c.count);
    else
      EXPECT_EQ(o->doc->getErrorCode(), DocErrorCatalog);
  }
}

TEST(PageTree, SharedNodesCountTwiceButLoopsFail) {
  {
    testpdf::PdfBuilder b;
    int root = b.reserve();
    int page = b.add("<< /Type /Page >>");
    // The same node is listed twice side by side. It is not its own ancestor, so this is no loop,
    // and its single page is counted once for each visit.
    int shared = b.add("<< /Type /Pages /Kids [" + b.ref(page) + "] >>");
    auto o = open(treeFile(b, root,
                           "<< /Type /Pages /Kids [" + b.ref(shared) + " " + b.ref(shared) +
                               "] /Count 2 >>"));
    ASSERT_TRUE(o->doc->isOk()) << o->messages;
    EXPECT_EQ(o->doc->getPageCount(), 2);
    EXPECT_EQ(o->messages, "");
  }
  // In one file the middle node lists itself, in the other it lists the root. Both lead back to a
  // node that is still being walked.
  for (const char *loop : {"self", "grandparent"}) {
    SCOPED_TRACE(loop);
    testpdf::PdfBuilder b;
    int root = b.reserve();
    int mid = b.reserve();
    int page = b.add("<< /Type /Page >>");
    std::string back = std::string(loop) == "self" ? b.ref(mid) : b.ref(root);
    // The page comes before the link back, so one page has been found when the loop is met and the
    // message names page 2.
    b.set(mid, "<< /Type /Pages /Kids [" + b.ref(page) + " " + back + "] >>");
    auto o = open(treeFile(b, root, "<< /Type /Pages /Kids [" + b.ref(mid) + "] /Count 1 >>"));
    EXPECT_FALSE(o->doc->isOk());
    EXPECT_EQ(o->doc->getErrorCode(), DocErrorCatalog);
    EXPECT_EQ(o->messages, "Error: Loop in page tree (page 2)\n"
                           "Error: Page count in top-level pages object is incorrect\n");
  }
}

// Thirty levels that each list the next level twice would make 2^30 pages.
TEST(PageTree, ADoublingTreeStopsAtItsBudget) {
  testpdf::PdfBuilder b;
  int root = b.reserve();
  // Built from the bottom up: `below` starts as the page, and each round wraps it in a node that
  // lists it twice. The file itself stays at some thirty objects.
  int below = b.add("<< /Type /Page >>");
  for (int level = 0; level < 30; ++level)
    below = b.add("<< /Type /Pages /Kids [" + b.ref(below) + " " + b.ref(below) + "] >>");
  auto o = open(treeFile(b, root, "<< /Type /Pages /Kids [" + b.ref(below) + "] /Count 1 >>"));
  // Running out of budget is not a failure: the document opens with the pages found so far, unlike
  // a loop or a tree that is too deep.
  ASSERT_TRUE(o->doc->isOk()) << o->messages;
  int count = o->doc->getPageCount();
  EXPECT_GT(count, 1);
  EXPECT_LT(count, 1200); // a few visits per object, not 2^30
  EXPECT_NE(o->messages.find("Page tree is too large"), std::string::npos) << o->messages;
  EXPECT_NE(o->messages.find("Page count in top-level pages object is incorrect"),
            std::string::npos);
}

TEST(PageTree, AChainDeeperThanTheBoundFails) {
  testpdf::PdfBuilder b;
  int root = b.reserve();
  int below = b.add("<< /Type /Page >>");
  // Each node has a single kid, so this tree is deep but not wide, and it is the nesting bound
  // that ends the walk. The page at the bottom is not reached, hence "page 1" in the message.
  for (int level = 0; level < 300; ++level)
    below = b.add("<< /Type /Pages /Kids [" + b.ref(below) + "] >>");
  auto o = open(treeFile(b, root, "<< /Type /Pages /Kids [" + b.ref(below) + "] /Count 1 >>"));
  EXPECT_FALSE(o->doc->isOk());
  EXPECT_EQ(o->messages, "Error: Page tree is nested too deeply (page 1)\n"
                         "Error: Page count in top-level pages object is incorrect\n");
}

TEST(Document, ReportsWhyItCannotOpen) {
  struct Case {
    const char *name;
    std::string pdf;
    DocErrorCode code;
    const char *message; // a part of the messages
  };
  testpdf::PdfBuilder plain;
  std::string good = plain.buildPages({""});
  testpdf::PdfBuilder enc;
  // The dictionary names the standard filter but has no key or password entries, so opening fails
  // at the encryption step although the catalog and its Pages are sound.
  int encDict = enc.add("<< /Filter /Standard /V 1 /R 2 >>");
  int encRoot = enc.reserve();
  int encPages = enc.reserve();
  enc.set(encPages, "<< /Type /Pages /Kids [] /Count 0 >>");
  enc.set(encRoot, "<< /Type /Catalog /Pages " + enc.ref(encPages) + " >>");
  // This builder is finished twice below, once with an Encrypt entry and once without. Its catalog
  // has no Pages, so the encryption code in the first case also shows that encryption is dealt
  // with before the catalog.
  testpdf::PdfBuilder enc2;
  int enc2Root = enc2.add("<< /Type /Catalog >>");
  testpdf::PdfBuilder notCat;
  int notCatRoot = notCat.add("[1 2]");
  Case cases[] = {
      {"encrypted", enc.finish(encRoot, "/Encrypt " + enc.ref(encDict)), DocErrorEncryption,
       "Error: Weird encryption info\nError: Incorrect password\n"},
      {"encryption without Filter", enc2.finish(enc2Root, "/Encrypt << /V 1 >>"),
       DocErrorEncryption, "Error: Missing or invalid 'Filter' entry in encryption dictionary\n"},
      {"catalog of an array", notCat.finish(notCatRoot), DocErrorCatalog,
       "Error: Catalog object is wrong type (array)\n"},
      {"no pages", enc2.finish(enc2Root), DocErrorCatalog,
       "Error: Top-level pages object is wrong type (null)\n"},
      {"nothing usable", "just text\n", DocErrorDamaged, "May not be a PDF file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto o = open(c.pdf);
    EXPECT_FALSE(o->doc->isOk());
    EXPECT_EQ(o->doc->getErrorCode(), c.code);
    // A part is enough, because a file that has to be rebuilt may report more than the line looked
    // for.
    EXPECT_NE(o->messages.find(c.message), std::string::npos) << o->messages;
  }
  auto o = open(good);
  EXPECT_TRUE(o->doc->isOk());
  EXPECT_EQ(o->doc->getErrorCode(), DocErrorNone);
  EXPECT_EQ(o->messages, "");
  EXPECT_DOUBLE_EQ(o->doc->getVersion(), 1.4);
}

TEST(Document, HeaderSearchAndVersionWarnings) {
  testpdf::PdfBuilder b;
  std::string pdf = b.buildPages({""});
  // `substr(8)` drops the eight characters of "%PDF-1.4", and each replacement is eight long, so
  // the file's offsets stay right. A version that is not a number reads as 0 and gets the same
  // warning. With 1018 bytes in front, "%PDF-" takes bytes 1018 to 1022 and the "1" is byte 1023,
  // the last of the first 1024.
  struct Case {
    std::string data;
    const char *message;
    double version;
    bool ok;
  } cases[] = {
      // Offsets count from the header, so junk in front changes nothing.
      {std::string(100, 'j') + pdf, "", 1.4, true},
      {std::string(1018, '\n') + pdf, "", 1, true}, // only "1" of the token is in reach
      {"%PDF-1.6" + pdf.substr(8),
       "Error: PDF version 1.6 -- korvid supports version 1.5 (continuing anyway)\n", 1.6, true},
      {"%PDF-x.y" + pdf.substr(8),
       "Error: PDF version x.y -- korvid supports version 1.5 (continuing anyway)\n", 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    auto o = open(c.data);
    EXPECT_EQ(o->doc->isOk(), c.ok);
    EXPECT_EQ(o->messages, c.message);
    EXPECT_DOUBLE_EQ(o->doc->getVersion(), c.version);
  }
  // At 1019 the header is out of reach: the file is taken from its first byte, and rebuilt.
  auto o = open(std::string(1019, '\n') + pdf);
  // Position 0 means that this message comes first; those from rebuilding the file may follow it.
  EXPECT_EQ(o->messages.find("Error: May not be a PDF file (continuing anyway)\n"), 0u)
      << o->messages;
  EXPECT_DOUBLE_EQ(o->doc->getVersion(), 0);
}

TEST(Document, OpensANameThatDiffersOnlyInCase) {
  testfiles::ScratchDir scratch;
  // The whole name is changed in case, so the folder must be lower case too.
  std::string dir = "/tmp/harvel-case-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  testpdf::PdfBuilder b;
  testfiles::writeFile(dir + "/lower.pdf", b.buildPages({""}));
  CaptureStderr();
  // The file on disk is lower.pdf. The open must fall back to the lower-case path and do so
  // without a message.
  auto doc = std::make_unique<PdfDocument>(new DynString((dir + "/LOWER.PDF").c_str()), nullptr,
                                           nullptr, nullptr);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_TRUE(doc->isOk());
  // The document is released before its file and folder are removed.
  doc.reset();
  std::remove((dir + "/lower.pdf").c_str());
  rmdir(dir.c_str());

  CaptureStderr();
  std::string missing = scratch.path("missing.pdf");
  // A document that failed to open is still an object that can be asked for its error code and
  // gives a page count of 0.
  PdfDocument none(new DynString(missing.c_str()), nullptr, nullptr, nullptr);
  EXPECT_EQ(GetCapturedStderr(), "Error: Couldn't open file '" + missing + "'\n");
  EXPECT_EQ(none.getErrorCode(), DocErrorOpen);
  EXPECT_EQ(none.getPageCount(), 0);
}

TEST(PageRendering, BoxesRotationAndRanges) {
  testpdf::PdfBuilder b;
  int root = b.reserve();
  int content = b.addStream("", "0 0 m");
  std::string p = " /Parent " + b.ref(root);
  int p1 = b.add("<< /Type /Page" + p + " /Contents " + b.ref(content) + " /Rotate 270 >>");
  int p2 = b.add("<< /Type /Page" + p + " /CropBox [10 20 30 40] /Contents [" + b.ref(content) +
                 " " + b.ref(content) + "] >>");
  int p3 = b.add("<< /Type /Page" + p + " /Resources << >> >>"); // no contents
  auto o = open(treeFile(b, root,
                         "<< /Type /Pages /Kids [" + b.ref(p1) + " " + b.ref(p2) + " " + b.ref(p3) +
                             "] /Count 3 >>"));
  ASSERT_TRUE(o->doc->isOk()) << o->messages;

  RecordingFactory factory;
  // The factory is set for the whole process and is a local of this test, so it has to be cleared
  // again before the test returns.
  setPageInterpreterFactory(&factory);
  CaptureStderr();
  o->doc->renderPages(nullptr, 1, 3, 72, 72, 0, false, true, false, nullptr, nullptr);
  // A first page after the last is an empty range: nothing is rendered and nothing is reported.
  o->doc->renderPages(nullptr, 3, 2, 72, 72, 0, false, true, false, nullptr, nullptr);
  o->doc->renderPage(nullptr, 2, 72, 72, 180, true, true, false, nullptr, nullptr);
  o->doc->renderPage(nullptr, 1, 72, 72, 180, false, true, false, nullptr, nullptr);
  o->doc->renderPage(nullptr, 0, 72, 72, 0, false, true, false, nullptr, nullptr);
  o->doc->renderPage(nullptr, 4, 72, 72, 0, false, true, false, nullptr, nullptr);
  std::string messages = GetCapturedStderr();
  setPageInterpreterFactory(nullptr);

  EXPECT_EQ(messages, "Error: Invalid page number 0\nError: Invalid page number 4\n");
  // Three pages from the first range, none from the empty one and one from each of the next two
  // calls make five. Pages 0 and 4 are refused before an interpreter is created.
  ASSERT_EQ(factory.pages.size(), 5u);
  const std::vector<RecordedPage> &r = factory.pages;
  // Whole pages in the crop box: nothing more to clip.
  EXPECT_EQ(r[0].number, 1);
  EXPECT_EQ(r[0].rotate, 270);
  EXPECT_TRUE(sameBox(r[0].box, 0, 0, 612, 792));
  EXPECT_FALSE(r[0].cropGiven);
  EXPECT_EQ(r[0].contentRuns, 1);
  EXPECT_TRUE(sameBox(r[1].box, 10, 20, 30, 40));
  EXPECT_EQ(r[1].contentRuns, 1); // the array runs as one content
  EXPECT_EQ(r[2].number, 3);
  // A page without Contents still gets its interpreter, but no content is run.
  EXPECT_EQ(r[2].contentRuns, 0);
  EXPECT_TRUE(r[2].hasResources);
  // The media box with the crop box as a clip; rotations add up modulo 360.
  EXPECT_TRUE(sameBox(r[3].box, 0, 0, 612, 792));
  EXPECT_TRUE(r[3].cropGiven);
  EXPECT_TRUE(sameBox(r[3].crop, 10, 20, 30, 40));
  // Page 2 has no Rotate, so the 180 asked for stands alone. Page 1 has 270, and 270 + 180 - 360 =
  // 90.
  EXPECT_EQ(r[3].rotate, 180);
  EXPECT_EQ(r[4].rotate, 90);
}

TEST(PageRendering, SlicesInDefaultUserSpace) {
  auto o = openOnePage("<< /Type /Page /MediaBox [0 0 200 100] >>");
  ASSERT_TRUE(o->doc->isOk()) << o->messages;
  RecordingFactory factory; // top-down, like the image device
  setPageInterpreterFactory(&factory);
  // At 144 dpi a device pixel is half a point.
  o->doc->renderPageSlice(nullptr, 1, 144, 144, 0, false, true, 20, 10, 40, 30, false, nullptr,
                          nullptr);
  o->doc->renderPageSlice(nullptr, 1, 144, 144, 90, false, true, 20, 10, 40, 30, false, nullptr,
                          nullptr);
  o->doc->renderPageSlice(nullptr, 1, 0, 144, 0, false, true, 20, 10, 40, 30, false, nullptr,
                          nullptr);
  setPageInterpreterFactory(nullptr);
  ASSERT_EQ(factory.pages.size(), 3u);
  // The slice starts at pixel 20, 10 and is 40 by 30, which is 10, 5 and 20 by 15 in points.
  // Counted down from the top of a page 100 high, y runs from 100 - 5 = 95 to 95 - 15 = 80.
  EXPECT_TRUE(sameBox(factory.pages[0].box, 10, 80, 30, 95));
  EXPECT_TRUE(factory.pages[0].cropGiven);
  // Turned by 90 degrees, the device's y becomes the page's x and the other way round: x runs from
  // 5 to 20 and y from 10 to 30, with no flip.
  EXPECT_TRUE(sameBox(factory.pages[1].box, 5, 10, 20, 30));
  EXPECT_TRUE(sameBox(factory.pages[2].box, 0, 0, 200, 100)); // no division by a zero dpi
}

TEST(Document, LinearizedAndSaveAs) {
  struct Case {
    const char *file;
    bool linearized;
  } cases[] = {{"xref/qpdf-linearized.pdf", true}, {"xref/classic.pdf", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = std::string(HARVEL_TEST_DATA) + "/" + c.file;
    PdfDocument doc(new DynString(path.c_str()), nullptr, nullptr, nullptr);
    ASSERT_TRUE(doc.isOk());
    EXPECT_EQ(doc.isLinearized(), c.linearized);
    testfiles::ScratchDir dir;
    DynString copy(dir.path("copy.pdf").c_str());
    EXPECT_TRUE(doc.saveAs(&copy));
    // The copy is the same byte for byte, so saving does not rewrite the file.
    EXPECT_EQ(testfiles::readFile(dir.path("copy.pdf")), testfiles::readFile(path));
    EXPECT_EQ(doc.getPageCount(), 1); // the table still reads after both passes over the file
  }
}

TEST(PageRendering, PrintCommandsTrace) {
  auto o = openOnePage("<< /Type /Page /MediaBox [0 0 200 100.5] /CropBox [1 2 3 4] /Rotate 90 >>");
  ASSERT_TRUE(o->doc->isOk()) << o->messages;
  RecordingFactory factory;
  // With this on, the page writes its number, boxes and rotation to standard output, so the test
  // captures stdout here and not stderr.
  factory.print = true;
  setPageInterpreterFactory(&factory);
  testing::internal::CaptureStdout();
  o->doc->renderPage(nullptr, 1, 72, 72, 90, false, true, false, nullptr, nullptr);
  std::string trace = testing::internal::GetCapturedStdout();
  setPageInterpreterFactory(nullptr);
  // The trace shows the page's own rotation of 90. The interpreter gets it with the requested 90
  // added, which is the 180 checked below.
  EXPECT_EQ(trace, "***** page 1 *****\n***** MediaBox = ll:0,0 ur:200,100.5\n"
                   "***** CropBox = ll:1,2 ur:3,4\n***** Rotate = 90\n");
  ASSERT_EQ(factory.pages.size(), 1u);
  EXPECT_EQ(factory.pages[0].rotate, 180);
}
