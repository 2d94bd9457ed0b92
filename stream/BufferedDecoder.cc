/*
 * Extends the source's PostScript filter text with one decoder's line.
 */
#include "stream/BufferedDecoder.h"

#include "foundation/DynString.h"

DynString *BufferedDecoder::appendPsFilterLine(int psLevel, const char *indent, const char *line) {
  DynString *text = source->buildPsFilterText(psLevel, indent);
  // Appended in place: the source's own string goes to the caller.
  if (text)
    text->append(indent).append(line);
  return text;
}
