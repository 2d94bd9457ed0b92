// The process-wide settings store: every setting of the configuration file with its default, the
// built-in glyph-name tables, the resident Unicode encoders and the caches through which
// code-to-Unicode maps, encoders and CMaps are loaded. main creates the one instance from the -cfg
// name and only then publishes it through globalSettings; every other part reaches it through
// that pointer. After construction only the quiet flag and the caches change.
#pragma once

#include "fonts/EncodingFileFinder.h"

#include <cstdio>

class CidCMap;
class CidCMapCache;
class CodeToUnicodeCache;
class CodeToUnicodeMap;
class DynString;
class GlyphNameMap;
class NameHash;
class PtrList;
class UnicodeEncoder;
class UnicodeEncoderCache;

enum PsLanguageLevel {
  psLevel1 = 0,
  psLevel1Sep = 1,
  psLevel2 = 2,
  psLevel2Sep = 3,
  psLevel3 = 4,
  psLevel3Sep = 5,
};

enum TextEol { eolUnix = 0, eolDos = 1, eolMac = 2 };

enum DisplayFontKind { displayFontType1 = 0, displayFontTrueType = 1 };

// One display-font setting.
struct DisplayFontEntry {
  // Takes `name` (the font or collection name, also the entry's key); no file yet.
  DisplayFontEntry(DynString *name, DisplayFontKind kind);
  // Frees the name and the file name.
  ~DisplayFontEntry();
  DisplayFontEntry(const DisplayFontEntry &) = delete;
  DisplayFontEntry &operator=(const DisplayFontEntry &) = delete;

  DynString *name;
  DisplayFontKind kind;
  DynString *fileName; // owned; null until set
};

// One PostScript-font setting.
struct PsFontEntry {
  // Takes the three texts; `encodingName` may be null.
  PsFontEntry(DynString *pdfFontName, int writingMode, DynString *psFontName,
              DynString *encodingName);
  ~PsFontEntry();
  PsFontEntry(const PsFontEntry &) = delete;
  PsFontEntry &operator=(const PsFontEntry &) = delete;

  DynString *pdfFontName; // or the collection name, for psFont16 entries
  int writingMode;        // 0 horizontal, 1 vertical
  DynString *psFontName;
  DynString *encodingName;
};

class GlobalSettings : public EncodingFileFinder {
public:
  // Builds the tables, sets the defaults and reads the configuration file: `configFileName`
  // (may be null or empty), else ".korvidrc" in the home directory, else "korvidrc". A named file
  // that does not open is reported before the others are tried. Problems in the file are
  // reported line by line.
  explicit GlobalSettings(const char *configFileName);
  // Frees everything; the caches release their maps, encoders and CMaps. Resets globalSettings
  // when it points here, so late messages never read a freed store.
  ~GlobalSettings() override;
  GlobalSettings(const GlobalSettings &) = delete;
  GlobalSettings &operator=(const GlobalSettings &) = delete;

  // --- What the engine asks ---

  // reportError prints nothing while this is set (once the store is published).
  int getErrQuiet() const { return errQuiet; }
  void setErrQuiet(int quiet) { errQuiet = quiet; }
  // Trace of the content operators, pages and documents on standard output.
  int getPrintCommands() const { return printCommands; }
  void setPrintCommands(int print) { printCommands = print; }
  // Glyph names of a letter and digits may be read as character codes.
  int getMapNumericCharNames() const { return mapNumericCharNames; }
  void setMapNumericCharNames(int map) { mapNumericCharNames = map; }

  // The Unicode value of a glyph name, 0 when it has none.
  int lookupGlyphUnicode(const char *glyphName) const;
  // The lowest MacRoman code of a glyph name, 0 when it has none.
  int lookupMacRomanCode(const char *glyphName) const;

  // The first existing regular file <fontDir>/<fontName><extension> over the configured font
  // directories (in order) and `extensions` (a null-terminated list, in order): a new path owned
  // by the caller, or null. A name that could reach outside a directory finds nothing.
  DynString *locateFontFile(const DynString *fontName, const char *const *extensions) const;

  // Each gives a map, encoder or CMap with a reference for the caller (release it), or null when
  // none can be had; the readers report problems of the files.
  // The cidToUnicode map of a collection.
  CodeToUnicodeMap *loadCollectionUnicodeMap(const DynString *collection);
  // The unicodeToUnicode map of the first configured pattern that occurs in `fontName`.
  CodeToUnicodeMap *loadFontUnicodeMap(const DynString *fontName);
  // A CMap of a collection (identity CMaps included).
  CidCMap *loadCMap(const DynString *collection, const DynString *cMapName);
  // A resident encoder only.
  UnicodeEncoder *getBuiltinEncoder(const DynString *encodingName);
  // A resident encoder, else one read from the encoding's unicodeMap file.
  UnicodeEncoder *findEncoder(const DynString *encodingName);
  UnicodeEncoder *getEncoder(const DynString *encodingName) { return findEncoder(encodingName); }
  // The encoder of the textEncoding setting.
  UnicodeEncoder *getTextOutputEncoder();

  // The files that the CMap, ToUnicode and unicodeMap readers open: an open text file the caller
  // closes, or null. CMap names that could reach outside the configured directories, and
  // anything but regular files, find nothing.
  FILE *openCMapFile(const DynString *collection, const DynString *cMapName) override;
  FILE *openToUnicodeFile(const DynString *cMapName) override;
  FILE *openUnicodeMapFile(const DynString *encodingName) override;

  // --- Settings offered to other tools; nothing here reads them ---

  // New copies owned by the caller (getPsFile gives null when unset).
  DynString *getBaseDir() const;
  DynString *getPsFile() const;
  DynString *getTextEncodingName() const;
  DynString *getInitialZoom() const;
  // Each replaces its setting with a copy of `text`.
  void setBaseDir(const char *text);
  void setPsFile(const char *text);
  void setTextEncoding(const char *text);
  void setInitialZoom(const char *text);

  int getPsPaperWidth() const { return psPaperWidth; }
  int getPsPaperHeight() const { return psPaperHeight; }
  void getPsImageableArea(int *llx, int *lly, int *urx, int *ury) const;
  // The paper side and the matching side of the imageable area (its other corner at 0).
  void setPsPaperWidth(int width);
  void setPsPaperHeight(int height);
  void setPsImageableArea(int llx, int lly, int urx, int ury);
  // "match", "letter", "legal", "A4" or "A3"; false (nothing changed) for any other name.
  bool setPsPaperSize(const char *name);
  PsLanguageLevel getPsLevel() const { return psLevel; }
  void setPsLevel(PsLanguageLevel level) { psLevel = level; }
  TextEol getTextEol() const { return textEol; }
  // "unix", "dos" or "mac"; false (nothing changed) for any other text.
  bool setTextEol(const char *text);

  int getPsCrop() const { return psCrop; }
  int getPsExpandSmaller() const { return psExpandSmaller; }
  int getPsShrinkLarger() const { return psShrinkLarger; }
  int getPsCenter() const { return psCenter; }
  int getPsDuplex() const { return psDuplex; }
  int getPsEmbedType1() const { return psEmbedType1; }
  int getPsEmbedTrueType() const { return psEmbedTrueType; }
  int getPsEmbedCIDPostScript() const { return psEmbedCIDPostScript; }
  int getPsEmbedCIDTrueType() const { return psEmbedCIDTrueType; }
  int getPsOPI() const { return psOPI; }
  int getPsASCIIHex() const { return psASCIIHex; }
  int getTextPageBreaks() const { return textPageBreaks; }
  int getTextKeepTinyChars() const { return textKeepTinyChars; }
  int getContinuousView() const { return continuousView; }
  int getEnableT1lib() const { return enableT1lib; }
  int getEnableFreeType() const { return enableFreeType; }
  int getAntialias() const { return antialias; }
  void setPsCrop(int flag) { psCrop = flag; }
  void setPsExpandSmaller(int flag) { psExpandSmaller = flag; }
  void setPsShrinkLarger(int flag) { psShrinkLarger = flag; }
  void setPsCenter(int flag) { psCenter = flag; }
  void setPsDuplex(int flag) { psDuplex = flag; }
  void setPsEmbedType1(int flag) { psEmbedType1 = flag; }
  void setPsEmbedTrueType(int flag) { psEmbedTrueType = flag; }
  void setPsEmbedCIDPostScript(int flag) { psEmbedCIDPostScript = flag; }
  void setPsEmbedCIDTrueType(int flag) { psEmbedCIDTrueType = flag; }
  void setPsOPI(int flag) { psOPI = flag; }
  void setPsASCIIHex(int flag) { psASCIIHex = flag; }
  void setTextPageBreaks(int flag) { textPageBreaks = flag; }
  void setTextKeepTinyChars(int flag) { textKeepTinyChars = flag; }
  void setContinuousView(int flag) { continuousView = flag; }
  // "yes" or "no"; false (nothing changed) for any other text.
  bool setEnableT1lib(const char *text);
  bool setEnableFreeType(const char *text);
  bool setAntialias(const char *text);

  // Entries owned by the store, or null.
  DisplayFontEntry *lookupDisplayFont(const DynString *fontName) const;
  // The named CID font's entry when `fontName` (may be null) has one, else the collection's.
  DisplayFontEntry *lookupDisplayCIDFont(const DynString *fontName,
                                         const DynString *collection) const;
  // Takes `entry`, replacing (and freeing) an entry of the same name.
  void putDisplayFont(DisplayFontEntry *entry);
  PsFontEntry *lookupPsFont(const DynString *pdfFontName) const;
  // The first psNamedFont16 entry of `fontName` with the writing mode, else the first psFont16
  // entry of `collection` with it; either name may be null.
  PsFontEntry *lookupPsFont16(const DynString *fontName, const DynString *collection,
                              int writingMode) const;
  // Display fonts for the fourteen standard fonts that have none, from `dir` (may be null) or
  // the usual font folders; a font found nowhere is reported.
  void installStandardDisplayFonts(const char *dir);

private:
  // The configuration file (configFile.cc). `depth` counts the includes above this file.
  void readConfigFile(const DynString *fileName, FILE *file, int depth);
  void runCommand(PtrList *tokens, const DynString *fileName, int line, int depth);
  void cmdInclude(PtrList *tokens, const DynString *fileName, int line, int depth);
  void cmdNameToUnicode(PtrList *tokens, const DynString *fileName, int line);
  void cmdFileTable(NameHash *table, const char *command, PtrList *tokens,
                    const DynString *fileName, int line);
  void cmdCMapDir(PtrList *tokens, const DynString *fileName, int line);
  void cmdDirList(PtrList *list, const char *command, PtrList *tokens, const DynString *fileName,
                  int line);
  void cmdDisplayFont(PtrList *tokens, NameHash *table, DisplayFontKind kind,
                      const DynString *fileName, int line);
  void cmdText(DynString **field, const char *command, PtrList *tokens, const DynString *fileName,
               int line);
  void cmdPsFont(PtrList *tokens, const DynString *fileName, int line);
  void cmdPsFont16(const char *command, PtrList *list, PtrList *tokens, const DynString *fileName,
                   int line);
  void cmdPsPaperSize(PtrList *tokens, const DynString *fileName, int line);
  void cmdPsImageableArea(PtrList *tokens, const DynString *fileName, int line);
  void cmdPsLevel(PtrList *tokens, const DynString *fileName, int line);
  void cmdTextEol(PtrList *tokens, const DynString *fileName, int line);
  void cmdYesNo(const char *command, int *flag, PtrList *tokens, const DynString *fileName,
                int line);
  static bool readYesNo(const char *text, int *flag);
  // Opens <dir>/<name> for each directory of `dirs` in order; null when none opens or `name`
  // could reach outside its directory.
  static FILE *openInDirs(const PtrList *dirs, const DynString *name);

  GlyphNameMap *macRomanCodes;
  DynString *baseDir;
  GlyphNameMap *glyphUnicodes;
  NameHash *cidToUnicodeFiles;     // collection -> DynString file name; owns its keys
  NameHash *unicodeToUnicodeFiles; // font-name pattern -> DynString file name; owns its keys
  NameHash *residentEncoders;      // encoding name -> UnicodeEncoder; keys are the names
  NameHash *unicodeMapFiles;       // encoding name -> DynString file name; owns its keys
  NameHash *cMapDirs;              // collection -> PtrList of DynString dirs; owns its keys
  PtrList *toUnicodeDirs;          // DynString directories
  NameHash *displayFonts;          // font name -> DisplayFontEntry; keys are the entries' names
  NameHash *displayCIDFonts;       // collection -> DisplayFontEntry
  NameHash *displayNamedCIDFonts;  // CID font name -> DisplayFontEntry
  DynString *psFile;               // or null
  int psPaperWidth;
  int psPaperHeight;
  int psImageableLLX, psImageableLLY, psImageableURX, psImageableURY;
  int psCrop;
  int psExpandSmaller;
  int psShrinkLarger;
  int psCenter;
  int psDuplex;
  PsLanguageLevel psLevel;
  NameHash *psFonts;       // PDF font name -> PsFontEntry; keys are the entries' names
  PtrList *psNamedFonts16; // PsFontEntry
  PtrList *psFonts16;      // PsFontEntry
  int psEmbedType1;
  int psEmbedTrueType;
  int psEmbedCIDPostScript;
  int psEmbedCIDTrueType;
  int psOPI;
  int psASCIIHex;
  DynString *textEncoding;
  TextEol textEol;
  int textPageBreaks;
  int textKeepTinyChars;
  PtrList *fontDirs; // DynString directories
  DynString *initialZoom;
  int continuousView;
  int enableT1lib;
  int enableFreeType;
  int antialias;
  DynString *urlCommand;   // stored only, never run; or null
  DynString *movieCommand; // stored only, never run; or null
  int mapNumericCharNames;
  int printCommands;
  int errQuiet;
  CodeToUnicodeCache *cidToUnicodeCache;
  CodeToUnicodeCache *unicodeToUnicodeCache;
  UnicodeEncoderCache *unicodeEncoderCache;
  CidCMapCache *cidCMapCache;
};

// Null until main publishes the store, and again after the store is deleted.
extern GlobalSettings *globalSettings;
