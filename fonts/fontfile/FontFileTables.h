// Published tables of the font formats that the font-file parsers read and write: the CFF
// standard strings and predefined charsets, the Macintosh standard glyph names of the TrueType
// post table, and the constants of the Type 1 encryption. Generated from data/cff/ and
// data/truetype/ by data/gen_font_file_tables.py.
#pragma once

#include <cstdint>

constexpr int cffStandardStringCount = 391;
constexpr int cffIsoAdobeCharsetLength = 229;
constexpr int cffExpertCharsetLength = 166;
constexpr int cffExpertSubsetCharsetLength = 87;
constexpr int macStandardGlyphCount = 258;

// SID 0 ".notdef" to SID 390 "Semibold".
extern const char *const cffStandardStrings[cffStandardStringCount];

// Glyph index to SID of the charsets that a charset offset of 0, 1 and 2 chooses.
extern const uint16_t cffIsoAdobeCharset[cffIsoAdobeCharsetLength];
extern const uint16_t cffExpertCharset[cffExpertCharsetLength];
extern const uint16_t cffExpertSubsetCharset[cffExpertSubsetCharsetLength];

// The post table's standard order, indices 0 to 257.
extern const char *const macStandardGlyphNames[macStandardGlyphCount];

// Type 1 encryption: the starting keys of the eexec section and of charstrings, the count of
// random bytes before each charstring, the two cipher constants, and the Private dictionary's
// password entry (without a newline).
extern const int type1EexecKey;
extern const int type1CharstringKey;
extern const int type1LenIV;
extern const int type1CipherC1;
extern const int type1CipherC2;
extern const char *const type1PasswordLine;
