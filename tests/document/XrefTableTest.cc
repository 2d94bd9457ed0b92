#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/Decryptor.h"
#include "document/PdfObject.h"
#include "document/XrefTable.h"
#include "stream/Stream.h"
#include "support/ObjectTesting.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

using testpdf::RawPdf;

namespace {

const char *const rebuildMessage = "PDF file is damaged - attempting to reconstruct xref table...";

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// A file opened the way the document opens it, with its table built; messages of the
// construction are kept in `errors`.
class OpenedPdf {
public:
  // `headerAt` is where the document found "%PDF-": offsets count from there.
  explicit OpenedPdf(const std::string &bytes, int headerAt = 0) {
    std::string path = dir.path("test.pdf");
    testfiles::writeFile(path, bytes);
    open(path, headerAt);
  }
  // Opens a committed fixture.
  static OpenedPdf *fixture(const std::string &name) {
    return new OpenedPdf(std::string(HARVEL_TEST_DATA) + "/xref/" + name, true);
  }
  ~OpenedPdf() {
    delete xref;
    delete str;
    if (file)
      std::fclose(file);
  }

  // Object (num, gen), printed; "null" when it cannot be fetched.
  std::string fetch(int num, int gen = 0) {
    PdfObject obj;
    xref->fetch(num, gen, &obj);
    std::string text = testobjects::printed(obj);
    obj.free();
    return text;
  }
  // The decoded data of stream object (num, gen), or "<not a stream>".
  std::string streamData(int num, int gen = 0) {
    PdfObject obj;
    xref->fetch(num, gen, &obj);
    std::string data = obj.isStream() ? testobjects::readAll(obj.getStream()) : "<not a stream>";
    obj.free();
    return data;
  }
  // The data of the first page's content stream, reached from the Root.
  std::string firstPageContent() {
    PdfObject catalog, pages, kids, page, contents;
    xref->fetch(xref->getRootNum(), xref->getRootGen(), &catalog);
    std::string data = "<no page>";
    if (catalog.isDict() && catalog.dictLookup("Pages", &pages)->isDict() &&
        pages.dictLookup("Kids", &kids)->isArray() && kids.arrayGet(0, &page)->isDict() &&
        page.dictLookup("Contents", &contents)->isStream())
      data = testobjects::readAll(contents.getStream());
    for (PdfObject *obj : {&catalog, &pages, &kids, &page, &contents})
      obj->free();
    return data;
  }
  std::string infoTitle() {
    PdfObject info, title;
    std::string text = "<no title>";
    if (xref->getDocInfo(&info)->isDict() && info.dictLookup("Title", &title)->isString())
      text = testobjects::printed(title);
    info.free();
    title.free();
    return text;
  }

  testfiles::ScratchDir dir;
  FILE *file = nullptr;
  FileStream *str = nullptr;
  XrefTable *xref = nullptr;
  std::string errors;

private:
  OpenedPdf(const std::string &path, bool) { open(path); }
  void open(const std::string &path, int headerAt = 0) {
    file = std::fopen(path.c_str(), "rb");
    PdfObject noDict;
    str = new FileStream(file, 0, false, 0, &noDict);
    testing::internal::CaptureStderr();
    str->reset();
    str->moveStart(headerAt);
    xref = new XrefTable(str);
    errors = testing::internal::GetCapturedStderr();
  }
};

// The five objects that every generated file below starts with: catalog, pages, page, content,
// info.
void addDocument(RawPdf &pdf, const std::string &content = "0 0 m 10 10 l S") {
  pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
  pdf.obj(4, RawPdf::stream("", content));
  pdf.obj(5, "<< /Title (Doc) >>");
}

const std::string docTrailer = "/Size 6 /Root 1 0 R /Info 5 0 R";

} // namespace

// Files written by the generator script and by qpdf and Ghostscript (see the scripts next to
// them): every one gives the same page content and title, with or without a rebuild.
namespace {

struct FixtureCase {
  const char *file;
  bool rebuilt;
  std::string content; // the first page's content, or a part of it for Ghostscript's file
  const char *title;   // the Info Title, or null to look only for part of the content
};
const std::string fixtureContent = "0 0 m 10 10 l S\n";

void checkFixtures(const std::vector<FixtureCase> &cases) {
  for (const FixtureCase &c : cases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<OpenedPdf> pdf(OpenedPdf::fixture(c.file));
    EXPECT_TRUE(pdf->xref->isOk());
    if (!pdf->xref->isOk())
      continue;
    EXPECT_EQ(contains(pdf->errors, rebuildMessage), c.rebuilt) << pdf->errors;
    testing::internal::CaptureStderr();
    std::string data = pdf->firstPageContent();
    std::string title = c.title ? pdf->infoTitle() : "";
    std::string errors = testing::internal::GetCapturedStderr();
    if (c.title) {
      EXPECT_EQ(data, c.content);
      EXPECT_EQ(title, c.title);
    } else {
      EXPECT_TRUE(contains(data, c.content)) << data;
    }
    EXPECT_EQ(errors, "");
  }
}

} // namespace

TEST(XrefTable, ReadsClassicAndDamagedFiles) {
  checkFixtures({
      {"classic.pdf", false, fixtureContent, "(Fixture)"},
      {"incremental.pdf", false, "1 0 0 RG 0 0 m 20 20 l S\n", "(Updated)"},
      {"gs-page.pdf", false, "(Fixture)Tj", nullptr},
      // After a rebuild the "endstream" lines give the stream ends, so the data keeps the end of
      // line before "endstream"; in damaged-length.pdf the Length is also 6 bytes short.
      {"damaged-no-xref.pdf", true, fixtureContent + "\n", "(Fixture)"},
      {"damaged-bad-startxref.pdf", true, fixtureContent + "\n", "(Fixture)"},
      {"damaged-length.pdf", true, fixtureContent + "\n", "(Fixture)"},
  });
}

// Cross-reference and object streams are Flate-compressed with PNG predictors here, and qpdf
// compresses the content too.
TEST(XrefTable, ReadsCompressedFiles) {
  checkFixtures({
      {"xrefstream.pdf", false, fixtureContent, "(Fixture)"},
      {"hybrid.pdf", false, fixtureContent, "(Fixture)"},
      {"qpdf-objstm.pdf", false, fixtureContent, "(Fixture)"},
      {"qpdf-linearized.pdf", false, fixtureContent, "(Fixture)"},
      {"qpdf-linearized-objstm.pdf", false, fixtureContent, "(Fixture)"},
  });
}

// Strings and streams of an encrypted file (qpdf, RC4 with a 40-bit key) read as ciphertext until
// the document hands the table its key.
TEST(XrefTable, DecryptsOnceTheKeyIsSet) {
  std::unique_ptr<OpenedPdf> pdf(OpenedPdf::fixture("rc4-40.pdf"));
  ASSERT_TRUE(pdf->xref->isOk());
  PdfObject encrypt, o, u, p, ids, id;
  pdf->xref->getTrailerDict()->dictLookup("Encrypt", &encrypt);
  encrypt.dictLookup("O", &o);
  encrypt.dictLookup("U", &u);
  encrypt.dictLookup("P", &p);
  pdf->xref->getTrailerDict()->dictLookup("ID", &ids);
  ids.arrayGet(0, &id);
  ASSERT_TRUE(o.isString() && u.isString() && p.isInt() && id.isString());
  uint8_t key[16];
  EXPECT_TRUE(Decryptor::deriveFileKey(1, 2, 5, *o.getString(), *u.getString(), p.getInt(),
                                       *id.getString(), nullptr, nullptr, key, true));
  for (PdfObject *obj : {&encrypt, &o, &u, &p, &ids, &id})
    obj->free();
  EXPECT_NE(pdf->infoTitle(), "(Fixture)");
  pdf->xref->setEncryption(key, 5, 1);
  EXPECT_EQ(pdf->infoTitle(), "(Fixture)");
  EXPECT_EQ(pdf->firstPageContent(), fixtureContent);
}

// A content stream half read while other objects are fetched (and an object stream is built)
// carries on from where it stood: every fetch resets its own reader and closes it before
// returning. The content is longer than a file buffer, so its reader refills after the fetches.
TEST(XrefTable, FetchesDoNotMoveAnOuterReader) {
  std::string content;
  for (int i = 0; content.size() < 2000; ++i)
    content += std::to_string(i) + " 0 m " + std::to_string(i) + " 10 l S\n";
  RawPdf pdf;
  addDocument(pdf, content);
  pdf.obj(6, RawPdf::objectStream({{7, "(seven)"}, {8, "<< /Eight 8 >>"}}));
  std::vector<RawPdf::Entry> items;
  for (int num = 0; num <= 6; ++num)
    items.push_back(num == 0 ? RawPdf::Entry{0, 0, 65535} : pdf.inFile(num));
  items.push_back({2, 6, 0});
  items.push_back({2, 6, 1});
  pdf.startxref(pdf.xrefStream(9, {{0, items}}, "/Root 1 0 R /Info 5 0 R"));
  OpenedPdf file(pdf.data);
  PdfObject contents;
  file.xref->fetch(4, 0, &contents);
  ASSERT_TRUE(contents.isStream());
  Stream *str = contents.getStream();
  str->reset();
  std::string data;
  for (int i = 0; i < 300; ++i)
    data += static_cast<char>(str->getChar());
  for (int num = 0; num <= 8; ++num)
    file.fetch(num);
  EXPECT_EQ(file.fetch(8), "<< /Eight 8 >>");
  for (int c; (c = str->getChar()) != -1;)
    data += static_cast<char>(c);
  str->close();
  contents.free();
  EXPECT_EQ(data, content);
}

TEST(XrefTable, FileBeyondRepairFails) {
  // Objects, but neither a trailer, a cross-reference stream nor anything that could be the
  // catalog.
  RawPdf pdf;
  pdf.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
  pdf.obj(4, "<< /Pages 3 0 R >>"); // its Pages is no page tree
  OpenedPdf file(pdf.data);
  EXPECT_FALSE(file.xref->isOk());
  EXPECT_EQ(file.xref->getErrorCode(), DocErrorDamaged);
  EXPECT_EQ(file.errors, std::string("Error (0): ") + rebuildMessage +
                             "\nError: Couldn't find trailer dictionary\n");
}

// A file cut short, or written with cross-reference streams, has no "trailer" line: a
// cross-reference stream found by the scan is the trailer, else the last catalog becomes the
// Root of a trailer holding only Root and Size.
TEST(XrefTable, RebuildWithoutTrailerLine) {
  std::string padding(231, 'x'); // puts "/XRef" across the end of the scan's line buffer
  struct Case {
    const char *name;
    std::function<void(RawPdf &)> finish; // what follows the five objects of addDocument
    int root;
    std::string trailer; // printed, or empty to leave it unchecked
    const char *title;
  } cases[] = {
      {"the last cross-reference stream with a Root",
       [](RawPdf &pdf) {
         pdf.xrefStream(6, {{1, {pdf.inFile(1)}}}, "/Root 3 0 R");
         pdf.xrefStream(7, {{1, {pdf.inFile(1)}}}, "/Root 1 0 R /Info 5 0 R");
         pdf.xrefStream(8, {{1, {pdf.inFile(1)}}}, "/Info 5 0 R"); // no Root: does not count
         pdf.startxref(17);
       },
       1, "", "(Doc)"},
      {"the last catalog, the file cut before its table",
       [](RawPdf &pdf) { pdf.obj(6, "<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone >>"); }, 6,
       "<< /Root 6 0 R /Size 7 >>", "<no title>"},
      {"a cross-reference stream whose Type is cut by the end of the scan's line buffer",
       [&](RawPdf &pdf) {
         size_t at = pdf.xrefStream(6, {{1, {pdf.inFile(1)}}}, "/Root 1 0 R /Info 5 0 R");
         pdf.data.replace(pdf.data.find("<< /Type /XRef", at), 14,
                          "<< /Padding (" + padding + ") /Type /XRef");
         pdf.startxref(17);
       },
       1, "", "(Doc)"},
      {"without a catalog, the last dictionary whose Pages is a page tree",
       [](RawPdf &pdf) {
         pdf.data.replace(pdf.data.find("<< /Type /Catalog"), 17, "<< /Type /Kitalog");
         pdf.obj(6, "<< /Pages 2 0 R >>");
         pdf.obj(7, "<< /Pages 5 0 R >>"); // the Info dictionary is no page tree
       },
       6, "<< /Root 6 0 R /Size 8 >>", "<no title>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RawPdf pdf;
    addDocument(pdf);
    c.finish(pdf);
    OpenedPdf file(pdf.data);
    ASSERT_TRUE(file.xref->isOk()) << file.errors;
    EXPECT_EQ(file.errors, std::string("Error (0): ") + rebuildMessage + "\n");
    EXPECT_EQ(file.xref->getRootNum(), c.root);
    EXPECT_EQ(file.xref->getRootGen(), 0);
    if (!c.trailer.empty()) {
      EXPECT_EQ(testobjects::printed(*file.xref->getTrailerDict()), c.trailer);
    }
    EXPECT_EQ(file.infoTitle(), c.title);
    EXPECT_EQ(file.firstPageContent(), "0 0 m 10 10 l S\n");
  }

  // The generator's file cut before its table.
  std::unique_ptr<OpenedPdf> cut(OpenedPdf::fixture("damaged-truncated.pdf"));
  ASSERT_TRUE(cut->xref->isOk()) << cut->errors;
  EXPECT_EQ(cut->xref->getRootNum(), 1);
  EXPECT_EQ(cut->firstPageContent(), fixtureContent + "\n");
}

// A rebuild looks into the object streams it finds: their objects fill the slots the scan left
// unset, a later object stream's copy replacing an earlier one, and an object in the file always
// winning over a compressed copy.
TEST(XrefTable, RebuildReadsObjectStreams) {
  RawPdf pdf;
  pdf.obj(4, RawPdf::stream("", "0 0 m 10 10 l S"));
  pdf.obj(6, RawPdf::objectStream({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                   {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                                   {5, "<< /Title (Packed) >>"},
                                   {7, "(older seven)"}}));
  pdf.obj(5, "<< /Title (Plain) >>");
  pdf.obj(8, RawPdf::objectStream({{7, "(newer seven)"}, {5, "<< /Title (Newer) >>"}}));
  // Not an object stream, whatever its text says; and a member list of a stream not of that
  // type is never read.
  pdf.obj(9, RawPdf::stream("/Kind /ObjStm", "10 0 (ten)"));
  pdf.obj(11, RawPdf::stream("/Type /ObjStm /N 1 /First 5", "12 0 (twelve)"), 1);
  pdf.xrefStream(13, {{1, {pdf.inFile(4)}}}, "/Root 1 0 R /Info 5 0 R");
  pdf.startxref(3);
  OpenedPdf file(pdf.data);
  ASSERT_TRUE(file.xref->isOk()) << file.errors;
  EXPECT_EQ(file.errors, std::string("Error (0): ") + rebuildMessage + "\n");
  EXPECT_EQ(file.infoTitle(), "(Plain)");
  EXPECT_EQ(file.fetch(7), "(newer seven)");
  EXPECT_EQ(file.fetch(10), "null");
  EXPECT_EQ(file.fetch(12), "null");
  EXPECT_EQ(file.firstPageContent(), "0 0 m 10 10 l S\n");
}

TEST(XrefTable, ClassicSectionDetails) {
  {
    SCOPED_TRACE("the later of two startxref keywords counts");
    RawPdf pdf;
    addDocument(pdf);
    size_t at = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer);
    pdf.raw("startxref\n9\n%%EOF\n").startxref(at);
    OpenedPdf file(pdf.data);
    EXPECT_EQ(file.errors, "");
    EXPECT_EQ(file.xref->getLastXrefPos(), at);
    EXPECT_EQ(file.fetch(5), "<< /Title (Doc) >>");
  }
  {
    SCOPED_TRACE("a subsection numbered from 1 that starts with the free head");
    RawPdf pdf;
    addDocument(pdf);
    size_t at = pdf.pos();
    pdf.raw("xref\n1 6\n0000000000 65535 f \n");
    for (int num = 1; num <= 5; ++num)
      pdf.raw(pdf.tableLine(num));
    pdf.raw("trailer\n<< " + docTrailer + " >>\n").startxref(at);
    OpenedPdf file(pdf.data);
    EXPECT_EQ(file.errors, "");
    EXPECT_EQ(file.fetch(1), "<< /Type /Catalog /Pages 2 0 R >>");
    EXPECT_EQ(file.fetch(5), "<< /Title (Doc) >>");
    EXPECT_EQ(file.xref->getEntry(0)->gen, 65535);
  }
  {
    SCOPED_TRACE("Prev given as a reference, and the newest definition wins");
    RawPdf pdf;
    addDocument(pdf);
    size_t first = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer);
    pdf.startxref(first);
    pdf.obj(5, "<< /Title (New) >>");
    size_t second = pdf.table({5}, docTrailer + " /Prev " + std::to_string(first) + " 0 R");
    pdf.startxref(second);
    OpenedPdf file(pdf.data);
    EXPECT_EQ(file.errors, "");
    EXPECT_EQ(file.fetch(5), "<< /Title (New) >>");
    EXPECT_EQ(file.fetch(1), "<< /Type /Catalog /Pages 2 0 R >>");
  }
}

TEST(XrefTable, OffsetsCountFromTheHeader) {
  RawPdf pdf;
  addDocument(pdf);
  pdf.startxref(pdf.table({0, 1, 2, 3, 4, 5}, docTrailer));
  std::string junk(100, 'j');
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "rebuilt" : "read");
    std::string bytes = junk + pdf.data;
    if (damaged)
      bytes.replace(bytes.rfind("startxref"), 9, "startxxxx");
    OpenedPdf file(bytes, 100);
    EXPECT_EQ(contains(file.errors, rebuildMessage), damaged);
    EXPECT_EQ(file.fetch(5), "<< /Title (Doc) >>");
    EXPECT_EQ(file.firstPageContent(), damaged ? "0 0 m 10 10 l S\n" : "0 0 m 10 10 l S");
  }
}

TEST(XrefTable, FetchGivesNullForWhatDoesNotMatch) {
  RawPdf pdf;
  addDocument(pdf);
  pdf.obj(6, "(six)", 2);
  size_t at = pdf.pos();
  pdf.raw("xref\n0 8\n");
  for (int num = 0; num <= 5; ++num)
    pdf.raw(pdf.tableLine(num));
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00002 n \n", pdf.offsets[6]);
  pdf.raw(line);
  // Object 7's entry points at object 6's header.
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.offsets[6]);
  pdf.raw(line);
  pdf.raw("trailer\n<< /Size 8 /Root 1 0 R >>\n").startxref(at);
  OpenedPdf file(pdf.data);
  EXPECT_EQ(file.errors, "");
  EXPECT_EQ(file.fetch(6, 2), "(six)");
  EXPECT_EQ(file.fetch(6, 0), "null"); // generation differs from the entry
  EXPECT_EQ(file.fetch(7, 0), "null"); // the header line reads 6 2 obj
  EXPECT_EQ(file.fetch(-1), "null");
  EXPECT_EQ(file.fetch(file.xref->getSize()), "null");
  EXPECT_EQ(file.fetch(0), "null"); // the free head
}

TEST(XrefTable, CrossReferenceStreamDetails) {
  {
    SCOPED_TRACE("W [0 2 1]: a type field of width 0 means type 1");
    RawPdf pdf;
    addDocument(pdf);
    std::string bytes;
    for (int num = 0; num <= 5; ++num) {
      size_t off = num == 0 ? 0 : pdf.offsets[num];
      bytes += static_cast<char>(off >> 8);
      bytes += static_cast<char>(off & 0xFF);
      bytes += '\0';
    }
    size_t at = pdf.pos();
    pdf.obj(6, RawPdf::stream("/Type /XRef /W [0 2 1] /Size 6 /Root 1 0 R", bytes));
    pdf.startxref(at);
    OpenedPdf file(pdf.data);
    EXPECT_EQ(file.errors, "");
    EXPECT_EQ(file.xref->getEntry(0)->kind, XrefEntryUncompressed);
    EXPECT_EQ(file.fetch(5), "<< /Title (Doc) >>");
  }
  {
    SCOPED_TRACE("Index [1 5 20]: the odd element is ignored");
    RawPdf pdf;
    addDocument(pdf);
    std::vector<RawPdf::Entry> items;
    for (int num = 1; num <= 5; ++num)
      items.push_back(pdf.inFile(num));
    size_t at = pdf.xrefStream(6, {{1, items}}, "/Root 1 0 R");
    pdf.data.replace(pdf.data.find("/Index [1 5 ]", at), 13, "/Index [1 5 20]");
    pdf.startxref(at);
    OpenedPdf file(pdf.data);
    EXPECT_EQ(file.errors, "");
    EXPECT_EQ(file.fetch(4), "<stream>");
    EXPECT_LE(file.xref->getSize(), 6 + 256);
  }
}

TEST(XrefTable, HybridStreamFillsOnlyUnsetSlots) {
  RawPdf pdf;
  addDocument(pdf);
  pdf.obj(6, RawPdf::objectStream({{5, "<< /Title (Packed) >>"}, {7, "(seven)"}}));
  pdf.obj(5, "<< /Title (Plain) >>");
  size_t stm = pdf.xrefStream(8, {{5, {{2, 6, 0}, {1, 0, 0}, {2, 6, 1}}}});
  size_t at = pdf.table({0, 1, 2, 3, 4, 5, 6}, docTrailer + " /XRefStm " + std::to_string(stm));
  pdf.startxref(at);
  OpenedPdf file(pdf.data);
  EXPECT_EQ(file.errors, "");
  EXPECT_EQ(file.fetch(5), "<< /Title (Plain) >>"); // the table's entry is kept
  EXPECT_EQ(file.fetch(7), "(seven)");              // the stream adds what the table left unset
}

// Sections that lead back to themselves, lead nowhere, or give sizes that no file can hold: the
// chain ends, the table is read or rebuilt, and nothing large is allocated.
TEST(XrefTable, DamagedAndHostileSections) {
  // Each case writes what follows the five objects of addDocument.
  struct Case {
    const char *name;
    bool rebuilt;
    std::function<void(RawPdf &)> finish;
  } cases[] = {
      {"Prev points at its own section", false,
       [](RawPdf &pdf) {
         size_t at =
             pdf.table({0, 1, 2, 3, 4, 5}, docTrailer + " /Prev " + std::to_string(pdf.pos()));
         pdf.startxref(at);
       }},
      {"XRefStm points at the table that names it", false,
       [](RawPdf &pdf) {
         size_t at =
             pdf.table({0, 1, 2, 3, 4, 5}, docTrailer + " /XRefStm " + std::to_string(pdf.pos()));
         pdf.startxref(at);
       }},
      {"two sections whose Prev entries point at each other", false,
       [](RawPdf &pdf) {
         size_t first = pdf.table({0, 1, 2}, "/Size 6 /Prev 0000000");
         size_t second = pdf.table({3, 4, 5}, docTrailer + " /Prev " + std::to_string(first));
         char prev[16];
         std::snprintf(prev, sizeof prev, "/Prev %07zu", second); // same size: offsets hold
         pdf.data.replace(pdf.data.find("/Prev 0000000"), 13, prev);
         pdf.startxref(second);
       }},
      {"the newest trailer has no Root: the rebuild takes the older one", true,
       [](RawPdf &pdf) {
         size_t first = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer);
         pdf.startxref(first);
         size_t second = pdf.table({5}, "/Size 6 /Prev " + std::to_string(first));
         pdf.startxref(second);
       }},
      {"20000 tables, each naming the one before as its XRefStm", false,
       [](RawPdf &pdf) {
         size_t real = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer);
         size_t at = real;
         for (int i = 0; i < 20000; ++i)
           at = pdf.table({}, docTrailer + " /XRefStm " + std::to_string(at));
         pdf.startxref(pdf.table({}, docTrailer + " /Prev " + std::to_string(real) + " /XRefStm " +
                                         std::to_string(at)));
       }},
      {"a Prev that leads to junk", true,
       [](RawPdf &pdf) {
         size_t at = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer + " /Prev 20");
         pdf.startxref(at);
       }},
      {"an XRefStm that leads to junk", true,
       [](RawPdf &pdf) {
         size_t at = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer + " /XRefStm 20");
         pdf.startxref(at);
       }},
      {"a subsection header announces 10^8 entries", true,
       [](RawPdf &pdf) {
         size_t at = pdf.pos();
         pdf.raw("xref\n0 100000000\n0000000000 65535 f \ntrailer\n<< " + docTrailer + " >>\n");
         pdf.startxref(at);
       }},
      {"one entry beyond the highest object number is skipped", false,
       [](RawPdf &pdf) {
         size_t at = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer);
         pdf.data.insert(pdf.data.find("trailer", at), "2000000000 1\n0000000015 00000 n \n");
         pdf.startxref(at);
       }},
      {"a cross-reference stream with Size 2*10^9", false,
       [](RawPdf &pdf) {
         std::vector<RawPdf::Entry> items;
         for (int num = 1; num <= 5; ++num)
           items.push_back(pdf.inFile(num));
         size_t at = pdf.xrefStream(6, {{1, items}}, "/Root 1 0 R /Info 5 0 R");
         pdf.data.replace(pdf.data.find("/Size 6", at), 7, "/Size 2000000000");
         pdf.startxref(at);
       }},
      {"20000 unclosed trailers before the real one", true,
       [](RawPdf &pdf) {
         for (int i = 0; i < 20000; ++i)
           pdf.raw("trailer <<\n");
         pdf.raw("trailer\n<< " + docTrailer + " >>\n");
       }},
      {"W [0 0 0] fails the section", true,
       [](RawPdf &pdf) {
         pdf.raw("trailer\n<< " + docTrailer + " >>\n"); // for the rebuild
         size_t at = pdf.xrefStream(6, {{1, {pdf.inFile(1)}}}, "/Root 1 0 R", "[0 0 0]");
         pdf.data.replace(pdf.data.find("/Index [1 1 ]", at), 13, "/Index [0 2000000000]");
         pdf.data.replace(pdf.data.find("/Size 2", at), 7, "/Size 2000000000");
         pdf.startxref(at);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RawPdf pdf;
    addDocument(pdf);
    c.finish(pdf);
    auto began = std::chrono::steady_clock::now();
    OpenedPdf file(pdf.data);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 5.0);
    EXPECT_TRUE(file.xref->isOk()) << file.errors;
    EXPECT_EQ(contains(file.errors, rebuildMessage), c.rebuilt) << file.errors;
    EXPECT_EQ(file.fetch(5), "<< /Title (Doc) >>");
    EXPECT_LE(file.xref->getSize(), 1024);
  }
}

TEST(XrefTable, RebuildRules) {
  RawPdf pdf;
  pdf.obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.obj(3, "(first)");
  pdf.obj(3, "(second)");
  pdf.obj(6, "(gen one)", 1);
  pdf.obj(6, "(gen zero)");
  pdf.raw("99999999999999999999 0 obj (overflow) endobj\n");
  pdf.raw("9000000 0 obj (too high) endobj\n");
  pdf.obj(7, "<< /Length 50 >>\nstream\nabc\nendstream");
  pdf.raw("trailer\n<< /Size 8 /Root 3 0 R >>\n");
  pdf.raw("trailer\n<< /Size 8 >>\n"); // no Root: does not count
  pdf.raw("trailer\n<< /Size 8 /Root 1 0 R >>\n");
  OpenedPdf file(pdf.data);
  ASSERT_TRUE(file.xref->isOk());
  EXPECT_TRUE(contains(file.errors, rebuildMessage));
  EXPECT_TRUE(contains(file.errors, "Bad object number"));
  EXPECT_EQ(file.xref->getRootNum(), 1);
  EXPECT_EQ(file.fetch(3), "(second)");
  EXPECT_EQ(file.fetch(6, 1), "(gen one)");
  EXPECT_LE(file.xref->getSize(), 1024);
  // The stream is cut at its "endstream" line, not at its Length.
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.streamData(7), "abc\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(XrefTable, WrongLengthWithoutRebuildReadsOn) {
  RawPdf pdf;
  addDocument(pdf, "0123456789");
  pdf.data.replace(pdf.data.find("/Length 10"), 10, "/Length 04"); // same size: offsets hold
  size_t at = pdf.table({0, 1, 2, 3, 4, 5}, docTrailer);
  pdf.startxref(at);
  OpenedPdf file(pdf.data);
  EXPECT_EQ(file.errors, "");
  testing::internal::CaptureStderr();
  std::string data = file.streamData(4);
  EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "Missing 'endstream'"));
  // Length + 5000 runs on past the data to the end of the file.
  EXPECT_EQ(data.compare(0, 11, "0123456789\n"), 0);
  EXPECT_TRUE(contains(data, "startxref"));
}

// Indirect Lengths: fetching the Length while the stream is being parsed must leave the outer
// reader where it was; Length cycles and long chains end in a bad Length.
TEST(XrefTable, IndirectLengths) {
  RawPdf pdf;
  addDocument(pdf);
  pdf.obj(6, "<< /Length 7 0 R >>\nstream\nindirect!\nendstream");
  pdf.obj(7, "9");
  pdf.obj(8, "<< /Length 8 0 R >>\nstream\nself\nendstream");
  // 9 -> 10 -> ... -> 2008: each a stream whose Length is the next one, deeper than any stack
  // would take without the fetch depth bound.
  for (int num = 9; num <= 2008; ++num)
    pdf.obj(num, "<< /Length " + std::to_string(num + 1) + " 0 R >>\nstream\nx\nendstream");
  std::vector<int> nums;
  for (int num = 0; num <= 2008; ++num)
    nums.push_back(num);
  size_t at = pdf.table(nums, "/Size 2009 /Root 1 0 R");
  pdf.startxref(at);
  OpenedPdf file(pdf.data);
  EXPECT_EQ(file.errors, "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.streamData(6), "indirect!");
  EXPECT_EQ(file.fetch(8), "<error>");
  EXPECT_EQ(file.fetch(9), "<error>");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(contains(errors, "Bad 'Length' attribute in stream"));
}

// Streams whose Lengths all refer to the next object, two of them in each object: every fetch
// would fetch the next object twice, 2^31 parses 31 levels down. A fetch and everything it
// fetches in turn stay within a budget.
TEST(XrefTable, LengthReferencesCannotFanOutWithoutBound) {
  RawPdf pdf;
  addDocument(pdf);
  for (int num = 6; num <= 60; ++num) {
    std::string next = std::to_string(num + 1);
    pdf.obj(num, "[<< /Length " + next + " 0 R >> stream\nx\nendstream << /Length " + next +
                     " 0 R >> stream\nx\nendstream]");
  }
  pdf.obj(61, "2");
  std::vector<int> nums;
  for (int num = 0; num <= 61; ++num)
    nums.push_back(num);
  pdf.startxref(pdf.table(nums, "/Size 62 /Root 1 0 R"));
  OpenedPdf file(pdf.data);
  EXPECT_EQ(file.errors, "");
  auto began = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  file.fetch(6);
  testing::internal::GetCapturedStderr();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 5.0);
  // A short fan-out stays whole.
  EXPECT_EQ(file.fetch(60), "[<stream> <stream>]");
}

TEST(XrefTable, ObjectStreams) {
  // Each case: the object stream 6 with members 10 and 11, fetched through an xref stream.
  struct Case {
    const char *name;
    std::string objStream; // body of object 6
    std::string want10, want11;
    int gen = 0; // generation asked for object 10
  } cases[] = {
      {"plain", RawPdf::objectStream({{10, "(ten)"}, {11, "[1 2]"}}), "(ten)", "[1 2]"},
      {"first offset 4 after the header",
       RawPdf::stream("/Type /ObjStm /N 2 /First 10", "10 4 11 9 xxxx(ten) [11]"), "(ten)", "[11]"},
      {"N 0", RawPdf::stream("/Type /ObjStm /N 0 /First 9", "10 0 11 6(ten) (11)"), "null", "null"},
      {"decreasing offsets", RawPdf::stream("/Type /ObjStm /N 2 /First 9", "10 6 11 0(ten) (11)"),
       "null", "null"},
      {"generation other than 0", RawPdf::objectStream({{10, "(ten)"}, {11, "(11)"}}), "null",
       "(11)", 1},
      {"a number the header does not list", RawPdf::objectStream({{10, "(ten)"}, {12, "(12)"}}),
       "(ten)", "null"},
      {"N 2*10^8", RawPdf::stream("/Type /ObjStm /N 200000000 /First 9", "10 0 11 6(ten) (11)"),
       "null", "null"},
      {"first offset 2*10^9",
       RawPdf::stream("/Type /ObjStm /N 2 /First 27", "10 2000000000 11 2000000006(ten) (11)"),
       "<EOF>", "<EOF>"},
      {"N kept inside the stream itself",
       RawPdf::stream("/Type /ObjStm /N 11 0 R /First 9", "10 0 11 6(ten) 2"), "null", "null"},
      {"Length kept inside the stream itself",
       "<< /Type /ObjStm /N 2 /First 9 /Length 11 0 R >>\nstream\n10 0 11 6(ten) 18\nendstream",
       "null", "null"},
      {"a stream inside the object stream",
       RawPdf::objectStream({{10, "<< /Length 3 >>\nstream\nabc\nendstream"}, {11, "(11)"}}),
       "<error>", "(11)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RawPdf pdf;
    addDocument(pdf);
    pdf.obj(6, c.objStream);
    std::vector<RawPdf::Entry> items;
    for (int num = 0; num <= 6; ++num)
      items.push_back(num == 0 ? RawPdf::Entry{0, 0, 65535} : pdf.inFile(num));
    items.push_back({0, 0, 0});
    items.push_back({0, 0, 0});
    items.push_back({0, 0, 0});
    items.push_back({2, 6, 0});
    items.push_back({2, 6, 1});
    size_t at = pdf.xrefStream(12, {{0, items}}, "/Root 1 0 R");
    pdf.startxref(at);
    OpenedPdf file(pdf.data);
    EXPECT_EQ(file.errors, "");
    auto began = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(file.fetch(10, c.gen), c.want10);
    EXPECT_EQ(file.fetch(11), c.want11);
    EXPECT_EQ(file.fetch(10, c.gen), c.want10); // again, from the cache
    testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 5.0);
  }
}

// A member of object stream 6 reports a bad token when the stream is parsed, so the messages
// count the parses: one while the stream stays cached, none more after stream 7 joined it.
TEST(XrefTable, ObjectStreamIsParsedOnceWhileCached) {
  RawPdf pdf;
  addDocument(pdf);
  pdf.obj(6, RawPdf::objectStream({{10, "(ten)"}, {11, "[1 } 2]"}}));
  pdf.obj(7, RawPdf::objectStream({{12, "(twelve)"}}));
  std::vector<RawPdf::Entry> items;
  for (int num = 0; num <= 7; ++num)
    items.push_back(num == 0 ? RawPdf::Entry{0, 0, 65535} : pdf.inFile(num));
  items.resize(10, {0, 0, 0});
  items.push_back({2, 6, 0});
  items.push_back({2, 6, 1});
  items.push_back({2, 7, 0});
  pdf.startxref(pdf.xrefStream(13, {{0, items}}, "/Root 1 0 R"));
  OpenedPdf file(pdf.data);
  auto parsesOf6 = [&](const std::vector<int> &nums) {
    testing::internal::CaptureStderr();
    for (int num : nums)
      file.fetch(num);
    std::string errors = testing::internal::GetCapturedStderr();
    int count = 0;
    for (size_t at = 0; (at = errors.find("Illegal character '}'", at)) != std::string::npos; ++at)
      ++count;
    return count;
  };
  EXPECT_EQ(parsesOf6({10, 11, 10}), 1);
  EXPECT_EQ(file.fetch(11), "[1 <error> 2]");
  EXPECT_EQ(parsesOf6({12, 10, 11}), 0);
}

TEST(XrefTable, ObjectStreamCycles) {
  // 6 is said to live inside itself; 7's Length lives in 8, and 8's Length in 7; 9 is an object
  // stream whose Length is kept in object stream 10, which is fine (the cache changes hands).
  RawPdf pdf;
  addDocument(pdf);
  pdf.obj(6, RawPdf::objectStream({{20, "(twenty)"}}));
  pdf.obj(7, "<< /Type /ObjStm /N 1 /First 5 /Length 23 0 R >>\nstream\n21 0 (21)\nendstream");
  pdf.obj(8, "<< /Type /ObjStm /N 1 /First 5 /Length 22 0 R >>\nstream\n23 0 19\nendstream");
  pdf.obj(9, "<< /Type /ObjStm /N 1 /First 5 /Length 24 0 R >>\nstream\n25 0 (25)\nendstream");
  pdf.obj(10, RawPdf::objectStream({{24, "9"}, {26, "(26)"}}));
  std::vector<RawPdf::Entry> items;
  for (int num = 0; num <= 10; ++num)
    items.push_back(num == 0 ? RawPdf::Entry{0, 0, 65535} : pdf.inFile(num));
  items[6] = {2, 6, 0}; // the object stream 6 is compressed in itself
  items.resize(20, {0, 0, 0});
  items.push_back({2, 6, 0});  // 20 in 6
  items.push_back({2, 7, 0});  // 21 in 7
  items.push_back({2, 7, 0});  // 22 in 7 (listed nowhere in its header)
  items.push_back({2, 8, 0});  // 23 in 8
  items.push_back({2, 10, 0}); // 24 in 10
  items.push_back({2, 9, 0});  // 25 in 9
  items.push_back({2, 10, 1}); // 26 in 10
  size_t at = pdf.xrefStream(30, {{0, items}}, "/Root 1 0 R");
  pdf.startxref(at);
  OpenedPdf file(pdf.data);
  EXPECT_EQ(file.errors, "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(file.fetch(20), "null");
  EXPECT_EQ(file.fetch(21), "null");
  EXPECT_EQ(file.fetch(25), "(25)");
  EXPECT_EQ(file.fetch(26), "(26)");
  EXPECT_EQ(file.fetch(25), "(25)");
  testing::internal::GetCapturedStderr();
}

// Every object of every corpus file can be fetched without a crash or a hang.
TEST(XrefTable, CorpusFilesOpenAndFetch) {
  std::string folder = testfiles::sharedFolder() + "/corpus/public";
  DIR *dir = opendir(folder.c_str());
  if (!dir)
    GTEST_SKIP() << "no corpus at " << folder;
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
      names.push_back(name);
  }
  closedir(dir);
  int usable = 0;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    FILE *f = std::fopen((folder + "/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    PdfObject noDict;
    FileStream *str = new FileStream(f, 0, false, 0, &noDict);
    testing::internal::CaptureStderr();
    str->reset();
    XrefTable *xref = new XrefTable(str);
    if (xref->isOk()) {
      ++usable;
      for (int num = 0; num < xref->getSize(); ++num) {
        PdfObject obj;
        xref->fetch(num,
                    xref->getEntry(num)->kind == XrefEntryCompressed ? 0 : xref->getEntry(num)->gen,
                    &obj);
        obj.free();
      }
    }
    testing::internal::GetCapturedStderr();
    delete xref;
    delete str;
    std::fclose(f);
  }
  EXPECT_GT(usable, static_cast<int>(names.size()) / 2);
}
