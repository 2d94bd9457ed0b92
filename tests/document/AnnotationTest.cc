/*
 * Tests how text field appearances are built and how an annotation list picks its entries.
 * PdfBuilder assembles a small PDF, and its added objects are fetched back by number through the
 * document's cross-reference table. The synthesize helper runs one field through Annotation and
 * flattens the resulting stream into a content string and a dictionary string, which the tests
 * compare with exact text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/Annotation.h"
#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "stream/Stream.h"
#include "support/PdfBuilder.h"
#include "support/StreamTestSupport.h"
#include "support/TestFiles.h"

using testpdf::PdfBuilder;

namespace {

// A document holding the test's objects (its page is empty), opened from a scratch file.
struct Doc {
  // Members are destroyed in reverse order, so the document goes before the directory that holds
  // its file.
  testfiles::ScratchDir dir;
  std::unique_ptr<PdfDocument> doc;
  // Objects must be in `pdf` before this runs, since the file is written here.
  explicit Doc(PdfBuilder &pdf) {
    std::string file = pdf.buildPages({""});
    testfiles::writeFile(dir.path("in.pdf"), file);
    doc.reset(
        new PdfDocument(new DynString(dir.path("in.pdf").c_str()), nullptr, nullptr, nullptr));
  }
  PdfObject fetch(int num) {
    PdfObject obj;
    doc->getXref()->fetch(num, 0, &obj);
    return obj;
  }
};

// Builds the appearance of a text field whose annotation has Rect [0 0 100 30].
struct Synthesized {
  std::string content;
  std::string dict; // BBox and Resources' first key, for comparing
  bool ok;
};

Synthesized synthesize(Doc &doc, int field, PdfDict *acroForm) {
  PdfObject annotDict = doc.fetch(field);
  Annotation annot(doc.doc->getXref(), acroForm, annotDict.getDict());
  annot.synthesizeTextFieldAppearance(acroForm, annotDict.getDict());
  annotDict.free();
  Synthesized out{"", "", annot.isOk()};
  PdfObject *ap = annot.getAppearance();
  // Without an appearance stream both strings stay empty and only ok tells the result.
  if (!ap->isStream())
    return out;
  out.content = streamtest::readAll(ap->getStream());
  PdfDict *dict = ap->getStream()->getDict();
  PdfObject obj;
  dict->lookup("Length", &obj);
  EXPECT_EQ(obj.getInt(), static_cast<int>(out.content.size()));
  obj.free();
  dict->lookup("Subtype", &obj);
  EXPECT_TRUE(obj.isName("Form"));
  obj.free();
  dict->lookup("BBox", &obj);
  for (int i = 0; i < obj.arrayGetLength(); ++i) {
    PdfObject element;
    obj.arrayGet(i, &element);
    out.dict += (i ? " " : "") + std::to_string(static_cast<int>(element.getNum()));
    element.free();
  }
  obj.free();
  dict->lookup("Resources", &obj);
  // Only the first key is taken: the tests give each DR a single key that names where it came
  // from.
  if (obj.isDict())
    out.dict += std::string(" Resources:") + obj.dictGetKey(0);
  obj.free();
  return out;
}

} // namespace

TEST(Annotation, TextFieldAppearance) {
  struct Case {
    std::string entries;
    std::string content;
  };
  // With height 30, the text starts at 30 minus the size: 30 - 20.10 = 9.90, 30 - 12 = 18.00, and
  // 30 - 10 = 20.00 where DA holds no size. CR LF and a lone CR each break the line once, and
  // parentheses, backslashes and the octal 351 byte come out escaped again.
  const Case cases[] = {
      // A size of 0 becomes 0.67 of the height, written in place of the 0.
      {"/DA (/Helv 0 Tf 0 g) /V (ab\\(c\\)\\\\\nline2\\351)",
       "/Tx BMC\nq BT\n/Helv 20.10 Tf 0 g\n1 0 0 1 2.00 9.90 Tm\n20.1 TL\n(ab\\(c\\)\\\\) Tj\nT*\n"
       "(line2\\351) Tj\nET Q\nEMC\n"},
      {"/DA (/Helv 12 Tf) /V (a\r\nb\rc)",
       "/Tx BMC\nq BT\n/Helv 12 Tf\n1 0 0 1 2.00 18.00 Tm\n12 TL\n(a) Tj\nT*\n(b) Tj\nT*\n(c) Tj\n"
       "ET Q\nEMC\n"},
      {"/DA (/Helv 12 Tf)", "/Tx BMC\nq BT\n/Helv 12 Tf\nET Q\nEMC\n"},
      // Scans that reach the start of DA stop there.
      {"/DA (Tf) /V (x)", "/Tx BMC\nq BT\nTf\n1 0 0 1 2.00 20.00 Tm\n10 TL\n(x) Tj\nET Q\nEMC\n"},
      {"/DA (0Tf) /V (x)",
       "/Tx BMC\nq BT\n20.10Tf\n1 0 0 1 2.00 9.90 Tm\n20.1 TL\n(x) Tj\nET Q\nEMC\n"},
      {"/DA ( Tf)", "/Tx BMC\nq BT\n Tf\nET Q\nEMC\n"},
  };
  for (const Case &c : cases) {
    PdfBuilder pdf;
    int field = pdf.add("<< /Rect [0 0 100 30] " + c.entries + " >>");
    Doc doc(pdf);
    Synthesized s = synthesize(doc, field, nullptr);
    EXPECT_TRUE(s.ok) << c.entries;
    EXPECT_EQ(s.content, c.content) << c.entries;
    EXPECT_EQ(s.dict, "0 0 100 30") << c.entries;
  }

  // Without a DA string nothing is built.
  PdfBuilder pdf;
  int field = pdf.add("<< /Rect [0 0 100 30] /DA 5 /V (x) >>");
  Doc doc(pdf);
  Synthesized s = synthesize(doc, field, nullptr);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.content, "");
}

TEST(Annotation, TextFieldResourcesFollowTheParentsBounded) {
  PdfBuilder pdf;
  int form = pdf.add("<< /DR << /FromForm 1 >> >>");
  // The child takes its number before the parent is added; set writes its body once the parent's
  // number is known.
  int withParentDR = pdf.reserve();
  int parent = pdf.add("<< /DR << /FromParent 1 >> >>");
  pdf.set(withParentDR,
          "<< /Rect [0 0 100 30] /DA (/F 1 Tf) /Parent " + PdfBuilder::ref(parent) + " >>");
  int own = pdf.add("<< /Rect [0 0 100 30] /DA (/F 1 Tf) /DR << /Own 1 >> /Parent " +
                    PdfBuilder::ref(parent) + " >>");
  // Two fields that are each other's Parent, without DR: the walk ends, the form's DR is used.
  int a = pdf.reserve();
  int b = pdf.reserve();
  // Both numbers must exist before either body is written, as each names the other.
  pdf.set(a, "<< /Rect [0 0 100 30] /DA (/F 1 Tf) /Parent " + PdfBuilder::ref(b) + " >>");
  pdf.set(b, "<< /Parent " + PdfBuilder::ref(a) + " >>");
  Doc doc(pdf);
  PdfObject formDict = doc.fetch(form);
  // A field's own DR wins over its parent's, and the parent's over the form's; with none of them
  // there is no Resources entry.
  EXPECT_EQ(synthesize(doc, own, formDict.getDict()).dict, "0 0 100 30 Resources:Own");
  EXPECT_EQ(synthesize(doc, withParentDR, formDict.getDict()).dict,
            "0 0 100 30 Resources:FromParent");
  EXPECT_EQ(synthesize(doc, a, formDict.getDict()).dict, "0 0 100 30 Resources:FromForm");
  EXPECT_EQ(synthesize(doc, a, nullptr).dict, "0 0 100 30");
  formDict.free();
}

TEST(Annotation, ListKeepsUsableAnnotationsInOrder) {
  PdfBuilder pdf;
  int ap = pdf.addStream("/Subtype /Form /BBox [0 0 1 1]", "");
  std::string annots = "[";
  // Of the 34 entries, the 17 with an AP are kept and those with only a Rect are dropped; x1
  // equals the pair's index, which shows the order.
  for (int i = 0; i < 17; ++i)
    annots += "<< /Rect [" + std::to_string(i) + " 0 " + std::to_string(i + 1) + " 1] /AP << /N " +
              PdfBuilder::ref(ap) + " >> >> << /Rect [0 0 1 1] >> ";
  annots += "]";
  int annotsObj = pdf.add(annots);
  Doc doc(pdf);
  PdfObject obj = doc.fetch(annotsObj);
  AnnotationList list(doc.doc->getXref(), doc.doc->getCatalog(), &obj);
  // Stops the test on a wrong count, before the loop asks for missing entries.
  ASSERT_EQ(list.getCount(), 17);
  for (int i = 0; i < 17; ++i)
    EXPECT_EQ(list.getAnnotation(i)->getRect().x1, i);
  obj.free();

  PdfObject notArray;
  notArray.initInt(3);
  EXPECT_EQ(AnnotationList(doc.doc->getXref(), doc.doc->getCatalog(), &notArray).getCount(), 0);
}
