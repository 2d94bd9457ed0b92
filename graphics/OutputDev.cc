/*
 * Gives devices their inherited behaviour for coordinate mapping, full state updates and images.
 * setDefaultTransform fills the matrix pair that userToDevice and deviceToUser read, and until it
 * runs both are the identity. The masked image operations fall back on drawSampledImage, which,
 * like drawStencilMask, consumes the bytes of an inline image and paints nothing.
 */
#include "graphics/OutputDev.h"

#include "foundation/SafeMath.h"
#include "graphics/ImageColorMap.h"
#include "stream/Stream.h"

OutputDev::~OutputDev() {}

void OutputDev::setDefaultTransform(const double *ctm) {
  for (int i = 0; i < 6; ++i)
    defaultCtm[i] = ctm[i];
  const double *m = ctm;
  // Holds the reciprocal of the determinant, so the inverse needs only multiplications. For {2, 0,
  // 0, -2, 0, 800} it is -0.25, and the inverse becomes {0.5, 0, 0, -0.5, 0, 400}.
  double det = 1 / (m[0] * m[3] - m[1] * m[2]);
  defaultInverse[0] = m[3] * det;
  defaultInverse[1] = -m[1] * det;
  defaultInverse[2] = -m[2] * det;
  defaultInverse[3] = m[0] * det;
  defaultInverse[4] = (m[2] * m[5] - m[3] * m[4]) * det;
  defaultInverse[5] = (m[1] * m[4] - m[0] * m[5]) * det;
}

void OutputDev::deviceToUser(double dx, double dy, double *ux, double *uy) {
  const double *i = defaultInverse;
  *ux = dx * i[0] + dy * i[2] + i[4];
  *uy = dx * i[1] + dy * i[3] + i[5];
}

void OutputDev::userToDevice(double ux, double uy, int *dx, int *dy) {
  const double *m = defaultCtm;
  *dx = saturatingToInt(m[0] * ux + m[2] * uy + m[4] + 0.5);
  *dy = saturatingToInt(m[1] * ux + m[3] * uy + m[5] + 0.5);
}

// Sends each colour space before the colour expressed in it. The transform and the text parameters
// other than the font are not sent.
void OutputDev::syncAll(GraphicsState *state) {
  syncLineDash(state);
  syncFlatness(state);
  syncLineJoin(state);
  syncLineCap(state);
  syncMiterLimit(state);
  syncLineWidth(state);
  syncFillColorSpace(state);
  syncFillColor(state);
  syncStrokeColorSpace(state);
  syncStrokeColor(state);
  syncBlendMode(state);
  syncFillOpacity(state);
  syncStrokeOpacity(state);
  syncFillOverprint(state);
  syncStrokeOverprint(state);
  syncFont(state);
}

int64_t OutputDev::inlineImageBytes(int width, int height, int components, int bits) {
  if (width <= 0 || height <= 0 || components <= 0 || bits <= 0)
    return 0;
  int64_t bitsPerRow, rowBytes, total;
  // Ten pixels of three 1-bit components take 30 bits, padded to 4 bytes a row. Overflow gives 0,
  // so skipImageData then reads nothing.
  if (!checkedMul(width, components, &bitsPerRow) || !checkedMul(bitsPerRow, bits, &bitsPerRow) ||
      !checkedAdd(bitsPerRow, 7, &bitsPerRow))
    return 0;
  rowBytes = bitsPerRow / 8;
  if (!checkedMul(rowBytes, height, &total))
    return 0;
  return total;
}

void OutputDev::skipImageData(Stream *image, int64_t count) {
  // Read in blocks: one virtual call per byte would dominate a large inline image.
  unsigned char block[4096];
  image->reset();
  while (count > 0) {
    int want = count < static_cast<int64_t>(sizeof block) ? static_cast<int>(count)
                                                          : static_cast<int>(sizeof block);
    // A count of 10000 is read as 4096, 4096 and 1808 bytes; a short read means the stream has
    // ended.
    int got = image->getChars(block, want);
    count -= got;
    if (got < want)
      break;
  }
  image->close();
}

void OutputDev::drawStencilMask(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                                int height, bool invert, bool inlineImage) {
  if (inlineImage)
    skipImageData(image, inlineImageBytes(width, height, 1, 1));
}

void OutputDev::drawSampledImage(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                                 int height, ImageColorMap *colorMap, const int *maskColors,
                                 bool inlineImage) {
  // The colour map is used only for inline images, where it must not be null.
  if (inlineImage)
    skipImageData(
        image, inlineImageBytes(width, height, colorMap->getComponentCount(), colorMap->getBits()));
}

void OutputDev::drawImageWithMask(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                                  int height, ImageColorMap *colorMap, Stream *maskStream,
                                  int maskWidth, int maskHeight, bool maskInvert) {
  // Passing false for inlineImage keeps the base from consuming data, while a device that
  // overrides only drawSampledImage still receives the picture.
  drawSampledImage(state, ref, image, width, height, colorMap, nullptr, false);
}

void OutputDev::drawImageWithSoftMask(GraphicsState *state, PdfObject *ref, Stream *image,
                                      int width, int height, ImageColorMap *colorMap,
                                      Stream *maskStream, int maskWidth, int maskHeight,
                                      ImageColorMap *maskColorMap) {
  drawSampledImage(state, ref, image, width, height, colorMap, nullptr, false);
}
