/*
 * Checks the text reportError() writes to stderr, with and without a position, and that the quiet
 * setting mutes it only while globalSettings points at the store holding that setting.
 */
#include "foundation/Error.h"

#include "settings/GlobalSettings.h"

#include <gtest/gtest.h>
#include <string>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

static std::string reported(int pos, const char *text) {
  CaptureStderr();
  reportError(pos, "%s <%d>", text, 7);
  return GetCapturedStderr();
}

// Position 0 is a real position and is printed; -1 stands for none.
TEST(ReportError, PrefixesThePositionWhenThereIsOne) {
  EXPECT_EQ(reported(-1, "bad"), "Error: bad <7>\n");
  EXPECT_EQ(reported(0, "bad"), "Error (0): bad <7>\n");
  EXPECT_EQ(reported(1234, "%s%n"), "Error (1234): %s%n <7>\n"); // file text stays inert
}

TEST(ReportError, OnlyAPublishedStoreSilencesIt) {
  // The pointer must still be null here, or a store published earlier could mute the first
  // message.
  ASSERT_EQ(globalSettings, nullptr);
  GlobalSettings *settings = new GlobalSettings("");
  settings->setErrQuiet(1);
  EXPECT_EQ(reported(-1, "before publishing"), "Error: before publishing <7>\n");
  globalSettings = settings;
  EXPECT_EQ(reported(5, "quiet"), "");
  settings->setErrQuiet(0);
  EXPECT_EQ(reported(5, "loud"), "Error (5): loud <7>\n");
  settings->setErrQuiet(1);
  delete settings;
  EXPECT_EQ(globalSettings, nullptr); // never left pointing at a freed store
  EXPECT_EQ(reported(-1, "after"), "Error: after <7>\n");
}
