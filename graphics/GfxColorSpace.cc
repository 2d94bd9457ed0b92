/*
 * Turns a colour space object into a GfxColorSpace and converts gray, RGB, CMYK and Lab colours to
 * gray, RGB and CMYK. GfxColorSpace::parse picks the kind by name and leaves the kinds with
 * parameters to their own parsers. The conversions take 16.16 components that may lie outside 0 to
 * 1 and clip their results to 0 to 65536. For CMYK and Lab, the single-colour and the row
 * conversion to RGB go through the same inline helpers. Lab also depends on a scale that its
 * parser derives from the white point.
 */
#include "graphics/GfxColorSpace.h"

#include <cmath>
#include <cstring>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/VectorClones.h"
#include "graphics/GfxSpecialColorSpace.h"

namespace {

// Indexed by kind number, so the order matters. The length must stay in step with the 11 in
// getKindCount and in getKindName.
const char *const colorSpaceKindNames[] = {"DeviceGray", "CalGray", "DeviceRGB", "CalRGB",
                                           "DeviceCMYK", "Lab",     "ICCBased",  "Indexed",
                                           "Separation", "DeviceN", "Pattern"};

// CIE XYZ to linear RGB, row by row (red, green, blue).
constexpr double xyzToRgbMatrix[3][3] = {{3.240449, -1.537136, -0.498531},
                                         {-0.969265, 1.876011, 0.041556},
                                         {0.055643, -0.204026, 1.057229}};

// The RGB colour of each corner of the CMYK unit hypercube, indexed by the c m y k bits (c the
// most significant).
constexpr double cmykCornerColors[16][3] = {{1, 1, 1},
                                            {0.1373, 0.1216, 0.1255},
                                            {1, 0.949, 0},
                                            {0.1098, 0.102, 0},
                                            {0.9255, 0, 0.549},
                                            {0.1412, 0, 0},
                                            {0.9294, 0.1098, 0.1412},
                                            {0.1333, 0, 0},
                                            {0, 0.6784, 0.9373},
                                            {0, 0.0588, 0.1412},
                                            {0, 0.651, 0.3137},
                                            {0, 0.0745, 0},
                                            {0.1804, 0.1922, 0.5725},
                                            {0, 0, 0.0078},
                                            {0.2118, 0.2119, 0.2235},
                                            {0, 0, 0}};

void grayToRgb(ColorComponent gray, RgbValue *rgb) {
  rgb->r = rgb->g = rgb->b = clipColorComponent(gray);
}

// Widened to 64 bits before the subtraction, because a component may lie far outside 0 to 65536.
// Gray 0.25 is 16384 and gives k = 49152 with no other ink.
void grayToCmyk(ColorComponent gray, CmykValue *cmyk) {
  cmyk->c = cmyk->m = cmyk->y = 0;
  cmyk->k = clipColorComponent64(65536 - int64_t(gray));
}

void clipRgb(const ColorValue &color, RgbValue *rgb) {
  rgb->r = clipColorComponent(color.c[0]);
  rgb->g = clipColorComponent(color.c[1]);
  rgb->b = clipColorComponent(color.c[2]);
}

// Moves the part common to c, m and y wholly into k. RGB 0.75, 0.5, 0.25 gives inks 0.25, 0.5,
// 0.75, so k is 0.25 and 0, 0.25, 0.5 remain. Clipping before the minimum is taken keeps the four
// results in 0 to 65536.
void rgbToCmyk(ColorComponent r, ColorComponent g, ColorComponent b, CmykValue *cmyk) {
  ColorComponent c = clipColorComponent64(65536 - int64_t(r));
  ColorComponent m = clipColorComponent64(65536 - int64_t(g));
  ColorComponent y = clipColorComponent64(65536 - int64_t(b));
  ColorComponent k = c < m ? c : m;
  if (y < k)
    k = y;
  cmyk->c = c - k;
  cmyk->m = m - k;
  cmyk->y = y - k;
  cmyk->k = k;
}

// Reads `count` numbers of an array entry of `dict` into `out` when the entry is an array of
// exactly that length; anything else leaves `out` alone. A non-number element reads as 0.
void readNumbers(PdfDict *dict, const char *key, int count, double *out) {
  // The parsers pass arrays that the constructor filled with defaults, so a missing entry or one
  // of the wrong length keeps them.
  PdfObject arr;
  dict->lookup(key, &arr);
  if (arr.isArray() && arr.getArray()->getLength() == count) {
    for (int i = 0; i < count; ++i) {
      PdfObject elem;
      arr.getArray()->get(i, &elem);
      out[i] = elem.isNum() ? elem.getNum() : 0;
      elem.free();
    }
  }
  arr.free();
}

// Element 1 of a CIE space array as a dictionary: true and `dictObj` filled, or false after
// reporting `message`.
bool getCieDict(PdfObject *arr, const char *message, PdfObject *dictObj) {
  // On success the caller must free dictObj, after its last use of the dictionary. On failure it
  // is already freed, so the parsers simply return null.
  arr->getArray()->get(1, dictObj);
  if (!dictObj->isDict()) {
    reportError(-1, "%s", message);
    dictObj->free();
    return false;
  }
  return true;
}

} // namespace

// low and range are a start and a width, not two ends. Here each component runs from 0 to 1
// whatever maxPixel is; Lab overrides this.
void GfxColorSpace::getDefaultDecodeRanges(double *low, double *range, int maxPixel) const {
  int n = getComponentCount();
  for (int i = 0; i < n && i < maxColorComponents; ++i) {
    low[i] = 0;
    range[i] = 1;
  }
}

int GfxColorSpace::getKindCount() {
  return 11;
}

const char *GfxColorSpace::getKindName(int kind) {
  return kind >= 0 && kind < 11 ? colorSpaceKindNames[kind] : nullptr;
}

GfxColorSpace *GfxColorSpace::parse(PdfObject *obj, int depth) {
  if (depth > limits::maxColorSpaceDepth) {
    reportError(-1, "Bad color space");
    return nullptr;
  }
  if (obj->isName()) {
    const char *name = obj->getName();
    if (!strcmp(name, "DeviceGray") || !strcmp(name, "G"))
      return new GfxDeviceGrayColorSpace();
    if (!strcmp(name, "DeviceRGB") || !strcmp(name, "RGB"))
      return new GfxDeviceRGBColorSpace();
    if (!strcmp(name, "DeviceCMYK") || !strcmp(name, "CMYK"))
      return new GfxDeviceCMYKColorSpace();
    if (!strcmp(name, "Pattern"))
      return new GfxPatternColorSpace(nullptr);
    reportError(-1, "Bad color space '%s'", name);
    return nullptr;
  }
  if (!obj->isArray()) {
    reportError(-1, "Bad color space - expected name or array");
    return nullptr;
  }
  PdfObject first;
  obj->getArray()->get(0, &first);
  GfxColorSpace *space = nullptr;
  // Separates an unrecognised kind from one whose own parser failed: in the second case known
  // stays true, space is null and no further message is added here.
  bool known = first.isName();
  if (known) {
    const char *name = first.getName();
    if (!strcmp(name, "DeviceGray") || !strcmp(name, "G"))
      space = new GfxDeviceGrayColorSpace();
    else if (!strcmp(name, "DeviceRGB") || !strcmp(name, "RGB"))
      space = new GfxDeviceRGBColorSpace();
    else if (!strcmp(name, "DeviceCMYK") || !strcmp(name, "CMYK"))
      space = new GfxDeviceCMYKColorSpace();
    else if (!strcmp(name, "CalGray"))
      space = GfxCalGrayColorSpace::parse(obj);
    else if (!strcmp(name, "CalRGB"))
      space = GfxCalRGBColorSpace::parse(obj);
    else if (!strcmp(name, "Lab"))
      space = GfxLabColorSpace::parse(obj);
    else if (!strcmp(name, "ICCBased"))
      space = GfxICCBasedColorSpace::parse(obj, depth);
    else if (!strcmp(name, "Indexed") || !strcmp(name, "I"))
      space = GfxIndexedColorSpace::parse(obj, depth);
    else if (!strcmp(name, "Separation"))
      space = GfxSeparationColorSpace::parse(obj, depth);
    else if (!strcmp(name, "DeviceN"))
      space = GfxDeviceNColorSpace::parse(obj, depth);
    else if (!strcmp(name, "Pattern"))
      space = GfxPatternColorSpace::parse(obj, depth);
    else
      known = false;
  }
  if (!known)
    reportError(-1, "Bad color space");
  first.free();
  return space;
}

//------------------------------------------------------------------------ DeviceGray, CalGray

void GfxDeviceGrayColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  *gray = clipColorComponent(color.c[0]);
}

void GfxDeviceGrayColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  grayToRgb(color.c[0], rgb);
}

void GfxDeviceGrayColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  grayToCmyk(color.c[0], cmyk);
}

GfxCalGrayColorSpace::GfxCalGrayColorSpace() : whitePoint{1, 1, 1}, blackPoint{0, 0, 0}, gamma(1) {}

// The three conversions treat the component just as DeviceGray does; gamma and the white and black
// points do not enter them.
void GfxCalGrayColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  *gray = clipColorComponent(color.c[0]);
}

void GfxCalGrayColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  grayToRgb(color.c[0], rgb);
}

void GfxCalGrayColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  grayToCmyk(color.c[0], cmyk);
}

GfxColorSpace *GfxCalGrayColorSpace::parse(PdfObject *arr) {
  PdfObject dictObj;
  if (!getCieDict(arr, "Bad CalGray color space", &dictObj))
    return nullptr;
  GfxCalGrayColorSpace *space = new GfxCalGrayColorSpace();
  PdfDict *dict = dictObj.getDict();
  readNumbers(dict, "WhitePoint", 3, space->whitePoint);
  readNumbers(dict, "BlackPoint", 3, space->blackPoint);
  PdfObject gamma;
  dict->lookup("Gamma", &gamma);
  if (gamma.isNum())
    space->gamma = gamma.getNum();
  gamma.free();
  dictObj.free();
  return space;
}

//------------------------------------------------------------------------ DeviceRGB, CalRGB

void GfxDeviceRGBColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  *gray = clipFixedSum(0.3 * color.c[0] + 0.59 * color.c[1] + 0.11 * color.c[2] + 0.5);
}

void GfxDeviceRGBColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  clipRgb(color, rgb);
}

void GfxDeviceRGBColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  rgbToCmyk(color.c[0], color.c[1], color.c[2], cmyk);
}

GfxCalRGBColorSpace::GfxCalRGBColorSpace()
    : whitePoint{1, 1, 1}, blackPoint{0, 0, 0}, gamma{1, 1, 1}, matrix{1, 0, 0, 0, 1, 0, 0, 0, 1} {}

// The weights add up to 1, so equal r, g and b keep their value, and the 0.5 turns the truncation
// in clipFixedSum into rounding. White comes to about 65536.5 and is clipped back to 65536.
void GfxCalRGBColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  *gray = clipFixedSum(0.299 * color.c[0] + 0.587 * color.c[1] + 0.114 * color.c[2] + 0.5);
}

void GfxCalRGBColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  clipRgb(color, rgb);
}

void GfxCalRGBColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  rgbToCmyk(color.c[0], color.c[1], color.c[2], cmyk);
}

GfxColorSpace *GfxCalRGBColorSpace::parse(PdfObject *arr) {
  PdfObject dictObj;
  if (!getCieDict(arr, "Bad CalRGB color space", &dictObj))
    return nullptr;
  GfxCalRGBColorSpace *space = new GfxCalRGBColorSpace();
  PdfDict *dict = dictObj.getDict();
  readNumbers(dict, "WhitePoint", 3, space->whitePoint);
  readNumbers(dict, "BlackPoint", 3, space->blackPoint);
  readNumbers(dict, "Gamma", 3, space->gamma);
  readNumbers(dict, "Matrix", 9, space->matrix);
  dictObj.free();
  return space;
}

//------------------------------------------------------------------------ DeviceCMYK

void GfxDeviceCMYKColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  // What black leaves over, from which the weighted inks are then taken: c = 0.5 and k = 0.25
  // without m or y give 0.75 - 0.15 = 0.6. Heavy inks make the sum negative, and clipFixedSum
  // turns that into 0.
  double white = double(65536 - int64_t(color.c[3]));
  *gray = clipFixedSum(white - 0.3 * color.c[0] - 0.59 * color.c[1] - 0.11 * color.c[2] + 0.5);
}

namespace {

// Adds weight x corner colour over the corners whose colour in channel `ch` is not 0, in corner
// order. Unrolled at compile time, so that a row of colours converts side by side.
template <int ch, int corner = 0> inline double cornerSum(double sum, const double *weights) {
  // The recursion stops one past the last corner. For red, corners 8 to 11, 13 and 15 are 0 and
  // produce no term.
  if constexpr (corner == 16)
    return sum;
  else if constexpr (cmykCornerColors[corner][ch] != 0)
    return cornerSum<ch, corner + 1>(sum + weights[corner] * cmykCornerColors[corner][ch], weights);
  else
    return cornerSum<ch, corner + 1>(sum, weights);
}

// Multilinear interpolation between the corner colours, before conversion to components; toRgb
// and the row conversion share it, so they agree bit for bit.
inline void interpolateCmyk(double c, double m, double y, double k, double *r, double *g,
                            double *b) {
  // Corner weights as products of a c-m pair and a y-k pair: 8 products instead of 48.
  double cm[4] = {(1 - c) * (1 - m), (1 - c) * m, c * (1 - m), c * m};
  double yk[4] = {(1 - y) * (1 - k), (1 - y) * k, y * (1 - k), y * k};
  // Corner 6 is binary 0110, m and y without c and k, so its weight is cm[1] * yk[2] = (1 - c) * m
  // * y * (1 - k). The weights add up to 1, and a pure ink combination puts all of it on one
  // corner: k alone gives corner 1, a very dark gray and not 0.
  double weights[16];
  for (int corner = 0; corner < 16; ++corner)
    weights[corner] = cm[corner >> 2] * yk[corner & 3];
  *r = cornerSum<0>(0.0, weights);
  *g = cornerSum<1>(0.0, weights);
  *b = cornerSum<2>(0.0, weights);
}

// clipColorComponent(toColorComponent(v)) for any v (NaN gives 0), written without branches.
inline ColorComponent clippedComponent(double v) {
  double x = v * 65536.0;
  // The order and direction of the two tests matter: NaN fails this comparison and becomes 0
  // before the next one could turn it into 65536.
  x = x > 0.0 ? x : 0.0;
  x = x < 65536.0 ? x : 65536.0;
  return ColorComponent(x);
}

// Rows are converted in pieces of this many colours, held as doubles on the stack.
constexpr int rowPiece = 256;

// Each piece takes three passes: unpack the planes to doubles, interpolate, then clip and store. A
// row of 600 goes as 256, 256 and 88. The four planes of a piece are read before any of its output
// is written.
HARVEL_VECTOR_CLONES void cmykRowToRgb(const ColorComponent *const *planes, int count,
                                       ColorComponent *r, ColorComponent *g, ColorComponent *b) {
  double in[4][rowPiece], sums[3][rowPiece];
  for (int start = 0; start < count; start += rowPiece) {
    const int n = count - start < rowPiece ? count - start : rowPiece;
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < n; ++i)
        in[k][i] = fromColorComponent(planes[k][start + i]);
    for (int i = 0; i < n; ++i)
      interpolateCmyk(in[0][i], in[1][i], in[2][i], in[3][i], &sums[0][i], &sums[1][i],
                      &sums[2][i]);
    for (int i = 0; i < n; ++i) {
      r[start + i] = clippedComponent(sums[0][i]);
      g[start + i] = clippedComponent(sums[1][i]);
      b[start + i] = clippedComponent(sums[2][i]);
    }
  }
}

} // namespace

// A change to the formula belongs in the two helpers; made here alone, it would let single colours
// and rows drift apart.
void GfxDeviceCMYKColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  double r, g, b;
  interpolateCmyk(fromColorComponent(color.c[0]), fromColorComponent(color.c[1]),
                  fromColorComponent(color.c[2]), fromColorComponent(color.c[3]), &r, &g, &b);
  rgb->r = clippedComponent(r);
  rgb->g = clippedComponent(g);
  rgb->b = clippedComponent(b);
}

void GfxDeviceCMYKColorSpace::toRgbRow(const ColorComponent *const *planes, int count,
                                       ColorComponent *r, ColorComponent *g,
                                       ColorComponent *b) const {
  cmykRowToRgb(planes, count, r, g, b);
}

void GfxDeviceCMYKColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  cmyk->c = clipColorComponent(color.c[0]);
  cmyk->m = clipColorComponent(color.c[1]);
  cmyk->y = clipColorComponent(color.c[2]);
  cmyk->k = clipColorComponent(color.c[3]);
}

//------------------------------------------------------------------------ Lab

GfxLabColorSpace::GfxLabColorSpace()
    : whitePoint{1, 1, 1}, blackPoint{0, 0, 0}, labRange{-100, 100, -100, 100}, whiteScale{1, 1,
                                                                                           1} {}

GfxColorSpace *GfxLabColorSpace::parse(PdfObject *arr) {
  PdfObject dictObj;
  if (!getCieDict(arr, "Bad Lab color space", &dictObj))
    return nullptr;
  GfxLabColorSpace *space = new GfxLabColorSpace();
  PdfDict *dict = dictObj.getDict();
  readNumbers(dict, "WhitePoint", 3, space->whitePoint);
  readNumbers(dict, "BlackPoint", 3, space->blackPoint);
  readNumbers(dict, "Range", 4, space->labRange);
  dictObj.free();
  // A white point that zeroes a denominator gives an infinite scale; the conversions clip the
  // resulting infinities and NaNs, so it needs no special case.
  for (int row = 0; row < 3; ++row) {
    // Reciprocal of the linear RGB that the matrix gives for the white point, so that white itself
    // comes out as 1, 1, 1. It depends on WhitePoint having been read first, and must be worked
    // out again if the white point ever changes.
    space->whiteScale[row] = 1 / (xyzToRgbMatrix[row][0] * space->whitePoint[0] +
                                  xyzToRgbMatrix[row][1] * space->whitePoint[1] +
                                  xyzToRgbMatrix[row][2] * space->whitePoint[2]);
  }
  return space;
}

namespace {

// The inverse of the CIE Lab curve. Its arms meet at u = 6/29, where both give 216/24389, about
// 0.00886. L = 0 with a = b = 0 arrives as u = 16/116 = 4/29, where the line is 0, so black stays
// black.
inline double labInverseCurve(double u) {
  // Both arms are computed, so that a row of colours runs without branches.
  double cube = u * u * u, line = (u - 4.0 / 29.0) * (108.0 / 841.0);
  return u >= 6.0 / 29.0 ? cube : line;
}

// Clips to 0..1 (NaN gives 0), takes the square root and converts (a root of 0..1 needs no
// saturation).
inline ColorComponent labChannel(double v) {
  // The square root serves as the transfer curve from linear light: 0.25 becomes 0.5, or 32768.
  // Clipping must come first, since the root of a negative number is NaN and converting that to an
  // integer is undefined.
  v = v > 0 ? v : 0;
  v = v < 1 ? v : 1;
  return ColorComponent(std::sqrt(v) * 65536.0);
}

// The conversion of one Lab colour; toRgb and the row conversion share it.
inline void labToRgb(double lightness, double a, double b, const double *whitePoint,
                     const double *whiteScale, ColorComponent *out) {
  // L = 100 gives t = 1, so with a = b = 0 xyz equals the white point and whiteScale brings each
  // channel to 1. At L = 50, t is about 0.569, its cube 0.184 and each channel about 0.43. a
  // shifts only X and b only Z, while Y follows lightness alone.
  double t = (lightness + 16) / 116;
  double xyz[3] = {labInverseCurve(t + a / 500) * whitePoint[0], labInverseCurve(t) * whitePoint[1],
                   labInverseCurve(t - b / 200) * whitePoint[2]};
  const double(*m)[3] = xyzToRgbMatrix;
  out[0] = labChannel((m[0][0] * xyz[0] + m[0][1] * xyz[1] + m[0][2] * xyz[2]) * whiteScale[0]);
  out[1] = labChannel((m[1][0] * xyz[0] + m[1][1] * xyz[1] + m[1][2] * xyz[2]) * whiteScale[1]);
  out[2] = labChannel((m[2][0] * xyz[0] + m[2][1] * xyz[1] + m[2][2] * xyz[2]) * whiteScale[2]);
}

// The __restrict pointers promise that the outputs overlap neither each other nor the input
// planes, so this must not be used to convert a row in place.
HARVEL_VECTOR_CLONES void labRowToRgb(const ColorComponent *const *planes, int count,
                                      const double *whitePoint, const double *whiteScale,
                                      ColorComponent *__restrict r, ColorComponent *__restrict g,
                                      ColorComponent *__restrict b) {
  const ColorComponent *__restrict lightness = planes[0];
  const ColorComponent *__restrict a = planes[1];
  const ColorComponent *__restrict bStar = planes[2];
  const double white[3] = {whitePoint[0], whitePoint[1], whitePoint[2]};
  const double scale[3] = {whiteScale[0], whiteScale[1], whiteScale[2]};
  for (int i = 0; i < count; ++i) {
    ColorComponent out[3];
    labToRgb(fromColorComponent(lightness[i]), fromColorComponent(a[i]),
             fromColorComponent(bStar[i]), white, scale, out);
    r[i] = out[0];
    g[i] = out[1];
    b[i] = out[2];
  }
}

} // namespace

void GfxLabColorSpace::toRgb(const ColorValue &color, RgbValue *rgb) const {
  ColorComponent out[3];
  labToRgb(fromColorComponent(color.c[0]), fromColorComponent(color.c[1]),
           fromColorComponent(color.c[2]), whitePoint, whiteScale, out);
  rgb->r = out[0];
  rgb->g = out[1];
  rgb->b = out[2];
}

void GfxLabColorSpace::toRgbRow(const ColorComponent *const *planes, int count, ColorComponent *r,
                                ColorComponent *g, ColorComponent *b) const {
  labRowToRgb(planes, count, whitePoint, whiteScale, r, g, b);
}

// Gray and CMYK are both derived from the clipped RGB result, so a Lab colour that RGB cannot hold
// is cut to 0 to 1 per channel first.
void GfxLabColorSpace::toGray(const ColorValue &color, ColorComponent *gray) const {
  RgbValue rgb;
  toRgb(color, &rgb);
  *gray = clipFixedSum(0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b + 0.5);
}

void GfxLabColorSpace::toCmyk(const ColorValue &color, CmykValue *cmyk) const {
  RgbValue rgb;
  toRgb(color, &rgb);
  rgbToCmyk(rgb.r, rgb.g, rgb.b, cmyk);
}

// Lightness runs from 0 to 100. labRange holds the minimum and maximum of a, then those of b, and
// is turned into start and width: the default -100 to 100 gives low -100 and range 200.
void GfxLabColorSpace::getDefaultDecodeRanges(double *low, double *range, int maxPixel) const {
  low[0] = 0;
  range[0] = 100;
  low[1] = labRange[0];
  range[1] = labRange[1] - labRange[0];
  low[2] = labRange[2];
  range[2] = labRange[3] - labRange[2];
}
