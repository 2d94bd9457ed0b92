// Pattern and shading fills. Until they are built, the operator table has already checked the
// operands and the handlers do nothing else.
#include "graphics/ContentInterpreter.h"

void ContentInterpreter::handleShadingFill(PdfObject *args, int numArgs) {}

// Pattern fills are not built yet: a fill in a Pattern space draws nothing.
void ContentInterpreter::fillWithPattern(bool evenOdd) {}
