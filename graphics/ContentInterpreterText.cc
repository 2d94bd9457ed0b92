// Text operators. Until they are built, the operator table has already checked the operands and
// the handlers do nothing else.
#include "graphics/ContentInterpreter.h"

void ContentInterpreter::handleSpacingNextLineShowText(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleNextLineShowText(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleBeginText(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleEndText(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleNextLine(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleMoveTextSetLeading(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleShowSpacedText(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetTextLeading(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetCharSpacing(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleMoveText(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetFont(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleShowText(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetTextMatrix(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetTextRender(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetTextRise(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetWordSpacing(PdfObject *args, int numArgs) {}

void ContentInterpreter::handleSetHorizScaling(PdfObject *args, int numArgs) {}
