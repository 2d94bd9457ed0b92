// The mapping of image samples to colours. All Decode, palette and tint arithmetic is done once,
// when the map is built: per sample value, each table holds the finished colour component, so a
// pixel costs a few table reads and one colour-space conversion.
#pragma once

#include <cstdint>

#include "graphics/GfxColor.h"

class GfxColorSpace;
class PdfObject;

class ImageColorMap {
public:
  // `decode` is the image's Decode entry as looked up (borrowed; null or kind null for none).
  // The map takes over `colorSpace` in every case, ok or not. Never reports: the caller tests
  // isOk and reports. Not ok when bits is not 1, 2, 4, 8 or 16, when the space has no components
  // (or more than maxColorComponents), or when Decode is neither absent nor an array of numbers
  // of the right length. 16-bit samples arrive as their high byte and use 8-bit tables over the
  // same Decode range.
  ImageColorMap(int bits, PdfObject *decode, GfxColorSpace *colorSpace);
  // A copy with a clone of the colour space; a copy of a map that is not ok is not ok either.
  ImageColorMap(const ImageColorMap &other);
  ImageColorMap &operator=(const ImageColorMap &) = delete;
  ~ImageColorMap();

  bool isOk() const { return ok; }
  int getBits() const { return bits; }
  // Components per pixel.
  int getComponentCount() const { return nComps; }
  // Borrowed; the map owns it.
  GfxColorSpace *getColorSpace() const { return colorSpace; }

  // `pixel` holds the nComps samples of one pixel, one byte each (as the sample reader gives
  // them). Only for a map that is ok.
  void pixelToGray(const uint8_t *pixel, ColorComponent *gray) const;
  void pixelToRgb(const uint8_t *pixel, RgbValue *rgb) const;
  void pixelToCmyk(const uint8_t *pixel, CmykValue *cmyk) const;

  // The 8-bit RGB of `width` pixels of samples (width x nComps bytes) into `out` (3 x width
  // bytes): each component c of pixelToRgb becomes the low 8 bits of (c x 255 + 32768) / 65536.
  // Only for a map that is ok.
  void rowToRgbBytes(const uint8_t *samples, int width, uint8_t *out) const;

  // The RGB byte of a colour component, as rowToRgbBytes computes it.
  static uint8_t componentToByte(ColorComponent c) {
    return uint8_t((uint32_t(c) * 255u + 32768u) >> 16);
  }

private:
  // The colour value of a pixel in the space that converts it (lookupSpace or colorSpace).
  void fillColor(const uint8_t *pixel, ColorValue *color) const;
  void buildTables();
  void buildByteTables();
  // The three bytes of rowToRgbBytes for one pixel.
  void pixelToRgbBytes(const uint8_t *pixel, uint8_t *out) const;
  // rowToRgbBytes through rgbOfKey, for pixels of `comps` samples of `sampleBits` each (0 and
  // 0 for any nComps and keyBits).
  template <int comps, int sampleBits>
  void keyedRowToRgbBytes(const uint8_t *samples, int width, uint8_t *out) const;
  // rowToRgbBytes through rgbCache, for pixels of `comps` samples.
  template <int comps>
  void cachedRowToRgbBytes(const uint8_t *samples, int width, uint8_t *out) const;

  GfxColorSpace *colorSpace; // owned
  int bits;
  int nComps;
  // The base of an Indexed or the alternate of a Separation space (borrowed from colorSpace):
  // then every table is indexed by the pixel's single sample. Null otherwise.
  GfxColorSpace *lookupSpace;
  int lookupComps;
  // 2^bits - 1, but 255 for 16-bit samples: their high byte indexes the tables.
  int maxPixel;
  // Every table has an entry for each byte, so no sample byte can index past it; bytes above
  // maxPixel (never given by the sample reader) repeat the entry of maxPixel.
  static constexpr int tableEntries = 256;
  int sampleValue(int byte) const { return byte < maxPixel ? byte : maxPixel; }
  ColorComponent *lookup[maxColorComponents]; // tableEntries each, or null
  double decodeLow[maxColorComponents];
  double decodeRange[maxColorComponents];
  bool ok;

  // Fast paths of rowToRgbBytes, built with the tables. One sample per pixel: the finished three
  // bytes of every sample value. A separable RGB space: one byte table per component.
  uint8_t *rgbBytesOfSample;  // tableEntries x 3 bytes, or null
  uint8_t *rgbBytesOfComp[3]; // tableEntries bytes each, or null
  // Other spaces whose samples pack into at most 16 bits (two 8-bit DeviceN colourants, four
  // 4-bit CMYK components): every pixel value converted once, on first use, by its packed
  // samples; an entry is 2^24 | the three bytes, 0 while not converted.
  static constexpr int maxRgbOfKeyBits = 16;
  uint32_t *rgbOfKey; // 2^keyBits entries, or null
  int keyBits;        // bits of one sample in the key: min(bits, 8)
  // DeviceCMYK or Lab (borrowed from colorSpace, possibly its ICCBased alternate): a space that
  // converts whole rows. Null otherwise.
  const GfxColorSpace *rowSpace;
  // Other spaces of up to 4 components: recently converted pixels, by their samples.
  static constexpr int rgbCacheBits = 12;
  uint64_t *rgbCache; // 2^rgbCacheBits entries, or null
};
