#include "settings/GlobalSettings.h"

#include "foundation/Error.h"

GlobalSettings *globalSettings = nullptr;

// reportError's view of the quiet flag: only a published store can silence it.
static bool settingsSayQuiet() {
  return globalSettings && globalSettings->getErrQuiet();
}

GlobalSettings::GlobalSettings(const char *configFileName) {
  setErrorQuietQuery(settingsSayQuiet);
}

GlobalSettings::~GlobalSettings() {
  if (globalSettings == this)
    globalSettings = nullptr;
}
