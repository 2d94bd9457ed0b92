/*
 * Keeps the program's settings in one store. The constructor sets defaults, loads the built-in
 * glyph names and encoders, and last runs the configuration file over them; later calls read
 * values, change them, or use the tables to find font, CMap and encoding files, partly through
 * caches. Tables and lists hold untyped pointers that the store owns, so the destructor must pair
 * each with the right deleter. String getters give copies for the caller to delete, while display
 * and PostScript font lookups give entries that remain the store's.
 */
#include "settings/GlobalSettings.h"

#include "fonts/BuiltinEncodings.h"
#include "fonts/BuiltinFontMetrics.h"
#include "fonts/CidCMap.h"
#include "fonts/CodeToUnicodeMap.h"
#include "fonts/GlyphNameMap.h"
#include "fonts/GlyphUnicodeTable.h"
#include "fonts/ResidentEncoders.h"
#include "fonts/UnicodeEncoder.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/FileUtil.h"
#include "foundation/NameHash.h"
#include "foundation/PtrList.h"

#include <cstring>

GlobalSettings *globalSettings = nullptr;

// reportError's view of the quiet flag: only a published store can silence it.
static bool settingsSayQuiet() {
  // The constructor does not set globalSettings, so an errQuiet line has no effect until the
  // finished store has been published.
  return globalSettings && globalSettings->getErrQuiet();
}

static const struct {
  const char *font;
  const char *file;
} standardDisplayFontFiles[] = {
    {"Courier", "n022003l.pfb"},
    {"Courier-Bold", "n022004l.pfb"},
    {"Courier-BoldOblique", "n022024l.pfb"},
    {"Courier-Oblique", "n022023l.pfb"},
    {"Helvetica", "n019003l.pfb"},
    {"Helvetica-Bold", "n019004l.pfb"},
    {"Helvetica-BoldOblique", "n019024l.pfb"},
    {"Helvetica-Oblique", "n019023l.pfb"},
    {"Symbol", "s050000l.pfb"},
    {"Times-Bold", "n021004l.pfb"},
    {"Times-BoldItalic", "n021024l.pfb"},
    {"Times-Italic", "n021023l.pfb"},
    {"Times-Roman", "n021003l.pfb"},
    {"ZapfDingbats", "d050000l.pfb"},
};

// Searched in this order for each font separately, so the fonts may come from different
// directories.
static const char *const standardDisplayFontDirs[] = {
    "/usr/share/ghostscript/fonts",   "/usr/local/share/ghostscript/fonts",
    "/usr/share/fonts/default/Type1", "/usr/share/fonts/default/ghostscript",
    "/usr/share/fonts/type1/gsfonts",
};

// Takes over name. fileName starts null and is filled in by whoever builds the entry, with a
// string the destructor then deletes.
DisplayFontEntry::DisplayFontEntry(DynString *name, DisplayFontKind kind)
    : name(name), kind(kind), fileName(nullptr) {}

DisplayFontEntry::~DisplayFontEntry() {
  delete name;
  delete fileName;
}

// Takes over the three strings; encodingName may be null, as it is for psFont lines.
PsFontEntry::PsFontEntry(DynString *pdfFontName, int writingMode, DynString *psFontName,
                         DynString *encodingName)
    : pdfFontName(pdfFontName), writingMode(writingMode), psFontName(psFontName),
      encodingName(encodingName) {}

PsFontEntry::~PsFontEntry() {
  delete pdfFontName;
  delete psFontName;
  delete encodingName;
}

GlobalSettings::GlobalSettings(const char *configFileName) {
  setErrorQuietQuery(settingsSayQuiet);
  initBuiltinFontMetrics();

  // Downward, so a name at several codes keeps its lowest ("space" is 32, not 202).
  macRomanCodes = new GlyphNameMap();
  for (int code = 255; code >= 0; --code)
    if (macRomanEncodingTable[code])
      macRomanCodes->add(macRomanEncodingTable[code], code);

  baseDir = joinPath(homeDirectory(), ".korvid");
  glyphUnicodes = new GlyphNameMap();
  // With true the table owns its keys, which are copies made for it. With false the key is a
  // string inside the value, such as a display font entry's name, and goes away with that value.
  cidToUnicodeFiles = new NameHash(true);
  unicodeToUnicodeFiles = new NameHash(true);
  residentEncoders = new NameHash(false);
  unicodeMapFiles = new NameHash(true);
  cMapDirs = new NameHash(true);
  toUnicodeDirs = new PtrList();
  displayFonts = new NameHash(false);
  displayCIDFonts = new NameHash(false);
  displayNamedCIDFonts = new NameHash(false);
  psFile = nullptr;
  psPaperWidth = 612;
  psPaperHeight = 792;
  psImageableLLX = psImageableLLY = 0;
  psImageableURX = psPaperWidth;
  psImageableURY = psPaperHeight;
  psCrop = 1;
  psExpandSmaller = 0;
  psShrinkLarger = 1;
  psCenter = 1;
  psDuplex = 0;
  psLevel = psLevel2;
  psFonts = new NameHash(false);
  psNamedFonts16 = new PtrList();
  psFonts16 = new PtrList();
  psEmbedType1 = 1;
  psEmbedTrueType = 1;
  psEmbedCIDPostScript = 1;
  psEmbedCIDTrueType = 1;
  psOPI = 0;
  psASCIIHex = 0;
  textEncoding = new DynString("Latin1");
  textEol = eolUnix;
  textPageBreaks = 1;
  textKeepTinyChars = 0;
  fontDirs = new PtrList();
  initialZoom = new DynString("125");
  continuousView = 0;
  enableT1lib = 1;
  enableFreeType = 1;
  antialias = 1;
  urlCommand = nullptr;
  movieCommand = nullptr;
  mapNumericCharNames = 1;
  printCommands = 0;
  errQuiet = 0;

  cidToUnicodeCache = new CodeToUnicodeCache(4);
  unicodeToUnicodeCache = new CodeToUnicodeCache(4);
  unicodeEncoderCache = new UnicodeEncoderCache(this);
  cidCMapCache = new CidCMapCache(this);

  // A row with a null name ends the table. These go in before the configuration file is read, so
  // its nameToUnicode lines come after them.
  for (int i = 0; builtinGlyphUnicodeTable[i].name; ++i)
    glyphUnicodes->add(builtinGlyphUnicodeTable[i].name,
                       static_cast<int>(builtinGlyphUnicodeTable[i].unicode));

  UnicodeEncoder *resident[] = {
      new UnicodeEncoder("Latin1", false, latin1EncoderRanges, latin1EncoderRangeCount),
      new UnicodeEncoder("ASCII7", false, ascii7EncoderRanges, ascii7EncoderRangeCount),
      new UnicodeEncoder("Symbol", false, symbolEncoderRanges, symbolEncoderRangeCount),
      new UnicodeEncoder("ZapfDingbats", false, zapfDingbatsEncoderRanges,
                         zapfDingbatsEncoderRangeCount),
      new UnicodeEncoder("UTF-8", true, encodeUtf8),
      new UnicodeEncoder("UCS-2", true, encodeUcs2),
  };
  // The key is the encoder's own name, which is why this table was made without ownership of its
  // keys; the cast only fits add's parameter type.
  for (UnicodeEncoder *encoder : resident)
    residentEncoders->add(const_cast<DynString *>(encoder->getEncodingName()), encoder);

  // The configuration file: the one named, else the home directory's, else the current one's.
  DynString *fileName = nullptr;
  FILE *file = nullptr;
  // A null or empty name goes straight to the home directory. A named file that cannot be opened
  // is reported, and the usual places are then still tried.
  if (configFileName && configFileName[0]) {
    fileName = new DynString(configFileName);
    file = std::fopen(configFileName, "r");
    if (!file) {
      // A file asked for by name must not be replaced by another one without a word.
      reportError(-1, "Couldn't open config file '%s'", configFileName);
      delete fileName;
      fileName = nullptr;
    }
  }
  if (!file) {
    fileName = joinPath(homeDirectory(), ".korvidrc");
    file = std::fopen(fileName->text(), "r");
  }
  // fileName is not null here: file can only be null after the home directory attempt, which set
  // it.
  if (!file) {
    fileName->clear().append("korvidrc");
    file = std::fopen(fileName->text(), "r");
  }
  // Without a file the defaults stand, and no message says so unless a file was asked for by name.
  if (file) {
    readConfigFile(fileName, file, 0);
    std::fclose(file);
  }
  delete fileName;
}

// Calls `fn` on every value of `table`, then deletes the table (its owned keys with it).
template <class Fn> static void deleteTable(NameHash *table, Fn fn) {
  // The values go first because the table is the only way to reach them. This walk runs until
  // nextEntry gives false, so it needs no endIteration, unlike the early exit in
  // loadFontUnicodeMap.
  NameHashIterator *iter;
  DynString *key;
  void *value;
  table->beginIteration(&iter);
  while (table->nextEntry(&iter, &key, &value))
    fn(value);
  delete table;
}

// Deleting through a void pointer would not run the destructor, hence one small function per
// stored type.
static void deleteString(void *value) {
  delete static_cast<DynString *>(value);
}

static void deleteDisplayFont(void *value) {
  delete static_cast<DisplayFontEntry *>(value);
}

static void deletePsFont(void *value) {
  delete static_cast<PsFontEntry *>(value);
}

// Deletes every item of `list` with `fn`, then the list.
static void deleteList(PtrList *list, void (*fn)(void *)) {
  for (int i = 0; i < list->length(); ++i)
    fn(list->get(i));
  delete list;
}

static void deleteStringList(void *value) {
  deleteList(static_cast<PtrList *>(value), deleteString);
}

GlobalSettings::~GlobalSettings() {
  freeBuiltinFontMetrics();
  delete macRomanCodes;
  delete baseDir;
  delete glyphUnicodes;
  deleteTable(cidToUnicodeFiles, deleteString);
  deleteTable(unicodeToUnicodeFiles, deleteString);
  // Released, not deleted: a holder that is still around keeps its encoder.
  deleteTable(residentEncoders,
              [](void *value) { static_cast<UnicodeEncoder *>(value)->release(); });
  deleteTable(unicodeMapFiles, deleteString);
  deleteStringList(toUnicodeDirs);
  deleteTable(displayFonts, deleteDisplayFont);
  deleteTable(displayCIDFonts, deleteDisplayFont);
  deleteTable(displayNamedCIDFonts, deleteDisplayFont);
  delete psFile;
  deleteTable(psFonts, deletePsFont);
  deleteList(psNamedFonts16, deletePsFont);
  deleteList(psFonts16, deletePsFont);
  delete textEncoding;
  deleteStringList(fontDirs);
  delete initialZoom;
  delete urlCommand;
  delete movieCommand;
  deleteTable(cMapDirs, deleteStringList);
  delete cidToUnicodeCache;
  delete unicodeToUnicodeCache;
  delete unicodeEncoderCache;
  delete cidCMapCache;
  // Afterwards settingsSayQuiet finds null and not a deleted store; a different published store
  // stays in place.
  if (globalSettings == this)
    globalSettings = nullptr;
}

int GlobalSettings::lookupGlyphUnicode(const char *glyphName) const {
  return glyphUnicodes->lookup(glyphName);
}

int GlobalSettings::lookupMacRomanCode(const char *glyphName) const {
  return macRomanCodes->lookup(glyphName);
}

// Tries all extensions in one directory before going to the next: with directories a and b and
// extensions .x and .y, the order for F is a/F.x, a/F.y, b/F.x, b/F.y. The extensions bring their
// own dot, and a null pointer ends their array. The caller owns the returned path; null means that
// the name was refused or nothing was found.
DynString *GlobalSettings::locateFontFile(const DynString *fontName,
                                          const char *const *extensions) const {
  if (!isPlainFileName(fontName))
    return nullptr;
  for (int i = 0; i < fontDirs->length(); ++i) {
    for (const char *const *ext = extensions; *ext; ++ext) {
      DynString *path = new DynString(*static_cast<DynString *>(fontDirs->get(i)));
      joinPath(path, fontName->text())->append(*ext);
      if (FILE *file = openRegularFile(path->text(), "rb")) {
        std::fclose(file);
        return path;
      }
      delete path;
    }
  }
  return nullptr;
}

// The first directory with the file wins, and the caller closes it. dirs may be null, as it is
// when openCMapFile asks for a collection that has no cMapDir line.
FILE *GlobalSettings::openInDirs(const PtrList *dirs, const DynString *name) {
  if (!dirs || !isPlainFileName(name))
    return nullptr;
  for (int i = 0; i < dirs->length(); ++i) {
    DynString path(*static_cast<DynString *>(dirs->get(i)));
    joinPath(&path, name->text());
    if (FILE *file = openRegularFile(path.text(), "r"))
      return file;
  }
  return nullptr;
}

FILE *GlobalSettings::openCMapFile(const DynString *collection, const DynString *cMapName) {
  return openInDirs(static_cast<PtrList *>(cMapDirs->lookup(collection)), cMapName);
}

FILE *GlobalSettings::openToUnicodeFile(const DynString *cMapName) {
  return openInDirs(toUnicodeDirs, cMapName);
}

// The configured path is opened as it stands, without a directory search. Null means that there is
// no unicodeMap line for the encoding or that the open failed.
FILE *GlobalSettings::openUnicodeMapFile(const DynString *encodingName) {
  DynString *file = static_cast<DynString *>(unicodeMapFiles->lookup(encodingName));
  return file ? std::fopen(file->text(), "r") : nullptr;
}

// Tries the cache, then the configured file. A failed read is not cached, so the next call for the
// collection tries the file again.
CodeToUnicodeMap *GlobalSettings::loadCollectionUnicodeMap(const DynString *collection) {
  if (CodeToUnicodeMap *map = cidToUnicodeCache->fetch(collection))
    return map;
  DynString *file = static_cast<DynString *>(cidToUnicodeFiles->lookup(collection));
  if (!file)
    return nullptr;
  CodeToUnicodeMap *map = CodeToUnicodeMap::readCollectionFile(file, collection);
  if (map)
    cidToUnicodeCache->insert(map);
  return map;
}

// Matches by substring: a unicodeToUnicode line for Foo also applies to a font named
// ABCDEF+FooBold. When several patterns fit, the table's iteration order decides, and that need
// not be the order of the lines.
CodeToUnicodeMap *GlobalSettings::loadFontUnicodeMap(const DynString *fontName) {
  DynString *file = nullptr;
  NameHashIterator *iter;
  DynString *pattern;
  void *value;
  unicodeToUnicodeFiles->beginIteration(&iter);
  while (unicodeToUnicodeFiles->nextEntry(&iter, &pattern, &value)) {
    if (std::strstr(fontName->text(), pattern->text())) {
      file = static_cast<DynString *>(value);
      // Leaving the walk early means that the iterator has to be given back here.
      unicodeToUnicodeFiles->endIteration(&iter);
      break;
    }
  }
  if (!file)
    return nullptr;
  // The cache is asked by file path, not by font name, so fonts whose patterns lead to the same
  // file can share one map.
  if (CodeToUnicodeMap *map = unicodeToUnicodeCache->fetch(file))
    return map;
  CodeToUnicodeMap *map = CodeToUnicodeMap::readFontMapFile(file);
  if (map)
    unicodeToUnicodeCache->insert(map);
  return map;
}

CidCMap *GlobalSettings::loadCMap(const DynString *collection, const DynString *cMapName) {
  return cidCMapCache->fetch(collection, cMapName);
}

// Adds a reference for the caller to release; the table keeps its own until the store is
// destroyed.
UnicodeEncoder *GlobalSettings::getBuiltinEncoder(const DynString *encodingName) {
  UnicodeEncoder *encoder = static_cast<UnicodeEncoder *>(residentEncoders->lookup(encodingName));
  if (encoder)
    encoder->addRef();
  return encoder;
}

// Built-in encoders come first, so a unicodeMap line for a name such as UTF-8 has no effect on
// this lookup.
UnicodeEncoder *GlobalSettings::findEncoder(const DynString *encodingName) {
  if (UnicodeEncoder *encoder = getBuiltinEncoder(encodingName))
    return encoder;
  return unicodeEncoderCache->fetch(encodingName);
}

UnicodeEncoder *GlobalSettings::getTextOutputEncoder() {
  return findEncoder(textEncoding);
}

// Null stays null, which matters for psFile: it has no default.
static DynString *copyOf(const DynString *text) {
  return text ? new DynString(*text) : nullptr;
}

DynString *GlobalSettings::getBaseDir() const {
  return copyOf(baseDir);
}

DynString *GlobalSettings::getPsFile() const {
  return copyOf(psFile);
}

DynString *GlobalSettings::getTextEncodingName() const {
  return copyOf(textEncoding);
}

DynString *GlobalSettings::getInitialZoom() const {
  return copyOf(initialZoom);
}

// The old text is deleted before the new one is copied, so text must not point into the current
// *field.
static void replaceText(DynString **field, const char *text) {
  delete *field;
  *field = new DynString(text);
}

void GlobalSettings::setBaseDir(const char *text) {
  replaceText(&baseDir, text);
}

void GlobalSettings::setPsFile(const char *text) {
  replaceText(&psFile, text);
}

void GlobalSettings::setTextEncoding(const char *text) {
  replaceText(&textEncoding, text);
}

void GlobalSettings::setInitialZoom(const char *text) {
  replaceText(&initialZoom, text);
}

void GlobalSettings::getPsImageableArea(int *llx, int *lly, int *urx, int *ury) const {
  *llx = psImageableLLX;
  *lly = psImageableLLY;
  *urx = psImageableURX;
  *ury = psImageableURY;
}

// Resets only the horizontal limits of the imageable area; setPsPaperHeight does the same for the
// vertical ones. A custom area therefore has to be set after the paper size.
void GlobalSettings::setPsPaperWidth(int width) {
  psPaperWidth = width;
  psImageableLLX = 0;
  psImageableURX = width;
}

void GlobalSettings::setPsPaperHeight(int height) {
  psPaperHeight = height;
  psImageableLLY = 0;
  psImageableURY = height;
}

void GlobalSettings::setPsImageableArea(int llx, int lly, int urx, int ury) {
  psImageableLLX = llx;
  psImageableLLY = lly;
  psImageableURX = urx;
  psImageableURY = ury;
}

// Sizes are in points: 210 x 297 mm at 72 points per inch gives 595 x 842 for A4. The name match
// stores -1 for both and an imageable area of 0, 0, -1, -1, which is not a usable size, so code
// that reads these values must test for it. An unknown name changes nothing.
bool GlobalSettings::setPsPaperSize(const char *name) {
  static const struct {
    const char *name;
    int width, height;
  } sizes[] = {{"match", -1, -1},
               {"letter", 612, 792},
               {"legal", 612, 1008},
               {"A4", 595, 842},
               {"A3", 842, 1190}};
  for (const auto &size : sizes) {
    if (std::strcmp(name, size.name) == 0) {
      psPaperWidth = size.width;
      psPaperHeight = size.height;
      setPsImageableArea(0, 0, size.width, size.height);
      return true;
    }
  }
  return false;
}

// The position in names is cast to TextEol, so the two must keep the same order.
bool GlobalSettings::setTextEol(const char *text) {
  static const char *const names[] = {"unix", "dos", "mac"};
  for (int i = 0; i < 3; ++i) {
    if (std::strcmp(text, names[i]) == 0) {
      textEol = static_cast<TextEol>(i);
      return true;
    }
  }
  return false;
}

bool GlobalSettings::setEnableT1lib(const char *text) {
  return readYesNo(text, &enableT1lib);
}

bool GlobalSettings::setEnableFreeType(const char *text) {
  return readYesNo(text, &enableFreeType);
}

bool GlobalSettings::setAntialias(const char *text) {
  return readYesNo(text, &antialias);
}

DisplayFontEntry *GlobalSettings::lookupDisplayFont(const DynString *fontName) const {
  return static_cast<DisplayFontEntry *>(displayFonts->lookup(fontName));
}

// An entry for the font's own name wins over one for its collection; a null fontName goes straight
// to the collection.
DisplayFontEntry *GlobalSettings::lookupDisplayCIDFont(const DynString *fontName,
                                                       const DynString *collection) const {
  if (fontName)
    if (void *entry = displayNamedCIDFonts->lookup(fontName))
      return static_cast<DisplayFontEntry *>(entry);
  return static_cast<DisplayFontEntry *>(displayCIDFonts->lookup(collection));
}

// Takes ownership of entry and replaces an existing one of the same name. entry must not be the
// one already stored, since what remove returns is deleted before the add.
void GlobalSettings::putDisplayFont(DisplayFontEntry *entry) {
  delete static_cast<DisplayFontEntry *>(displayFonts->remove(entry->name));
  displayFonts->add(entry->name, entry);
}

PsFontEntry *GlobalSettings::lookupPsFont(const DynString *pdfFontName) const {
  return static_cast<PsFontEntry *>(psFonts->lookup(pdfFontName));
}

// A null name matches nothing, which lets lookupPsFont16 move on to the collection for a font
// without a name.
static PsFontEntry *firstPsFont(const PtrList *list, const DynString *name, int writingMode) {
  if (!name)
    return nullptr;
  for (int i = 0; i < list->length(); ++i) {
    PsFontEntry *entry = static_cast<PsFontEntry *>(list->get(i));
    if (entry->pdfFontName->compare(*name) == 0 && entry->writingMode == writingMode)
      return entry;
  }
  return nullptr;
}

// For font F, collection C and mode 1, a psNamedFont16 line for F with V is preferred; if F has
// only an H line, the psFont16 line for C with V is used.
PsFontEntry *GlobalSettings::lookupPsFont16(const DynString *fontName, const DynString *collection,
                                            int writingMode) const {
  if (PsFontEntry *entry = firstPsFont(psNamedFonts16, fontName, writingMode))
    return entry;
  return firstPsFont(psFonts16, collection, writingMode);
}

// Fills gaps only: a font that already has an entry, for example from a displayFontT1 line, keeps
// it. A second call looks just for the fonts still without one.
void GlobalSettings::installStandardDisplayFonts(const char *dir) {
  for (const auto &row : standardDisplayFontFiles) {
    DynString fontName(row.font);
    if (displayFonts->lookup(&fontName))
      continue;
    DynString *path = nullptr;
    int dirCount =
        static_cast<int>(sizeof standardDisplayFontDirs / sizeof *standardDisplayFontDirs);
    // The given directory first, then the usual ones.
    for (int i = dir ? -1 : 0; i < dirCount && !path; ++i) {
      // Index -1 stands for dir, so i runs from -1 to 4 with a given directory and from 0 to 4
      // without; the !path test ends the search at the first file found.
      DynString *candidate = new DynString(i < 0 ? dir : standardDisplayFontDirs[i]);
      joinPath(candidate, row.file);
      if (FILE *file = openRegularFile(candidate->text(), "rb")) {
        std::fclose(file);
        path = candidate;
      } else {
        delete candidate;
      }
    }
    if (!path) {
      // A font that is not found is reported and left without an entry, and the remaining ones are
      // still tried.
      reportError(-1, "No display font for '%s'", row.font);
      continue;
    }
    DisplayFontEntry *entry = new DisplayFontEntry(new DynString(row.font), displayFontType1);
    entry->fileName = path;
    putDisplayFont(entry);
  }
}
