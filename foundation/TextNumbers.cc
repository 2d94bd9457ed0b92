/*
 * Each parser gathers digits in a 64-bit accumulator wider than its result, so the range can be
 * tested after a digit is added, without overflow. The first two skip white space and stop at the
 * first other character, while the fixed-length one rejects its whole input.
 */
#include "foundation/TextNumbers.h"

#include "foundation/HexDigit.h"

#include <climits>

static bool isSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int parseDecimalInt(const char *text) {
  while (isSpaceByte(*text))
    ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+')
    ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > int64_t(INT_MAX) + 1)
      value = int64_t(INT_MAX) + 1; // saturated; further digits change nothing
  }
  // The saturated 2147483648 negates to exactly INT_MIN, so "-9999999999" needs no separate clamp.
  if (negative)
    return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool scanHexNumber(const char *text, uint32_t *value) {
  while (isSpaceByte(*text))
    ++text;
  // The prefix counts only when a digit follows; "0xg" therefore reads as 0.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigitValue(text[2]) >= 0)
    text += 2;
  if (hexDigitValue(*text) < 0)
    return false;
  uint64_t number = 0;
  for (int d; (d = hexDigitValue(*text)) >= 0; ++text)
    number = number > 0xFFFFFFFFu ? number : number * 16 + d;
  *value = number > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
  return true;
}

bool parseHexDigits(const char *bytes, int length, uint32_t *value) {
  if (length < 1)
    return false;
  uint64_t number = 0;
  for (int i = 0; i < length; ++i) {
    int d = hexDigitValue(bytes[i]);
    if (d < 0)
      return false;
    number = number * 16 + d;
    if (number > 0xFFFFFFFFu)
      return false;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}
