// The process-wide settings store. main creates the one instance from the -cfg name and only then
// publishes it through globalSettings; every other part reaches it through that pointer.
#pragma once

class GlobalSettings {
public:
  // `configFileName` may be null or empty (then the default places are tried).
  explicit GlobalSettings(const char *configFileName);
  // Resets globalSettings when it points here, so late messages never read a freed store.
  ~GlobalSettings();
  GlobalSettings(const GlobalSettings &) = delete;
  GlobalSettings &operator=(const GlobalSettings &) = delete;

  // reportError prints nothing while this is set (once the store is published).
  int getErrQuiet() const { return errQuiet; }
  void setErrQuiet(int quiet) { errQuiet = quiet; }
  // Trace of the content operators on standard output.
  int getPrintCommands() const { return printCommands; }
  void setPrintCommands(int print) { printCommands = print; }

private:
  int printCommands = 0;
  int errQuiet = 0;
};

// Null until main publishes the store, and again after the store is deleted.
extern GlobalSettings *globalSettings;
