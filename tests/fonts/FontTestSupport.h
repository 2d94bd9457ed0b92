// Fonts built from small files for tests: a settings store published while the test runs, a file
// of PDF objects, and the font one of its objects gives, with the messages of its construction.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fonts/GfxFont.h"
#include "foundation/DynString.h"
#include "settings/SettingsTestSupport.h"
#include "support/PdfBuilder.h"
#include "support/PdfObjects.h"
#include "support/TestFiles.h"

namespace fonttest {

// A settings store of its own (an empty configuration unless one is given), published as
// globalSettings for the scope.
class PublishedSettings {
public:
  explicit PublishedSettings(const std::string &config = "") : outer(globalSettings) {
    store = config.empty() ? scratch.build("") : scratch.withConfig(config);
    globalSettings = store;
  }
  ~PublishedSettings() { globalSettings = outer; }
  PublishedSettings(const PublishedSettings &) = delete;
  PublishedSettings &operator=(const PublishedSettings &) = delete;

  ScratchSettings scratch;
  GlobalSettings *store;

private:
  GlobalSettings *outer;
};

// A font and the messages its construction reported.
struct Built {
  std::shared_ptr<void> keep; // what the font must not outlive: the file it was built from
  std::unique_ptr<GfxFont> font;
  std::vector<std::string> messages;

  Gfx8BitFont *simple() const { return dynamic_cast<Gfx8BitFont *>(font.get()); }
  // The first character of `bytes`: its code, Unicode values and advance.
  struct Char {
    uint32_t code;
    std::vector<uint32_t> unicode;
    double dx, dy, originX, originY;
    int used;
  };
  Char decode(const std::string &bytes) const {
    Char c;
    uint32_t u[8];
    int n;
    c.used = font->decodeNextChar(reinterpret_cast<const unsigned char *>(bytes.data()),
                                  static_cast<int>(bytes.size()), &c.code, u, 8, &n, &c.dx, &c.dy,
                                  &c.originX, &c.originY);
    c.unicode.assign(u, u + n);
    return c;
  }
};

// Objects added to `pdf`, then fonts built from them; the file is made at the first build.
class FontDoc {
public:
  testpdf::PdfBuilder pdf;

  // Object `num`, resolved; the file is made at the first call.
  testobj::Obj fetch(int num) {
    if (!doc) {
      int root = pdf.add("<< /Type /Catalog >>");
      doc.reset(new testobj::Document(pdf.finish(root)));
    }
    return doc->fetch(num);
  }
  // The font of object `num` under the tag "F1".
  Built build(int num) {
    testobj::Obj dict = fetch(num);
    Built built;
    testing::internal::CaptureStderr();
    built.font.reset(GfxFont::createFromDict(doc->getXref(), "F1", num, 0, dict->getDict()));
    std::string errors = testing::internal::GetCapturedStderr();
    built.messages = errors.empty() ? std::vector<std::string>{} : testfiles::messageLines(errors);
    return built;
  }
  XrefTable *xref() { return doc ? doc->getXref() : nullptr; }

private:
  std::unique_ptr<testobj::Document> doc;
};

// The font of a file holding the one dictionary `dictText`.
inline Built buildFont(const std::string &dictText) {
  std::shared_ptr<FontDoc> doc = std::make_shared<FontDoc>();
  int num = doc->pdf.add(dictText);
  Built built = doc->build(num);
  built.keep = doc;
  return built;
}

inline std::string text(const DynString *s) {
  return s ? std::string(s->text(), s->length()) : "(null)";
}

} // namespace fonttest
