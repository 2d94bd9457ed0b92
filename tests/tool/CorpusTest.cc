// The built tool over every PDF of the shared corpus of real files from other producers (when
// that folder is there): no crash, no sanitizer report, no run over the time limit. Whether the
// right images come out is the corpus runner's business (corpus/run.py), not this test's.
// HARVEL_SHARED in the environment overrides the build's shared folder.
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int runSeconds = 60; // the sanitizers slow the tool down about threefold
#else
constexpr int runSeconds = 20;
#endif
constexpr int parallelRuns = 4;

std::string corpusFolder() { return testfiles::sharedFolder() + "/corpus"; }

// Every *.pdf below `folder`, as paths relative to it.
void findPdfs(const std::string &folder, const std::string &prefix, std::vector<std::string> *out) {
  DIR *dir = opendir((folder + "/" + prefix).c_str());
  if (!dir)
    return;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name[0] == '.')
      continue;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat st;
    if (stat((folder + "/" + rel).c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      findPdfs(folder, rel, out);
    else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
      out->push_back(rel);
  }
  closedir(dir);
}

// The catalog's run_args (passwords) by file, split into words.
std::map<std::string, std::vector<std::string>> runArguments(const std::string &folder) {
  std::map<std::string, std::vector<std::string>> args;
  std::ifstream in(folder + "/catalog.tsv");
  std::string line;
  int column = -1;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');)
      cells.push_back(cell);
    if (column < 0) {
      auto at = std::find(cells.begin(), cells.end(), "run_args");
      if (at == cells.end())
        return args;
      column = int(at - cells.begin());
      continue;
    }
    if (int(cells.size()) <= column || cells[column].empty())
      continue;
    std::stringstream words(cells[column]);
    for (std::string w; words >> w;)
      args[cells[0]].push_back(w);
  }
  return args;
}

struct ToolRun {
  std::string file;
  pid_t pid = -1;
  std::chrono::steady_clock::time_point start;
  std::string folder; // the run's own scratch folder: error stream and images
};

// Starts the tool on `pdf` with `extra` arguments, writing images under `root` and its error
// stream to `errPath`.
pid_t startTool(const std::string &pdf, const std::vector<std::string> &extra,
                const std::string &root, const std::string &errPath) {
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(err, 2);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(HARVEL_BINARY));
  for (const std::string &a : extra)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(const_cast<char *>(pdf.c_str()));
  argv.push_back(const_cast<char *>(root.c_str()));
  argv.push_back(nullptr);
  execv(HARVEL_BINARY, argv.data());
  _exit(127);
}

bool hasSanitizerReport(const std::string &errors) {
  for (const char *mark :
       {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"})
    if (errors.find(mark) != std::string::npos)
      return true;
  return false;
}

} // namespace

TEST(Corpus, EveryFileRunsCleanAndInTime) {
  const std::string folder = corpusFolder();
  std::vector<std::string> files;
  findPdfs(folder, "", &files);
  if (files.empty())
    GTEST_SKIP() << "no PDF files in " << folder;
  std::sort(files.begin(), files.end());
  std::map<std::string, std::vector<std::string>> args = runArguments(folder);

  testfiles::ScratchDir scratch;
  std::vector<ToolRun> running;
  size_t next = 0;
  int finished = 0;
  auto finish = [&](ToolRun &run, int status, bool timedOut) {
    std::string errors = testfiles::readFile(run.folder + "/stderr");
    if (timedOut)
      ADD_FAILURE() << run.file << ": still running after " << runSeconds << " s";
    else if (WIFSIGNALED(status))
      ADD_FAILURE() << run.file << ": killed by signal " << WTERMSIG(status) << "\n"
                    << errors.substr(0, 2000);
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      ADD_FAILURE() << run.file << ": the tool could not be started";
    if (hasSanitizerReport(errors))
      ADD_FAILURE() << run.file << ": sanitizer report\n" << errors.substr(0, 4000);
    // Each run's images go before the next run starts: the corpus holds thousands of them.
    std::system(("rm -rf '" + run.folder + "'").c_str());
    ++finished;
  };
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && running.size() < size_t(parallelRuns)) {
      ToolRun run;
      run.file = files[next++];
      run.folder = scratch.path(std::to_string(next));
      mkdir(run.folder.c_str(), 0755);
      run.start = std::chrono::steady_clock::now();
      run.pid = startTool(folder + "/" + run.file, args[run.file], run.folder + "/img",
                          run.folder + "/stderr");
      ASSERT_GT(run.pid, 0) << "fork failed";
      running.push_back(run);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (size_t i = 0; i < running.size();) {
      ToolRun &run = running[i];
      int status = 0;
      pid_t done = waitpid(run.pid, &status, WNOHANG);
      bool killed = false;
      if (done == 0 &&
          std::chrono::steady_clock::now() - run.start > std::chrono::seconds(runSeconds)) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        done = run.pid;
        killed = true;
      }
      if (done == run.pid) {
        finish(run, status, killed);
        running.erase(running.begin() + long(i));
      } else {
        ++i;
      }
    }
  }
  EXPECT_EQ(finished, int(files.size()));
}
