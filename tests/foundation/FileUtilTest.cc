/*
 * Runs the path, line-reading, temp-file and directory helpers against the real file system and
 * environment. Tests that need files create them in a ScratchDir, and tests that depend on HOME,
 * USER or TMPDIR set them through EnvVar objects before calling the helper. Helpers that return a
 * DynString hand it to the caller, so most results go through take, which turns them into
 * std::string and deletes them.
 */
#include "foundation/FileUtil.h"
#include "foundation/DynString.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testfiles::EnvVar;

// Copies by length, not up to the first zero byte, and then deletes the argument. The pointer is
// dead after the call, so a result can be taken only once.
std::string take(DynString *s) {
  std::string text(s->text(), s->length());
  delete s;
  return text;
}

// ".." drops the last component and never climbs above the root. A trailing slash counts as part
// of the component before it, so "a/b/" becomes "a", and "a/" plus "b" does not get a second
// slash.
TEST(FileUtil, JoinPathAddsOrRemovesOneComponent) {
  struct Case {
    const char *path, *name, *result;
  } cases[] = {
      {"/usr/lib", "..", "/usr"}, {"/usr", "..", "/"}, {"abc", "..", ".."},
      {"a/b/", "..", "a"},        {"/", "..", "/"},    {"", "..", ".."},
      {"a", "b", "a/b"},          {"a/", "b", "a/b"},  {"", "b", "b"},
      {"a/b", ".", "a/b"},
  };
  for (const Case &c : cases) {
    DynString path(c.path);
    // The path is edited in place and the same pointer comes back, so there is no second string to
    // delete.
    EXPECT_EQ(joinPath(&path, c.name), &path);
    EXPECT_STREQ(path.text(), c.result) << c.path << " + " << c.name;
  }
}

TEST(FileUtil, DirectoryOfPathAndRootedPaths) {
  EXPECT_EQ(take(directoryOfPath("dir/file")), "dir");
  EXPECT_EQ(take(directoryOfPath("/a/b/c")), "/a/b");
  // Without a slash the directory is the empty string, not ".".
  EXPECT_EQ(take(directoryOfPath("file")), "");
  EXPECT_TRUE(isRootedPath("/x"));
  EXPECT_FALSE(isRootedPath("x/"));
  EXPECT_FALSE(isRootedPath(""));
}

// A size of 5 leaves room for four bytes and the terminator, so "abcdef\n" arrives as "abcd" and
// "ef\n". LF, CR and CR LF each end a line and stay in the text.
TEST(FileUtil, ReadLineKeepsLineEndsAndSplitsLongLines) {
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("lines"), "abcdef\na\rb\r\nlast");
  FILE *file = std::fopen(dir.path("lines").c_str(), "r");
  ASSERT_NE(file, nullptr);
  char buffer[16];
  const char *expected[] = {"abcd", "ef\n", "a\r", "b\r\n", "last"};
  for (const char *line : expected) {
    ASSERT_EQ(readLine(buffer, 5, file), buffer);
    EXPECT_STREQ(buffer, line);
  }
  EXPECT_EQ(readLine(buffer, 5, file), nullptr);
  // The buffer is terminated at end of file too, so it does not go on showing "last".
  EXPECT_STREQ(buffer, "");
  std::fclose(file);

  // CR LF split by the limit: the LF has no room and starts the next read.
  testfiles::writeFile(dir.path("crlf"), "ab\r\n");
  file = std::fopen(dir.path("crlf").c_str(), "r");
  ASSERT_EQ(readLine(buffer, 4, file), buffer);
  EXPECT_STREQ(buffer, "ab\r");
  ASSERT_EQ(readLine(buffer, 4, file), buffer);
  EXPECT_STREQ(buffer, "\n");
  // Buffers that cannot hold a byte store nothing beyond their size.
  std::rewind(file);
  // Marker bytes show which positions each call writes: size 0 may not even store the terminator,
  // while size 1 has room for that alone.
  buffer[0] = 'x';
  buffer[1] = 'y';
  EXPECT_EQ(readLine(buffer, 0, file), nullptr);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(readLine(buffer, 1, file), nullptr);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'y');
  std::fclose(file);
}

TEST(FileUtil, HomeDirectoryFallsBackToTheUserDatabaseThenDot) {
  {
    EnvVar home("HOME", "/some/home");
    EXPECT_EQ(take(homeDirectory()), "/some/home");
  }
  EnvVar home("HOME", nullptr);
  {
    // A USER name without an entry ends in ".", although HOME is unset as well.
    EnvVar user("USER", "no-such-user-harvel");
    EXPECT_EQ(take(homeDirectory()), ".");
  }
  EnvVar user("USER", nullptr);
  // The real home depends on the account running the test, so only a non-empty answer is required;
  // "." would pass too.
  std::string own = take(homeDirectory());
  EXPECT_FALSE(own.empty());
}

// An unknown user name leaves the path exactly as it was: it is not prefixed with the current
// directory either, although it does not start with a slash.
TEST(FileUtil, AbsolutePathsExpandTildeOrPrefixTheCurrentDirectory) {
  EnvVar home("HOME", "/h");
  struct Case {
    const char *path, *result;
  } cases[] = {{"~", "/h"},
               {"~/x/y", "/h/x/y"},
               {"/rooted", "/rooted"},
               {"~no-such-user-harvel/x", "~no-such-user-harvel/x"}};
  for (const Case &c : cases) {
    DynString path(c.path);
    toAbsolutePath(&path);
    EXPECT_STREQ(path.text(), c.result) << c.path;
  }
  // A user name far beyond the 512 bytes looked up stays as it is.
  std::string longUser = "~" + std::string(2000, 'u') + "/x";
  DynString path(longUser.c_str());
  toAbsolutePath(&path);
  EXPECT_EQ(std::string(path.text()), longUser);

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  DynString relative("a/b");
  toAbsolutePath(&relative);
  EXPECT_EQ(std::string(relative.text()), std::string(cwd) + "/a/b");
  EXPECT_EQ(take(currentDirectory()), cwd);
}

TEST(FileUtil, TempFilesAreNewPrivateFilesWithTheirExtension) {
  testfiles::ScratchDir dir;
  // Sends the new files into the scratch directory; the prefix check and the entry count at the
  // end rely on this.
  EnvVar tmp("TMPDIR", dir.root().c_str());
  DynString *first = nullptr, *second = nullptr;
  FILE *a = nullptr, *b = nullptr;
  ASSERT_TRUE(createTempFile(&first, &a, "wb", ".ps"));
  ASSERT_TRUE(createTempFile(&second, &b, "wb", nullptr));
  EXPECT_NE(std::string(first->text()), std::string(second->text()));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(first->text()).rfind(dir.root() + "/", 0), 0u);
  EXPECT_EQ(std::string(first->text()).substr(first->length() - 3), ".ps");
  struct stat st;
  ASSERT_EQ(stat(first->text(), &st), 0);
  // The mask drops the file type bits. What remains is read and write for the owner and nothing
  // for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::fputs("data", a);
  std::fclose(a);
  std::fclose(b);
  EXPECT_EQ(testfiles::readFile(first->text()), "data");
  EXPECT_GT(fileModTime(first->text()), 0);
  EXPECT_EQ(fileModTime(dir.path("missing").c_str()), 0);
  // This frees the names only. Both files stay on disk and make up the count of two below.
  delete first;
  delete second;

  // A mode the stream cannot take fails, and the file made for it is gone again.
  DynString *name = nullptr;
  FILE *file = nullptr;
  EXPECT_FALSE(createTempFile(&name, &file, "", ".bad"));
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(file, nullptr);
  DirList list(dir.root().c_str(), false);
  int entries = 0;
  while (DirItem *item = list.readNext()) {
    // The listing includes ".." but not ".", so ".." is left out of the count. A third entry would
    // be a leftover of the failed call.
    entries += std::string(item->getName()->text()) != "..";
    delete item;
  }
  EXPECT_EQ(entries, 2);
}

// Device names count in any letter case and with any extension, even an empty one as in "prn.",
// but only as the whole stem: "CONSOLE" passes, and so does "COM0".
TEST(FileUtil, PlainFileNamesStayInsideTheirDirectory) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {
      {"Adobe-Japan1-UCS2", true},
      {"a.b", true},
      {"..x", true},
      {"CONSOLE", true},
      {"COM0", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../etc/passwd", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:x", false},
      {std::string("a\0b", 3), false},
      {"CON", false},
      {"con.txt", false},
      {"Lpt3", false},
      {"AUX.cmap", false},
      {"nul", false},
      {"COM9", false},
      {"prn.", false},
  };
  for (const Case &c : cases) {
    // The explicit length carries the zero byte of "a\0b" into the name; a plain C string would
    // end at "a".
    DynString name(c.name.data(), static_cast<int>(c.name.size()));
    EXPECT_EQ(isPlainFileName(&name), c.plain) << c.name;
  }
}

TEST(FileUtil, OnlyRegularFilesOpen) {
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("f"), "x");
  FILE *file = openRegularFile(dir.path("f").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // On Linux fopen can open a directory for reading, so a successful open alone does not prove a
  // regular file.
  EXPECT_EQ(openRegularFile(dir.root().c_str(), "rb"), nullptr);
  EXPECT_EQ(openRegularFile(dir.path("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(openRegularFile("/dev/null", "rb"), nullptr);
}

TEST(FileUtil, DirectoryListingsSkipDotAndLookAtEntries) {
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("file"), "");
  mkdir(dir.path("sub").c_str(), 0700);
  DirList list(dir.root().c_str(), true);
  // The second pass must see the full set again, which shows that restart rewinds a listing
  // already read to its end.
  for (int pass = 0; pass < 2; ++pass) {
    std::set<std::string> seen;
    while (DirItem *item = list.readNext()) {
      std::string name = item->getName()->text();
      seen.insert(name + (item->isDirectory() ? "/" : ""));
      delete item;
    }
    EXPECT_EQ(seen, (std::set<std::string>{"../", "file", "sub/"}));
    list.restart();
  }
  DirList missing(dir.path("missing").c_str(), false);
  // A missing directory is not reported on construction; its listing simply ends at once.
  EXPECT_EQ(missing.readNext(), nullptr);
}

} // namespace
