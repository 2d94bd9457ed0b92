// Forms, Type 3 metrics and marked content. Until they are built, the operator table has already
// checked the operands and the handlers do nothing else.
#include "graphics/ContentInterpreter.h"

void ContentInterpreter::handleBeginMarkedContent(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleMarkPoint(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleEndMarkedContent(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetCharWidth(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetCacheDevice(PdfObject *args, int numArgs) {}
