// The seven built-in encodings: for each one-byte code, its glyph name, or null where the code
// has no glyph. Constant data generated from data/encodings/ by data/gen_encodings.py; fonts
// point into these tables and never free their names.
#pragma once

// "MacRomanEncoding" of a font dictionary; also the source of the glyph-name-to-MacRoman-code map.
extern const char *const macRomanEncodingTable[256];
// "MacExpertEncoding" of a font dictionary.
extern const char *const macExpertEncodingTable[256];
// "WinAnsiEncoding" of a font dictionary.
extern const char *const winAnsiEncodingTable[256];
// StandardEncoding of Type 1 fonts: the default of the Latin standard fonts and of most fonts
// without an Encoding; the font-file parsers' standard encoding.
extern const char *const standardEncodingTable[256];
// The Expert encoding of Type 1 and CFF fonts (CFF's predefined encoding 1).
extern const char *const expertEncodingTable[256];
// The built-in encoding of the standard Symbol font.
extern const char *const symbolEncodingTable[256];
// The built-in encoding of the standard ZapfDingbats font.
extern const char *const zapfDingbatsEncodingTable[256];
