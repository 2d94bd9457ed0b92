// Stand-in; see XrefTable.h.
#include "document/XrefTable.h"

#include "document/PdfObject.h"

PdfObject *XrefTable::fetch(int num, int gen, PdfObject *dest) {
  return dest->initNull();
}
