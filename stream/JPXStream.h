// Decoder of the JPXDecode filter: JPEG 2000 data in the JP2/JPX box structure or as a bare
// codestream. The whole image is decoded at reset (JPXCodestream); rows are then delivered with
// the components of a pixel interleaved, each row starting on a byte boundary, every channel at
// one depth of 1, 2, 4, 8 or 16 bits. A palette is applied (unless the image dictionary gives an
// Indexed colour space, which then maps the indices itself) and opacity channels are dropped.
#pragma once

#include "stream/BufferedDecoder.h"

#include <cstdint>
#include <vector>

class JPXCodestream;

// A colour box ("colr") that was accepted.
struct JPXColorSpec {
  int meth = 0;   // method; 1 enumerated
  int prec = 0;   // precedence (signed)
  int enumCS = 0; // enumerated colour space
  // CIE Lab (enumCS 14) parameters.
  uint32_t rl = 0, ol = 0, ra = 0, oa = 0, rb = 0, ob = 0, il = 0;
};

class JPXStream : public BufferedDecoder {
public:
  // Takes over `source`.
  explicit JPXStream(Stream *source);
  ~JPXStream() override;

  StreamType getKind() override { return StreamType::JPX; }
  // Reads the boxes and decodes the image; a failure (reported) leaves an empty stream.
  void reset() override;
  DynString *buildPsFilterText(int psLevel, const char *indent) override { return nullptr; }
  bool producesBinary(bool last = true) override { return source->producesBinary(true); }
  // The depth and colour mode of what reset delivers, from the headers alone (the source is
  // reset and closed again); outputs that cannot be found are left as they are.
  void getImageFormat(int *bitsPerComponent, ImageColorMode *mode) override;

private:
  // One delivered channel: a component, or a column of the palette over a component.
  struct Channel {
    int component;
    int paletteColumn; // -1 for the component itself
    int depth;         // bits of its values
  };

  void clearState();
  bool fillBuffer() override;

  // The source's bytes, big-endian; false at the end of the data.
  bool readUByte(uint32_t *v);
  bool readUWord(uint32_t *v);
  bool readULong(uint32_t *v);
  bool readNBytes(int n, bool isSigned, int64_t *v);
  bool skipBytes(uint64_t n);
  // One box header: type, whether it runs to the end of the data, its data length. False when
  // no box header can be read (the end of the boxes).
  bool readBoxHeader(uint32_t *type, bool *toEnd, uint64_t *dataLength);
  bool readBoxes(bool formatOnly);
  bool readImageHeaderBox(uint64_t dataLength);
  bool readBitsPerComponentBox(uint64_t dataLength);
  bool readColorSpecBox(uint64_t dataLength);
  bool readPaletteBox(uint64_t dataLength);
  bool readComponentMapBox(uint64_t dataLength);
  bool readChannelDefBox(uint64_t dataLength);
  bool readCodestream(bool formatOnly, bool bare);
  void readRest(std::vector<uint8_t> &data, uint64_t limit);

  bool paletteWanted();
  // The channels to deliver and their common depth; false when there is no image to deliver.
  bool planChannels(std::vector<Channel> &out, int *depth);
  bool prepareOutput();

  // From the boxes.
  uint32_t compCount;
  std::vector<uint8_t> compBits; // per component: depth - 1, bit 7 the sign (recorded only)
  uint32_t width, height;        // image header box
  bool haveImageHeader;
  JPXColorSpec colorSpec;
  bool haveColorSpec;
  uint32_t paletteEntries;
  std::vector<uint8_t> paletteDepths;  // per column, bits
  std::vector<uint32_t> paletteValues; // entry by entry, offset to unsigned
  bool havePalette;
  struct MapEntry {
    uint32_t component, type, column;
  };
  std::vector<MapEntry> componentMap;
  bool haveComponentMap;
  struct ChannelDef {
    uint32_t channel, type, association;
  };
  std::vector<ChannelDef> channelDef;
  bool haveChannelDef;

  JPXCodestream *codestream; // owned; null until a codestream is read
  bool haveSize;             // the codestream's SIZ was read
  bool decoded;              // reset decoded an image, which the stream now delivers

  // Output.
  std::vector<Channel> channels;
  int outDepth;                             // bits per delivered sample
  bool yccToRgb;                            // the first three channels are sYCC, delivered as RGB
  std::vector<std::vector<uint16_t>> scale; // per channel: value by sample (empty: as is)
  std::vector<uint16_t> sampleRow;          // one row of interleaved channel values
  std::vector<uint8_t> rowBytes;            // the same row packed
  uint32_t outWidth, outHeight;             // image size on the reference grid
  uint32_t outY;                            // next row
};
