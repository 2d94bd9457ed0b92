/*
 * Turns a JP2/JPX stream, or a bare JPEG 2000 codestream, into packed rows of samples. A reset
 * walks the boxes, decodes the first codestream whole, then fixes the channels, depth tables and
 * row buffers; after that, a call of fillBuffer builds one row from the decoded tiles. Palette,
 * component map and channel definition boxes are just recorded during the walk and take effect in
 * planChannels, once the codestream has told its component count. A format query runs the same
 * walk over a short prefix of the codestream, unless a decoded image is present. Both paths share
 * the members that clearState resets, so it has to run before a walk starts.
 */
#include "stream/JPXStream.h"

#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "stream/JPXCodestream.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs the four characters with the first in the top byte, the order in which readULong assembles
// a type from the stream: "jp2h" becomes 0x6A703268. The uint8_t casts keep a negative char from
// spreading its sign over the higher bytes.
constexpr uint32_t boxType(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
         uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
}

constexpr uint32_t boxJp2h = boxType("jp2h"), boxIhdr = boxType("ihdr");
constexpr uint32_t boxBpcc = boxType("bpcc"), boxColr = boxType("colr");
constexpr uint32_t boxPclr = boxType("pclr"), boxCmap = boxType("cmap");
constexpr uint32_t boxCdef = boxType("cdef"), boxJp2c = boxType("jp2c");

// Bytes read for the format query: the main header up to SIZ sits at the start of the
// codestream, and SIZ is at most 65535 bytes long.
constexpr uint64_t formatPrefixBytes = 1 << 17;

// Channels of a component map or channel definition box: no image has more than the components
// of a codestream.
constexpr uint32_t maxBoxChannels = limits::maxJpxComponents;

// Palette columns deeper than this have no sample type to hold them.
constexpr int maxPaletteDepth = 32;

// Enumerated colour spaces accepted in a colour box ("colr").
bool acceptedColorSpace(uint32_t cs) {
  static const uint32_t accepted[] = {0,  1,  3,  4,  9,  11, 12, 13, 14,
                                      16, 17, 18, 20, 21, 22, 23, 24};
  return std::find(std::begin(accepted), std::end(accepted), cs) != std::end(accepted);
}

// 1, 2, 4, 8 or 16: the smallest of these that holds `bits` (at most 16).
int deliveredDepth(int bits) {
  // The second loop test ends the doubling at 16, which palette columns of up to 32 bits rely on:
  // 5 bits give 8, 12 give 16, and 24 also give 16, with prepareOutput shifting the excess bits
  // away.
  int d = 1;
  while (d < bits && d < 16)
    d *= 2;
  return d;
}

} // namespace

// The codestream pointer must be null before clearState runs, because clearState deletes it.
JPXStream::JPXStream(Stream *source) : BufferedDecoder(source), codestream(nullptr) {
  clearState();
}

// The source belongs to this stream and goes with it.
JPXStream::~JPXStream() {
  delete codestream;
  delete source;
}

// Back to the state before any box was read. The decoded tiles die with the codestream, so
// pointers obtained from decodedTile must not be kept across this call.
void JPXStream::clearState() {
  compCount = 0;
  compBits.clear();
  width = height = 0;
  haveImageHeader = false;
  colorSpec = JPXColorSpec();
  haveColorSpec = false;
  paletteEntries = 0;
  paletteDepths.clear();
  paletteValues.clear();
  havePalette = false;
  componentMap.clear();
  haveComponentMap = false;
  channelDef.clear();
  haveChannelDef = false;
  delete codestream;
  codestream = nullptr;
  haveSize = false;
  decoded = false;
  channels.clear();
  outDepth = 8;
  yccToRgb = false;
  scale.clear();
  sampleRow.clear();
  rowBytes.clear();
  outWidth = outHeight = 0;
  outY = 0;
  // These point into rowBytes, which has just been emptied; left as they were, the reader of the
  // buffer would go on with stale bytes.
  bufNext = bufLimit = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Readers

bool JPXStream::readUByte(uint32_t *v) {
  int c = source->getByte();
  if (c < 0)
    return false;
  *v = uint32_t(c);
  return true;
}

// Big-endian, as are all the multi-byte readers here. On failure *v is not written, but the bytes
// read up to then are gone from the source.
bool JPXStream::readUWord(uint32_t *v) {
  uint32_t a, b;
  if (!readUByte(&a) || !readUByte(&b))
    return false;
  *v = a << 8 | b;
  return true;
}

bool JPXStream::readULong(uint32_t *v) {
  uint32_t a, b;
  if (!readUWord(&a) || !readUWord(&b))
    return false;
  *v = a << 16 | b;
  return true;
}

// Reads a big-endian value of `n` bytes; `n` must stay below 8 for the sign step to fit in 64
// bits, and the palette reader passes at most 4. Signed example: FF FE gives 65534, its bit 15 is
// set, so 65536 is subtracted and the result is -2.
bool JPXStream::readNBytes(int n, bool isSigned, int64_t *v) {
  uint64_t x = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t byte;
    if (!readUByte(&byte))
      return false;
    x = x << 8 | byte;
  }
  // No bytes is the value 0; a signed value extends from its top bit.
  if (isSigned && n > 0 && (x >> (8 * n - 1)) & 1)
    *v = int64_t(x) - (int64_t(1) << (8 * n));
  else
    *v = int64_t(x);
  return true;
}

// Reads the bytes and drops them. Zero succeeds without touching the source; running out of data
// early is a failure.
bool JPXStream::skipBytes(uint64_t n) {
  unsigned char scratch[4096];
  while (n > 0) {
    int want = int(std::min<uint64_t>(n, sizeof scratch));
    int got = source->getChars(scratch, want);
    if (got <= 0)
      return false;
    // getChars may give fewer bytes than asked for, so the count falls by what really came.
    n -= uint64_t(got);
  }
  return true;
}

// Collects bytes up to `limit` or the end of the source, whichever comes first. A short read is no
// error here: the codestream reader judges whether the data suffices.
void JPXStream::readRest(std::vector<uint8_t> &data, uint64_t limit) {
  data.clear();
  unsigned char chunk[65536];
  while (data.size() < limit) {
    int want = int(std::min<uint64_t>(sizeof chunk, limit - data.size()));
    int got = source->getChars(chunk, want);
    if (got <= 0)
      break;
    data.insert(data.end(), chunk, chunk + got);
  }
}

// Gives the length of the box's contents, without the header of 8 bytes (16 in the long form): a
// length field of 22 means 14 bytes of data. False stands for both the end of the data and an
// impossible length.
bool JPXStream::readBoxHeader(uint32_t *type, bool *toEnd, uint64_t *dataLength) {
  uint32_t length;
  if (!readULong(&length) || !readULong(type))
    return false;
  *toEnd = false;
  // Length 1 announces a 64-bit length after the type; just its low half is used, so the high half
  // must be 0.
  if (length == 1) {
    uint32_t high, low;
    if (!readULong(&high) || !readULong(&low))
      return false;
    if (high != 0) {
      reportError(int(getPos()), "JPX stream contains a box larger than 2^32 bytes");
      return false;
    }
    // The length counts its own 16 header bytes; a smaller value would wrap around in the unsigned
    // subtraction below.
    if (low < 16)
      return false;
    *dataLength = uint64_t(low) - 16;
  } else if (length == 0) {
    // The last box: it runs to the end of the data.
    *toEnd = true;
    *dataLength = 0;
  } else {
    // Lengths 2 to 7 cannot even cover the header and would wrap to a huge count.
    if (length < 8)
      return false;
    *dataLength = uint64_t(length) - 8;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Boxes

bool JPXStream::readBoxes(bool formatOnly) {
  // A codestream starts with a marker, whose first byte is 0xFF, while a box file starts with the
  // high byte of a box length. Peeking leaves the byte in place for whichever reader follows.
  if (source->peekByte() == 0xFF) {
    if (!formatOnly)
      reportError(int(getPos()), "Naked JPEG 2000 codestream, missing JP2/JPX wrapper");
    return readCodestream(formatOnly, true);
  }
  for (;;) {
    uint32_t type;
    bool toEnd;
    uint64_t dataLength;
    // Running out of boxes is not a failure of the walk. If no codestream came, haveSize is still
    // false and planChannels refuses to deliver anything.
    if (!readBoxHeader(&type, &toEnd, &dataLength))
      return true;
    // A box reader that succeeds has consumed exactly dataLength bytes, so that the next round
    // starts at a box header. New box readers must keep to this.
    bool ok = true;
    if (type == boxJp2h) {
      // A superbox: its children follow as if at the top level.
      continue;
    } else if (type == boxIhdr) {
      ok = readImageHeaderBox(dataLength);
    } else if (type == boxBpcc) {
      ok = readBitsPerComponentBox(dataLength);
    } else if (type == boxColr) {
      ok = readColorSpecBox(dataLength);
    } else if (type == boxPclr) {
      ok = readPaletteBox(dataLength);
    } else if (type == boxCmap) {
      ok = readComponentMapBox(dataLength);
    } else if (type == boxCdef) {
      ok = readChannelDefBox(dataLength);
    } else if (type == boxJp2c) {
      // A missing image header or colour box is reported but does not stop decoding, since the
      // codestream carries its own size, component count and depths.
      if (!formatOnly) {
        if (!haveImageHeader)
          reportError(int(getPos()), "JPX stream is missing the image header box");
        if (!haveColorSpec)
          reportError(int(getPos()), "JPX stream has no supported color spec");
      }
      // Only the first codestream is decoded: the boxes after it have nothing more to say.
      return readCodestream(formatOnly, false);
    } else if (!skipBytes(dataLength)) {
      reportError(int(getPos()), "Unexpected EOF in JPX stream");
      return false;
    }
    if (!ok)
      return false;
    if (toEnd)
      return true;
  }
}

bool JPXStream::readImageHeaderBox(uint64_t dataLength) {
  uint32_t h, w, count, depth, compression, unknownColor, ipr;
  // The fields take 4 + 4 + 2 + 1 + 1 + 1 + 1 = 14 bytes. The length test comes first, so the
  // subtraction in the skip cannot wrap.
  if (dataLength < 14 || !readULong(&h) || !readULong(&w) || !readUWord(&count) ||
      !readUByte(&depth) || !readUByte(&compression) || !readUByte(&unknownColor) ||
      !readUByte(&ipr) || !skipBytes(dataLength - 14)) {
    reportError(int(getPos()), "Unexpected EOF in JPX stream");
    return false;
  }
  if (compression != 7) {
    reportError(int(getPos()), "Unknown compression type in JPX stream");
    return false;
  }
  // The box has the height before the width. The size of the delivered rows is not taken from here
  // but from the codestream, in prepareOutput.
  height = h;
  width = w;
  compCount = count;
  // One depth byte serves all components until a bits per component box replaces it with
  // individual ones.
  compBits.assign(count, uint8_t(depth));
  haveImageHeader = true;
  return true;
}

bool JPXStream::readBitsPerComponentBox(uint64_t dataLength) {
  // The component count and the size of compBits come from the image header, so that box has to be
  // read first.
  if (!haveImageHeader) {
    reportError(int(getPos()),
                "Found bits per component box before image header box in JPX stream");
    return false;
  }
  // One byte per component: an equal length also means that the loop below consumes the whole box.
  if (dataLength != compCount) {
    reportError(int(getPos()), "Invalid bits per component box in JPX stream");
    return false;
  }
  for (uint32_t i = 0; i < compCount; ++i) {
    uint32_t depth;
    if (!readUByte(&depth)) {
      reportError(int(getPos()), "Unexpected EOF in JPX stream");
      return false;
    }
    compBits[i] = uint8_t(depth);
  }
  return true;
}

bool JPXStream::readColorSpecBox(uint64_t dataLength) {
  // Filled locally, so that a box that fails or loses to an earlier one leaves colorSpec as it
  // was.
  JPXColorSpec spec;
  uint32_t meth, prec, approx;
  if (dataLength < 3 || !readUByte(&meth) || !readUByte(&prec) || !readUByte(&approx)) {
    reportError(int(getPos()), "Error in JPX color spec");
    return false;
  }
  spec.meth = int(meth);
  // The precedence is a signed byte: 0xFF is -1 and ranks below 0.
  spec.prec = int(int8_t(uint8_t(prec)));
  uint64_t left = dataLength - 3;
  bool accepted = false;
  if (meth == 1) {
    uint32_t cs;
    // An enumerated value outside the accepted list fails the box and with it the whole walk,
    // whereas a method other than 1 is merely read over.
    if (left < 4 || !readULong(&cs) || !acceptedColorSpace(cs)) {
      reportError(int(getPos()), "Error in JPX color spec");
      return false;
    }
    left -= 4;
    spec.enumCS = int(cs);
    if (cs == 14) {
      // CIE Lab: the default range and offsets with a D50 illuminant, or all seven given.
      if (dataLength == 7) {
        spec.rl = 100;
        spec.ol = 0;
        spec.ra = 255;
        spec.oa = 128;
        spec.rb = 255;
        spec.ob = 96;
        spec.il = 0x443530;
      } else if (dataLength == 35) {
        // The order of the pointers is the order of the fields in the box. The length 35 is 3
        // bytes of method, precedence and approximation, 4 of colour space and 7 x 4 of these.
        uint32_t *fields[] = {&spec.rl, &spec.ol, &spec.ra, &spec.oa, &spec.rb, &spec.ob, &spec.il};
        for (uint32_t *field : fields) {
          if (!readULong(field)) {
            reportError(int(getPos()), "Error in JPX color spec");
            return false;
          }
        }
        left -= 28;
      } else {
        reportError(int(getPos()), "Error in JPX color spec");
        return false;
      }
    }
    accepted = true;
  }
  // The rest of the box (an ICC profile, vendor data) is read over.
  if (!skipBytes(left)) {
    reportError(int(getPos()), "Error in JPX color spec");
    return false;
  }
  // The first accepted box stays unless a later one has a strictly higher precedence: after 0,
  // another 0 changes nothing, while 1 takes over.
  if (accepted && (!haveColorSpec || spec.prec > colorSpec.prec)) {
    colorSpec = spec;
    haveColorSpec = true;
  }
  return true;
}

bool JPXStream::readPaletteBox(uint64_t dataLength) {
  uint32_t entries, columns;
  if (dataLength < 3 || !readUWord(&entries) || !readUByte(&columns)) {
    reportError(int(getPos()), "Unexpected EOF in JPX stream");
    return false;
  }
  std::vector<uint8_t> depthBytes(columns);
  uint64_t entryBytes = 0;
  for (uint32_t i = 0; i < columns; ++i) {
    uint32_t b;
    if (!readUByte(&b)) {
      reportError(int(getPos()), "Unexpected EOF in JPX stream");
      return false;
    }
    depthBytes[i] = uint8_t(b);
    // The low 7 bits hold the depth minus one, and a value fills whole bytes: 0x0B is 12 bits, (11
    // + 1 + 7) / 8 = 2 bytes.
    entryBytes += uint64_t(((b & 0x7F) + 1 + 7) / 8);
  }
  // The values must fit the box; columns deeper than 32 bits have no value type.
  bool tooDeep = std::any_of(depthBytes.begin(), depthBytes.end(),
                             [](uint8_t b) { return (b & 0x7F) + 1 > maxPaletteDepth; });
  if (entries == 0 || columns == 0 || tooDeep) {
    reportError(int(getPos()), "Invalid palette box in JPX stream");
    return false;
  }
  if (entryBytes * entries > dataLength - 3 - columns) {
    reportError(int(getPos()), "Unexpected EOF in JPX stream");
    return false;
  }
  paletteEntries = entries;
  paletteDepths.resize(columns);
  // Stored entry by entry: column i of entry e is at e * columns + i, the index prepareOutput uses
  // as well.
  paletteValues.assign(size_t(entries) * columns, 0);
  for (uint32_t i = 0; i < columns; ++i)
    paletteDepths[i] = uint8_t((depthBytes[i] & 0x7F) + 1);
  for (uint32_t e = 0; e < entries; ++e) {
    for (uint32_t i = 0; i < columns; ++i) {
      bool isSigned = depthBytes[i] & 0x80;
      int64_t v;
      if (!readNBytes((paletteDepths[i] + 7) / 8, isSigned, &v)) {
        reportError(int(getPos()), "Unexpected EOF in JPX stream");
        return false;
      }
      // Held as the delivered unsigned value: signed columns are offset by half their range.
      int64_t top = (int64_t(1) << paletteDepths[i]) - 1;
      // For a signed 8-bit column -128 becomes 0 and 127 becomes 255.
      if (isSigned)
        v += int64_t(1) << (paletteDepths[i] - 1);
      // A depth that is no multiple of 8 leaves spare bits in the coded bytes, so a 12-bit column
      // can read as much as 65535; it is held to 4095 here.
      paletteValues[size_t(e) * columns + i] = uint32_t(std::clamp<int64_t>(v, 0, top));
    }
  }
  if (!skipBytes(dataLength - 3 - columns - entryBytes * entries)) {
    reportError(int(getPos()), "Unexpected EOF in JPX stream");
    return false;
  }
  // Set last, so a palette that broke off halfway is not applied.
  havePalette = true;
  return true;
}

bool JPXStream::readComponentMapBox(uint64_t dataLength) {
  // An entry takes 4 bytes. Entries beyond the cap and a trailing part of one are skipped below:
  // 14 bytes give 3 entries and 2 bytes to skip.
  uint64_t count = std::min<uint64_t>(dataLength / 4, maxBoxChannels);
  componentMap.resize(size_t(count));
  for (MapEntry &entry : componentMap) {
    if (!readUWord(&entry.component) || !readUByte(&entry.type) || !readUByte(&entry.column)) {
      reportError(int(getPos()), "Unexpected EOF in JPX stream");
      return false;
    }
  }
  if (!skipBytes(dataLength - 4 * count)) {
    reportError(int(getPos()), "Unexpected EOF in JPX stream");
    return false;
  }
  haveComponentMap = true;
  return true;
}

bool JPXStream::readChannelDefBox(uint64_t dataLength) {
  uint32_t count;
  // The test for 2 bytes comes first, so dataLength - 2 cannot wrap, and the count is checked
  // against the box before the vector is sized from it.
  if (dataLength < 2 || !readUWord(&count) || uint64_t(count) * 6 > dataLength - 2) {
    reportError(int(getPos()), "Unexpected EOF in JPX stream");
    return false;
  }
  channelDef.resize(count);
  for (ChannelDef &def : channelDef) {
    if (!readUWord(&def.channel) || !readUWord(&def.type) || !readUWord(&def.association)) {
      reportError(int(getPos()), "Unexpected EOF in JPX stream");
      return false;
    }
  }
  if (!skipBytes(dataLength - 2 - uint64_t(count) * 6)) {
    reportError(int(getPos()), "Unexpected EOF in JPX stream");
    return false;
  }
  haveChannelDef = true;
  return true;
}

bool JPXStream::readCodestream(bool formatOnly, bool bare) {
  std::vector<uint8_t> data;
  // Noted before the read moves the source on, so that messages from the codestream reader give
  // positions in this stream.
  int64_t start = getPos();
  readRest(data, formatOnly ? formatPrefixBytes : uint64_t(limits::maxBufferBytes));
  // The pointer is null here: both callers of readBoxes clear the state first, and a walk ends
  // with the first codestream.
  codestream = new JPXCodestream;
  if (formatOnly) {
    // An unreadable SIZ does not fail the query walk; haveSize carries the outcome to
    // planChannels.
    haveSize = codestream->readSize(data.data(), data.size());
    return true;
  }
  // -1 tells the codestream reader that there is no image header count to compare with.
  int expected = haveImageHeader ? int(compCount) : -1;
  bool ok = codestream->decode(data.data(), data.size(), start, expected);
  haveSize = codestream->info().componentCount > 0;
  if (!ok && bare && haveSize) {
    // A bare codestream is taken for what it holds: the tiles read before the damage, if any.
    codestream->decodeTiles();
    // The result of decodeTiles is not needed, since one decoded tile is enough to deliver:
    // fillBuffer puts zeros where the others would be. In a boxed file the same failure ends in no
    // image.
    return codestream->hasDecodedTile();
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// What is delivered

bool JPXStream::paletteWanted() {
  // An Indexed colour space in the image dictionary maps the indices itself.
  PdfDict *dict = getDict();
  // Without a dictionary nothing else can map the indices, so the palette is applied.
  if (!dict)
    return true;
  PdfObject space;
  dict->lookup("ColorSpace", &space);
  // CS is the short key that inline images use. The null object is freed before the second lookup
  // reuses it.
  if (space.isNull()) {
    space.free();
    dict->lookup("CS", &space);
  }
  bool indexed = false;
  // An Indexed space is an array with the family name first; a plain name such as DeviceRGB falls
  // through and the palette is applied.
  if (space.isArray() && space.arrayGetLength() > 0) {
    PdfObject family;
    space.arrayGet(0, &family);
    indexed = family.isName("Indexed") || family.isName("I");
    family.free();
  }
  space.free();
  return !indexed;
}

// Builds the channel list in two steps: first from palette, component map or plain components,
// then filtered and ordered by the channel definitions. It changes no members, so getImageFormat
// can call it while rows are being delivered.
bool JPXStream::planChannels(std::vector<Channel> &out, int *depth) {
  out.clear();
  // haveSize also guarantees that codestream is not null.
  if (!haveSize)
    return false;
  const JPXImageInfo &info = codestream->info();
  int count = info.componentCount;
  // Column -1 marks a channel that takes its component's samples directly.
  auto componentChannel = [&](int c) { return Channel{c, -1, info.precision[size_t(c)]}; };
  if (havePalette && paletteWanted()) {
    int columns = int(paletteDepths.size());
    if (haveComponentMap) {
      for (const MapEntry &m : componentMap) {
        // Entries naming a component the codestream does not have are left out rather than failing
        // the image.
        if (m.component >= uint32_t(count))
          continue;
        if (m.type == 1 && m.column < uint32_t(columns))
          out.push_back({int(m.component), int(m.column), paletteDepths[m.column]});
        else if (m.type == 0)
          out.push_back(componentChannel(int(m.component)));
      }
    } else {
      // Without a map, component 0 supplies the index for all the columns: three columns turn one
      // component into three channels.
      for (int i = 0; i < columns; ++i)
        out.push_back({0, i, paletteDepths[size_t(i)]});
    }
  } else if (haveComponentMap && !havePalette) {
    // With no palette, the map just selects and orders components, whatever its type fields say.
    for (const MapEntry &m : componentMap)
      if (m.component < uint32_t(count))
        out.push_back(componentChannel(int(m.component)));
  } else {
    // This also serves a palette the image dictionary replaces with its own: the indices go out as
    // they are, and the component map, which refers to the palette, is ignored.
    for (int c = 0; c < count; ++c)
      out.push_back(componentChannel(c));
  }

  // Channel definitions: opacity channels go, colour channels come in their colour order.
  if (haveChannelDef && !out.empty()) {
    std::vector<Channel> colour;
    std::vector<uint32_t> association;
    std::vector<bool> defined(out.size(), false);
    bool opacityDropped = false;
    for (const ChannelDef &def : channelDef) {
      // The first definition of a channel counts; repeats and channels that do not exist are
      // passed over.
      if (def.channel >= out.size() || defined[def.channel])
        continue;
      defined[def.channel] = true;
      if (def.type == 1 || def.type == 2) {
        opacityDropped = true;
        continue;
      }
      colour.push_back(out[def.channel]);
      association.push_back(def.association);
    }
    // Channels the box leaves out keep their place at the end.
    for (size_t i = 0; i < out.size(); ++i) {
      if (!defined[i]) {
        colour.push_back(out[i]);
        // Association 0 also rules out a permutation below, so the order then stays as collected.
        association.push_back(0);
      }
    }
    // The associations can serve as positions if, sorted, they are exactly 1, 2, 3 and so on. With
    // 3, 1, 2 the first channel moves to the last place; 1, 1, 2 fails the test, as two channels
    // would claim one place.
    std::vector<uint32_t> sorted = association;
    std::sort(sorted.begin(), sorted.end());
    bool permutation = true;
    for (size_t i = 0; i < sorted.size(); ++i)
      permutation = permutation && sorted[i] == i + 1;
    if (permutation) {
      std::vector<Channel> ordered(colour.size());
      for (size_t i = 0; i < colour.size(); ++i)
        ordered[association[i] - 1] = colour[i];
      colour = ordered;
    }
    // If all channels are opacity, the list is kept whole, since an empty one would deliver
    // nothing. If nothing was dropped and there is no valid order, the definitions have no effect.
    if (!colour.empty() && (opacityDropped || permutation))
      out = colour;
  }
  if (out.empty())
    return false;
  // The deepest remaining channel decides for all: 8 and 12 bits together are delivered as 16.
  int bits = 1;
  for (const Channel &ch : out)
    bits = std::max(bits, ch.depth);
  *depth = deliveredDepth(bits);
  return true;
}

void JPXStream::getImageFormat(int *bitsPerComponent, ImageColorMode *mode) {
  // While an image is being delivered, its own plan answers; otherwise the headers are read.
  bool fromHeaders = !decoded;
  if (fromHeaders) {
    clearState();
    source->reset();
    // The result is not looked at: a failed walk shows in planChannels, and both outputs then keep
    // the caller's values.
    readBoxes(true);
    source->close();
  }
  std::vector<Channel> planned;
  int depth;
  if (planChannels(planned, &depth)) {
    *bitsPerComponent = depth;
    // Other channel counts, such as 2, set the depth but leave the mode as the caller had it.
    if (planned.size() == 1)
      *mode = ImageColorMode::Gray;
    else if (planned.size() == 3)
      *mode = ImageColorMode::RGB;
    else if (planned.size() == 4)
      *mode = ImageColorMode::CMYK;
  }
  // The codestream read for a query holds headers alone and must not be left behind as if it were
  // an image.
  if (fromHeaders)
    clearState();
}

void JPXStream::reset() {
  clearState();
  source->reset();
  // prepareOutput needs the codestream that readBoxes leaves. After a failure in either, the
  // cleared channel list makes fillBuffer give no rows.
  if (readBoxes(false) && prepareOutput())
    decoded = true;
  else
    clearState();
}

bool JPXStream::prepareOutput() {
  if (!planChannels(channels, &outDepth))
    return false;
  const JPXImageInfo &info = codestream->info();
  // The output has one pixel per reference grid position inside the image area; subsampled
  // components are stretched to it in fillBuffer.
  outWidth = info.width - info.xOffset;
  outHeight = info.height - info.yOffset;
  // Checked in 64 bits and before the row buffers are sized from the product.
  if (int64_t(outWidth) * int64_t(channels.size()) > limits::maxRowSamples) {
    reportError(int(getPos()), "Error in JPX SIZ marker segment");
    channels.clear();
    return false;
  }
  // Values of a channel of another depth go through a table to the delivered depth.
  scale.assign(channels.size(), std::vector<uint16_t>());
  for (size_t i = 0; i < channels.size(); ++i) {
    const Channel &ch = channels[i];
    int from = ch.depth;
    if (ch.paletteColumn >= 0) {
      // A palette column: the table maps entries straight to delivered values.
      std::vector<uint16_t> &t = scale[i];
      t.resize(paletteEntries);
      for (uint32_t e = 0; e < paletteEntries; ++e) {
        uint64_t v = paletteValues[size_t(e) * paletteDepths.size() + size_t(ch.paletteColumn)];
        int bits = from;
        // Table values are 16 bits wide, so a deeper column keeps its top 16 bits: a 24-bit value
        // is shifted right by 8.
        if (bits > 16) {
          v >>= bits - 16;
          bits = 16;
        }
        uint64_t maxIn = (uint64_t(1) << bits) - 1, maxOut = (uint64_t(1) << outDepth) - 1;
        // Scales the full input range to the full output range with rounding: 7 of 4 bits becomes
        // (7 * 255 + 7) / 15 = 119 of 8 bits.
        t[e] = uint16_t(bits == outDepth ? v : (v * maxOut + maxIn / 2) / maxIn);
      }
    } else if (from != outDepth) {
      // A channel already at the delivered depth keeps an empty table, which fillBuffer reads as a
      // plain copy. Otherwise there is one entry per input value: 16 of 5 bits becomes (16 * 255 +
      // 15) / 31 = 132 of 8 bits.
      std::vector<uint16_t> &t = scale[i];
      uint32_t maxIn = (uint32_t(1) << from) - 1, maxOut = (uint32_t(1) << outDepth) - 1;
      t.resize(size_t(maxIn) + 1);
      for (uint32_t v = 0; v <= maxIn; ++v)
        t[v] = uint16_t((uint64_t(v) * maxOut + maxIn / 2) / maxIn);
    }
  }
  // sYCC components are YCbCr: the picture they hold is their RGB conversion.
  yccToRgb = haveColorSpec && colorSpec.meth == 1 && colorSpec.enumCS == 18 &&
             channels.size() >= 3 && channels[0].paletteColumn < 0 &&
             channels[1].paletteColumn < 0 && channels[2].paletteColumn < 0;
  sampleRow.assign(size_t(outWidth) * channels.size(), 0);
  // A row is padded to whole bytes: 10 samples of 1 bit take (10 + 7) / 8 = 2 bytes.
  rowBytes.assign((size_t(outWidth) * channels.size() * size_t(outDepth) + 7) / 8, 0);
  outY = 0;
  return true;
}

// Builds the next row in three passes: samples from the tiles it crosses into sampleRow, colour
// conversion if needed, then packing into rowBytes. False means the image is finished or there is
// none.
bool JPXStream::fillBuffer() {
  if (channels.empty() || outY >= outHeight)
    return false;
  const JPXImageInfo &info = codestream->info();
  size_t n = channels.size();
  uint32_t refY = info.yOffset + outY;
  // One row crosses a single row of tiles: with tiles 256 high from 0, grid row 300 lies in tile
  // row 1.
  int ty = int((refY - info.tileYOffset) / info.tileHeight);
  for (int tx = 0; tx < info.tilesAcross; ++tx) {
    const JPXTile *tile = codestream->decodedTile(ty * info.tilesAcross + tx);
    // The tile's columns are cut to the image area. With tiles 256 wide from 0, an image offset of
    // 100 and a right edge of 300, tile 0 supplies columns 100 to 255 and tile 1 columns 256 to
    // 299.
    uint32_t x0 = std::max<uint32_t>(
        uint32_t(std::min<uint64_t>(uint64_t(info.tileXOffset) + uint64_t(tx) * info.tileWidth,
                                    info.width)),
        info.xOffset);
    uint32_t x1 = uint32_t(std::min<uint64_t>(
        uint64_t(info.tileXOffset) + uint64_t(tx + 1) * info.tileWidth, info.width));
    if (x1 <= x0)
      continue;
    // Samples are interleaved by channel, hence the factor n here and the step of n in the writes
    // below.
    uint16_t *row = sampleRow.data() + size_t(x0 - info.xOffset) * n;
    for (size_t ch = 0; ch < n; ++ch) {
      const Channel &channel = channels[ch];
      const JPXTileComponent *tc = tile ? &tile->components[size_t(channel.component)] : nullptr;
      const std::vector<uint16_t> &table = scale[ch];
      uint16_t *out = row + ch;
      if (!tc || !tc->samples) {
        // A tile that was never decoded gives zeros, a component without data its one value.
        uint32_t v = tc ? uint32_t(tc->fill) : 0;
        // An index past the end of the palette takes the last entry: 9 with 4 entries gives entry
        // 3. The same limit holds in the loops below.
        uint16_t value = table.empty() ? uint16_t(v) : table[std::min<size_t>(v, table.size() - 1)];
        for (uint32_t x = x0; x < x1; ++x)
          out[size_t(x - x0) * n] = value;
        continue;
      }
      // The sample at or before each grid position (each sample covers the positions up to the
      // next one), relative to the tile component's own origin and clamped into it.
      uint32_t dx = info.xSubsampling[size_t(channel.component)];
      uint32_t dy = info.ySubsampling[size_t(channel.component)];
      uint32_t w = tc->x1 - tc->x0, h = tc->y1 - tc->y0;
      int64_t sy = int64_t(refY / dy) - tc->y0;
      // A tile may start between two samples: at grid row 5 with dy 2 and a component starting at
      // row 3, 5 / 2 - 3 = -1 becomes 0. The upper bound cannot be negative, because
      // allocateSamples gives no samples to an empty area.
      sy = std::clamp<int64_t>(sy, 0, int64_t(h) - 1);
      const int32_t *src = tc->samples + size_t(sy) * w;
      // The two range tests prove that the whole run lies inside the component's row, so this path
      // needs no clamping per sample.
      if (dx == 1 && x0 >= tc->x0 && x1 - tc->x0 <= w) {
        // The common case: one sample per grid position.
        const int32_t *s = src + (x0 - tc->x0);
        if (table.empty()) {
          for (uint32_t i = 0; i < x1 - x0; ++i)
            out[size_t(i) * n] = uint16_t(s[i]);
        } else {
          size_t last = table.size() - 1;
          for (uint32_t i = 0; i < x1 - x0; ++i)
            out[size_t(i) * n] = table[std::min<size_t>(size_t(s[i]), last)];
        }
        continue;
      }
      for (uint32_t x = x0; x < x1; ++x) {
        // The same mapping as for the row: with dx 2, grid columns 6 and 7 both show sample 3.
        int64_t sx = int64_t(x / dx) - tc->x0;
        sx = std::clamp<int64_t>(sx, 0, int64_t(w) - 1);
        uint32_t v = uint32_t(src[sx]);
        out[size_t(x - x0) * n] =
            table.empty() ? uint16_t(v) : table[std::min<size_t>(v, table.size() - 1)];
      }
    }
  }

  if (yccToRgb) {
    // Chroma is stored around the middle of the range, 128 at 8 bits, and has to be centred on 0
    // before the conversion.
    double offset = double(1 << (outDepth - 1)), top = double((1 << outDepth) - 1);
    for (size_t i = 0; i + 2 < sampleRow.size(); i += n) {
      double y = sampleRow[i], cb = sampleRow[i + 1] - offset, cr = sampleRow[i + 2] - offset;
      // All three results are computed before any is stored, since they overwrite the values they
      // come from. Channels after the third are left alone.
      double rgb[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
      // Clamping comes before the cast, which could not represent a negative value: at 8 bits, y
      // 200 with cr 100 gives 340.2 for red and is held to 255.
      for (int k = 0; k < 3; ++k)
        sampleRow[i + size_t(k)] = uint16_t(std::clamp(rgb[k] + 0.5, 0.0, top));
    }
  }

  // Pack the row, most significant bit first.
  size_t count = sampleRow.size();
  uint8_t *bytes = rowBytes.data();
  if (outDepth == 8) {
    for (size_t i = 0; i < count; ++i)
      bytes[i] = uint8_t(sampleRow[i]);
  } else if (outDepth == 16) {
    for (size_t i = 0; i < count; ++i) {
      // 16-bit samples go out high byte first.
      bytes[2 * i] = uint8_t(sampleRow[i] >> 8);
      bytes[2 * i + 1] = uint8_t(sampleRow[i]);
    }
  } else {
    // Samples are combined into their bytes with OR, so the previous row must be wiped; unused
    // bits at the end of the row stay 0.
    std::memset(bytes, 0, rowBytes.size());
    int perByte = 8 / outDepth;
    for (size_t i = 0; i < count; ++i) {
      // At 2 bits, samples 0 to 3 of a byte get the shifts 6, 4, 2 and 0.
      int shift = 8 - outDepth * (int(i % size_t(perByte)) + 1);
      bytes[i / size_t(perByte)] |= uint8_t(sampleRow[i] << shift);
    }
  }
  ++outY;
  // The reader takes the row straight from rowBytes, so it is valid until the next call or
  // clearState.
  bufNext = rowBytes.data();
  bufLimit = rowBytes.data() + rowBytes.size();
  return !rowBytes.empty();
}
