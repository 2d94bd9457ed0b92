/*
 * Formats diagnostics straight to the error stream, first asking the callback held in one static
 * pointer, so installing another callback affects every later message.
 */
#include "foundation/Error.h"

#include <cstdarg>
#include <cstdio>

static ErrorQuietQuery quietQuery = nullptr;

void setErrorQuietQuery(ErrorQuietQuery query) {
  quietQuery = query;
}

void reportError(int pos, const char *format, ...) {
  if (quietQuery && quietQuery())
    return;
  if (pos >= 0)
    std::fprintf(stderr, "Error (%d): ", pos);
  else
    std::fputs("Error: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
