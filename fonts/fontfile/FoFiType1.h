// The cleartext part of a Type 1 font program (PFA text, or a PFB file whose first segment holds
// it): the font's name and its built-in encoding, found by a scan of the first lines, and the
// font written again with its encoding replaced.
#pragma once

#include "fonts/fontfile/FoFiBase.h"

class FoFiType1 final : public FoFiBase {
public:
  // A parser over `bytes`, which stay the caller's and must outlive it; never null.
  static FoFiType1 *fromBuffer(const char *bytes, int length);
  // A parser over the whole file, which it owns; null when the file cannot be read.
  static FoFiType1 *fromFile(const char *fileName);
  ~FoFiType1() override;

  // The /FontName value, or null when the first lines have none. The text stays the parser's.
  const char *getFontName();
  // The 256 glyph names of the /Encoding (null entries where a code has none), or null when the
  // first lines define none. The array and its names stay the parser's.
  const char *const *getBuiltinEncoding();

  // Writes the font program through `output` with its /Encoding replaced by `names` (256 entries,
  // null where a code has none; borrowed). A font without an /Encoding line is written unchanged.
  void writeWithEncoding(const char *const *names, FontOutputFunc output, void *stream) const;

private:
  FoFiType1(const char *bytes, int size, bool freeBytes);

  // Start of the line after the one at `pos`, or -1 at the end of the block.
  int nextLine(int pos) const;
  bool lineStartsWith(int pos, const char *text) const;
  // Copies the bytes from `pos` to `end` (at most 255 of them) into `buf` as terminated text.
  void copyText(int pos, int end, char *buf) const;
  void parse();
  // Reads the entry lines after "/Encoding 256 array"; gives the line where the list stopped.
  int parseEncodingEntries(int pos);

  char *fontName;              // owned, or null
  const char *const *encoding; // the standard encoding, ownEncoding, or null
  char **ownEncoding;          // 256 owned names (or nulls), or null
  bool parsed;
};
