// The tool's output device: ignores everything a page draws except images, and writes each image
// into a file of its own named "<root>-NNN.pbm/.ppm/.jpg" from a counter over the whole run.
// Stencil masks and one-bit gray images become PBM files, other images PPM files through their
// colour map; with JPEG pass-through, DCT images that are not inline are copied still encoded.
// Masks of masked and soft-masked images are never written (the base hands the image alone).
#pragma once

#include <cstdint>
#include <cstdio>

#include "graphics/OutputDev.h"

class ImageOutputDev : public OutputDev {
public:
  // `fileRoot` (copied) starts every image file name; `jpeg` asks for DCT pass-through.
  ImageOutputDev(const char *fileRoot, bool jpeg);
  ~ImageOutputDev() override;
  ImageOutputDev(const ImageOutputDev &) = delete;
  ImageOutputDev &operator=(const ImageOutputDev &) = delete;

  // Whether the device can be used; tested before rendering.
  bool isReady() const { return ok; }
  // True once an image file could not be opened or fully written (each was reported); the run
  // then ends with a failure code.
  bool hadFileFailure() const { return fileFailure; }

  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return false; }
  bool runsType3Glyphs() override { return false; }
  bool wantsNonTextContent() override { return true; }
  bool ignoresFills() override { return true; }

  // Both read the image stream (reset ... close) and write one file; a file that cannot be
  // opened or written is reported and the run goes on. An inline image is always read to the end
  // of its data, so the content stream resumes after it.
  void drawStencilMask(GraphicsState *state, PdfObject *ref, Stream *image, int width, int height,
                       bool invert, bool inlineImage) override;
  void drawSampledImage(GraphicsState *state, PdfObject *ref, Stream *image, int width, int height,
                        ImageColorMap *colorMap, const int *maskColors, bool inlineImage) override;

private:
  // Formats the next file name (the counter advances whether or not the file opens) and
  // creates it, replacing whatever other than a directory is at the name; null after the
  // message. One file is open at a time: it is buffered in writeBuffer.
  FILE *openImageFile(const char *extension);
  // Closes `file` and reports a write failure of it (`written` false or a failed close).
  void closeImageFile(FILE *file, bool written);
  // Pass-through on, not inline, and a DCT decoder on top of the chain.
  bool isPassThrough(Stream *image, bool inlineImage);
  // Copies the undecoded bytes beneath the DCT decoder of `image` into a JPEG file.
  void writeJpeg(Stream *image);
  // Writes a PBM file of `height` rows of packed bits, each byte XORed with `flip`.
  void writePbm(Stream *image, int width, int height, uint8_t flip, bool inlineImage);
  // Writes a PPM file through the colour map.
  void writePpm(Stream *image, int width, int height, ImageColorMap *colorMap, bool inlineImage);

  char *fileRoot;       // dupCString copy
  char *fileNameBuffer; // room for the root, a dash, any counter and the extension
  int fileNameSize;
  bool jpegPassThrough;
  int64_t imageCount; // files begun so far
  bool ok;
  bool fileFailure;
  char *writeBuffer; // the open file's stdio buffer, owned
};
