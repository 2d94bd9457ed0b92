// Mesh shadings: the bit reader and the triangle and patch mesh readers over packed data. Input:
// one byte for the type (4 + low 2 bits; bit 2 adds a Function, bit 3 picks DeviceRGB over
// DeviceGray), one each for BitsPerCoordinate, BitsPerComponent and BitsPerFlag or VerticesPerRow
// (mostly legal values, raw ones when the high bit is set), one for the Decode pairs (1 + low 2
// bits), then the mesh data. Every triangle is taken, every patch read, and a clone made.
#include "FuzzSupport.h"

#include "graphics/GfxMeshShading.h"

namespace {

void addNumbers(PdfObject *dict, const char *key, std::initializer_list<double> values, int pairs) {
  PdfObject arr;
  arr.initArray(nullptr);
  for (double v : values) {
    PdfObject n;
    n.initReal(v);
    arr.arrayAdd(&n);
  }
  for (int i = 0; i < pairs; ++i) {
    PdfObject n;
    n.initReal(i % 2 ? -1 : 0);
    arr.arrayAdd(&n);
    n.initReal(1);
    arr.arrayAdd(&n);
  }
  dict->dictAdd(dupCString(key), &arr);
}

// A mostly legal width: one of `legal`, or a raw value around the legal range.
int width(int byte, const int *legal, int count) {
  return byte & 0x80 ? (byte & 0x7f) - 8 : legal[(byte & 0x7f) % count];
}

} // namespace

HARVEL_FUZZ_TARGET(meshshading) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 5);
  int type = 4 + (p.byte(0) & 3);
  static const int coordinateBits[] = {1, 2, 4, 8, 12, 16, 24, 32};
  static const int componentBits[] = {1, 2, 4, 8, 12, 16};
  static const int flagBits[] = {2, 4, 8, 1};

  DictBuilder dict;
  dict.addInt("ShadingType", type);
  dict.addName("ColorSpace", p.byte(0) & 8 ? "DeviceRGB" : "DeviceGray");
  dict.addInt("BitsPerCoordinate", width(p.byte(1), coordinateBits, 8));
  dict.addInt("BitsPerComponent", width(p.byte(2), componentBits, 6));
  if (type == 5)
    dict.addInt("VerticesPerRow", p.byte(3) & 0x80 ? p.byte(3) - 128 : 2 + (p.byte(3) & 7));
  else
    dict.addInt("BitsPerFlag", width(p.byte(3), flagBits, 4));
  int pairs = 1 + (p.byte(4) & 3);
  addNumbers(dict.get(), "Decode", {0, 100, 0, 100}, pairs);
  if (p.byte(0) & 4) {
    DictBuilder fn;
    fn.addInt("FunctionType", 2);
    fn.addInt("N", 1);
    addNumbers(fn.get(), "Domain", {}, 1);
    addNumbers(fn.get(), "C0", {0, 0, 0}, 0);
    addNumbers(fn.get(), "C1", {1, 0.5, 0.25}, 0);
    dict.addDict("Function", fn);
  }

  char *block = static_cast<char *>(memAlloc(int(size)));
  if (size)
    std::memcpy(block, data, size);
  PdfObject obj;
  obj.initStream(new MemStream(block, 0, unsigned(size), dict.get()));
  GfxShading *shading = GfxShading::parse(&obj);
  obj.free();
  memFree(block);
  if (!shading)
    return;
  if (type <= 5) {
    auto *mesh = static_cast<GfxGouraudTriangleShading *>(shading);
    for (int i = 0; i < mesh->getTriangleCount(); ++i) {
      const int *v = mesh->getTriangleIndices(i);
      for (int k = 0; k < 3; ++k)
        if (v[k] < 0 || v[k] >= mesh->getVertexCount())
          checkFailed("a triangle names a vertex that was not read");
      double x[3], y[3];
      ColorValue c[3];
      mesh->getTriangle(i, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
    }
  } else {
    auto *mesh = static_cast<GfxPatchMeshShading *>(shading);
    double sum = 0;
    for (int i = 0; i < mesh->getPatchCount(); ++i)
      sum += mesh->getPatch(i).x[1][1] + mesh->getPatch(i).color[1][1].c[0];
    (void)sum;
  }
  delete shading->clone();
  delete shading;
}
