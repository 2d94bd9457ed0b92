// Image operators. Until they are built, the operator table has already checked the operands and
// the handlers do nothing else.
#include "graphics/ContentInterpreter.h"

void ContentInterpreter::handleBeginImage(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleDrawXObject(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleEndImage(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleImageData(PdfObject *args, int numArgs) {}
