// File and process helpers shared by the tests: scratch folders, whole-file reads and writes, and
// runs of the built harvel binary.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testfiles {

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class ScratchDir {
public:
  ScratchDir() {
    char pattern[] = "/tmp/harvel-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
  }
  ~ScratchDir() {
    if (dir != "/tmp")
      std::system(("rm -rf '" + dir + "'").c_str());
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  std::string path(const std::string &name) const { return dir + "/" + name; }
  const std::string &root() const { return dir; }

private:
  std::string dir;
};

inline void writeFile(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shared folder of the workplace (the corpus, published data tables): HARVEL_SHARED in the
// environment, else the build's default beside the source tree. Tests that need it skip without it.
inline std::string sharedFolder() {
  const char *shared = std::getenv("HARVEL_SHARED");
  return shared && *shared ? shared : HARVEL_SHARED;
}

inline bool fileExists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Sets an environment variable (null: unsets it) for one scope and puts the old value back.
class EnvVar {
public:
  EnvVar(const char *name, const char *value) : name(name) {
    const char *old = std::getenv(name);
    had = old != nullptr;
    if (had)
      saved = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (had)
      setenv(name, saved.c_str(), 1);
    else
      unsetenv(name);
  }
  EnvVar(const EnvVar &) = delete;
  EnvVar &operator=(const EnvVar &) = delete;

private:
  const char *name;
  bool had;
  std::string saved;
};

// Makes `dir` the current directory for one scope.
class InDirectory {
public:
  explicit InDirectory(const std::string &dir) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer))
      saved = buffer;
    ok = chdir(dir.c_str()) == 0;
  }
  ~InDirectory() {
    if (ok && !saved.empty() && chdir(saved.c_str()) != 0)
      std::abort();
  }
  InDirectory(const InDirectory &) = delete;
  InDirectory &operator=(const InDirectory &) = delete;

private:
  std::string saved;
  bool ok;
};

struct RunResult {
  int exitCode = -1;  // -1 when the process did not exit normally (a crash)
  std::string errors; // what it wrote to the error stream
  std::string output; // what it wrote to standard output
};

// Runs the built harvel with `args` (already quoted for the shell) and gathers its output.
inline RunResult runHarvel(const std::string &args) {
  ScratchDir capture;
  std::string cmd = std::string(HARVEL_BINARY) + " " + args + " >" + capture.path("out") + " 2>" +
                    capture.path("err") + " </dev/null";
  int status = std::system(cmd.c_str());
  RunResult result;
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  result.output = readFile(capture.path("out"));
  result.errors = readFile(capture.path("err"));
  return result;
}

// The messages in `text` (what a run wrote to the error stream), one per line, without their
// "Error (pos): " prefix: positions depend on how far a reader has looked ahead.
inline std::vector<std::string> messageLines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t colon = line.find(": ");
    out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// The widths in the headers of root-000.pbm, root-001.pbm, ... in `dir`, as long as they exist;
// -1 for a file that is not a PBM one pixel high. Tests that draw image n as n x 1 pixels read
// which images were written, in order.
inline std::vector<int> writtenWidths(const ScratchDir &dir) {
  std::vector<int> widths;
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "root-%03d.pbm", i);
    if (!fileExists(dir.path(name)))
      break;
    std::string data = readFile(dir.path(name));
    int width = 0, height = 0;
    if (std::sscanf(data.c_str(), "P4\n%d %d\n", &width, &height) != 2 || height != 1)
      width = -1;
    widths.push_back(width);
  }
  return widths;
}

} // namespace testfiles
