// Writes seeds of the jbig2 fuzz target: small streams of every segment kind, made with the
// test-side JBIG2 encoder (tests/support/JBIG2Writer.h). Built and run by make_jbig2_corpus.sh.
#include <cstdio>
#include <random>
#include <string>

#include "support/JBIG2Writer.h"

using namespace jbig2test;

namespace {

std::string outDir;

// The target's parameter bytes: globals flag and length, image size codes.
void put(const std::string &name, const std::string &page, const std::string &globals = "",
         int width = 1024, int height = 1024) {
  // The size codes undo the target's 4 * (1 + byte): 1024 becomes 255 and 48 becomes 11. Sizes
  // therefore have to be multiples of 4 from 4 to 1024, and the globals must fit a 16-bit length.
  Bytes prefix;
  prefix.u8(globals.empty() ? 0 : 1).u16(unsigned(globals.size()));
  prefix.u8(unsigned(width / 4 - 1)).u8(unsigned(height / 4 - 1));
  std::FILE *f = std::fopen((outDir + "/" + name).c_str(), "wb");
  std::string all = prefix.s + globals + page;
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
}

Bitmap noise(int w, int h, unsigned seed) {
  return typicalImage(w, h, seed);
}

std::vector<Bitmap> glyphs(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Bitmap> out;
  for (int i = 0; i < count; ++i) {
    // Heights rise by 3 after each third glyph: seven glyphs get 4, 4, 4, 7, 7, 7 and 10, which
    // keeps each height class together in ascending order.
    Bitmap b = blank(3 + int(random() % 6), 4 + 3 * (i / 3));
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        setPx(b, x, y, random() % 2 || x == 0);
    out.push_back(b);
  }
  for (size_t i = 1; i < out.size(); ++i) // widths grow within a class (table B.2)
    if (out[i].height == out[i - 1].height && out[i].width < out[i - 1].width)
      std::swap(out[i], out[i - 1]);
  return out;
}

// Places each symbol once, left to right, one column apart: widths 3 and 5 put the first three at
// s = 1, 5 and 11. The ids are indexes into `symbols`, so its order has to match the text region's
// symbol numbering.
std::vector<Instance> line(const std::vector<Bitmap> &symbols, int64_t t) {
  std::vector<Instance> out;
  int64_t s = 1;
  for (uint32_t i = 0; i < symbols.size(); ++i) {
    Instance in;
    in.id = i;
    in.s = s;
    in.t = t;
    s += symbols[i].width + 1;
    out.push_back(in);
  }
  return out;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2)
    return 2;
  outDir = argv[1];
  // Page information is segment 0 in each seed; later segments count up from 1, and the lists in
  // braces name the earlier segments they refer to.
  const std::string page48 = segment(0, 48, pageInfo(48, 24));
  for (int templ = 0; templ < 4; ++templ) {
    Bitmap b = noise(48, 24, unsigned(templ));
    put("generic-t" + std::to_string(templ),
        page48 + segment(1, 38, genericRegionData(b, 0, 0, 0, templ, nominalAt(templ), false)));
    put("generic-t" + std::to_string(templ) + "-tpgdon",
        page48 + segment(1, 38, genericRegionData(b, 0, 0, 0, templ, nominalAt(templ), true)), "",
        48, 24);
  }
  Bitmap b = noise(48, 24, 9);
  std::vector<uint8_t> mmr = encodeMmr(b, true);
  std::string mmrData =
      regionInfo(48, 24, 0, 0) + std::string(1, '\1') + std::string(mmr.begin(), mmr.end());
  put("generic-mmr", page48 + segment(1, 38, mmrData));
  put("generic-mmr-unknown-length", page48 + segment(1, 38, mmrData, {}, true));
  put("generic-arith-unknown-length",
      page48 + segment(1, 38,
                       genericRegionData(b, 0, 0, 0, 0, nominalAt(0), false) + Bytes().u32(24).s,
                       {}, true));
  // Height 0xffffffff means not yet known, so the end-of-stripe segment settles it: last row 27
  // makes the page 28 rows high.
  put("striped-page", segment(0, 48, pageInfo(48, 0xffffffffu, 1, 0x8008)) +
                          segment(1, 38, genericRegionData(b, 0, 4, 2, 1, nominalAt(1), false)) +
                          segment(2, 50, Bytes().u32(27).s) + segment(3, 49, ""));

  // Refinement of an intermediate region and of the page.
  Bitmap rough = noise(48, 24, 10);
  for (int templ : {0, 1}) {
    for (bool tpgr : {false, true}) {
      // Coder and contexts start fresh because a decoder begins each refinement region from its
      // initial state. Template 0 forms 13-bit contexts, hence 1 << 13 entries; template 1 needs
      // fewer.
      mqtest::MqEncoder mq;
      std::vector<uint8_t> contexts(1 << 13);
      std::vector<int> at = {-1, -1, -1, -1};
      encodeRefinement(mq, contexts, b, rough, 0, 0, templ, at, tpgr);
      Bytes d;
      d.raw(regionInfo(48, 24, 0, 0)).u8(unsigned(templ) | (tpgr ? 2 : 0));
      // Only template 0 carries adaptive pixels, as two x, y pairs; with template 1 a decoder
      // would take these bytes for coded data.
      if (templ == 0)
        for (int v : at)
          d.u8(unsigned(v));
      d.raw(mq.finish());
      std::string name = "refine-t" + std::to_string(templ) + (tpgr ? "-tpgron" : "");
      put(name + "-intermediate",
          page48 + segment(1, 36, genericRegionData(rough, 0, 0, 0, 0, nominalAt(0), false)) +
              segment(2, 42, d.s, {1}));
      // Without a reference list the refinement works on the page itself, so the rough image is
      // drawn there first (type 38) instead of being held aside (type 36).
      put(name + "-page",
          page48 + segment(1, 38, genericRegionData(rough, 0, 0, 0, 0, nominalAt(0), false)) +
              segment(2, 42, d.s));
    }
  }

  // Symbol dictionaries and text regions.
  std::vector<Bitmap> symbols = glyphs(7, 3);
  for (bool huff : {false, true}) {
    for (bool mmrCollective : {false, true}) {
      if (!huff && mmrCollective)
        continue;
      SymbolDict dict = dictionaryOf(symbols, huff);
      dict.mmrCollective = mmrCollective;
      TextRegion r = regionOver(symbols, huff);
      // One code length per symbol, forming a complete prefix code: 1/2 + 1/4 + 1/8 + 1/16 + 1/32
      // + 2/64 = 1.
      if (huff)
        r.idLengths = {1, 2, 3, 4, 5, 6, 6};
      r.refCorner = 0;
      r.logStrips = 1;
      std::vector<Instance> instances = line(symbols, 12);
      std::string dictSeg = segment(1, 0, symbolDictData(dict));
      std::string text = segment(2, 6, textRegionData(r, 64, 24, 0, 0, 0, instances), {1});
      std::string name = std::string(huff ? "text-huffman" : "text-arith") +
                         (mmrCollective ? "-mmr-collective" : "");
      put(name, segment(0, 48, pageInfo(64, 24)) + dictSeg + text);
      put(name + "-globals", segment(0, 48, pageInfo(64, 24)) + text, dictSeg);
      // Refined instances.
      r.refine = true;
      // Refining only instances 0, 2, 4 and 6 puts both cases into one region. The extra pixel of
      // width makes the coded size difference nonzero.
      for (size_t i = 0; i < instances.size(); i += 2) {
        instances[i].refine = true;
        instances[i].refined =
            noise(symbols[instances[i].id].width + 1, symbols[instances[i].id].height, unsigned(i));
      }
      // The text region is intermediate here, and segment 3 refines it. Flag 1 selects template 1,
      // so the six filler bytes are read as coded data at once.
      put(name + "-refined",
          segment(0, 48, pageInfo(64, 24)) + dictSeg +
              segment(2, 4, textRegionData(r, 64, 24, 0, 0, 0, instances), {1}) +
              segment(3, 42, Bytes().raw(regionInfo(64, 24, 0, 0)).u8(1).s + std::string(6, '\x55'),
                      {2}));
    }
    // Refinement and aggregation inside a dictionary.
    SymbolDict first;
    first.huff = huff;
    first.symbols = symbols;
    first.exported.assign(symbols.size(), true);
    SymbolDict second;
    second.huff = huff;
    second.refAgg = true;
    // The inputs keep ids 0 to 6 and the new symbols become 7 and 8: one refines input 0, the
    // other joins inputs 1 and 2. The lists below run parallel to `symbols`.
    second.inputs = symbols;
    second.symbols = {noise(symbols[0].width, symbols[0].height, 4), symbols[1]};
    second.refinedFrom = {0, -1};
    second.offsets = {{0, 0}, {0, 0}};
    second.parts = {{0, 0}, {1, 2}};
    // the aggregate: symbols 1 and 2 side by side
    Bitmap pair =
        blank(symbols[1].width + symbols[2].width, std::max(symbols[1].height, symbols[2].height));
    // The first three glyphs are all 4 rows high, so px stays inside both sources.
    for (int y = 0; y < pair.height; ++y)
      for (int x = 0; x < pair.width; ++x)
        setPx(pair, x, y,
              x < symbols[1].width ? px(symbols[1], x, y)
                                   : px(symbols[2], x - symbols[1].width, y));
    second.symbols[1] = pair;
    if (second.symbols[1].height != second.symbols[0].height)
      std::swap(second.symbols[0], second.symbols[1]), std::swap(second.parts[0], second.parts[1]),
          std::swap(second.refinedFrom[0], second.refinedFrom[1]);
    second.exported.assign(symbols.size() + 2, true);
    TextRegion r;
    r.huff = huff;
    // Inputs first, then new symbols: the order in which the second dictionary exports them, on
    // which the instance ids rely.
    std::vector<Bitmap> all = symbols;
    all.insert(all.end(), second.symbols.begin(), second.symbols.end());
    r.symbols = all;
    r.symCodeLen = symbolCodeLength(all.size());
    if (huff)
      r.idLengths = {1, 2, 3, 4, 5, 6, 7, 8, 8};
    put(std::string("dict-refagg-") + (huff ? "huffman" : "arith"),
        segment(0, 48, pageInfo(96, 24)) + segment(1, 0, symbolDictData(first)) +
            segment(2, 0, symbolDictData(second), {1}) +
            segment(3, 6, textRegionData(r, 96, 24, 0, 0, 0, line(all, 10)), {2}));
  }
  // A user code table for delta S.
  {
    // The prefix lengths 2, 2, 3, 3, 4, 4 and 3 fill the code space exactly: 2/4 + 3/8 + 2/16 = 1.
    // Delta S needs an out-of-band code because that ends a strip.
    HuffTable user = userTable(0, {{2, 1}, {2, 1}, {3, 1}, {3, 1}}, 4, 4, 3);
    SymbolDict dict = dictionaryOf(symbols, true);
    TextRegion r = regionOver(symbols, true);
    r.idLengths = {1, 2, 3, 4, 5, 6, 6};
    r.userDeltaS = &user;
    put("text-user-table",
        segment(0, 48, pageInfo(64, 24)) + segment(1, 0, symbolDictData(dict)) +
            segment(2, 53, codeTableData(user, 3, 2)) +
            segment(3, 6, textRegionData(r, 64, 24, 0, 0, 0, line(symbols, 8)), {1, 2}));
  }

  // Patterns and halftones.
  std::vector<Bitmap> patterns;
  for (int g = 0; g < 6; ++g)
    patterns.push_back(noise(4, 4, unsigned(20 + g)));
  for (int variant = 0; variant < 3; ++variant) {
    Halftone ht;
    ht.templ = variant;
    ht.mmr = variant == 2;
    ht.enableSkip = variant == 1;
    ht.gridWidth = 14;
    ht.gridHeight = 7;
    // Grid values have 8 fraction bits: -3 * 256 starts 3 pixels to the left, 4 << 8 steps one
    // pattern width, and 0x40 slants by a quarter pixel per cell. Unslanted, 14 by 7 cells fill 56
    // by 28 pixels.
    ht.gridX = variant == 1 ? -3 * 256 : 0;
    ht.stepX = 4 << 8;
    ht.stepY = variant == 1 ? 0x40 : 0;
    // One value per grid cell; since 7 leaves remainder 1 modulo 6, they cycle through 0 to 5 and
    // stay valid pattern indexes.
    for (int i = 0; i < 14 * 7; ++i)
      ht.gray.push_back(uint32_t(i * 7 % 6));
    put("halftone-" + std::to_string(variant),
        segment(0, 48, pageInfo(56, 28)) +
            segment(1, 16, patternDictData(patterns, variant, ht.mmr)) +
            segment(2, 22, halftoneData(ht, 56, 28, 0, 0, 0, patterns.size(), 4, 4), {1}));
  }
  return 0;
}
