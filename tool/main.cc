// harvel: writes every image that the pages of one PDF file draw into PBM, PPM and JPEG files.

#include "foundation/ArgSpec.h"
#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "foundation/Version.h"
#include "settings/GlobalSettings.h"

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

// The run over one document: settings store first, so that -q reaches every later message.
static int runTool(const char *pdfFileName, const char *imageRoot) {
  GlobalSettings *settings = new GlobalSettings(settingsFileText);
  globalSettings = settings;
  if (quietRequested)
    settings->setErrQuiet(quietRequested);
  // Opening documents comes with the document layer; until then every run ends here.
  reportError(-1, "This build cannot open documents yet ('%s' was not read)", pdfFileName);
  delete settings;
  return 1;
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
