// The fourteen standard fonts, which files may use without embedding them or giving widths: one
// record per font with its built-in encoding, ascent, descent, bounding box and glyph widths
// (constant data generated from data/fontmetrics/ by data/gen_font_metrics.py), and a hash over
// each width list that the settings store builds at start-up.
#pragma once

#include "fonts/BuiltinEncodings.h"

#include <cstdint>

// One glyph of a width list.
struct BuiltinGlyphWidth {
  const char *name;
  uint16_t width; // advance width in thousandths of the text size
};

// The width hash of one font: one bucket per glyph, chained through the list's indices, so
// building it allocates no memory per glyph.
class BuiltinFontMetrics {
public:
  // Hashes the `count` entries of `widths`, which must outlive the table.
  BuiltinFontMetrics(const BuiltinGlyphWidth *widths, int count);
  ~BuiltinFontMetrics();
  BuiltinFontMetrics(const BuiltinFontMetrics &) = delete;
  BuiltinFontMetrics &operator=(const BuiltinFontMetrics &) = delete;

  // True and *width when the font has the glyph `name`; false (width untouched) otherwise.
  bool lookupWidth(const char *name, uint16_t *width) const;
  // The bucket of `name`.
  int hashName(const char *name) const;

private:
  const BuiltinGlyphWidth *widths;
  int size;        // buckets, equal to the entries of the list
  int32_t *chains; // from memAllocArray: size bucket heads, then size next links (-1 ends)
};

struct BuiltinFontInfo {
  const char *name;                   // PostScript name of the font
  const char *const *defaultEncoding; // 256 glyph names: the font's built-in encoding
  int16_t ascent, descent;            // thousandths of the text size
  int16_t bbox[4];                    // left, bottom, right, top
  const BuiltinGlyphWidth *widths;    // the width list
  int widthCount;
  // Built by initBuiltinFontMetrics; null before it and after freeBuiltinFontMetrics.
  BuiltinFontMetrics *metrics;
};

constexpr int builtinFontCount = 14;

// Courier, Courier-Bold, Courier-BoldOblique, Courier-Oblique, Helvetica, Helvetica-Bold,
// Helvetica-BoldOblique, Helvetica-Oblique, Symbol, Times-Bold, Times-BoldItalic, Times-Italic,
// Times-Roman, ZapfDingbats.
extern BuiltinFontInfo builtinFontInfos[builtinFontCount];

// Builds the metrics of every record. Calls nest: each must be matched by one
// freeBuiltinFontMetrics, and only the last of those frees the tables, so a second settings store
// never pulls the tables from under the first.
void initBuiltinFontMetrics();
void freeBuiltinFontMetrics();
