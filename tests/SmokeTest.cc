#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Smoke, BinaryRuns) {
  std::string cmd = std::string(HARVEL_BINARY) + " -v 2>/dev/null";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 99);
}
