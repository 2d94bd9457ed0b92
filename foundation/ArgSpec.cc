/*
 * Parses options in place: parseCommandLine walks argv with one index, findOption picks the table
 * row, and the row's take writes the value through its untyped destination and closes the gap in
 * argv. The caller's argc and argv shrink as options go, so the index moves on only past an entry
 * that stays. Numbers are tested by looksLikeInteger or looksLikeNumber before conversion, so a
 * rejected one leaves the destination as it was. writeUsage reads the same table but prints the
 * listing rows too.
 */
#include "foundation/ArgSpec.h"

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// With argc 5, index 1 and n 2, entries 3 and 4 move to 1 and 2 and argc becomes 3. Slots from the
// new count on keep old pointers, so argc alone marks the end.
static void removeEntries(int index, int n, int *argc, char *argv[]) {
  for (int j = index + n; j < *argc; ++j)
    argv[j - n] = argv[j];
  *argc -= n;
}

// Decimal text already accepted by looksLikeInteger; out-of-range values stick at the limits.
static int saturatingDecimal(const char *text) {
  bool negative = *text == '-';
  if (*text == '-' || *text == '+')
    ++text;
  long long magnitude = 0;
  // One above INT_MAX, so that "-2147483648" comes out exactly; "3000000000" sticks here and ends
  // as INT_MAX. Clamping after each digit prevents overflow however long the text is.
  const long long cap = static_cast<long long>(INT_MAX) + 1;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    if (magnitude > cap)
      magnitude = cap;
  }
  long long value = negative ? -magnitude : magnitude;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

bool ArgSpec::take(int index, int *argc, char *argv[]) const {
  bool haveValue = index + 1 < *argc;
  const char *value = haveValue ? argv[index + 1] : nullptr;
  switch (kind) {
  case FlagOption:
    *static_cast<int *>(destination) = 1;
    removeEntries(index, 1, argc, argv);
    return true;
  case IntOption:
  case RealOption: {
    bool integer = kind == IntOption;
    // A rejected value moves into this slot and is examined next: in "-n -q", with -n an integer
    // option, -q is still parsed as an option.
    if (!haveValue || !(integer ? looksLikeInteger(value) : looksLikeNumber(value))) {
      removeEntries(index, 1, argc, argv); // the would-be value stays an argument
      return false;
    }
    if (integer)
      *static_cast<int *>(destination) = saturatingDecimal(value);
    else
      *static_cast<double *>(destination) = std::strtod(value, nullptr);
    removeEntries(index, 2, argc, argv);
    return true;
  }
  case TextOption: {
    assert(size >= 1);
    if (!haveValue || size < 1) {
      removeEntries(index, 1, argc, argv);
      return false;
    }
    char *buffer = static_cast<char *>(destination);
    size_t length = std::strlen(value);
    // With size 4, "abcdef" is stored as "abc". Under mustFit the cut text is stored too, and only
    // the false result tells the caller.
    bool fits = length <= static_cast<size_t>(size - 1);
    if (!fits)
      length = size - 1;
    // The terminator always goes in, so an empty value is a given empty text.
    std::memcpy(buffer, value, length);
    buffer[length] = '\0';
    buffer[size - 1] = '\0';
    removeEntries(index, 2, argc, argv);
    return fits || !mustFit;
  }
  default:
    std::fwrite("Internal error in arg table\n", 1, 28, stderr);
    removeEntries(index, 1, argc, argv);
    return true;
  }
}

const ArgSpec *findOption(const ArgSpec *table, const char *name) {
  for (const ArgSpec *row = table; row->name; ++row)
    if (row->kind <= TextOption && std::strcmp(row->name, name) == 0)
      return row;
  return nullptr;
}

bool parseCommandLine(const ArgSpec *table, int *argc, char *argv[]) {
  bool ok = true;
  int i = 1;
  // Ends because take removes at least one entry on every path, and otherwise i advances.
  while (i < *argc) {
    if (std::strcmp(argv[i], "--") == 0) {
      removeEntries(i, 1, argc, argv);
      break;
    }
    if (const ArgSpec *row = findOption(table, argv[i])) {
      // The entries behind move down into slot i.
      if (!row->take(i, argc, argv))
        ok = false;
    } else {
      ++i;
    }
  }
  return ok;
}

static const char *skipSign(const char *p) {
  return *p == '-' || *p == '+' ? p + 1 : p;
}

static bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool looksLikeInteger(const char *text) {
  const char *p = skipSign(text);
  while (isDigit(*p))
    ++p;
  return *p == '\0';
}

bool looksLikeNumber(const char *text) {
  const char *p = skipSign(text);
  int digits = 0;
  for (; isDigit(*p); ++p)
    ++digits;
  if (*p == '.')
    for (++p; isDigit(*p); ++p)
      ++digits;
  // Without digits, only an empty text, a sign, a "." or a sign and "." pass, and strtod turns
  // these into 0; "e5" fails here.
  if (digits == 0)
    return *p == '\0';
  if (*p == 'e' || *p == 'E') {
    p = skipSign(p + 1);
    if (!isDigit(*p))
      return false;
    while (isDigit(*p))
      ++p;
  }
  return *p == '\0';
}

static const char *usageSuffix(OptionKind kind) {
  switch (kind) {
  case IntOption:
  case IntListing:
    return " <int>";
  case RealOption:
  case RealListing:
    return " <fp>";
  case TextOption:
  case TextListing:
    return " <string>";
  default:
    return "";
  }
}

void writeUsage(const char *programName, const char *otherArgs, const ArgSpec *table) {
  int width = 0;
  for (const ArgSpec *row = table; row->name; ++row) {
    int length = static_cast<int>(std::strlen(row->name));
    if (length > width)
      width = length;
  }
  std::fprintf(stderr, "Usage: %s [options]", programName);
  if (otherArgs)
    std::fprintf(stderr, " %s", otherArgs);
  std::fputc('\n', stderr);
  for (const ArgSpec *row = table; row->name; ++row) {
    std::fprintf(stderr, "  %s", row->name);
    // The 9 is the length of " <string>", the longest suffix, so the colons line up: with width 6,
    // "-q" gets a field of 13.
    std::fprintf(stderr, "%-*s", width - static_cast<int>(std::strlen(row->name)) + 9,
                 usageSuffix(row->kind));
    if (row->help)
      std::fprintf(stderr, ": %s", row->help);
    std::fputc('\n', stderr);
  }
}
