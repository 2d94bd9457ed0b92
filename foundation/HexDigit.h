// The one reading of a hexadecimal digit, for the lexer's hex strings and the ASCIIHex decoder.
#pragma once

// The value of a hexadecimal digit (either case), or -1 for any other code, end of data included.
inline int hexDigitValue(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}
