#include "stream/JPXReconstruction.h"

#include "foundation/Memory.h"
#include "foundation/SafeMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The 9-7 lifting constants and the scaling of its two bands.
constexpr float liftAlpha = -1.586134342059924f;
constexpr float liftBeta = -0.052980118572961f;
constexpr float liftGamma = 0.882911075530934f;
constexpr float liftDelta = 0.443506852043971f;
constexpr float lowScale = 1.230174104914001f;
constexpr float highScale = 1.0f / 1.230174104914001f;

// Lines (rows or columns) transformed together: the lifting loops run over them side by side.
constexpr int lanes = 8;
// Positions of symmetric extension kept on each side of a line; the 9-7 filter reaches 4 out.
constexpr int pad = 4;

float *floatSamples(JPXTileComponent &tc) {
  return reinterpret_cast<float *>(tc.samples);
}

// Position k (possibly outside 0..n-1) of a line of n >= 2 samples under whole-sample symmetric
// extension, which repeats with period 2(n - 1).
int mirror(int k, int n) {
  int period = 2 * (n - 1);
  k %= period;
  if (k < 0)
    k += period;
  return k < n ? k : period - k;
}

// `w` holds positions 0..n-1 of L lines side by side (position k of line l at k * L + l), with
// room for `pad` positions before and after; fills those from the line.
template <typename T, int L> void extend(T *w, int n) {
  for (int k = -pad; k < 0; ++k)
    std::memcpy(w + k * L, w + mirror(k, n) * L, sizeof(T) * L);
  for (int k = n; k < n + pad; ++k)
    std::memcpy(w + k * L, w + mirror(k, n) * L, sizeof(T) * L);
}

// In an interleaved line, position k holds a low-pass sample when k + parity is even (parity:
// the line's first coordinate is odd).
template <int L> void lift(int32_t *w, int n, int parity) {
  if (n == 1) {
    // A lone sample at an odd coordinate is a high-pass one holding twice the value.
    if (parity)
      for (int l = 0; l < L; ++l)
        w[l] >>= 1;
    return;
  }
  extend<int32_t, L>(w, n);
  // Sums in 64 bits: damaged data can hold any 32-bit values.
  for (int k = parity ? -1 : 0; k < n + 1; k += 2)
    for (int l = 0; l < L; ++l)
      w[k * L + l] =
          int32_t(w[k * L + l] - ((int64_t(w[(k - 1) * L + l]) + w[(k + 1) * L + l] + 2) >> 2));
  for (int k = parity ? 0 : 1; k < n; k += 2)
    for (int l = 0; l < L; ++l)
      w[k * L + l] =
          int32_t(w[k * L + l] + ((int64_t(w[(k - 1) * L + l]) + w[(k + 1) * L + l]) >> 1));
}

template <int L> void liftStep(float *w, int from, int to, float factor) {
  for (int k = from; k < to; k += 2)
    for (int l = 0; l < L; ++l)
      w[k * L + l] -= factor * (w[(k - 1) * L + l] + w[(k + 1) * L + l]);
}

template <int L> void lift(float *w, int n, int parity) {
  if (n == 1) {
    if (parity)
      for (int l = 0; l < L; ++l)
        w[l] *= 0.5f;
    return;
  }
  extend<float, L>(w, n);
  // Position k of the line is a low-pass sample when k + parity is even.
  auto first = [parity](int from, bool lowPass) {
    return (((from + parity) & 1) == 0) == lowPass ? from : from + 1;
  };
  for (int k = first(-pad, true); k < n + pad; k += 2)
    for (int l = 0; l < L; ++l)
      w[k * L + l] *= lowScale;
  for (int k = first(-pad, false); k < n + pad; k += 2)
    for (int l = 0; l < L; ++l)
      w[k * L + l] *= highScale;
  // Each step needs one more position of the last on each side, so the ranges shrink.
  liftStep<L>(w, first(-3, true), n + 3, liftDelta);
  liftStep<L>(w, first(-2, false), n + 2, liftGamma);
  liftStep<L>(w, first(-1, true), n + 1, liftBeta);
  liftStep<L>(w, first(0, false), n, liftAlpha);
}

// One level: `base` holds the low band in the first `lowCount` of each row's `width` samples
// and the first `lowRows` rows, the high bands after them; rows are `stride` apart. Interleaves
// and transforms the rows, then the columns.
template <typename T>
void transformLevel(T *base, int stride, int width, int height, int xParity, int yParity,
                    int lowCount, int lowRows) {
  // Lines go through the work buffer `lanes` at a time where there are that many, so the buffer
  // never outgrows the samples themselves.
  int longest = std::max(width, height);
  size_t rowWork = size_t(width + 2 * pad) * (height >= lanes ? lanes : 1);
  size_t columnWork = size_t(height + 2 * pad) * (width >= lanes ? lanes : 1);
  std::vector<T> work(std::max(rowWork, columnWork));
  std::vector<int> source(static_cast<size_t>(longest));
  auto sources = [&](int n, int parity, int low) {
    for (int k = 0; k < n; ++k)
      source[size_t(k)] =
          ((k + parity) & 1) == 0 ? (k + parity) / 2 - parity : low + (k - 1 + parity) / 2;
  };

  if (width > 0) {
    sources(width, xParity, lowCount);
    int y = 0;
    for (; y + lanes <= height; y += lanes) {
      T *w = work.data() + pad * lanes;
      for (int l = 0; l < lanes; ++l) {
        const T *row = base + size_t(y + l) * size_t(stride);
        for (int k = 0; k < width; ++k)
          w[k * lanes + l] = row[source[size_t(k)]];
      }
      lift<lanes>(w, width, xParity);
      for (int l = 0; l < lanes; ++l) {
        T *row = base + size_t(y + l) * size_t(stride);
        for (int k = 0; k < width; ++k)
          row[k] = w[k * lanes + l];
      }
    }
    for (; y < height; ++y) {
      T *w = work.data() + pad;
      T *row = base + size_t(y) * size_t(stride);
      for (int k = 0; k < width; ++k)
        w[k] = row[source[size_t(k)]];
      lift<1>(w, width, xParity);
      std::memcpy(row, w, sizeof(T) * size_t(width));
    }
  }

  if (height > 0) {
    sources(height, yParity, lowRows);
    int x = 0;
    for (; x + lanes <= width; x += lanes) {
      T *w = work.data() + pad * lanes;
      for (int k = 0; k < height; ++k)
        std::memcpy(w + k * lanes, base + size_t(source[size_t(k)]) * size_t(stride) + size_t(x),
                    sizeof(T) * lanes);
      lift<lanes>(w, height, yParity);
      for (int k = 0; k < height; ++k)
        std::memcpy(base + size_t(k) * size_t(stride) + size_t(x), w + k * lanes,
                    sizeof(T) * lanes);
    }
    for (; x < width; ++x) {
      T *w = work.data() + pad;
      for (int k = 0; k < height; ++k)
        w[k] = base[size_t(source[size_t(k)]) * size_t(stride) + size_t(x)];
      lift<1>(w, height, yParity);
      for (int k = 0; k < height; ++k)
        base[size_t(k) * size_t(stride) + size_t(x)] = w[k];
    }
  }
}

// Converts the samples of `tc` between the two representations, in place.
void toFloat(JPXTileComponent &tc, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float f = float(tc.samples[i]);
    std::memcpy(tc.samples + i, &f, sizeof f);
  }
}

void toInt(JPXTileComponent &tc, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float f;
    std::memcpy(&f, tc.samples + i, sizeof f);
    tc.samples[i] = saturatingToInt(std::nearbyint(f));
  }
}

size_t sampleCount(const JPXTileComponent &tc) {
  return size_t(tc.x1 - tc.x0) * size_t(tc.y1 - tc.y0);
}

} // namespace

namespace jpx {

void allocateSamples(JPXTileComponent &tc) {
  size_t count = sampleCount(tc);
  if (tc.samples || count == 0)
    return;
  tc.samples = static_cast<int32_t *>(memAllocArray(int(count), 4));
  std::memset(tc.samples, 0, count * 4);
}

void placeCodeBlock(JPXTileComponent &tc, const JPXSubband &band, const int32_t *coeffs, int width,
                    int height, uint32_t x, uint32_t y) {
  size_t stride = tc.x1 - tc.x0;
  bool reversible = tc.coding.wavelet == 1;
  for (int j = 0; j < height; ++j) {
    const int32_t *in = coeffs + size_t(j) * size_t(width);
    size_t at = (size_t(y) + size_t(j)) * stride + x;
    if (band.halfStep == 0) {
      // Without quantisation the fraction bit goes: the value is the magnitude, or the middle
      // of what the missing bit-planes leave open.
      if (reversible) {
        int32_t *out = tc.samples + at;
        for (int i = 0; i < width; ++i)
          out[i] = in[i] >= 0 ? in[i] >> 1 : -((-in[i]) >> 1);
      } else {
        float *out = floatSamples(tc) + at;
        for (int i = 0; i < width; ++i)
          out[i] = float(in[i] >= 0 ? in[i] >> 1 : -((-in[i]) >> 1));
      }
    } else if (reversible) {
      int32_t *out = tc.samples + at;
      for (int i = 0; i < width; ++i)
        out[i] = saturatingToInt(double(in[i]) * band.halfStep);
    } else {
      float *out = floatSamples(tc) + at;
      float step = float(band.halfStep);
      for (int i = 0; i < width; ++i)
        out[i] = float(in[i]) * step;
    }
  }
}

void inverseTransform(JPXTileComponent &tc) {
  if (!tc.samples)
    return;
  int stride = int(tc.x1 - tc.x0);
  for (size_t r = 1; r < tc.resolutions.size(); ++r) {
    const JPXResolution &res = tc.resolutions[r];
    const JPXResolution &low = tc.resolutions[r - 1];
    int width = int(res.x1 - res.x0), height = int(res.y1 - res.y0);
    int lowCount = int(low.x1 - low.x0), lowRows = int(low.y1 - low.y0);
    if (tc.coding.wavelet == 1)
      transformLevel(tc.samples, stride, width, height, res.x0 & 1, res.y0 & 1, lowCount, lowRows);
    else
      transformLevel(floatSamples(tc), stride, width, height, res.x0 & 1, res.y0 & 1, lowCount,
                     lowRows);
  }
}

bool finishTile(JPXTile &tile, const JPXImageInfo &image) {
  std::vector<JPXTileComponent> &comps = tile.components;
  if (tile.coding.transform) {
    if (comps.size() < 3)
      return false;
    for (int c = 1; c < 3; ++c) {
      if (comps[size_t(c)].x0 != comps[0].x0 || comps[size_t(c)].x1 != comps[0].x1 ||
          comps[size_t(c)].y0 != comps[0].y0 || comps[size_t(c)].y1 != comps[0].y1)
        return false;
    }
    size_t count = sampleCount(comps[0]);
    // Without data in any of the three there is nothing to transform (all of them are 0).
    bool anyData = comps[0].samples || comps[1].samples || comps[2].samples;
    if (count > 0 && anyData) {
      for (int c = 0; c < 3; ++c)
        allocateSamples(comps[size_t(c)]);
      bool irreversible = comps[0].coding.wavelet == 0;
      // The three components take the first one's representation.
      for (int c = 1; c < 3; ++c) {
        bool isFloat = comps[size_t(c)].coding.wavelet == 0;
        if (isFloat && !irreversible)
          toInt(comps[size_t(c)], count);
        else if (!isFloat && irreversible)
          toFloat(comps[size_t(c)], count);
        comps[size_t(c)].coding.wavelet = comps[0].coding.wavelet;
      }
      if (irreversible) {
        float *y = floatSamples(comps[0]), *cb = floatSamples(comps[1]),
              *cr = floatSamples(comps[2]);
        for (size_t i = 0; i < count; ++i) {
          float Y = y[i], Cb = cb[i], Cr = cr[i];
          y[i] = Y + 1.402f * Cr;
          cb[i] = Y - 0.34413f * Cb - 0.71414f * Cr;
          cr[i] = Y + 1.772f * Cb;
        }
      } else {
        int32_t *y = comps[0].samples, *cb = comps[1].samples, *cr = comps[2].samples;
        for (size_t i = 0; i < count; ++i) {
          int64_t Y = y[i], Cb = cb[i], Cr = cr[i];
          int64_t g = Y - ((Cb + Cr) >> 2);
          y[i] = int32_t(Cr + g);
          cb[i] = int32_t(g);
          cr[i] = int32_t(Cb + g);
        }
      }
    }
  }
  for (size_t c = 0; c < comps.size(); ++c) {
    JPXTileComponent &tc = comps[c];
    size_t count = sampleCount(tc);
    int precision = image.precision[c];
    int32_t offset = int32_t(1) << (precision - 1);
    int32_t top = (int32_t(1) << precision) - 1;
    tc.fill = offset;
    if (!tc.samples)
      continue;
    if (tc.coding.wavelet == 0) {
      const float *in = floatSamples(tc);
      for (size_t i = 0; i < count; ++i) {
        float f = in[i];
        // The value rounded to the nearest integer; out-of-range values (and NaN) clip.
        int32_t v = f > -1e9f && f < 1e9f ? int32_t(std::lrint(f)) + offset : f > 0 ? top : 0;
        v = v < 0 ? 0 : v > top ? top : v;
        std::memcpy(tc.samples + i, &v, sizeof v);
      }
    } else {
      int32_t *s = tc.samples;
      for (size_t i = 0; i < count; ++i) {
        int64_t v = int64_t(s[i]) + offset;
        s[i] = int32_t(v < 0 ? 0 : v > top ? top : v);
      }
    }
  }
  return true;
}

} // namespace jpx
