// Numbers read from the text of data files and configuration lines. Overlong numbers saturate
// instead of overflowing, whatever the text.
#pragma once

#include <cstdint>

// The decimal value at the start of `text` as atoi reads it (leading white space, an optional
// sign, digits up to the first other character; 0 without digits), clamped to the int range.
int parseDecimalInt(const char *text);

// A hexadecimal number at the start of `text` as "%x" reads it: leading white space, an optional
// "0x" or "0X", then digits up to the first other character. True with the value (saturated at
// 0xFFFFFFFF) when there is at least one digit; false, value untouched, otherwise.
bool scanHexNumber(const char *text, uint32_t *value);

// True with the value when all `length` bytes are hexadecimal digits, there is at least one, and
// the number fits 32 bits; false, value untouched, otherwise.
bool parseHexDigits(const char *bytes, int length, uint32_t *value);
