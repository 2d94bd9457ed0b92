// The JPEG 2000 codestream reader of the JPX decoder: main and tile-part headers, the tile
// structure (tile components, resolutions, precincts, subbands, code-blocks), packet headers
// with their tag trees, and the order in which packets follow each other. Code-block data is
// collected per code-block while the packets are read; once every tile-part is in, each tile is
// decoded (JPXCodeBlockDecoder) and reconstructed (JPXReconstruction) into its sample arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class JPXCodeBlockDecoder;

// Coding parameters of one component (COD or COC).
struct JPXComponentCoding {
  bool set = false;
  bool precinctsGiven = false; // coding style bit 0: a precinct size byte per resolution
  uint8_t levels = 0;          // decomposition levels, 0..32
  uint8_t blockWidthExp = 6;   // code-block width and height exponents (coded value + 2)
  uint8_t blockHeightExp = 6;
  uint8_t blockStyle = 0;         // code-block style byte
  uint8_t wavelet = 0;            // 0 the 9-7 irreversible filter, 1 the 5-3 reversible one
  uint8_t precinctSizes[33] = {}; // per resolution: width exponent (low 4 bits), height (high)
};

// Quantisation of one component (QCD or QCC).
struct JPXQuantisation {
  bool set = false;
  bool fromQcc = false; // read from a QCC segment (for the message when steps are missing)
  uint8_t style = 0;    // 0 none, 1 scalar derived, 2 scalar expounded
  uint8_t guard = 0;    // guard bits
  uint16_t count = 0;   // step values held
  // Per band (LL, then HL, LH, HH of each level): the exponent in the top 5 bits and the
  // mantissa in the low 11 (style 0: the exponent alone in bits 3-7, as coded).
  uint16_t steps[3 * 32 + 1] = {};
};

// Parameters of COD that hold for a whole tile.
struct JPXTileCoding {
  bool set = false;
  uint8_t order = 0;       // progression: 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL
  uint16_t layers = 1;     // quality layers
  uint8_t transform = 0;   // multiple component transform flag
  bool sopMarkers = false; // packets may start with SOP marker segments
  bool ephMarkers = false; // packet headers may end with EPH markers
};

// One set of coding segments of a header: the main header's, or a tile's own overrides.
struct JPXCodingSegments {
  JPXTileCoding tile;
  JPXComponentCoding cod;                // COD's component part
  JPXQuantisation qcd;                   // QCD
  std::map<int, JPXComponentCoding> coc; // COC by component, for those that have one
  std::map<int, JPXQuantisation> qcc;    // QCC by component, for those that have one
};

// Nodes of a tag tree, coarsest level first; each a lower bound on its value and whether the
// bound is the value.
struct JPXTagTree {
  struct Node {
    uint32_t value;
    bool known;
  };
  std::vector<Node> nodes;
  uint16_t across = 0, down = 0; // leaves
  uint8_t levels = 0;

  // Sizes the tree for a grid of `across` x `down` leaves (both 1..2^13), all values unknown.
  void init(int leavesAcross, int leavesDown);
  // Nodes at `level` (0 the leaves).
  int levelSize(int level) const {
    return ((across + (1 << level) - 1) >> level) * ((down + (1 << level) - 1) >> level);
  }
  // The node above leaf (x, y) at `level`, given the index of that level's first node (levels
  // are stored coarsest first).
  Node &node(int level, int levelStart, int x, int y) {
    int width = (across + (1 << level) - 1) >> level;
    return nodes[size_t(levelStart + (y >> level) * width + (x >> level))];
  }
};

// One code-block: its bounds and what the packets have said about it so far.
struct JPXCodeBlock {
  uint32_t x0, y0, x1, y1; // in subband coordinates
  uint32_t firstSegment;   // index of its first data segment in the tile's list, or noSegment
  uint32_t lastSegment;
  uint32_t passes;       // coding passes of all contributions so far
  uint8_t zeroBitPlanes; // missing most significant bit-planes (capped at 255)
  uint8_t lblock;        // length indicator, starts at 3
  bool seen;             // a contribution was included before
  // The contribution of the packet being read.
  uint32_t newPasses;
  uint32_t newLength;
};

// A piece of a code-block's data inside the codestream buffer.
struct JPXSegment {
  uint32_t offset;
  uint32_t length;
  uint32_t next; // next segment of the same code-block, or noSegment
};

struct JPXSubband {
  uint32_t x0, y0, x1, y1; // bounds in subband coordinates
  uint8_t orientation;     // 0 LL, 1 HL, 2 LH, 3 HH
  uint8_t blockWidthExp;   // code-block size within this resolution's precincts
  uint8_t blockHeightExp;
  uint32_t blockX0, blockY0; // index of the first code-block column and row of the grid
  int32_t blocksAcross, blocksDown;
  std::vector<JPXCodeBlock> blocks; // row-major over the subband's code-block grid
  // Quantisation of the band.
  int magnitudeBits; // bit-planes of its coefficients (guard bits + exponent - 1)
  double halfStep;   // half the quantisation step; 0 without quantisation
};

// One band of a precinct: the rectangle of the subband's code-blocks it holds, with its trees.
struct JPXPrecinctBand {
  int32_t blockX0, blockY0, blockX1, blockY1; // code-block indices relative to the band grid
  JPXTagTree inclusion;
  JPXTagTree zeroPlanes;
};

struct JPXPrecinct {
  JPXPrecinctBand bands[3];
};

struct JPXResolution {
  uint32_t x0, y0, x1, y1;
  uint8_t precinctWidthExp, precinctHeightExp;
  uint32_t precinctX0, precinctY0; // index of the first precinct column and row of the grid
  int32_t precinctsAcross, precinctsDown;
  int bandCount; // 1 (LL) at resolution 0, 3 (HL, LH, HH) above
  JPXSubband bands[3];
  std::vector<JPXPrecinct> precincts; // row-major
};

struct JPXTileComponent {
  JPXComponentCoding coding;
  JPXQuantisation quant;
  uint32_t x0, y0, x1, y1;
  std::vector<JPXResolution> resolutions; // levels + 1
  // Samples, (x1 - x0) x (y1 - y0), row-major: floats while a 9-7 component is reconstructed,
  // then the final unsigned values 0 .. 2^precision - 1 as int32. Null for a component whose
  // code-blocks hold no data: then every sample is `fill`.
  int32_t *samples = nullptr;
  int32_t fill = 0;
};

// One packet position of a tile: a precinct of a component at a resolution.
struct JPXPrecinctRef {
  uint16_t component;
  uint8_t resolution;
  uint32_t precinct;
};

struct JPXTile {
  bool setUp = false;               // tile-part 0 was read and the structure built
  bool failed = false;              // cannot be decoded
  int nextTilePart = 0;             // index the next tile-part must carry
  JPXCodingSegments *own = nullptr; // coding segments of its tile-part headers, owned, or null
  JPXTileCoding coding;
  uint32_t x0, y0, x1, y1;
  std::vector<JPXTileComponent> components;
  std::vector<JPXSegment> segments;
  // Packet order: the precinct sequence and the cursor over it (layers interleaved by order).
  std::vector<JPXPrecinctRef> sequence;
  std::vector<uint32_t> groupEnds; // RLCP: end of each resolution's run of the sequence
  uint32_t cursorIndex = 0;
  uint32_t cursorGroup = 0;
  uint32_t cursorLayer = 0;
  bool cursorDone = false;
};

// The image as the codestream describes it.
struct JPXImageInfo {
  uint32_t width = 0, height = 0; // reference grid size
  uint32_t xOffset = 0, yOffset = 0;
  uint32_t tileWidth = 0, tileHeight = 0;
  uint32_t tileXOffset = 0, tileYOffset = 0;
  int componentCount = 0;
  int tilesAcross = 0, tilesDown = 0;
  std::vector<uint8_t> precision; // bits, 1..16
  std::vector<uint8_t> isSigned;
  std::vector<uint8_t> xSubsampling;
  std::vector<uint8_t> ySubsampling;
};

class JPXCodestream {
public:
  JPXCodestream();
  ~JPXCodestream();
  JPXCodestream(const JPXCodestream &) = delete;
  JPXCodestream &operator=(const JPXCodestream &) = delete;

  // Reads the codestream in `data` (`size` bytes, borrowed for the call only) and decodes every
  // tile into its sample arrays. `basePos` is the stream position of data[0], for messages;
  // `expectedComponents` the component count of an image header box, or -1. Reports and gives
  // false on failure; decoded tiles stay usable either way.
  bool decode(const uint8_t *data, size_t size, int64_t basePos, int expectedComponents);

  // Decodes every tile that was set up, with the data read so far; gives false when one of them
  // cannot be (that tile then delivers no samples). decode ends with this.
  bool decodeTiles();
  // Whether some tile was decoded (and delivers samples).
  bool hasDecodedTile() const;

  // Reads the main header only up to and including SIZ; false (silently) when it cannot.
  bool readSize(const uint8_t *data, size_t size);

  const JPXImageInfo &info() const { return image; }
  // The tile at index `index` (row-major), or null when it was never decoded.
  const JPXTile *decodedTile(int index) const;

private:
  // Byte input over the codestream buffer.
  bool readByte(uint8_t *v);
  bool readWord(uint16_t *v);
  bool readLong(uint32_t *v);
  // The next marker code, skipping anything up to it, and the length of its segment's data (0
  // for markers without a segment); false at the end of the data.
  bool readMarker(int *marker, uint32_t *segmentLength);
  int pos() const;

  // Marker segments; each reports its own failures (`report` false: silently).
  bool readMainHeader(int *marker, uint32_t *length);
  bool readSiz(uint32_t length, bool report);
  bool readCod(uint32_t length, JPXCodingSegments &into);
  bool readCoc(uint32_t length, JPXCodingSegments &into);
  bool readComponentCoding(const uint8_t *segmentEnd, bool precinctsGiven,
                           JPXComponentCoding &coding);
  bool readQuant(uint32_t length, JPXQuantisation &q);
  bool readQcc(uint32_t length, JPXCodingSegments &into);
  bool readComponentIndex(int *c);
  bool skipSegment(uint32_t length, const char *message);

  // Tiles.
  bool readTilePart(size_t sotPos);
  bool setUpTile(int index);
  bool setUpComponent(JPXTile &tile, int c);
  bool setUpResolution(JPXTileComponent &tc, int r, int precision);
  // Adds `across` x `down` structures to a budget of the limits; reports when it is exceeded.
  bool spend(int64_t *used, int64_t across, int64_t down, int64_t limit);
  bool buildSequence(JPXTile &tile);
  bool nextPacket(JPXTile &tile, JPXPrecinctRef *where, uint32_t *layer);
  bool readPackets(JPXTile &tile, const uint8_t *partEnd, bool toEnd);
  bool readPacket(JPXTile &tile, const JPXPrecinctRef &where, uint32_t layer,
                  const uint8_t *partEnd);
  bool decodeTile(JPXTile &tile);
  void decodeBlocks(JPXTile &tile, JPXTileComponent &tc, JPXCodeBlockDecoder &decoder);
  void freeTile(JPXTile &tile);

  // Packet header bits, read from `cur` up to `bitsEnd`.
  void startBits(const uint8_t *limit);
  bool readBit(uint32_t *bit);
  bool readBits(int n, uint32_t *value);
  bool endBits();
  bool decodeInclusion(JPXTagTree &tree, int x, int y, uint32_t layer, bool *included);
  bool decodeValue(JPXTagTree &tree, int x, int y, uint32_t *value);

  const uint8_t *start = nullptr; // the codestream
  const uint8_t *cur = nullptr;   // next byte
  const uint8_t *end = nullptr;
  int64_t basePos = 0;

  const uint8_t *bitsEnd = nullptr;
  uint32_t bitBuf = 0; // packet header bits not yet taken, the low bitCount bits
  int bitCount = 0;
  bool lastWasFF = false; // the last byte taken into bitBuf was 0xFF

  JPXImageInfo image;
  JPXCodingSegments main;
  bool haveSiz = false;
  int expectedComponents = -1; // of the image header box, or -1
  std::vector<JPXTile> tiles;
  int64_t tileComponentsUsed = 0; // budgets of the limits, over all tiles
  int64_t precinctsUsed = 0;
  int64_t codeBlocksUsed = 0;
  int64_t sampleBytesUsed = 0;
  std::vector<JPXCodeBlock *> included; // code-blocks of the packet being read
  std::vector<uint8_t> gathered;        // a code-block's segments put together
};
