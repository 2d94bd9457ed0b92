// The built-in table of glyph names with their Unicode values: the one-character names of
// printable ASCII (except "[") and the names of the Adobe Glyph List. Constant data generated from
// data/glyphs/ by data/gen_glyph_table.py; the settings store loads it into its glyph-name map.
#pragma once

#include <cstdint>

struct GlyphUnicode {
  uint32_t unicode;
  const char *name; // null in the entry that ends the table
};

// Entries before the end marker; no name occurs twice, and they are sorted by name.
constexpr int builtinGlyphUnicodeCount = 1081;

// builtinGlyphUnicodeCount entries, then {0, null}.
extern const GlyphUnicode builtinGlyphUnicodeTable[builtinGlyphUnicodeCount + 1];
