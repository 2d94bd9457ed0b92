/*
 * Holds one process-wide factory pointer, null until set; the setter replaces it without deleting.
 */
#include "document/PageInterpreter.h"

static PageInterpreterFactory *installedFactory = nullptr;

void setPageInterpreterFactory(PageInterpreterFactory *factory) {
  installedFactory = factory;
}

PageInterpreterFactory *getPageInterpreterFactory() {
  return installedFactory;
}
