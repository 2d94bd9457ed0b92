/*
 * Checks the decimal and hexadecimal readers with tables of texts and expected results. The
 * decimal reader has no failure result and gives 0 or a clamped value, while the two hex readers
 * report success separately from the value.
 */
#include "foundation/TextNumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// Leading blanks are skipped and reading stops at the first non-digit, but a sign must touch its
// digits: "- 5" gives 0.
TEST(TextNumbers, DecimalValuesClampToTheIntRange) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"42", 42},
               {"  -17x", -17},
               {"+8", 8},
               {"", 0},
               {"abc", 0},
               {"- 5", 0},
               {"2147483647", INT_MAX},
               {"2147483648", INT_MAX},
               {"99999999999999999999999", INT_MAX},
               {"-2147483648", INT_MIN},
               {"-99999999999999999999999", INT_MIN}};
  for (const Case &c : cases)
    EXPECT_EQ(parseDecimalInt(c.text), c.value) << c.text;
}

// The scan accepts blanks, a 0x prefix and trailing text, and clamps 0x123456789 to 0xFFFFFFFF.
// The field reader wants hex digits only and rejects a value above 32 bits, though leading zeros
// may make the field longer than eight digits.
TEST(TextNumbers, HexNumbersReadLikeScanfOrWholeFields) {
  struct Case {
    const char *text;
    bool ok;
    uint32_t value;
  } scans[] = {{"0041", true, 0x41},
               {"  0x4e00 rest", true, 0x4E00},
               {"0X1f", true, 0x1F},
               {"0xg", true, 0},
               {"ffffffff", true, 0xFFFFFFFF},
               {"123456789", true, 0xFFFFFFFF},
               {"", false, 7},
               {"g1", false, 7},
               {"-1", false, 7}};
  for (const Case &c : scans) {
    // Starting from 7 shows that a failed read leaves the output untouched.
    uint32_t value = 7;
    EXPECT_EQ(scanHexNumber(c.text, &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  Case fields[] = {{"0041", true, 0x41},
                   {"FFFFFFFF", true, 0xFFFFFFFF},
                   {"00000000041", true, 0x41},
                   {"100000000", false, 7},
                   {"", false, 7},
                   {"41 ", false, 7},
                   {"0x41", false, 7}};
  for (const Case &c : fields) {
    uint32_t value = 7;
    EXPECT_EQ(parseHexDigits(c.text, int(std::string(c.text).size()), &value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}
