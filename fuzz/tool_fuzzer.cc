// The whole tool path: the input written as a PDF file, opened as the tool opens it, and every
// page rendered through the image device into a scratch folder, emptied after each input.
#include "FuzzSupport.h"

#include "document/PdfDocument.h"
#include "foundation/DynString.h"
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
    if (device->isReady())
      doc->renderPages(device, 1, doc->getPageCount(), 72, 72, 0, false, true, false, nullptr,
                       nullptr);
    delete device;
  }
  delete doc;
  delete settings;
  globalSettings = nullptr;
  scratch.empty();
}
