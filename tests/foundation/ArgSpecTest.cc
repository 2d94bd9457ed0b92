/*
 * Runs command lines through tables of ArgSpec rows and checks the values stored, the words left
 * in argv and the messages written. Parse does the common work: its constructor copies the words,
 * builds an argv over them and parses it against one fixed table, after which a test reads the
 * targets, the remaining words and the success flag from its fields. Row lookup, take(), the
 * number checks and the usage text are called directly. A table ends with an empty row.
 */
#include "foundation/ArgSpec.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One parse over a fresh table; the vector keeps argv's strings alive.
struct Parse {
  int flag = 0, number = 0, other = 0;
  double real = 0;
  // Starts with a byte that no test passes, so an empty value that was given differs from no value
  // at all.
  char text[5] = "\001";
  char path[5] = "";
  std::vector<std::string> words;
  // Points into words, so words must not change once this is filled, and a copy of a Parse would
  // still point at the strings of its source.
  std::vector<char *> argv;
  int argc = 0;
  bool ok = false;

  explicit Parse(std::vector<std::string> args) : words(std::move(args)) {
    // The first row shares the name "-l" with the integer option and must be passed over when
    // matching. "-t" and "-p" both have room for four bytes and a terminator, but the final true
    // makes "-p" refuse a longer value where "-t" cuts it.
    const ArgSpec table[] = {{"-l", IntListing, nullptr, 0, "listed only"},
                             {"-x", FlagOption, &flag, 0, "flag"},
                             {"-l", IntOption, &number, 0, "number"},
                             {"-r", RealOption, &real, 0, "real"},
                             {"-t", TextOption, text, sizeof(text), "text"},
                             {"-p", TextOption, path, sizeof(path), "path", true},
                             {}};
    // Has to happen before the pointers are taken, since inserting moves the strings.
    words.insert(words.begin(), "prog");
    for (std::string &w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    argc = static_cast<int>(words.size());
    ok = parseCommandLine(table, &argc, argv.data());
  }
  std::vector<std::string> rest() const {
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i)
      out.push_back(argv[i]);
    return out;
  }
};

using Words = std::vector<std::string>;

} // namespace

TEST(ArgSpec, OptionsMixWithArgumentsAndAreTakenOut) {
  // A name that no row has is left in place as an ordinary argument and doesn't make the parse
  // fail.
  Parse p({"a", "-x", "-l", "12", "b", "-l", "-5", "-t", "hello", "-unknown"});
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.rest(), (Words{"a", "b", "-unknown"}));
  EXPECT_EQ(p.flag, 1);
  EXPECT_EQ(p.number, -5);      // given twice: the last wins; "-5" is a value, not an option
  EXPECT_STREQ(p.text, "hell"); // cut to size - 1 bytes
  EXPECT_EQ(p.argv[0], std::string("prog"));
}

TEST(ArgSpec, DoubleDashEndsTheOptionsOnce) {
  // Only the first "--" is taken out. Everything behind it is kept as it stands, so "-l" sets no
  // number and the second "--" is an argument.
  Parse p({"-x", "--", "-l", "--", "f"});
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.rest(), (Words{"-l", "--", "f"}));
  EXPECT_EQ(p.number, 0);
}

TEST(ArgSpec, MissingOrMalformedValuesFailButParsingGoesOn) {
  struct Case {
    Words args;
    Words rest;
  } cases[] = {
      {{"a", "-l"}, {"a"}},           // value missing: the option goes
      {{"-l", "abc", "-x"}, {"abc"}}, // not an integer: the value stays
      {{"-r", "1e"}, {"1e"}},         // exponent without digits
      {{"-r", "1e+"}, {"1e+"}},
      {{"-t"}, {}},
      {{"-p", "toolong", "z"}, {"z"}}, // a path that does not fit is refused
  };
  for (const Case &c : cases) {
    Parse p(c.args);
    EXPECT_FALSE(p.ok) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(p.rest(), c.rest);
  }
  Parse later({"-l", "x", "-x"});
  EXPECT_EQ(later.flag, 1);
}

TEST(ArgSpec, IntegersSaturateAtTheIntRange) {
  // Text without digits, such as "" or "-", is accepted and reads as 0. Values beyond the range
  // stop at its ends, and the parse still succeeds.
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"42", 42},
               {"+7", 7},
               {"", 0},
               {"-", 0},
               {"2147483647", INT_MAX},
               {"2147483648", INT_MAX},
               {"99999999999999999999", INT_MAX},
               {"-2147483648", INT_MIN},
               {"-99999999999", INT_MIN}};
  for (const Case &c : cases) {
    Parse p({"-l", c.text});
    EXPECT_TRUE(p.ok) << c.text;
    EXPECT_EQ(p.number, c.value) << c.text;
  }
}

TEST(ArgSpec, TextValuesKeepTheirTerminator) {
  Parse empty({"-t", ""});
  EXPECT_TRUE(empty.ok);
  EXPECT_STREQ(empty.text, ""); // given, though empty: the sentinel is gone
  Parse fits({"-p", "abcd"});
  EXPECT_TRUE(fits.ok);
  EXPECT_STREQ(fits.path, "abcd");
}

TEST(ArgSpec, NumberShapes) {
  struct Case {
    const char *text;
    // Only the shape is judged. The digits before an exponent may be missing, so "." passes, but
    // an exponent needs at least one digit, and "e5" fails because nothing stands before it.
    bool integer, number;
  } cases[] = {{"12", true, true},   {"-12", true, true},   {"", true, true},
               {"+", true, true},    {"1.5", false, true},  {".5", false, true},
               {"5.", false, true},  {".", false, true},    {"-.", false, true},
               {"1e5", false, true}, {"1E-5", false, true}, {"2.5e+10", false, true},
               {"1e", false, false}, {"1e-", false, false}, {"e5", false, false},
               {"1x", false, false}, {"--1", false, false}, {"1.2.3", false, false}};
  for (const Case &c : cases) {
    EXPECT_EQ(looksLikeInteger(c.text), c.integer) << c.text;
    EXPECT_EQ(looksLikeNumber(c.text), c.number) << c.text;
  }
  Parse p({"-r", "2.5e1"});
  EXPECT_DOUBLE_EQ(p.real, 25.0);
}

TEST(ArgSpec, ListingRowsNeverMatch) {
  int flag = 0;
  const ArgSpec table[] = {
      {"-a", FlagListing, nullptr, 0, nullptr}, {"-a", FlagOption, &flag, 0, nullptr}, {}};
  EXPECT_EQ(findOption(table, "-a"), &table[1]);
  EXPECT_EQ(findOption(table, "-b"), nullptr);
  EXPECT_EQ(findOption(table, "-A"), nullptr);
}

TEST(ArgSpec, AMalformedRowIsReportedAndActsAsAFlag) {
  // A kind outside the table's range can only reach take() directly.
  const ArgSpec row = {"-z", static_cast<OptionKind>(9), nullptr, 0, nullptr};
  char prog[] = "prog", z[] = "-z", arg[] = "arg";
  char *argv[] = {prog, z, arg, nullptr};
  int argc = 3;
  testing::internal::CaptureStderr();
  // The row takes out just its own word, as a flag does: argc falls from 3 to 2 and "arg" moves up
  // to index 1.
  EXPECT_TRUE(row.take(1, &argc, argv));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Internal error in arg table\n");
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "arg");
}

TEST(ArgSpec, UsageAlignsTheHelpColumn) {
  // Name, value suffix and padding fill 14 columns here: "-n" uses 2 + 6 and 6 spaces, "-long" 5 +
  // 9 and none. Listing rows are printed like the others, and a row without help text gets no
  // colon.
  const ArgSpec table[] = {{"-n", IntOption, nullptr, 0, "count"},
                           {"-long", TextOption, nullptr, 8, "name"},
                           {"-q", FlagOption, nullptr, 0, nullptr},
                           {"-r", RealListing, nullptr, 0, "ratio"},
                           {}};
  testing::internal::CaptureStderr();
  writeUsage("prog", "<in>", table);
  // Starting at the closing row gives an empty table, so only the heading is written.
  writeUsage("prog", nullptr, table + 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Usage: prog [options] <in>\n"
            "  -n <int>      : count\n"
            "  -long <string>: name\n" // the field grows when the suffix is longer
            "  -q            \n"
            "  -r <fp>       : ratio\n"
            "Usage: prog [options]\n");
}
