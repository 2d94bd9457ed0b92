// The Standard and Expert encodings as the font-file parsers hand them out: the built-in
// encodings' own arrays, so a caller can tell a font's predefined encoding by its address.
#pragma once

#include "fonts/BuiltinEncodings.h"

inline const char *const *const fontFileStandardEncoding = standardEncodingTable;
inline const char *const *const fontFileExpertEncoding = expertEncodingTable;
