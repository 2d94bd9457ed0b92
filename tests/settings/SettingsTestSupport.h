// A settings store made for one test: HOME points at an empty scratch folder and the current
// directory is another, so no configuration file of the machine is read; the messages of the
// construction are kept.
#pragma once

#include "foundation/DynString.h"
#include "settings/GlobalSettings.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace settingstest {
// The text of a string the store handed out, which it frees; "(null)" for none.
inline std::string text(DynString *s) {
  std::string t = s ? std::string(s->text(), s->length()) : "(null)";
  delete s;
  return t;
}
} // namespace settingstest

class ScratchSettings {
public:
  ScratchSettings() : homeVar("HOME", home.root().c_str()), inWork(work.root()) {}

  // Writes `text` as the file `name` of the work folder and gives its path.
  std::string write(const std::string &name, const std::string &text) {
    testfiles::writeFile(work.path(name), text);
    return work.path(name);
  }
  // Builds the store from `configFile` (a path, or "" for the default places), keeping the
  // messages.
  GlobalSettings *build(const std::string &configFile) {
    testing::internal::CaptureStderr();
    settings.reset(new GlobalSettings(configFile.c_str()));
    std::string errors = testing::internal::GetCapturedStderr();
    messages = errors.empty() ? std::vector<std::string>{} : testfiles::messageLines(errors);
    return settings.get();
  }
  // Builds the store from a configuration file holding `text`.
  GlobalSettings *withConfig(const std::string &text) { return build(write("config", text)); }

  testfiles::ScratchDir home, work;
  std::vector<std::string> messages;
  std::unique_ptr<GlobalSettings> settings;

private:
  testfiles::EnvVar homeVar;
  testfiles::InDirectory inWork;
};
