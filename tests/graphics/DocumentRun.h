// Runs content against a real one-page document: forms, appearances and annotations need
// indirect objects, so the tests build a file, open it and drive either the whole page road or an
// interpreter of their own over the document's table.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "document/PdfDocument.h"
#include "document/PdfObject.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "graphics/ContentInterpreter.h"
#include "graphics/ContentPageInterpreter.h"
#include "graphics/RecordingOutputDev.h"
#include "stream/Stream.h"
#include "support/PdfBuilder.h"
#include "support/TestFiles.h"

namespace testrun {

using testfiles::messageLines;

// One page of a 200 x 100 media box; add the objects to `pdf` first. `pageEntries` go into the
// page dictionary (Resources, Annots), `catalogEntries` into the catalog (AcroForm).
class OneDoc {
public:
  OneDoc(testpdf::PdfBuilder &pdf, const std::string &content, const std::string &pageEntries,
         const std::string &catalogEntries = "") {
    int catalog = pdf.reserve();
    int pages = pdf.reserve();
    int contents = pdf.addStream("", content);
    int page = pdf.add("<< /Type /Page /Parent " + testpdf::PdfBuilder::ref(pages) +
                       " /MediaBox [0 0 200 100] /Contents " + testpdf::PdfBuilder::ref(contents) +
                       " " + pageEntries + " >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + testpdf::PdfBuilder::ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + testpdf::PdfBuilder::ref(pages) + " " +
                         catalogEntries + " >>");
    testfiles::writeFile(dir.path("in.pdf"), pdf.finish(catalog));
    doc.reset(
        new PdfDocument(new DynString(dir.path("in.pdf").c_str()), nullptr, nullptr, nullptr));
  }

  // Renders the page through the installed factory; the messages it reported.
  std::vector<std::string> render() {
    installContentInterpreterFactory();
    testing::internal::CaptureStderr();
    doc->renderPages(&dev, 1, 1, 72, 72, 0, true, false, false, nullptr, nullptr);
    return messageLines(testing::internal::GetCapturedStderr());
  }

  // The calls that `render` gave the device, without capability questions and the syncs that
  // every page begins with.
  std::vector<std::string> drawing() const {
    std::vector<std::string> out;
    bool begun = false;
    for (const std::string &call : dev.calls) {
      if (call.compare(0, 19, "setDefaultTransform") == 0) {
        begun = true;
        continue;
      }
      if (!begun || call == "syncAll" || call.compare(0, 4, "want") == 0 ||
          call.compare(0, 2, "is") == 0)
        continue;
      out.push_back(call);
    }
    return out;
  }

  testfiles::ScratchDir dir;
  std::unique_ptr<PdfDocument> doc;
  testdev::RecordingOutputDev dev;
};

// An interpreter of the test's own over a document's table, so the state can be looked at
// between runs. `resources` is the number of the resource dictionary's object, or 0.
class DocInterpreter {
public:
  DocInterpreter(PdfDocument *doc, int resources) {
    res.initNull();
    if (resources > 0)
      doc->getXref()->fetch(resources, 0, &res);
    interp = new ContentInterpreter(doc->getXref(), &dev, 1, res.getDict(), 72, 72,
                                    PdfRect(0, 0, 200, 100), nullptr, 0, nullptr, nullptr);
    dev.calls.clear();
  }
  ~DocInterpreter() {
    delete interp;
    res.free();
  }

  // Runs `content` as a top-level content; the messages it reported.
  std::vector<std::string> run(const std::string &content) {
    keep.push_back(content);
    const std::string &bytes = keep.back();
    PdfObject dict;
    dict.initNull();
    PdfObject obj;
    obj.initStream(new MemStream(bytes.data(), 0, static_cast<unsigned>(bytes.size()), &dict));
    testing::internal::CaptureStderr();
    interp->runContent(&obj, true);
    std::string errors = testing::internal::GetCapturedStderr();
    obj.free();
    return messageLines(errors);
  }

  testdev::RecordingOutputDev dev;
  ContentInterpreter *interp;

private:
  PdfObject res;
  std::deque<std::string> keep; // the memory streams borrow these bytes; never moved
};

} // namespace testrun
