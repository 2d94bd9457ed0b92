// Conversions and arithmetic on values that come from files: they never overflow and never
// invoke undefined behaviour, whatever the input.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

// Truncates toward zero, clamping to the int range; NaN gives 0. In-range values convert exactly
// as a plain cast would.
inline int saturatingToInt(double x) {
  if (std::isnan(x))
    return 0;
  if (x >= 2147483647.0)
    return INT_MAX;
  if (x <= -2147483648.0)
    return INT_MIN;
  return static_cast<int>(x);
}

// Same as saturatingToInt for 64-bit results.
inline int64_t saturatingToInt64(double x) {
  if (std::isnan(x))
    return 0;
  if (x >= 9223372036854775807.0)
    return INT64_MAX;
  if (x <= -9223372036854775808.0)
    return INT64_MIN;
  return static_cast<int64_t>(x);
}

// a * b, or false when the product leaves the int64 range.
inline bool checkedMul(int64_t a, int64_t b, int64_t *result) {
  return !__builtin_mul_overflow(a, b, result);
}

// a + b, or false when the sum leaves the int64 range.
inline bool checkedAdd(int64_t a, int64_t b, int64_t *result) {
  return !__builtin_add_overflow(a, b, result);
}
