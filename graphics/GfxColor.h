// Colour values: fixed-point components and the results of the three colour conversions.
#pragma once

#include <cstdint>

#include "foundation/SafeMath.h"

// One colour component in 16.16 fixed point: 65536 is 1.0. Values outside 0..1 are legal (a Lab
// colour holds L up to 100); only conversion results are clipped.
typedef int32_t ColorComponent;

// Components of one colour; also the limit on DeviceN and ICCBased component counts.
constexpr int maxColorComponents = 32;

// x * 65536 truncated toward zero; saturates (NaN gives 0) so that no file value can overflow.
inline ColorComponent toColorComponent(double x) {
  return saturatingToInt(x * 65536.0);
}

// Exact: every component is representable as a double.
inline double fromColorComponent(ColorComponent c) {
  return c * (1.0 / 65536.0);
}

inline ColorComponent clipColorComponent(ColorComponent c) {
  return c < 0 ? 0 : (c > 65536 ? 65536 : c);
}

// Clips a wide intermediate such as 65536 - c, which does not fit in 32 bits for every c.
inline ColorComponent clipColorComponent64(int64_t c) {
  return c < 0 ? 0 : (c > 65536 ? 65536 : static_cast<ColorComponent>(c));
}

// Truncates a fixed-point sum toward zero and clips it to 0..65536. Clipping first keeps the
// conversion defined for any sum (NaN gives 0); in-range results equal truncate-then-clip.
inline ColorComponent clipFixedSum(double v) {
  if (!(v > 0.0))
    return 0;
  if (v >= 65536.0)
    return 65536;
  return static_cast<ColorComponent>(v);
}

// A colour; only the first getComponentCount() entries of its colour space mean anything, the
// rest stay zero.
struct ColorValue {
  ColorComponent c[maxColorComponents] = {};
};

struct RgbValue {
  ColorComponent r = 0, g = 0, b = 0;
};

struct CmykValue {
  ColorComponent c = 0, m = 0, y = 0, k = 0;
};
