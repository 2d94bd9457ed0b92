// The configuration file: one command per line, applied to the settings store as it is read.

#include "fonts/GlyphNameMap.h"
#include "foundation/DynString.h"
#include "foundation/Error.h"
#include "foundation/FileUtil.h"
#include "foundation/Limits.h"
#include "foundation/NameHash.h"
#include "foundation/PtrList.h"
#include "foundation/TextNumbers.h"
#include "settings/GlobalSettings.h"

#include <cstring>

// A fixed set that does not depend on the locale. It includes carriage return and line feed, so a
// line end left in the buffer does not become part of an unquoted token.
static bool isConfigSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The tokens of one line, each a new DynString: runs up to white space, or the text between a
// quote (" or ') and the next one of the same kind (to the end of the line when there is none).
static PtrList *splitTokens(const char *line) {
  PtrList *tokens = new PtrList();
  const char *p = line;
  for (;;) {
    while (isConfigSpace(*p))
      ++p;
    if (!*p)
      break;
    const char *start = p;
    // A quote is special only where a token starts: a "b c"d gives the tokens a, b c and d, while
    // a"b c" gives a"b and c". An empty pair of quotes gives an empty token.
    if (*p == '"' || *p == '\'') {
      char quote = *p++;
      start = p;
      while (*p && *p != quote)
        ++p;
      tokens->append(new DynString(start, static_cast<int>(p - start)));
      if (*p)
        ++p;
    } else {
      while (*p && !isConfigSpace(*p))
        ++p;
      tokens->append(new DynString(start, static_cast<int>(p - start)));
    }
  }
  return tokens;
}

// Ends the life of the line's strings, so whatever a command keeps must be a copy, as the new
// DynString(*token(...)) calls below make.
static void deleteTokens(PtrList *tokens) {
  for (int i = 0; i < tokens->length(); ++i)
    delete static_cast<DynString *>(tokens->get(i));
  delete tokens;
}

static const DynString *token(PtrList *tokens, int i) {
  return static_cast<const DynString *>(tokens->get(i));
}

static const char *tokenText(PtrList *tokens, int i) {
  return token(tokens, i)->text();
}

// "Bad '<command>' config file command (<file>:<line>)".
static void reportBadCommand(const char *command, const DynString *fileName, int line) {
  reportError(-1, "Bad '%s' config file command (%s:%d)", command, fileName->text(), line);
}

// Lines count from 1, blank and comment lines included, so that messages match the file. depth is
// 0 for the file the constructor opens and grows by one per include; the caller closes file.
void GlobalSettings::readConfigFile(const DynString *fileName, FILE *file, int depth) {
  char buffer[511];
  for (int line = 1; readLine(buffer, sizeof buffer, file); ++line) {
    PtrList *tokens = splitTokens(buffer);
    // Only a # that starts the first token makes a comment; further along the line it is ordinary
    // text and counts as an argument.
    if (tokens->length() > 0 && tokenText(tokens, 0)[0] != '#')
      runCommand(tokens, fileName, line, depth);
    deleteTokens(tokens);
  }
}

// Dispatches on the first token by an exact, case-sensitive comparison. Related commands share a
// handler and differ in the field, table or kind passed along. cmd points into the token list, so
// it is valid until readConfigFile deletes the tokens after this returns.
void GlobalSettings::runCommand(PtrList *tokens, const DynString *fileName, int line, int depth) {
  const char *cmd = tokenText(tokens, 0);
  auto is = [cmd](const char *name) { return std::strcmp(cmd, name) == 0; };
  if (is("include")) {
    cmdInclude(tokens, fileName, line, depth);
  } else if (is("nameToUnicode")) {
    cmdNameToUnicode(tokens, fileName, line);
  } else if (is("cidToUnicode")) {
    cmdFileTable(cidToUnicodeFiles, cmd, tokens, fileName, line);
  } else if (is("unicodeToUnicode")) {
    cmdFileTable(unicodeToUnicodeFiles, cmd, tokens, fileName, line);
  } else if (is("unicodeMap")) {
    cmdFileTable(unicodeMapFiles, cmd, tokens, fileName, line);
  } else if (is("cMapDir")) {
    cmdCMapDir(tokens, fileName, line);
  } else if (is("toUnicodeDir")) {
    cmdDirList(toUnicodeDirs, cmd, tokens, fileName, line);
  } else if (is("displayFontT1")) {
    cmdDisplayFont(tokens, displayFonts, displayFontType1, fileName, line);
  } else if (is("displayFontTT")) {
    cmdDisplayFont(tokens, displayFonts, displayFontTrueType, fileName, line);
  } else if (is("displayNamedCIDFontT1")) {
    cmdDisplayFont(tokens, displayNamedCIDFonts, displayFontType1, fileName, line);
  } else if (is("displayCIDFontT1")) {
    cmdDisplayFont(tokens, displayCIDFonts, displayFontType1, fileName, line);
  } else if (is("displayNamedCIDFontTT")) {
    cmdDisplayFont(tokens, displayNamedCIDFonts, displayFontTrueType, fileName, line);
  } else if (is("displayCIDFontTT")) {
    cmdDisplayFont(tokens, displayCIDFonts, displayFontTrueType, fileName, line);
  } else if (is("psFile")) {
    cmdText(&psFile, cmd, tokens, fileName, line);
  } else if (is("psFont")) {
    cmdPsFont(tokens, fileName, line);
  } else if (is("psNamedFont16")) {
    cmdPsFont16(cmd, psNamedFonts16, tokens, fileName, line);
  } else if (is("psFont16")) {
    cmdPsFont16(cmd, psFonts16, tokens, fileName, line);
  } else if (is("psPaperSize")) {
    cmdPsPaperSize(tokens, fileName, line);
  } else if (is("psImageableArea")) {
    cmdPsImageableArea(tokens, fileName, line);
  } else if (is("psCrop")) {
    cmdYesNo(cmd, &psCrop, tokens, fileName, line);
  } else if (is("psExpandSmaller")) {
    cmdYesNo(cmd, &psExpandSmaller, tokens, fileName, line);
  } else if (is("psShrinkLarger")) {
    cmdYesNo(cmd, &psShrinkLarger, tokens, fileName, line);
  } else if (is("psCenter")) {
    cmdYesNo(cmd, &psCenter, tokens, fileName, line);
  } else if (is("psDuplex")) {
    cmdYesNo(cmd, &psDuplex, tokens, fileName, line);
  } else if (is("psLevel")) {
    cmdPsLevel(tokens, fileName, line);
  } else if (is("psEmbedType1Fonts")) {
    cmdYesNo(cmd, &psEmbedType1, tokens, fileName, line);
  } else if (is("psEmbedTrueTypeFonts")) {
    cmdYesNo(cmd, &psEmbedTrueType, tokens, fileName, line);
  } else if (is("psEmbedCIDPostScriptFonts")) {
    cmdYesNo(cmd, &psEmbedCIDPostScript, tokens, fileName, line);
  } else if (is("psEmbedCIDTrueTypeFonts")) {
    cmdYesNo(cmd, &psEmbedCIDTrueType, tokens, fileName, line);
  } else if (is("psOPI")) {
    cmdYesNo(cmd, &psOPI, tokens, fileName, line);
  } else if (is("psASCIIHex")) {
    cmdYesNo(cmd, &psASCIIHex, tokens, fileName, line);
  } else if (is("textEncoding")) {
    cmdText(&textEncoding, cmd, tokens, fileName, line);
  } else if (is("textEOL")) {
    cmdTextEol(tokens, fileName, line);
  } else if (is("textPageBreaks")) {
    cmdYesNo(cmd, &textPageBreaks, tokens, fileName, line);
  } else if (is("textKeepTinyChars")) {
    cmdYesNo(cmd, &textKeepTinyChars, tokens, fileName, line);
  } else if (is("fontDir")) {
    cmdDirList(fontDirs, cmd, tokens, fileName, line);
  } else if (is("initialZoom")) {
    cmdText(&initialZoom, cmd, tokens, fileName, line);
  } else if (is("continuousView")) {
    cmdYesNo(cmd, &continuousView, tokens, fileName, line);
  } else if (is("enableT1lib")) {
    cmdYesNo(cmd, &enableT1lib, tokens, fileName, line);
  } else if (is("enableFreeType")) {
    cmdYesNo(cmd, &enableFreeType, tokens, fileName, line);
  } else if (is("antialias")) {
    cmdYesNo(cmd, &antialias, tokens, fileName, line);
  } else if (is("urlCommand")) {
    cmdText(&urlCommand, cmd, tokens, fileName, line);
  } else if (is("movieCommand")) {
    cmdText(&movieCommand, cmd, tokens, fileName, line);
  } else if (is("mapNumericCharNames")) {
    cmdYesNo(cmd, &mapNumericCharNames, tokens, fileName, line);
  } else if (is("printCommands")) {
    cmdYesNo(cmd, &printCommands, tokens, fileName, line);
  } else if (is("errQuiet")) {
    cmdYesNo(cmd, &errQuiet, tokens, fileName, line);
  } else {
    // An unknown command is reported and skipped, and reading goes on with the next line. The
    // names tested below get this message first and then a hint.
    reportError(-1, "Unknown config file command '%s' (%s:%d)", cmd, fileName->text(), line);
    if (is("displayFontX") || is("displayNamedCIDFontX") || is("displayCIDFontX")) {
      reportError(-1, "-- Korvid no longer supports X fonts");
    } else if (is("t1libControl") || is("freetypeControl")) {
      reportError(-1, "-- The t1libControl and freetypeControl options have been replaced");
      reportError(-1, "   by the enableT1lib, enableFreeType, and antialias options");
    } else if (is("fontpath") || is("fontmap")) {
      reportError(-1, "-- the config file format has changed since Korvid 0.9x");
    }
  }
}

// Runs the other file's commands at this point: a later psFile line replaces one set there, while
// a list such as fontDir just grows. With a bound of N, files run at depths 0 to N - 1, and the
// include that would reach N is reported as a bad command.
void GlobalSettings::cmdInclude(PtrList *tokens, const DynString *fileName, int line, int depth) {
  // A file that includes itself, directly or through others, stops at the depth bound.
  if (tokens->length() != 2 || depth + 1 >= limits::maxConfigIncludeDepth) {
    reportBadCommand("include", fileName, line);
    return;
  }
  // The path goes to fopen as written, so a relative one starts from the working directory, not
  // from the including file's directory.
  const DynString *included = token(tokens, 1);
  FILE *file = std::fopen(included->text(), "r");
  if (!file) {
    reportError(-1, "Couldn't find included config file: '%s' (%s:%d)", included->text(),
                fileName->text(), line);
    return;
  }
  readConfigFile(included, file, depth + 1);
  std::fclose(file);
}

void GlobalSettings::cmdNameToUnicode(PtrList *tokens, const DynString *fileName, int line) {
  if (tokens->length() != 2) {
    reportBadCommand("nameToUnicode", fileName, line);
    return;
  }
  const char *name = tokenText(tokens, 1);
  FILE *file = std::fopen(name, "r");
  if (!file) {
    reportError(-1, "Couldn't open 'nameToUnicode' file '%s'", name);
    return;
  }
  char buffer[256];
  for (int number = 1; readLine(buffer, sizeof buffer, file); ++number) {
    char *fields[2];
    int n = 0;
    // strtok cuts the fields out of buffer in place, so they last until the next readLine.
    // Stopping at two means that text after the name is ignored.
    for (char *p = std::strtok(buffer, " \t\r\n"); p && n < 2; p = std::strtok(nullptr, " \t\r\n"))
      fields[n++] = p;
    uint32_t value;
    // A bad line is reported and skipped, and the rest of the file still counts. A blank line is
    // bad here too, since it leaves n at 0.
    if (n == 2 && scanHexNumber(fields[0], &value))
      glyphUnicodes->add(fields[1], static_cast<int>(value));
    else
      reportError(-1, "Bad line in 'nameToUnicode' file (%s:%d)", name, number);
  }
  std::fclose(file);
}

// Serves the commands that map one name to one file. Only the path is stored; the file is not
// opened, so a missing one brings no message at this point.
void GlobalSettings::cmdFileTable(NameHash *table, const char *command, PtrList *tokens,
                                  const DynString *fileName, int line) {
  if (tokens->length() != 3) {
    reportBadCommand(command, fileName, line);
    return;
  }
  // A repeated name replaces the earlier file. The table does not free its values, so the old path
  // is deleted here; for a new name there is nothing to delete.
  delete static_cast<DynString *>(table->remove(token(tokens, 1)));
  table->add(new DynString(*token(tokens, 1)), new DynString(*token(tokens, 2)));
}

// The first line for a collection creates its list and later ones append to it, so openCMapFile
// searches the directories in the order of the lines.
void GlobalSettings::cmdCMapDir(PtrList *tokens, const DynString *fileName, int line) {
  if (tokens->length() != 3) {
    reportBadCommand("cMapDir", fileName, line);
    return;
  }
  PtrList *dirs = static_cast<PtrList *>(cMapDirs->lookup(token(tokens, 1)));
  if (!dirs) {
    dirs = new PtrList();
    cMapDirs->add(new DynString(*token(tokens, 1)), dirs);
  }
  dirs->append(new DynString(*token(tokens, 2)));
}

void GlobalSettings::cmdDirList(PtrList *list, const char *command, PtrList *tokens,
                                const DynString *fileName, int line) {
  if (tokens->length() != 2) {
    reportBadCommand(command, fileName, line);
    return;
  }
  list->append(new DynString(*token(tokens, 1)));
}

// Handles the six display font commands. The second token is the key, a font name or, for
// displayCIDFonts, a collection; the third is the font file.
void GlobalSettings::cmdDisplayFont(PtrList *tokens, NameHash *table, DisplayFontKind kind,
                                    const DynString *fileName, int line) {
  if (tokens->length() != 3) {
    reportBadCommand("display*Font*", fileName, line);
    return;
  }
  DisplayFontEntry *entry = new DisplayFontEntry(new DynString(*token(tokens, 1)), kind);
  entry->fileName = new DynString(*token(tokens, 2));
  // The key is the entry's own name, so the old entry must leave the table before it is deleted,
  // or the table would hold a key in freed memory. T1 and TT lines for one name share a table, so
  // the later line wins.
  delete static_cast<DisplayFontEntry *>(table->remove(entry->name));
  table->add(entry->name, entry);
}

void GlobalSettings::cmdText(DynString **field, const char *command, PtrList *tokens,
                             const DynString *fileName, int line) {
  if (tokens->length() != 2) {
    reportBadCommand(command, fileName, line);
    return;
  }
  delete *field;
  *field = new DynString(*token(tokens, 1));
}

// Makes an entry for writing mode 0 without an encoding name. The entry owns its name, which
// doubles as the key in psFonts.
void GlobalSettings::cmdPsFont(PtrList *tokens, const DynString *fileName, int line) {
  if (tokens->length() != 3) {
    reportBadCommand("psFont", fileName, line);
    return;
  }
  PsFontEntry *entry = new PsFontEntry(new DynString(*token(tokens, 1)), 0,
                                       new DynString(*token(tokens, 2)), nullptr);
  psFonts->add(entry->pdfFontName, entry);
}

// A list lets one name occur once per writing mode. firstPsFont takes the first match, so an
// earlier line wins over a later one with the same name and mode.
void GlobalSettings::cmdPsFont16(const char *command, PtrList *list, PtrList *tokens,
                                 const DynString *fileName, int line) {
  // A wrong token count becomes an empty mode, so one test rejects it together with anything but H
  // or V.
  const char *mode = tokens->length() == 5 ? tokenText(tokens, 2) : "";
  if (std::strcmp(mode, "H") != 0 && std::strcmp(mode, "V") != 0) {
    reportBadCommand(command, fileName, line);
    return;
  }
  // The comparison gives 0 for H and 1 for V. The line psFont16 C V F E makes an entry for C with
  // mode 1, font F and encoding E.
  list->append(new PsFontEntry(new DynString(*token(tokens, 1)), mode[0] == 'V',
                               new DynString(*token(tokens, 3)), new DynString(*token(tokens, 4))));
}

// Takes a size name, or a width and a height. Both ways reset the imageable area to the whole
// page, so a psImageableArea line has to come after this one to count.
void GlobalSettings::cmdPsPaperSize(PtrList *tokens, const DynString *fileName, int line) {
  if (tokens->length() == 2) {
    if (!setPsPaperSize(tokenText(tokens, 1)))
      reportBadCommand("psPaperSize", fileName, line);
  } else if (tokens->length() == 3) {
    psPaperWidth = parseDecimalInt(tokenText(tokens, 1));
    psPaperHeight = parseDecimalInt(tokenText(tokens, 2));
    setPsImageableArea(0, 0, psPaperWidth, psPaperHeight);
  } else {
    reportBadCommand("psPaperSize", fileName, line);
  }
}

void GlobalSettings::cmdPsImageableArea(PtrList *tokens, const DynString *fileName, int line) {
  if (tokens->length() != 5) {
    reportBadCommand("psImageableArea", fileName, line);
    return;
  }
  setPsImageableArea(parseDecimalInt(tokenText(tokens, 1)), parseDecimalInt(tokenText(tokens, 2)),
                     parseDecimalInt(tokenText(tokens, 3)), parseDecimalInt(tokenText(tokens, 4)));
}

void GlobalSettings::cmdPsLevel(PtrList *tokens, const DynString *fileName, int line) {
  // The position in this table is cast to PsLanguageLevel, so the two must keep the same order.
  static const char *const levels[] = {"level1",    "level1sep", "level2",
                                       "level2sep", "level3",    "level3Sep"};
  if (tokens->length() == 2) {
    for (int i = 0; i < 6; ++i) {
      if (std::strcmp(tokenText(tokens, 1), levels[i]) == 0) {
        psLevel = static_cast<PsLanguageLevel>(i);
        return;
      }
    }
  }
  reportBadCommand("psLevel", fileName, line);
}

// The count is tested first, so token 1 is not asked for when the line has none; cmdYesNo does the
// same.
void GlobalSettings::cmdTextEol(PtrList *tokens, const DynString *fileName, int line) {
  if (tokens->length() != 2 || !setTextEol(tokenText(tokens, 1)))
    reportBadCommand("textEOL", fileName, line);
}

void GlobalSettings::cmdYesNo(const char *command, int *flag, PtrList *tokens,
                              const DynString *fileName, int line) {
  if (tokens->length() != 2 || !readYesNo(tokenText(tokens, 1), flag))
    reportBadCommand(command, fileName, line);
}

// Accepts exactly yes and no in lower case; other text leaves *flag alone. The setters for
// enableT1lib, enableFreeType and antialias use it too, so both routes take the same words.
bool GlobalSettings::readYesNo(const char *text, int *flag) {
  if (std::strcmp(text, "yes") == 0)
    *flag = 1;
  else if (std::strcmp(text, "no") == 0)
    *flag = 0;
  else
    return false;
  return true;
}
