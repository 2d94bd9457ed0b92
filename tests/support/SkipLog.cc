// Logs why a test was skipped, one line per test, to the file that ctest prints after its summary
// (CTest itself shows only the names of skipped tests).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

class SkipLogger : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo &info) override {
    const testing::TestResult *result = info.result();
    if (!result || !result->Skipped())
      return;
    std::string reason;
    for (int i = 0; i < result->total_part_count(); ++i)
      if (result->GetTestPartResult(i).skipped())
        reason = result->GetTestPartResult(i).message();
    for (char &c : reason)
      if (c == '\n')
        c = ' ';
    std::string line = std::string(info.test_suite_name()) + "." + info.name() + ": " +
                       (reason.empty() ? "no reason given" : reason) + "\n";
    // Tests run in parallel processes: one append-mode write per line keeps lines whole.
    int fd = ::open(HARVEL_SKIP_LOG, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ssize_t written = ::write(fd, line.data(), line.size());
      (void)written;
      ::close(fd);
    }
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipLogger);
  return true;
}();

} // namespace
