// A table-driven command-line parser. A program describes its options as ArgSpec rows ended by a
// row with a null name; parseCommandLine stores each recognised option through its row and takes
// it (and its value) out of argv, leaving only the program's own arguments.
#pragma once

enum OptionKind : int {
  FlagOption = 0, // stores int 1, takes no value
  IntOption = 1,  // int, saturated at the int range
  RealOption = 2, // double
  TextOption = 3, // at most size-1 bytes plus a NUL
  // Rows that only appear in the usage text; the parser never matches them.
  FlagListing = 4,
  IntListing = 5,
  RealListing = 6,
  TextListing = 7
};

struct ArgSpec {
  const char *name; // exactly as typed, dash included; null ends the table
  OptionKind kind;
  void *destination; // int, double or char buffer by kind
  int size;          // bytes of a TextOption buffer (at least 1)
  const char *help;  // null shows no help part
  // A TextOption value that does not fit its buffer fails the parse instead of being cut (for a
  // path, a cut value could name another file).
  bool mustFit = false;

  // Takes the option at argv[index] and its value for this row, removing them from argv. False
  // when the value is missing or malformed (then only the option is removed).
  bool take(int index, int *argc, char *argv[]) const;
};

// Parses and removes every option of `table` from argv (argv[0] is never examined); "--" is
// removed and ends the options. Unknown entries stay as arguments. False when some option lacked
// a well-formed value; parsing goes on past such an option.
bool parseCommandLine(const ArgSpec *table, int *argc, char *argv[]);

// Writes "Usage: <program> [options] <otherArgs>" and one aligned line per row to the error
// stream. `otherArgs` may be null.
void writeUsage(const char *programName, const char *otherArgs, const ArgSpec *table);

// The first row of kind FlagOption..TextOption named exactly `name`, or null.
const ArgSpec *findOption(const ArgSpec *table, const char *name);

// The value tests of IntOption and RealOption (an empty text and a lone sign pass).
bool looksLikeInteger(const char *text);
bool looksLikeNumber(const char *text);
