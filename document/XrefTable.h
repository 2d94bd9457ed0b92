// Stand-in until the cross-reference table lands: only the fetch that arrays and dictionaries
// resolve references through, giving null. The real table replaces this file and XrefTable.cc
// wholesale.
#pragma once

class PdfObject;

class XrefTable {
public:
  // Fills `dest` (overwritten, not freed) with object (num, gen) and returns it; a null object
  // when the object does not exist.
  PdfObject *fetch(int num, int gen, PdfObject *dest);
};
