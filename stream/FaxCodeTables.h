// Lookup tables of the ITU-T T.4 / T.6 fax codes, shared by the CCITTFax decoder and the JBIG2
// MMR reader. The tables are generated from data/ccitt/ by data/gen_fax_tables.py.
#pragma once

#include <cstdint>

// One table slot: the length in bits of the code that the index begins with, and its value.
// A length of 0 marks a slot that no code fills.
struct FaxCode {
  int16_t bits;
  int16_t value;
};

// Values of the two-dimensional mode codes.
enum FaxMode : int16_t {
  faxPass = 0,
  faxHorizontal = 1,
  faxVertical0 = 2,
  faxVerticalR1 = 3,
  faxVerticalL1 = 4,
  faxVerticalR2 = 5,
  faxVerticalL2 = 6,
  faxVerticalR3 = 7,
  faxVerticalL3 = 8,
};

// Run value of the EOL code (000000000001), which both run tables hold.
constexpr int faxEolRun = -2;

// Mode codes, indexed by the next 7 bits.
extern const FaxCode faxModeCodes[128];

// White runs: codes that begin with seven 0 bits by bits 8-12 of a 12-bit window; all others by
// the next 9 bits.
extern const FaxCode faxWhiteCodesLong[32];
extern const FaxCode faxWhiteCodesShort[512];

// Black runs: codes that begin with six 0 bits by bits 7-13 of a 13-bit window; codes that begin
// with four (not six) 0 bits by bits 5-12 of a 12-bit window; all others by the next 6 bits.
extern const FaxCode faxBlackCodesLong[128];
extern const FaxCode faxBlackCodesMid[256];
extern const FaxCode faxBlackCodesShort[64];
