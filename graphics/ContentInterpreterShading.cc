// Shading fills. Until they are built, the operator table has already checked the operands and
// the handlers do nothing else.
#include "graphics/ContentInterpreter.h"

void ContentInterpreter::handleShadingFill(PdfObject *args, int numArgs) {}
