/*
 * Converts image samples to gray, RGB and CMYK colours, and whole rows to 8-bit RGB. The
 * constructor checks its arguments, then builds the component tables and, from these, at most one
 * shortcut for rows, so that order of building matters. Single pixels go through the component
 * tables and one colour-space conversion; rows take the shortcut that was built, or convert pixel
 * by pixel when there is none. Two of the shortcuts start empty and are filled while rows are
 * converted, so const row calls write to memory that belongs to the map.
 */
#include "graphics/ImageColorMap.h"

#include <cstring>

#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "graphics/Function.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/GfxSpecialColorSpace.h"

namespace {

bool isLegalDepth(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// Spaces whose RGB conversion clips each component on its own, so a pixel's bytes come from one
// table per component.
bool isSeparableRgb(const GfxColorSpace *space) {
  if (space->getKind() == csICCBased) {
    // The profile's own count is tested before moving to the alternate, because it is the one that
    // fixes how many samples a pixel has.
    if (space->getComponentCount() != 3)
      return false;
    space = static_cast<const GfxICCBasedColorSpace *>(space)->getAlternate();
  }
  return space->getComponentCount() == 3 &&
         (space->getKind() == csDeviceRGB || space->getKind() == csCalRGB);
}

// The space converting the pixels of a map over `space` with `comps` samples a pixel, when it
// converts whole rows (an ICCBased space converts through its alternate); null otherwise.
const GfxColorSpace *findRowSpace(const GfxColorSpace *space, int comps) {
  if (space->getKind() == csICCBased)
    space = static_cast<const GfxICCBasedColorSpace *>(space)->getAlternate();
  // The row conversion gathers one plane per sample of a pixel, so a space with another number of
  // components would read planes that were not filled.
  if (space->getComponentCount() != comps)
    return nullptr;
  return space->getKind() == csDeviceCMYK || space->getKind() == csLab ? space : nullptr;
}

// Pixels convert through a row space in pieces of this many.
constexpr int rowPiece = 256;

// Truncation toward zero, then clipping to 0..high; clipping first in double keeps huge,
// infinite and NaN values defined and gives the same result for the others.
int clippedIndex(double v, int high) {
  // Written as a negated test so that NaN, which fails every comparison, also ends here and does
  // not reach the cast.
  if (!(v > 0.0))
    return 0;
  if (v >= high)
    return high;
  return static_cast<int>(v);
}

} // namespace

ImageColorMap::ImageColorMap(int bitsArg, PdfObject *decode, GfxColorSpace *colorSpaceArg)
    : colorSpace(colorSpaceArg), bits(bitsArg), nComps(0), lookupSpace(nullptr), lookupComps(0),
      maxPixel(0), lookup{}, decodeLow{}, decodeRange{}, ok(true),
      rgbBytesOfSample(nullptr), rgbBytesOfComp{}, rgbOfKey(nullptr), keyBits(0), rowSpace(nullptr),
      rgbCache(nullptr) {
  // Each failure returns before buildTables, so a map that is not ok has no tables. It keeps the
  // colour space, which the destructor deletes.
  if (!isLegalDepth(bits) || !colorSpace) {
    ok = false;
    return;
  }
  maxPixel = bits > 8 ? 255 : (1 << bits) - 1;
  int spaceComps = colorSpace->getComponentCount();
  // This bound keeps the loops below inside decodeLow, decodeRange and lookup, which have
  // maxColorComponents elements.
  if (spaceComps < 1 || spaceComps > maxColorComponents) {
    ok = false;
    return;
  }

  if (!decode || decode->isNull() || decode->isNone()) {
    // Low is 0 and range 1 for each component before the space is asked for its own defaults.
    nComps = spaceComps;
    for (int i = 0; i < nComps; ++i)
      decodeRange[i] = 1;
    colorSpace->getDefaultDecodeRanges(decodeLow, decodeRange, maxPixel);
  } else if (decode->isArray()) {
    PdfArray *arr = decode->getArray();
    nComps = arr->getLength() / 2;
    if (nComps != spaceComps) {
      ok = false;
      return;
    }
    for (int i = 0; i < nComps; ++i) {
      PdfObject lowObj, highObj;
      arr->get(2 * i, &lowObj);
      arr->get(2 * i + 1, &highObj);
      bool numbers = lowObj.isNum() && highObj.isNum();
      double low = lowObj.getNum(), high = highObj.getNum();
      // Both objects are freed before the type test, so the early return leaves nothing behind;
      // low and high are used only if both were numbers.
      lowObj.free();
      highObj.free();
      if (!numbers) {
        ok = false;
        return;
      }
      // Stored as a start and a span. An inverting Decode of 1 0 gives low 1 and range -1, so the
      // largest sample maps to 1 - 1 = 0.
      decodeLow[i] = low;
      decodeRange[i] = high - low;
    }
  } else {
    ok = false;
    return;
  }

  if (colorSpace->getKind() == csIndexed)
    lookupSpace = static_cast<GfxIndexedColorSpace *>(colorSpace)->getBase();
  else if (colorSpace->getKind() == csSeparation)
    lookupSpace = static_cast<GfxSeparationColorSpace *>(colorSpace)->getAlternate();
  if (lookupSpace) {
    // The alternate or base may have more components than the pixel has samples, so its count is
    // checked separately: it sets how many lookup tables are filled.
    lookupComps = lookupSpace->getComponentCount();
    if (lookupComps < 1 || lookupComps > maxColorComponents) {
      ok = false;
      return;
    }
  }
  buildTables();
  // Must follow buildTables, since it reads the lookup tables both directly and through
  // pixelToRgbBytes.
  buildByteTables();
}

// Fills one table per component of the converting space. A Separation image with a four-component
// alternate has one sample per pixel but gets four tables, each indexed by that same sample.
void ImageColorMap::buildTables() {
  int tables = lookupSpace ? lookupComps : nComps;
  for (int k = 0; k < tables; ++k)
    lookup[k] = static_cast<ColorComponent *>(memAllocArray(tableEntries, sizeof(ColorComponent)));

  if (colorSpace->getKind() == csIndexed) {
    auto *indexed = static_cast<GfxIndexedColorSpace *>(colorSpace);
    int indexHigh = indexed->getIndexHigh();
    const unsigned char *palette = indexed->getPalette();
    double baseLow[maxColorComponents] = {}, baseRange[maxColorComponents] = {};
    for (int k = 0; k < lookupComps; ++k)
      baseRange[k] = 1;
    // The palette holds colours of the base space, so its bytes are scaled by the base's ranges,
    // while the image's Decode applies only to the index.
    lookupSpace->getDefaultDecodeRanges(baseLow, baseRange, indexHigh);
    for (int s = 0; s < tableEntries; ++s) {
      int v = sampleValue(s);
      // Adding 0.5 before truncation rounds to the nearest index. With 4 bits and Decode 0 15,
      // sample 7 gives 7 x 15 / 15 + 0.5 = 7.5, hence index 7. Clipping to indexHigh keeps odd
      // Decode values from reading outside the palette range.
      int index = clippedIndex(v * decodeRange[0] / maxPixel + decodeLow[0] + 0.5, indexHigh);
      for (int k = 0; k < lookupComps; ++k)
        lookup[k][s] = toColorComponent((palette[index * lookupComps + k] / 255.0) * baseRange[k] +
                                        baseLow[k]);
    }
  } else if (colorSpace->getKind() == csSeparation) {
    const Function *tint = static_cast<GfxSeparationColorSpace *>(colorSpace)->getTintFunction();
    // The tint function runs 256 times here, however large the image is, and not again when pixels
    // are converted.
    for (int s = 0; s < tableEntries; ++s) {
      double in[maxFunctionInputs] = {};
      double out[maxFunctionOutputs] = {};
      in[0] = sampleValue(s) * decodeRange[0] / maxPixel + decodeLow[0];
      tint->evaluate(in, out);
      for (int k = 0; k < lookupComps; ++k)
        lookup[k][s] = toColorComponent(out[k]);
    }
  } else {
    // With 8 bits and Decode 1 0, sample 51 gives 1 + 51 x -1 / 255 = 0.8.
    for (int k = 0; k < nComps; ++k)
      for (int s = 0; s < tableEntries; ++s)
        lookup[k][s] = toColorComponent(decodeLow[k] + sampleValue(s) * decodeRange[k] / maxPixel);
  }
}

// Chooses the first shortcut that fits, cheapest per pixel first. The order counts: a 4-bit CMYK
// image would also qualify for row conversion, but its 16-bit key gets the table.
void ImageColorMap::buildByteTables() {
  if (nComps == 1) {
    // Any space: a pixel is one sample, so its three bytes are tabulated whole.
    rgbBytesOfSample = static_cast<uint8_t *>(memAllocArray(tableEntries, 3));
    for (int s = 0; s < tableEntries; ++s) {
      uint8_t sample = uint8_t(s);
      pixelToRgbBytes(&sample, rgbBytesOfSample + 3 * s);
    }
  } else if (isSeparableRgb(colorSpace)) {
    // Clipping comes first because componentToByte keeps only the low 8 bits: a component of 65536
    // gives 255, but 131072 would give 510 and wrap to 254.
    for (int k = 0; k < 3; ++k) {
      rgbBytesOfComp[k] = static_cast<uint8_t *>(memAlloc(tableEntries));
      for (int s = 0; s < tableEntries; ++s)
        rgbBytesOfComp[k][s] = componentToByte(clipColorComponent(lookup[k][s]));
    }
  } else if (nComps * (bits < 8 ? bits : 8) <= maxRgbOfKeyBits) {
    // Tint transforms of DeviceN spaces are costly: each pixel value is converted only once.
    keyBits = bits < 8 ? bits : 8;
    // At the limit of 16 key bits this is 65536 entries of 4 bytes, 256 KB. Three 4-bit samples
    // need only 12 bits, so 4096 entries.
    rgbOfKey = static_cast<uint32_t *>(memAllocArray(1 << (nComps * keyBits), 4));
    // Zero means not yet converted, so the table has to be cleared before the first row.
    memset(rgbOfKey, 0, size_t(4) << (nComps * keyBits));
  } else if (!lookupSpace && (rowSpace = findRowSpace(colorSpace, nComps))) {
    // Converted a row at a time, many pixels side by side.
  } else if (nComps <= 4) {
    // Only pixels of 3 or 4 samples get here, as one or two samples fit a table above. The cache
    // has 4096 entries of 8 bytes. With more than 4 samples no shortcut is built.
    rgbCache = static_cast<uint64_t *>(memAllocArray(1 << rgbCacheBits, sizeof(uint64_t)));
    memset(rgbCache, 0, sizeof(uint64_t) << rgbCacheBits);
  }
}

// Copies the finished tables instead of evaluating palette or tint again. Pointers borrowed from
// the colour space are looked up anew in the clone, because the other map's space is deleted along
// with that map.
ImageColorMap::ImageColorMap(const ImageColorMap &other)
    : colorSpace(other.colorSpace ? other.colorSpace->clone() : nullptr), bits(other.bits),
      nComps(other.nComps), lookupSpace(nullptr), lookupComps(other.lookupComps),
      maxPixel(other.maxPixel), lookup{}, decodeLow{}, decodeRange{}, ok(other.ok),
      rgbBytesOfSample(nullptr), rgbBytesOfComp{}, rgbOfKey(nullptr), keyBits(other.keyBits),
      rowSpace(nullptr), rgbCache(nullptr) {
  memcpy(decodeLow, other.decodeLow, sizeof(decodeLow));
  memcpy(decodeRange, other.decodeRange, sizeof(decodeRange));
  if (colorSpace && other.lookupSpace) {
    if (colorSpace->getKind() == csIndexed)
      lookupSpace = static_cast<GfxIndexedColorSpace *>(colorSpace)->getBase();
    else
      lookupSpace = static_cast<GfxSeparationColorSpace *>(colorSpace)->getAlternate();
  }
  for (int k = 0; k < maxColorComponents; ++k) {
    if (!other.lookup[k])
      continue;
    lookup[k] = static_cast<ColorComponent *>(memAllocArray(tableEntries, sizeof(ColorComponent)));
    memcpy(lookup[k], other.lookup[k], tableEntries * sizeof(ColorComponent));
  }
  if (other.rgbBytesOfSample) {
    rgbBytesOfSample = static_cast<uint8_t *>(memAllocArray(tableEntries, 3));
    memcpy(rgbBytesOfSample, other.rgbBytesOfSample, size_t(tableEntries) * 3);
  }
  for (int k = 0; k < 3; ++k) {
    if (!other.rgbBytesOfComp[k])
      continue;
    rgbBytesOfComp[k] = static_cast<uint8_t *>(memAlloc(tableEntries));
    memcpy(rgbBytesOfComp[k], other.rgbBytesOfComp[k], tableEntries);
  }
  if (other.rgbOfKey) {
    rgbOfKey = static_cast<uint32_t *>(memAllocArray(1 << (nComps * keyBits), 4));
    // Entries converted so far come along, so the copy does not convert those pixel values again.
    memcpy(rgbOfKey, other.rgbOfKey, size_t(4) << (nComps * keyBits));
  }
  // Looked up only if the other map uses a row space, so the copy takes the same route as the
  // original.
  if (other.rowSpace)
    rowSpace = findRowSpace(colorSpace, nComps);
  if (other.rgbCache) {
    rgbCache = static_cast<uint64_t *>(memAllocArray(1 << rgbCacheBits, sizeof(uint64_t)));
    // The cache starts empty in a copy; its contents save time but do not affect results.
    memset(rgbCache, 0, sizeof(uint64_t) << rgbCacheBits);
  }
}

ImageColorMap::~ImageColorMap() {
  // lookupSpace and rowSpace point into this object's space and must not be deleted separately.
  delete colorSpace;
  for (ColorComponent *table : lookup)
    memFree(table);
  memFree(rgbBytesOfSample);
  for (uint8_t *table : rgbBytesOfComp)
    memFree(table);
  memFree(rgbOfKey);
  memFree(rgbCache);
}

// With a lookupSpace, the single sample picks an entry from each table; otherwise sample i reads
// table i. Only the components of the converting space are set.
void ImageColorMap::fillColor(const uint8_t *pixel, ColorValue *color) const {
  if (lookupSpace) {
    for (int k = 0; k < lookupComps; ++k)
      color->c[k] = lookup[k][pixel[0]];
  } else {
    for (int i = 0; i < nComps; ++i)
      color->c[i] = lookup[i][pixel[i]];
  }
}

// For Indexed and Separation the tables already hold base or alternate colours, so that space
// converts them; going through colorSpace would apply the palette or tint a second time. The RGB
// and CMYK versions work the same way.
void ImageColorMap::pixelToGray(const uint8_t *pixel, ColorComponent *gray) const {
  ColorValue color;
  fillColor(pixel, &color);
  (lookupSpace ? lookupSpace : colorSpace)->toGray(color, gray);
}

void ImageColorMap::pixelToRgb(const uint8_t *pixel, RgbValue *rgb) const {
  ColorValue color;
  fillColor(pixel, &color);
  (lookupSpace ? lookupSpace : colorSpace)->toRgb(color, rgb);
}

void ImageColorMap::pixelToCmyk(const uint8_t *pixel, CmykValue *cmyk) const {
  ColorValue color;
  fillColor(pixel, &color);
  (lookupSpace ? lookupSpace : colorSpace)->toCmyk(color, cmyk);
}

// At most one shortcut exists, so the tests below find the one that buildByteTables chose. A width
// of 0 writes nothing.
void ImageColorMap::rowToRgbBytes(const uint8_t *samples, int width, uint8_t *out) const {
  if (rgbBytesOfSample) {
    for (int x = 0; x < width; ++x, out += 3) {
      const uint8_t *rgb = rgbBytesOfSample + 3 * samples[x];
      out[0] = rgb[0];
      out[1] = rgb[1];
      out[2] = rgb[2];
    }
    return;
  }
  if (rgbBytesOfComp[0]) {
    const uint8_t *r = rgbBytesOfComp[0], *g = rgbBytesOfComp[1], *b = rgbBytesOfComp[2];
    for (int x = 0; x < width; ++x, samples += 3, out += 3) {
      out[0] = r[samples[0]];
      out[1] = g[samples[1]];
      out[2] = b[samples[2]];
    }
    return;
  }
  if (rgbOfKey) {
    // Two 8-bit samples, the common case, make the key as they stand.
    if (nComps == 2 && keyBits == 8)
      keyedRowToRgbBytes<2, 8>(samples, width, out);
    else
      keyedRowToRgbBytes<0, 0>(samples, width, out);
    return;
  }
  if (rowSpace) {
    // CMYK and Lab: the pixels' colours are gathered into component planes and converted a
    // piece of the row at a time.
    ColorComponent planes[4][rowPiece], rgb[3][rowPiece];
    // Lab fills only the first three planes; the fourth is for CMYK.
    const ColorComponent *planeStarts[4] = {planes[0], planes[1], planes[2], planes[3]};
    for (int start = 0; start < width; start += rowPiece) {
      // A row of 600 pixels is converted in pieces of 256, 256 and 88, so the buffers keep a fixed
      // size for any width.
      const int n = width - start < rowPiece ? width - start : rowPiece;
      // Widened to size_t before multiplying, so the offset cannot overflow int in a very wide
      // row.
      const uint8_t *pixels = samples + size_t(start) * nComps;
      for (int k = 0; k < nComps; ++k) {
        const ColorComponent *table = lookup[k];
        for (int i = 0; i < n; ++i)
          planes[k][i] = table[pixels[i * nComps + k]];
      }
      if (rowSpace->getKind() == csDeviceCMYK)
        static_cast<const GfxDeviceCMYKColorSpace *>(rowSpace)->toRgbRow(planeStarts, n, rgb[0],
                                                                         rgb[1], rgb[2]);
      else
        static_cast<const GfxLabColorSpace *>(rowSpace)->toRgbRow(planeStarts, n, rgb[0], rgb[1],
                                                                  rgb[2]);
      uint8_t *dest = out + size_t(start) * 3;
      for (int i = 0; i < n; ++i) {
        dest[3 * i] = componentToByte(rgb[0][i]);
        dest[3 * i + 1] = componentToByte(rgb[1][i]);
        dest[3 * i + 2] = componentToByte(rgb[2][i]);
      }
    }
    return;
  }
  // Other spaces (DeviceN of 3 or 4 colourants, ...): one conversion per pixel, looked up first
  // in a small cache of recent pixels (up to 4 samples make its key), since photographs and
  // scans repeat colours far more often than they convert new ones.
  switch (rgbCache ? nComps : 0) {
  case 3:
    cachedRowToRgbBytes<3>(samples, width, out);
    break;
  case 4:
    cachedRowToRgbBytes<4>(samples, width, out);
    break;
  // Reached with more than 4 samples per pixel, where no cache exists.
  default:
    for (int x = 0; x < width; ++x, samples += nComps, out += 3)
      pixelToRgbBytes(samples, out);
  }
}

// The plain conversion of one pixel. The single-sample table, the key table and the cache are all
// filled through it, so a change here reaches those three routes.
void ImageColorMap::pixelToRgbBytes(const uint8_t *pixel, uint8_t *out) const {
  RgbValue rgb;
  pixelToRgb(pixel, &rgb);
  out[0] = componentToByte(rgb.r);
  out[1] = componentToByte(rgb.g);
  out[2] = componentToByte(rgb.b);
}

// Packs the samples with the first one highest: 4-bit samples 1, 2, 3, 4 make key 0x1234. The
// general form limits each sample to maxPixel, as a larger byte would spill into its neighbour's
// bits and could index past the table.
template <int comps, int sampleBits>
void ImageColorMap::keyedRowToRgbBytes(const uint8_t *samples, int width, uint8_t *out) const {
  const int n = comps ? comps : nComps;
  for (int x = 0; x < width; ++x, samples += n, out += 3) {
    uint32_t key = 0;
    for (int i = 0; i < n; ++i)
      key = sampleBits ? key << sampleBits | samples[i]
                       : key << keyBits | uint32_t(sampleValue(samples[i]));
    uint32_t &entry = rgbOfKey[key];
    if (!entry) {
      uint8_t rgb[3];
      pixelToRgbBytes(samples, rgb);
      // Bit 24 sets a converted black apart from an empty entry; without it black pixels would be
      // converted each time. The casts to a byte below drop it.
      entry = uint32_t(1) << 24 | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    out[0] = uint8_t(entry >> 16);
    out[1] = uint8_t(entry >> 8);
    out[2] = uint8_t(entry);
  }
}

// Each pixel value has a single slot in the cache, and a newly converted pixel replaces whatever
// was there.
template <int comps>
void ImageColorMap::cachedRowToRgbBytes(const uint8_t *samples, int width, uint8_t *out) const {
  // An entry is the pixel's samples (low 32 bits), its three bytes above them and a mark that
  // the entry is in use, so the zeroed entries match no pixel.
  constexpr uint64_t used = uint64_t(1) << 56;
  for (int x = 0; x < width; ++x, samples += comps, out += 3) {
    uint32_t packed = samples[0];
    for (int k = 1; k < comps; ++k)
      packed |= uint32_t(samples[k]) << (8 * k);
    // The product wraps at 32 bits and its top 12 bits give a slot from 0 to 4095, which stays
    // inside the table.
    uint64_t &entry = rgbCache[(packed * 2654435761u) >> (32 - rgbCacheBits)];
    // Different pixels can share a slot, so the full samples are compared as well as the mark; the
    // colour bytes between them are masked out.
    if ((entry & (used | 0xffffffffu)) == (used | packed)) {
      // Red is the lowest of the three bytes here, unlike in rgbOfKey, where it is the highest.
      // Reading and storing must keep the same order.
      out[0] = uint8_t(entry >> 32);
      out[1] = uint8_t(entry >> 40);
      out[2] = uint8_t(entry >> 48);
      continue;
    }
    // Must come before the entry is built, which takes its colour bytes from out.
    pixelToRgbBytes(samples, out);
    entry =
        used | uint64_t(out[2]) << 48 | uint64_t(out[1]) << 40 | uint64_t(out[0]) << 32 | packed;
  }
}
