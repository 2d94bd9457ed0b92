// What the resident Unicode encoders are made of: the range tables of "Latin1", "ASCII7",
// "Symbol" and "ZapfDingbats", and the output functions of "UTF-8" and "UCS-2". The settings
// store wraps each in a UnicodeEncoder.
#pragma once

#include <cstdint>

// Unicode values first..last are written as code + (u - first) in nBytes bytes (1 to 4), most
// significant byte first. The rows of a table are sorted by first and never overlap, as the
// encoder's bisection requires.
struct EncoderRange {
  uint32_t first;
  uint32_t last;
  uint32_t code;
  int nBytes;
};

constexpr int latin1EncoderRangeCount = 58;
constexpr int ascii7EncoderRangeCount = 129;
constexpr int symbolEncoderRangeCount = 121;
constexpr int zapfDingbatsEncoderRangeCount = 30;

extern const EncoderRange latin1EncoderRanges[latin1EncoderRangeCount];
extern const EncoderRange ascii7EncoderRanges[ascii7EncoderRangeCount];
// Output codes are those of the Symbol font's built-in encoding.
extern const EncoderRange symbolEncoderRanges[symbolEncoderRangeCount];
extern const EncoderRange zapfDingbatsEncoderRanges[zapfDingbatsEncoderRangeCount];

// The output functions of function encoders: write the form of Unicode value `u` into `out`
// (`size` bytes available) and give the number of bytes written; 0, writing nothing, when the
// value has no form or the form does not fit.
using EncoderOutputFn = int (*)(uint32_t u, char *out, int size);

// UTF-8 of values up to 0x10FFFF (surrogate values are written like any other).
int encodeUtf8(uint32_t u, char *out, int size);
// The two bytes of a value up to 0xFFFF, high byte first.
int encodeUcs2(uint32_t u, char *out, int size);
