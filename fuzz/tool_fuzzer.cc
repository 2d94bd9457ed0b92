// The whole tool path: the input written as a PDF file, opened as the tool opens it, and every
// page rendered through the image device into a scratch folder, emptied after each input.
#include "FuzzSupport.h"

#include "document/DocOutline.h"
#include "document/PdfDocument.h"
#include "foundation/DynString.h"
#include "foundation/PtrList.h"
#include "graphics/ContentPageInterpreter.h"
#include "settings/GlobalSettings.h"
#include "tool/ImageOutputDev.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// One folder for the process; removed at exit.
class ScratchFolder {
public:
  ScratchFolder() {
    char pattern[] = "/tmp/harvel-fuzz-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made)
      __builtin_trap();
    path = made;
  }
  ~ScratchFolder() {
    empty();
    rmdir(path.c_str());
  }
  void empty() {
    DIR *dir = opendir(path.c_str());
    if (!dir)
      return;
    while (dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..")
        unlink((path + "/" + name).c_str());
    }
    closedir(dir);
  }
  std::string path;
};

// Loads the children of the items below `list` until *budget items are loaded: shared children
// can make a tree of few objects hold more items than any run could load.
void walkOutline(PtrList *list, int *budget) {
  for (int i = 0; list && i < list->length() && *budget > 0; ++i) {
    OutlineEntry *entry = static_cast<OutlineEntry *>(list->get(i));
    entry->loadChildren();
    *budget -= entry->getChildren()->length();
    walkOutline(entry->getChildren(), budget);
  }
}

} // namespace

HARVEL_FUZZ_TARGET(tool) {
  using namespace fuzzsupport;
  quietOnce();
  static ScratchFolder scratch;
  std::string pdfName = scratch.path + "/in.pdf";
  std::FILE *file = std::fopen(pdfName.c_str(), "wb");
  if (!file)
    return;
  if (size)
    std::fwrite(data, 1, size, file);
  std::fclose(file);

  // The tool's order: settings, document, device; destroyed the other way.
  GlobalSettings *settings = new GlobalSettings("");
  globalSettings = settings;
  settings->setErrQuiet(1);
  installContentInterpreterFactory();
  PdfDocument *doc = new PdfDocument(new DynString(pdfName.c_str()), nullptr, nullptr, nullptr);
  if (doc->isOk()) {
    ImageOutputDev *device = new ImageOutputDev((scratch.path + "/img").c_str(), false);
    // Unlike the tool, pages are rendered with their links, and the outline is read below its
    // top level, so the fuzzer reaches both readers; the image device draws no link borders.
    if (device->isReady())
      doc->renderPages(device, 1, doc->getPageCount(), 72, 72, 0, false, true, true, nullptr,
                       nullptr);
    delete device;
    int budget = 10000;
    walkOutline(doc->getOutline()->getItems(), &budget);
  }
  delete doc;
  delete settings;
  globalSettings = nullptr;
  scratch.empty();
}
