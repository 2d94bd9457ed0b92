// Symbol dictionaries and text regions: dictionaries coded by the test-side encoder (arithmetic
// and Huffman, refinement and aggregation, exports, retained contexts) and text regions drawing
// their symbols (every corner, transposition, strip count, operator and refinement) decode to the
// page the instances describe, and jbig2dec decodes the same bytes to the same page.
#include <gtest/gtest.h>

#include <random>

#include "support/JBIG2TestSupport.h"

using namespace jbig2test;

namespace {

// Glyph-like symbols: small random blobs of varied sizes, sorted into height classes.
std::vector<Bitmap> makeSymbols(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Bitmap> symbols;
  for (int i = 0; i < count; ++i) {
    Bitmap b = blank(3 + int(random() % 10), 4 + int(random() % 4) * 3);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x)
        setPx(b, x, y, random() % 3 != 0 || x == 0 || y == b.height - 1);
    symbols.push_back(b);
  }
  // Widths grow within a height class: table B.2 codes no negative width differences.
  std::stable_sort(symbols.begin(), symbols.end(), [](const Bitmap &a, const Bitmap &b) {
    return a.height != b.height ? a.height < b.height : a.width < b.width;
  });
  return symbols;
}

// Instances on a few lines of text, S increasing along each, T within `jitter` (the strip size)
// of the line's T: one strip per line when firstT and lineStep are multiples of the strip size.
std::vector<Instance> makeInstances(const std::vector<Bitmap> &symbols, int lines, int perLine,
                                    int64_t lineStep, int64_t firstT, unsigned seed,
                                    int jitter = 1) {
  std::mt19937 random(seed);
  std::vector<Instance> out;
  for (int l = 0; l < lines; ++l) {
    int64_t s = int64_t(random() % 7) - 3;
    for (int k = 0; k < perLine; ++k) {
      Instance in;
      in.id = uint32_t(random() % symbols.size());
      in.t = firstT + l * lineStep + int64_t(random() % unsigned(jitter));
      in.s = s;
      s += symbols[in.id].width + int64_t(random() % 5);
      out.push_back(in);
    }
  }
  return out;
}

std::vector<unsigned> idLengths(size_t count) {
  // A complete prefix code: 1, 2, ..., n-1, n-1 bits (n >= 2).
  std::vector<unsigned> lengths;
  for (size_t i = 0; i + 1 < count; ++i)
    lengths.push_back(unsigned(std::min<size_t>(i + 1, count - 1)));
  lengths.push_back(unsigned(count - 1));
  return lengths;
}

struct PageCheck {
  std::string page, globals;
  Bitmap expected;
  bool oracle = true; // jbig2dec decodes it
};

void check(const PageCheck &c) {
  Decoded d = decode(c.page, c.globals);
  EXPECT_EQ(compare(d.bytes, c.expected), "");
  EXPECT_EQ(d.errors, "");
  if (haveJbig2dec() && c.oracle) {
    EXPECT_EQ(compare(d.bytes, jbig2dec(c.page, c.globals)), "") << "jbig2dec differs";
  }
}

TEST(JBIG2TextRegion, ArithmeticRegionsPlaceSymbolsByEveryCornerAndStripCount) {
  std::vector<Bitmap> symbols = makeSymbols(12, 1);
  SymbolDict dict = dictionaryOf(symbols, false);
  const std::string dictSegment = segment(1, 0, symbolDictData(dict));
  int round = 0;
  for (int corner = 0; corner < 4; ++corner) {
    for (bool transposed : {false, true}) {
      for (int logStrips : {0, 2}) {
        ++round;
        TextRegion r;
        r.refCorner = corner;
        r.transposed = transposed;
        r.logStrips = logStrips;
        r.combOp = round % 4;
        r.defPixel = round % 3 == 0;
        r.sOffset = round % 2 ? -1 : 2;
        r.symbols = symbols;
        r.symCodeLen = symbolCodeLength(symbols.size());
        std::vector<Instance> instances =
            makeInstances(symbols, 3, 6, 19, 14, unsigned(round), 1 << logStrips);
        PageCheck c;
        c.page = segment(0, 48, pageInfo(120, 70)) + dictSegment +
                 segment(2, 6, textRegionData(r, 120, 70, 0, 0, 0, instances), {1});
        c.expected = drawInstances(r, 120, 70, instances);
        SCOPED_TRACE("corner " + std::to_string(corner) + (transposed ? " transposed" : "") +
                     " strips " + std::to_string(1 << logStrips));
        check(c);
      }
    }
  }
}

TEST(JBIG2TextRegion, HuffmanDictionariesAndRegions) {
  std::vector<Bitmap> symbols = makeSymbols(9, 2);
  for (bool mmr : {false, true}) {
    SymbolDict dict = dictionaryOf(symbols, true);
    dict.mmrCollective = mmr;
    TextRegion r = regionOver(symbols, true);
    r.idLengths = idLengths(symbols.size());
    r.logStrips = 1;
    std::vector<Instance> instances = makeInstances(symbols, 3, 5, 20, 12, mmr ? 5 : 6, 2);
    PageCheck c;
    c.page = segment(0, 48, pageInfo(110, 70)) + segment(1, 0, symbolDictData(dict)) +
             segment(2, 6, textRegionData(r, 110, 70, 0, 0, 0, instances), {1});
    c.expected = drawInstances(r, 110, 70, instances);
    SCOPED_TRACE(mmr ? "MMR collective bitmaps" : "plain collective bitmaps");
    check(c);
  }
}

TEST(JBIG2TextRegion, RefinedInstancesInBothCodings) {
  std::vector<Bitmap> symbols = makeSymbols(6, 3);
  std::mt19937 random(8);
  for (bool huff : {false, true}) {
    for (int refTemplate : {0, 1}) {
      SymbolDict dict = dictionaryOf(symbols, huff);
      TextRegion r = regionOver(symbols, huff);
      r.refine = true;
      r.refTemplate = refTemplate;
      if (huff)
        r.idLengths = idLengths(symbols.size());
      std::vector<Instance> instances = makeInstances(symbols, 2, 5, 25, 15, 4);
      for (size_t i = 0; i < instances.size(); i += 2) {
        // A refined copy, wider or narrower by up to two pixels and with pixels flipped.
        Instance &in = instances[i];
        const Bitmap &sym = symbols[in.id];
        Bitmap refined = blank(std::max(1, sym.width + int(random() % 5) - 2), sym.height + 1);
        for (int y = 0; y < refined.height; ++y)
          for (int x = 0; x < refined.width; ++x)
            setPx(refined, x, y, px(sym, x, y) != (random() % 9 == 0));
        in.refine = true;
        in.refined = refined;
        in.rdx = int(random() % 3) - 1;
        in.rdy = 0;
      }
      PageCheck c;
      c.page = segment(0, 48, pageInfo(100, 60)) + segment(1, 0, symbolDictData(dict)) +
               segment(2, 6, textRegionData(r, 100, 60, 0, 0, 0, instances), {1});
      c.expected = drawInstances(r, 100, 60, instances);
      // jbig2dec reads Huffman-coded refinements otherwise (it takes no adaptive pixels from
      // the header and decodes other pixels); no file of the corpus has them.
      c.oracle = !huff;
      SCOPED_TRACE(std::string(huff ? "Huffman" : "arithmetic") + " refinement template " +
                   std::to_string(refTemplate));
      check(c);
    }
  }
}

TEST(JBIG2SymbolDict, RefinementAggregationAndExportsAcrossDictionaries) {
  std::vector<Bitmap> base = makeSymbols(5, 4);
  std::mt19937 random(3);
  for (bool huff : {false, true}) {
    // The first dictionary exports its symbols; the second refines two of them, aggregates two
    // others and exports only a few of all seven.
    SymbolDict first;
    first.huff = huff;
    first.symbols = base;
    first.exported.assign(base.size(), true);
    SymbolDict second;
    second.huff = huff;
    second.refAgg = true;
    second.inputs = base;
    for (int k = 0; k < 2; ++k) {
      const Bitmap &from = base[size_t(k) * 2];
      Bitmap refined = from;
      for (int n = 0; n < 4; ++n) {
        int x = int(random() % from.width), y = int(random() % from.height);
        setPx(refined, x, y, !refined.at(x, y));
      }
      second.symbols.push_back(refined);
      second.refinedFrom.push_back(k * 2);
      second.offsets.push_back({0, 0});
      second.parts.push_back({0, 0});
    }
    // An aggregate of symbols 1 and 3 side by side, top-aligned.
    const Bitmap &a = base[1], &b = base[3];
    Bitmap pair = blank(a.width + b.width, std::max(a.height, b.height));
    for (int y = 0; y < pair.height; ++y)
      for (int x = 0; x < pair.width; ++x)
        setPx(pair, x, y, x < a.width ? px(a, x, y) : px(b, x - a.width, y));
    second.symbols.push_back(pair);
    second.refinedFrom.push_back(-1);
    second.offsets.push_back({0, 0});
    second.parts.push_back({1, 3});
    // Classes need equal heights next to each other.
    // (refined copies keep their sources' heights, which are sorted already.)
    std::vector<bool> exported = {false, true, false, false, true, true, true, true};
    second.exported = exported;
    std::vector<Bitmap> all = base;
    all.insert(all.end(), second.symbols.begin(), second.symbols.end());
    std::vector<Bitmap> exports;
    for (size_t i = 0; i < all.size(); ++i)
      if (exported[i])
        exports.push_back(all[i]);

    TextRegion r;
    r.huff = huff;
    r.symbols = exports;
    r.symCodeLen = symbolCodeLength(exports.size());
    if (huff)
      r.idLengths = idLengths(exports.size());
    std::vector<Instance> instances;
    for (uint32_t i = 0; i < exports.size(); ++i) {
      Instance in;
      in.id = i;
      in.s = 2 + int64_t(i) * 18;
      in.t = 5;
      instances.push_back(in);
    }
    PageCheck c;
    c.oracle = !huff; // as for the text regions: jbig2dec reads Huffman refinements otherwise
    c.globals = segment(1, 0, symbolDictData(first));
    c.page = segment(0, 48, pageInfo(110, 30)) + segment(2, 0, symbolDictData(second), {1}) +
             segment(3, 6, textRegionData(r, 110, 30, 0, 0, 0, instances), {2});
    c.expected = drawInstances(r, 110, 30, instances);
    SCOPED_TRACE(huff ? "Huffman" : "arithmetic");
    check(c);
  }
}

TEST(JBIG2SymbolDict, RetainedContextsCarryOverToTheNextDictionary) {
  std::vector<Bitmap> symbols = makeSymbols(10, 6);
  SymbolDict first, second;
  first.symbols.assign(symbols.begin(), symbols.begin() + 5);
  first.exported.assign(5, true);
  first.retainContexts = true;
  second.symbols.assign(symbols.begin() + 5, symbols.end());
  second.inputs = first.symbols;
  second.useContexts = true;
  second.exported.assign(10, true);
  std::vector<uint8_t> contexts(1 << 16);
  std::string one = symbolDictData(first, &contexts);
  std::string two = symbolDictData(second, &contexts);
  std::vector<Bitmap> all = first.symbols;
  all.insert(all.end(), second.symbols.begin(), second.symbols.end());
  TextRegion r;
  r.symbols = all;
  r.symCodeLen = symbolCodeLength(all.size());
  std::vector<Instance> instances = makeInstances(all, 2, 6, 20, 14, 9);
  PageCheck c;
  c.page = segment(0, 48, pageInfo(120, 50)) + segment(1, 0, one) + segment(2, 0, two, {1}) +
           segment(3, 6, textRegionData(r, 120, 50, 0, 0, 0, instances), {2});
  c.expected = drawInstances(r, 120, 50, instances);
  c.oracle = false; // jbig2dec does not keep contexts between dictionaries
  check(c);
}

} // namespace
