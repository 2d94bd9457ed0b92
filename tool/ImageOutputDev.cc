#include "tool/ImageOutputDev.h"

#include <cstring>
#include <filesystem>

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "foundation/Memory.h"
#include "graphics/ImageColorMap.h"
#include "stream/ImageSampleReader.h"
#include "stream/Stream.h"

namespace {

// The interpreter refuses other sizes; the device checks again so that no row or file size it
// computes can overflow, whoever calls it.
bool isWritableSize(int width, int height, int components) {
  return width >= 1 && height >= 1 && width <= limits::maxImageSide &&
         height <= limits::maxImageSide && int64_t(width) * height <= limits::maxImagePixels &&
         components >= 1 && int64_t(width) * components <= limits::maxRowSamples;
}

// Files are written in blocks of this size (one block for most files): far fewer write calls
// than stdio's default of a few KiB.
constexpr size_t writeBufferSize = size_t(1) << 20;

// Creates `name` for writing, failing if anything is there already, so the file is always a
// fresh one and never reached through a symlink planted at its name.
FILE *createExclusively(const char *name) {
  return fopen(name, "wbx");
}

} // namespace

ImageOutputDev::ImageOutputDev(const char *root, bool jpeg)
    : fileRoot(nullptr), fileNameBuffer(nullptr), fileNameSize(0), jpegPassThrough(jpeg),
      imageCount(0), ok(false), fileFailure(false), writeBuffer(nullptr) {
  size_t rootLength = root ? strlen(root) : 0;
  // A dash, up to 19 digits, a dot, a three-letter extension and the terminator.
  constexpr int nameExtra = 32;
  if (!root || rootLength > size_t(limits::maxBufferBytes))
    return;
  fileRoot = dupCString(root);
  fileNameSize = int(rootLength) + nameExtra;
  fileNameBuffer = static_cast<char *>(memAlloc(fileNameSize));
  writeBuffer = static_cast<char *>(memAlloc(int(writeBufferSize)));
  ok = true;
}

ImageOutputDev::~ImageOutputDev() {
  memFree(writeBuffer);
  memFree(fileNameBuffer);
  memFree(fileRoot);
}

FILE *ImageOutputDev::openImageFile(const char *extension) {
  snprintf(fileNameBuffer, size_t(fileNameSize), "%s-%03lld.%s", fileRoot, (long long)imageCount,
           extension);
  ++imageCount;
  FILE *file = createExclusively(fileNameBuffer);
  if (!file) {
    // Something is at the name, typically an earlier run's image: it is removed rather than
    // truncated and rewritten in place (which costs far more when the file is closed on some
    // file systems), and a symlink goes as a link, its target untouched. A directory stays.
    std::error_code error;
    std::filesystem::file_type type = std::filesystem::symlink_status(fileNameBuffer, error).type();
    if (!error && type != std::filesystem::file_type::not_found &&
        type != std::filesystem::file_type::directory &&
        std::filesystem::remove(fileNameBuffer, error))
      file = createExclusively(fileNameBuffer);
  }
  if (file) {
    setvbuf(file, writeBuffer, _IOFBF, writeBufferSize);
  } else {
    reportError(-1, "Couldn't open image file '%s'", fileNameBuffer);
    fileFailure = true;
  }
  return file;
}

void ImageOutputDev::closeImageFile(FILE *file, bool written) {
  if (fclose(file) != 0)
    written = false;
  if (!written) {
    reportError(-1, "Couldn't write image file '%s'", fileNameBuffer);
    fileFailure = true;
  }
}

void ImageOutputDev::drawStencilMask(GraphicsState *state, PdfObject *ref, Stream *image, int width,
                                     int height, bool invert, bool inlineImage) {
  if (!ok || !isWritableSize(width, height, 1)) {
    OutputDev::drawStencilMask(state, ref, image, width, height, invert, inlineImage);
    return;
  }
  if (isPassThrough(image, inlineImage)) {
    writeJpeg(image);
    return;
  }
  // The mask's bits are written as decoded: 1 is black in PBM, as it is paint in a mask.
  writePbm(image, width, height, 0x00, inlineImage);
}

void ImageOutputDev::drawSampledImage(GraphicsState *state, PdfObject *ref, Stream *image,
                                      int width, int height, ImageColorMap *colorMap,
                                      const int *maskColors, bool inlineImage) {
  if (!ok || !colorMap || !colorMap->isOk() ||
      !isWritableSize(width, height, colorMap->getComponentCount())) {
    if (colorMap)
      OutputDev::drawSampledImage(state, ref, image, width, height, colorMap, maskColors,
                                  inlineImage);
    return;
  }
  if (colorMap->getComponentCount() == 3 && isPassThrough(image, inlineImage)) {
    writeJpeg(image);
  } else if (colorMap->getComponentCount() == 1 && colorMap->getBits() == 1) {
    // One-bit gray: PBM's 1 is black, a sample's 1 is white; the colour map is not consulted.
    writePbm(image, width, height, 0xff, inlineImage);
  } else {
    writePpm(image, width, height, colorMap, inlineImage);
  }
}

bool ImageOutputDev::isPassThrough(Stream *image, bool inlineImage) {
  // Only a decoder has undecoded bytes beneath it; an embedded view reports its source's kind.
  return jpegPassThrough && !inlineImage && image->getKind() == StreamType::DCT &&
         image->findBaseStream() != image;
}

void ImageOutputDev::writeJpeg(Stream *image) {
  FilterStream *dct = static_cast<FilterStream *>(image);
  FILE *file = openImageFile("jpg");
  if (!file)
    return;
  Stream *source = dct->getSource();
  source->reset();
  unsigned char buf[4096];
  bool written = true;
  int got;
  while ((got = source->getChars(buf, int(sizeof buf))) > 0) {
    if (written && fwrite(buf, 1, size_t(got), file) != size_t(got))
      written = false;
    if (!written)
      break;
  }
  source->close();
  closeImageFile(file, written);
}

void ImageOutputDev::writePbm(Stream *image, int width, int height, uint8_t flip,
                              bool inlineImage) {
  FILE *file = openImageFile("pbm");
  if (!file) {
    // The data of an inline image must still be read past.
    if (inlineImage)
      skipImageData(image, inlineImageBytes(width, height, 1, 1));
    return;
  }
  bool written = fprintf(file, "P4\n%d %d\n", width, height) > 0;
  int rowBytes = (width + 7) / 8;
  uint8_t *row = static_cast<uint8_t *>(memAlloc(rowBytes));
  image->reset();
  int completeRows = 0;
  for (int y = 0; y < height; ++y) {
    int got = image->getChars(row, rowBytes);
    if (got == rowBytes && completeRows == y)
      ++completeRows;
    // Missing data reads as -1, whose low byte is 0xFF before the flip.
    memset(row + got, 0xff, size_t(rowBytes - got));
    if (flip)
      for (int i = 0; i < rowBytes; ++i)
        row[i] ^= flip;
    if (written && fwrite(row, 1, size_t(rowBytes), file) != size_t(rowBytes))
      written = false;
    if (!written && !inlineImage)
      break;
  }
  if (written)
    ImageSampleReader::reportShortData(image, completeRows, height);
  image->close();
  memFree(row);
  closeImageFile(file, written);
}

void ImageOutputDev::writePpm(Stream *image, int width, int height, ImageColorMap *colorMap,
                              bool inlineImage) {
  int comps = colorMap->getComponentCount(), bits = colorMap->getBits();
  FILE *file = openImageFile("ppm");
  if (!file) {
    if (inlineImage)
      skipImageData(image, inlineImageBytes(width, height, comps, bits));
    return;
  }
  bool written = fprintf(file, "P6\n%d %d\n255\n", width, height) > 0;
  uint8_t *rgbRow = static_cast<uint8_t *>(memAllocArray(width, 3));
  size_t rgbBytes = size_t(width) * 3;
  ImageSampleReader reader(image, width, comps, bits);
  reader.reset();
  for (int y = 0; y < height; ++y) {
    const uint8_t *samples = reader.readRow();
    if (!written) {
      // After a failed write only an inline image's data is still read, to find its end.
      if (!inlineImage)
        break;
      continue;
    }
    colorMap->rowToRgbBytes(samples, width, rgbRow);
    if (fwrite(rgbRow, 1, rgbBytes, file) != rgbBytes)
      written = false;
  }
  if (written)
    ImageSampleReader::reportShortData(image, reader.getCompleteRows(), height);
  image->close();
  memFree(rgbRow);
  closeImageFile(file, written);
}
