// harvel: writes every image that the pages of one PDF file draw into PBM, PPM and JPEG files.

#include "document/PdfDocument.h"
#include "foundation/ArgSpec.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "foundation/Version.h"
#include "graphics/ContentPageInterpreter.h"
#include "settings/GlobalSettings.h"
#include "tool/ImageOutputDev.h"

#include <cstdio>

// Option variables; the initial values are the defaults. A password buffer whose first byte is
// still 1 was not given (a given one, even empty, always overwrites it).
static int pageFrom = 1;
static int pageTo = 0; // 0: the document's last page
static int jpegPassThrough = 0;
static char ownerPwText[33] = "\001";
static char userPwText[33] = "\001";
static int quietRequested = 0;
static char settingsFileText[256] = "";
static int versionRequested = 0;
static int helpRequested = 0;

static const ArgSpec optionTable[] = {
    {"-f", IntOption, &pageFrom, 0, "first page to convert"},
    {"-l", IntOption, &pageTo, 0, "last page to convert"},
    {"-j", FlagOption, &jpegPassThrough, 0, "write JPEG images as JPEG files"},
    {"-opw", TextOption, ownerPwText, sizeof(ownerPwText), "owner password (for encrypted files)"},
    {"-upw", TextOption, userPwText, sizeof(userPwText), "user password (for encrypted files)"},
    {"-q", FlagOption, &quietRequested, 0, "don't print any messages or errors"},
    {"-cfg", TextOption, settingsFileText, sizeof(settingsFileText),
     "configuration file to use in place of .korvidrc", true},
    {"-v", FlagOption, &versionRequested, 0, "print copyright and version info"},
    {"-h", FlagOption, &helpRequested, 0, "print usage information"},
    {"-help", FlagOption, &helpRequested, 0, "print usage information"},
    {"--help", FlagOption, &helpRequested, 0, "print usage information"},
    {"-?", FlagOption, &helpRequested, 0, "print usage information"},
    {}};

static const char noticeText[] = "Copyright 2026 the harvel developers";

// The run over one document. Creation order is settings store, document, device; destruction
// runs the other way, since the document and its pages read the settings while they go.
static int runTool(const char *pdfFileName, const char *imageRoot) {
  DynString *fileName = new DynString(pdfFileName);
  GlobalSettings *settings = new GlobalSettings(settingsFileText);
  globalSettings = settings;
  if (quietRequested)
    settings->setErrQuiet(quietRequested);
  installContentInterpreterFactory();

  DynString *ownerPassword = ownerPwText[0] != '\001' ? new DynString(ownerPwText) : nullptr;
  DynString *userPassword = userPwText[0] != '\001' ? new DynString(userPwText) : nullptr;
  PdfDocument *doc = new PdfDocument(fileName, ownerPassword, userPassword, nullptr);
  delete userPassword;
  delete ownerPassword;

  int exitCode = 1;
  if (doc->isOk()) {
    int pageCount = doc->getPageCount();
    if (pageFrom < 1)
      pageFrom = 1;
    if (pageTo < 1 || pageTo > pageCount)
      pageTo = pageCount;
    ImageOutputDev *device = new ImageOutputDev(imageRoot, jpegPassThrough);
    if (device->isReady())
      doc->renderPages(device, pageFrom, pageTo, 72.0, 72.0, 0, false, true, false, nullptr,
                       nullptr);
    // An image file that could not be written must not end as a success.
    exitCode = device->hadFileFailure() ? 2 : 0;
    delete device;
  }

  delete doc;
  delete settings;
  globalSettings = nullptr;
  return exitCode;
}

int main(int argc, char *argv[]) {
  installOutOfMemoryHandler();
  bool ok = parseCommandLine(optionTable, &argc, argv);
  if (!ok || argc != 3 || versionRequested || helpRequested) {
    std::fprintf(stderr, "harvel version %s\n", harvelVersion);
    std::fprintf(stderr, "%s\n", noticeText);
    if (!versionRequested)
      writeUsage("harvel", "<PDF-file> <image-root>", optionTable);
    return 99;
  }
  return runTool(argv[1], argv[2]);
}
