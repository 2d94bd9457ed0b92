// Replays every fuzz target over its seed corpus (fuzz/corpus/<target>/) and over the inputs of
// earlier findings (tests/data/fuzz/<target>/), so a fixed crash, hang or sanitizer report stays
// fixed in the normal suite and under the sanitizer build.
#define HARVEL_FUZZ_REPLAY 1
#include "fuzz/FuzzSupport.h"

#include "foundation/Error.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, fuzzsupport::TargetBody> &registry() {
  static std::map<std::string, fuzzsupport::TargetBody> targets;
  return targets;
}

std::string currentInput;

std::vector<std::string> filesIn(const std::string &folder) {
  std::vector<std::string> files;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      if (entry->d_name[0] != '.' && std::string(entry->d_name) != "README.md")
        files.push_back(folder + "/" + entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace

namespace fuzzsupport {
void checkFailed(const char *what) {
  ADD_FAILURE() << currentInput << ": " << what;
}
Registration::Registration(const char *name, TargetBody body) {
  registry()[name] = body;
}
} // namespace fuzzsupport

TEST(FuzzReplay, EveryTargetIsRegistered) {
  for (const char *name :
       {"ascii85", "asciihex", "ccitt", "cmap", "dct", "encoders", "flate", "jbig2", "jpx", "lexer",
        "lzw", "meshshading", "parser", "predictor", "psfunction", "runlength", "tool",
        "tounicode"})
    EXPECT_EQ(registry().count(name), 1u) << name;
  // The font-file parsers.
  for (const char *name : {"cff", "truetype", "type1"})
    EXPECT_EQ(registry().count(name), 1u) << name;
}

TEST(FuzzReplay, SeedsAndFindingsRunClean) {
  // The sanitizer build turns any bad access of these runs into a failure of the whole binary;
  // here the targets' own checks (second passes alike, lexer and parser moving) are counted.
  setErrorQuietQuery([] { return true; });
  int inputs = 0;
  for (const auto &[name, body] : registry()) {
    std::vector<std::string> files =
        filesIn(std::string(HARVEL_SOURCE_DIR) + "/fuzz/corpus/" + name);
    std::vector<std::string> found = filesIn(std::string(HARVEL_TEST_DATA) + "/fuzz/" + name);
    EXPECT_FALSE(files.empty()) << "no seeds for " << name;
    files.insert(files.end(), found.begin(), found.end());
    for (const std::string &file : files) {
      std::string bytes = testfiles::readFile(file);
      currentInput = file;
      body(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
      ++inputs;
    }
  }
  setErrorQuietQuery(nullptr);
  EXPECT_GT(inputs, 0);
}
