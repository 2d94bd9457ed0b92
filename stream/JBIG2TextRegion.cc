#include "stream/JBIG2TextRegion.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Memory.h"
#include "stream/JBIG2Coders.h"
#include "stream/JBIG2GenericRegion.h"

namespace {

// floor(v / 2): halving rounds toward minus infinity.
int64_t halfDown(int64_t v) {
  return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// With Huffman coding a refinement's data has a declared size: the arithmetic decoder starts on
// those bytes and reads no others, and the Huffman data goes on right after them whatever the
// decoder consumed. With arithmetic coding the refinement goes on in the one coded stream.
class RefinementData {
public:
  RefinementData(JBIG2Coders &coders, bool huff, int size) : coders(coders), huff(huff) {
    if (huff) {
      coders.huff.reset();
      start = coders.source.consumed();
      end = start + uint64_t(std::max(size, 0));
      coders.arith.setStream(&coders.source, std::max(size, 0));
      coders.arith.start();
    }
  }
  ~RefinementData() {
    if (huff) {
      coders.arith.setStream(&coders.source);
      if (coders.source.consumed() < end)
        coders.source.skipTo(end);
      coders.huff.reset();
    }
  }

private:
  JBIG2Coders &coders;
  bool huff;
  uint64_t start = 0, end = 0;
};

// Height classes without a symbol in a row: encoders write none; after this many the data is
// taken as exhausted (an arithmetic decoder past its end can repeat one decision for ever).
constexpr int maxEmptyClasses = 64;

// Work charged for what decodes no pixels: an integer (a few dozen decisions), and an instance
// of a text region (its coordinates, symbol ID and refinement flag).
constexpr int64_t integerCost = 32;
constexpr int64_t instanceCost = 4 * integerCost;

// Byte cost of placing a bitmap, against the work budget.
int64_t placementCost(const JBIG2Bitmap &bitmap) {
  return 1 + (int64_t(bitmap.getWidth()) * bitmap.getHeight() >> 3);
}

} // namespace

JBIG2Bitmap *decodeTextRegion(JBIG2Coders &coders, const JBIG2TextRegionParams &p) {
  const bool huff = p.huff;
  JBIG2Bitmap *region = coders.newBitmap(p.width, p.height);
  if (!region->hasData())
    return region;
  if (p.defPixel)
    region->clearToOne();
  else
    region->clearToZero();
  const int64_t strips = int64_t(1) << p.logStrips;
  // A Huffman symbol-ID code is searched row by row: the search costs work too.
  const int64_t idCost = p.symCodeTable ? int64_t(p.numSyms >> 6) : 0;

  // Integers that come out of band keep 0; only their own rule says otherwise.
  int value = 0;
  coders.decodeInt(&value, coders.iadtStats, p.dtTable);
  int64_t t = -int64_t(value) * strips;
  int64_t firstS = 0;
  uint32_t instances = 0;
  while (instances < p.numInstances) {
    value = 0;
    coders.decodeInt(&value, coders.iadtStats, p.dtTable);
    t += int64_t(value) * strips;
    value = 0;
    coders.decodeInt(&value, coders.iafsStats, p.fsTable);
    firstS += value;
    int64_t s = firstS;
    for (;;) {
      if (huff && coders.huff.atEnd()) {
        // The data ran out: what follows would be made of fill bits.
        instances = p.numInstances;
        break;
      }
      int64_t tOffset = 0;
      if (strips > 1) {
        if (huff) {
          tOffset = coders.huff.readBits(p.logStrips);
        } else {
          value = 0;
          coders.arith.decodeInt(&value, coders.iaitStats);
          tOffset = value;
        }
      }
      const int64_t instT = t + tOffset;
      uint32_t symId;
      if (!huff) {
        symId = coders.arith.decodeSymbolId(p.symCodeLen, coders.iaidStats);
      } else if (p.symCodeTable) {
        int id = -1;
        symId = coders.huff.decodeInt(&id, p.symCodeTable) ? uint32_t(id) : UINT32_MAX;
      } else {
        symId = coders.huff.readBits(p.symCodeLen);
      }
      int ri = 0;
      if (p.refine) {
        if (huff) {
          ri = coders.huff.readBit();
        } else {
          coders.arith.decodeInt(&ri, coders.iariStats);
        }
      }
      if (!coders.chargeWork(instanceCost + idCost)) {
        instances = p.numInstances;
        break;
      }
      JBIG2Bitmap *symbol = symId < p.numSyms ? p.syms[symId] : nullptr;
      if (!symbol)
        reportError(int(coders.pos()), "Invalid symbol number in JBIG2 text region");
      std::unique_ptr<JBIG2Bitmap> refined;
      if (ri) {
        int rdw = 0, rdh = 0, rdx = 0, rdy = 0, size = 0;
        coders.decodeInt(&rdw, coders.iardwStats, p.rdwTable);
        coders.decodeInt(&rdh, coders.iardhStats, p.rdhTable);
        coders.decodeInt(&rdx, coders.iardxStats, p.rdxTable);
        coders.decodeInt(&rdy, coders.iardyStats, p.rdyTable);
        if (huff)
          coders.huff.decodeInt(&size, p.rsizeTable);
        RefinementData data(coders, huff, size);
        if (symbol) {
          refined.reset(decodeRefinementRegion(coders, int64_t(symbol->getWidth()) + rdw,
                                               int64_t(symbol->getHeight()) + rdh, p.refTemplate,
                                               false, *symbol, halfDown(rdw) + rdx,
                                               halfDown(rdh) + rdy, p.refAtx, p.refAty));
          symbol = refined.get();
        }
      }
      if (symbol) {
        const int64_t w = symbol->getWidth(), h = symbol->getHeight();
        int64_t x, y;
        if (!p.transposed) {
          x = s;
          y = (p.refCorner & 1) ? instT : instT - h + 1;
          s += w - 1;
        } else {
          x = (p.refCorner & 2) ? instT - w + 1 : instT;
          y = s;
          s += h - 1;
        }
        if (!coders.chargeWork(placementCost(*symbol))) {
          instances = p.numInstances;
          break;
        }
        region->combine(*symbol, x, y, p.combOp);
      }
      ++instances;
      // Every strip ends with an out-of-band delta S, also the last one; damaged data that
      // goes on past the instance count is cut there.
      int ds = 0;
      if (!coders.decodeInt(&ds, coders.iadsStats, p.dsTable))
        break;
      if (instances >= p.numInstances)
        break;
      s += p.sOffset + int64_t(ds);
    }
  }
  return region;
}

JBIG2HuffmanEntry *readSymbolIdTable(JBIG2Coders &coders, uint32_t numSyms) {
  JBIG2HuffmanReader &reader = coders.huff;
  reader.reset();
  JBIG2HuffmanEntry runCodes[36];
  for (int i = 0; i < 32; ++i)
    runCodes[i] = {i, 0, 0, 0};
  runCodes[32] = {0x103, 0, 2, 0};
  runCodes[33] = {0x203, 0, 3, 0};
  runCodes[34] = {0x20b, 0, 7, 0};
  runCodes[35] = {0, 0, jbig2HuffEnd, 0};
  for (int i = 0; i < 35; ++i)
    runCodes[i].prefixLen = reader.readBits(4);
  buildHuffmanCodes(runCodes, 35);

  auto *table =
      static_cast<JBIG2HuffmanEntry *>(memAllocArray(int(numSyms) + 1, sizeof(JBIG2HuffmanEntry)));
  uint32_t i = 0;
  int previous = -1; // no length yet
  while (i < numSyms) {
    int v = 0;
    if (!reader.decodeInt(&v, runCodes) || reader.atEnd()) {
      reportError(int(coders.pos()), "Unexpected EOF in JBIG2 stream");
      memFree(table);
      return nullptr;
    }
    if (v <= 0x100) {
      table[i] = {int32_t(i), uint32_t(v), 0, 0};
      ++i;
      previous = v;
    } else if (v <= 0x200) {
      if (previous < 0) {
        // A repeat with nothing to repeat.
        reportError(int(coders.pos()), "Bad symbol code lengths in JBIG2 text region");
        memFree(table);
        return nullptr;
      }
      for (int n = v - 0x100; n > 0 && i < numSyms; --n, ++i)
        table[i] = {int32_t(i), uint32_t(previous), 0, 0};
    } else {
      for (int n = v - 0x200; n > 0 && i < numSyms; --n, ++i)
        table[i] = {int32_t(i), 0, 0, 0};
      previous = 0;
    }
  }
  table[numSyms] = {0, 0, jbig2HuffEnd, 0};
  buildHuffmanCodes(table, int(numSyms));
  reader.reset();
  return table;
}

namespace {

// The symbols of one dictionary being decoded: the input symbols, then the new ones.
class SymbolTable {
public:
  SymbolTable(const JBIG2SymbolDictParams &p)
      : numInput(p.numInputSyms), all(p.inputSyms, p.inputSyms + p.numInputSyms) {
    all.resize(size_t(p.numInputSyms) + p.numNewSyms, nullptr);
  }
  ~SymbolTable() {
    for (size_t i = numInput; i < all.size(); ++i)
      delete all[i];
  }
  JBIG2Bitmap *const *data() const { return all.data(); }
  JBIG2Bitmap *get(uint32_t i) const { return all[i]; }
  // Takes over `bitmap` as new symbol n.
  void setNew(uint32_t n, JBIG2Bitmap *bitmap) { all[numInput + n] = bitmap; }
  uint32_t size() const { return uint32_t(all.size()); }

private:
  uint32_t numInput;
  std::vector<JBIG2Bitmap *> all;
};

} // namespace

JBIG2SymbolDict *decodeSymbolDict(JBIG2Coders &coders, const JBIG2SymbolDictParams &p,
                                  uint32_t segNum) {
  const bool huff = p.huff;
  SymbolTable symbols(p);
  std::vector<int64_t> widths; // of the current height class, for the collective bitmap
  auto fail = [&](const char *message) -> JBIG2SymbolDict * {
    reportError(int(coders.pos()), "%s", message);
    return nullptr;
  };

  uint32_t decoded = 0;
  int emptyClasses = 0; // in a row
  int64_t height = 0;
  int dh = 0; // an out-of-band height difference keeps the previous value
  while (decoded < p.numNewSyms) {
    coders.decodeInt(&dh, coders.iadhStats, p.dhTable);
    if (dh < 0 && -int64_t(dh) >= height)
      return fail("Bad delta-height value in JBIG2 symbol dictionary");
    height += dh;
    int64_t width = 0, totalWidth = 0;
    const uint32_t classStart = decoded;
    widths.clear();
    // Every class costs work, so no damaged data can make empty classes for ever.
    if (!coders.chargeWork(integerCost))
      return nullptr;
    for (;;) {
      int dw = 0;
      if (!coders.decodeInt(&dw, coders.iadwStats, p.dwTable))
        break; // out of band: the class ends
      if (dw < 0 && -int64_t(dw) >= width)
        return fail("Bad delta-height value in JBIG2 symbol dictionary");
      if (decoded >= p.numNewSyms)
        break; // more symbols than announced: the class ends with the last one
      if (!coders.chargeWork(integerCost))
        return nullptr;
      width += dw;
      if (huff && !p.refAgg) {
        widths.push_back(width);
        totalWidth += width;
        ++decoded;
        continue;
      }
      JBIG2Bitmap *bitmap;
      if (p.refAgg) {
        int aggregates = 0;
        if (!coders.decodeInt(&aggregates, coders.iaaiStats, p.aggInstTable))
          break; // out of band: the class ends
        if (aggregates == 1) {
          uint32_t id = huff ? coders.huff.readBits(p.symCodeLen)
                             : coders.arith.decodeSymbolId(p.symCodeLen, coders.iaidStats);
          int rdx = 0, rdy = 0, size = 0;
          coders.decodeInt(&rdx, coders.iardxStats, huff ? jbig2StandardTables[15] : nullptr);
          coders.decodeInt(&rdy, coders.iardyStats, huff ? jbig2StandardTables[15] : nullptr);
          if (huff)
            coders.huff.decodeInt(&size, jbig2StandardTables[1]);
          const JBIG2Bitmap *reference = id < p.numInputSyms + decoded ? symbols.get(id) : nullptr;
          if (!reference)
            return fail("Invalid symbol number in JBIG2 symbol dictionary");
          RefinementData data(coders, huff, size);
          bitmap = decodeRefinementRegion(coders, width, height, p.refTemplate, false, *reference,
                                          rdx, rdy, p.refAtx, p.refAty);
        } else {
          JBIG2TextRegionParams text;
          text.huff = huff;
          text.refine = true;
          text.width = width;
          text.height = height;
          text.numInstances = uint32_t(std::max(aggregates, 0));
          text.syms = symbols.data();
          text.numSyms = p.numInputSyms + decoded;
          text.symCodeLen = p.symCodeLen;
          text.combOp = jbig2Or;
          text.refCorner = 1;
          if (huff) {
            text.fsTable = jbig2StandardTables[6];
            text.dsTable = jbig2StandardTables[8];
            text.dtTable = jbig2StandardTables[11];
            text.rdwTable = text.rdhTable = text.rdxTable = text.rdyTable = jbig2StandardTables[15];
            text.rsizeTable = jbig2StandardTables[1];
          }
          text.refTemplate = p.refTemplate;
          std::copy(p.refAtx, p.refAtx + 2, text.refAtx);
          std::copy(p.refAty, p.refAty + 2, text.refAty);
          bitmap = decodeTextRegion(coders, text);
        }
      } else {
        bitmap = decodeGenericRegion(coders, false, width, height, p.templ, false, nullptr, p.atx,
                                     p.aty, 0);
      }
      symbols.setNew(decoded++, bitmap);
    }
    if (huff && !p.refAgg) {
      // The class's symbols side by side in one collective bitmap.
      int size = 0;
      coders.huff.decodeInt(&size, p.bmSizeTable);
      coders.huff.reset();
      std::unique_ptr<JBIG2Bitmap> collective;
      if (size == 0) {
        collective.reset(coders.newBitmap(totalWidth, height));
        if (collective->hasData()) {
          const int line = collective->getLineSize();
          for (int y = 0; y < collective->getHeight(); ++y) {
            uint8_t *row = collective->getRow(y);
            for (int i = 0; i < line; ++i) {
              unsigned byte;
              if (!coders.readUByte(&byte))
                return fail("Unexpected EOF in JBIG2 stream");
              row[i] = uint8_t(byte);
            }
          }
        }
      } else {
        collective.reset(decodeGenericRegion(coders, true, totalWidth, height, 0, false, nullptr,
                                             nullptr, nullptr, size));
      }
      int64_t x = 0;
      for (uint32_t i = classStart; i < decoded; ++i) {
        const int64_t w = widths[i - classStart];
        symbols.setNew(i, coders.newSlice(*collective, x, 0, w, height));
        x += w;
      }
    }
    if (decoded == classStart) {
      // An empty class makes no progress: damaged data, or fill bits past its end.
      if ((huff && coders.huff.atEnd()) || coders.source.atEnd() ||
          ++emptyClasses > maxEmptyClasses)
        return fail("Unexpected EOF in JBIG2 stream");
    } else {
      emptyClasses = 0;
    }
  }

  // Exports: runs over all input and new symbols, alternately skipped and exported.
  const uint32_t total = symbols.size();
  const uint32_t numExported = std::min(p.numExSyms, total);
  std::unique_ptr<JBIG2SymbolDict> dict(new JBIG2SymbolDict(segNum, numExported));
  uint32_t i = 0, j = 0;
  bool exporting = false;
  int zeroRuns = 0;
  for (uint32_t runs = 0; i < total; ++runs) {
    int run = 0;
    coders.decodeInt(&run, coders.iaexStats, huff ? jbig2StandardTables[1] : nullptr);
    // Two empty runs in a row, a negative run or more runs than symbols make no progress.
    zeroRuns = run == 0 ? zeroRuns + 1 : 0;
    if (run < 0 || zeroRuns >= 2 || runs > total)
      return fail("Bad exported symbol runs in JBIG2 symbol dictionary");
    uint32_t count = std::min(uint32_t(run), total - i);
    if (exporting) {
      for (uint32_t n = 0; n < count; ++n, ++i) {
        const JBIG2Bitmap *symbol = symbols.get(i);
        if (j < numExported && symbol) {
          if (!coders.chargeWork(placementCost(*symbol)))
            return nullptr;
          dict->setBitmap(j, new JBIG2Bitmap(0, *symbol));
        }
        if (j < numExported)
          ++j;
      }
    } else {
      i += count;
    }
    exporting = !exporting;
  }
  return dict.release();
}
