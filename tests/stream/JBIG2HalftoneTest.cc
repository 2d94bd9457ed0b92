// Pattern dictionaries and halftone regions: grids of gray values coded by the test-side
// encoder (arithmetic with every template, MMR, skipped cells, grids rotated and partly outside
// the region) decode to the patterns the values select, and jbig2dec agrees.
#include <gtest/gtest.h>

#include <random>

#include "support/JBIG2TestSupport.h"

using namespace jbig2test;

namespace {

// Patterns of growing darkness: pattern g has g of its pixels black, in a fixed order.
std::vector<Bitmap> grayPatterns(int count, int w, int h) {
  std::vector<Bitmap> patterns;
  std::mt19937 random(17);
  std::vector<int> order(size_t(w) * h);
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = int(i);
  std::shuffle(order.begin(), order.end(), random);
  for (int g = 0; g < count; ++g) {
    Bitmap b = blank(w, h);
    for (int k = 0; k < g * w * h / std::max(1, count - 1); ++k)
      setPx(b, order[size_t(k)] % w, order[size_t(k)] / w, true);
    patterns.push_back(b);
  }
  return patterns;
}

Halftone grid(int gw, int gh, int count, unsigned seed) {
  std::mt19937 random(seed);
  Halftone ht;
  ht.gridWidth = gw;
  ht.gridHeight = gh;
  for (int i = 0; i < gw * gh; ++i)
    ht.gray.push_back(uint32_t((i / 3 + random() % 3) % count));
  return ht;
}

TEST(JBIG2Halftone, GridsOfPatternsInEveryCoding) {
  struct Case {
    const char *name;
    int templ;
    bool mmr, skip;
    int patterns, pw, ph;
    int32_t gx, gy;
    int sx, sy;
    int combOp, defPixel;
  };
  const Case cases[] = {
      {"template 0, square grid", 0, false, false, 16, 4, 4, 0, 0, 4 << 8, 0, 0, 0},
      {"template 1, offset grid", 1, false, false, 7, 3, 5, -3 * 256, 2 << 8, 3 << 8, 0, 2, 0},
      {"template 2, replacing", 2, false, false, 5, 4, 4, 0, 0, 4 << 8, 0, 4, 0},
      {"template 2, black default", 2, false, false, 5, 4, 4, 0, 0, 4 << 8, 0, 4, 1},
      {"template 3", 3, false, false, 3, 6, 2, 256, 0, 6 << 8, 0, 0, 0},
      // A rotated grid: cells move down the row and left down the column; some fall outside
      // and are skipped without their plane bits being coded.
      {"rotated with skip", 0, false, true, 9, 5, 5, 40 << 8, -12 * 256, 0x380, 0xc0, 0, 0},
      {"MMR planes", 0, true, false, 12, 4, 3, 0, 0, 4 << 8, 0, 1, 0},
      {"one pattern, no planes", 0, false, false, 1, 4, 4, 0, 0, 4 << 8, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bitmap> patterns = grayPatterns(c.patterns, c.pw, c.ph);
    Halftone ht = grid(20, 11, c.patterns, 5);
    ht.templ = c.templ;
    ht.mmr = c.mmr;
    ht.enableSkip = c.skip;
    ht.gridX = c.gx;
    ht.gridY = c.gy;
    ht.stepX = c.sx;
    ht.stepY = c.sy;
    ht.combOp = c.combOp;
    ht.defPixel = c.defPixel;
    const int w = 70, h = 50;
    std::string page =
        segment(0, 48, pageInfo(w, h)) + segment(1, 16, patternDictData(patterns, c.templ, c.mmr)) +
        segment(2, 22, halftoneData(ht, w, h, 0, 0, 0, patterns.size(), c.pw, c.ph), {1});
    Bitmap expected = drawHalftone(ht, w, h, patterns);
    Decoded d = decode(page);
    EXPECT_EQ(compare(d.bytes, expected), "");
    EXPECT_EQ(d.errors, "");
    // jbig2dec leaves the region white whatever its default pixel.
    if (haveJbig2dec() && !c.defPixel) {
      EXPECT_EQ(compare(d.bytes, jbig2dec(page)), "") << "jbig2dec differs";
    }
  }
}

} // namespace
