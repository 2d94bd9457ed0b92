// Mesh shadings: free-form and lattice Gouraud triangle meshes (types 4 and 5) and Coons and
// tensor-product patch meshes (types 6 and 7), read whole from the packed bits of the shading's
// stream by a most-significant-bit-first reader.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/GfxShading.h"

class Stream;

// Reads packed values from a stream, most significant bit first. The constructor resets the
// stream (borrowed), the destructor closes it.
class ShadingBitReader {
public:
  explicit ShadingBitReader(Stream *str);
  ~ShadingBitReader();
  ShadingBitReader(const ShadingBitReader &) = delete;
  ShadingBitReader &operator=(const ShadingBitReader &) = delete;

  // The next n bits (1..32) into *value; false at the end of the data, *value then untouched.
  bool readBits(int n, uint32_t *value);
  // Drops the unread bits of the current byte.
  void alignToByte() { bitsLeft = 0; }

private:
  Stream *stream;
  int bitBuf = 0;
  int bitsLeft = 0;
};

struct ShadingVertex {
  double x = 0, y = 0;
  ColorValue color;
};

// Control points p[i][j] as x[i][j], y[i][j]; corner colours color[0][0] at p[0][0], color[0][1]
// at p[0][3], color[1][0] at p[3][0], color[1][1] at p[3][3].
struct MeshPatch {
  double x[4][4] = {};
  double y[4][4] = {};
  ColorValue color[2][2];
};

// What types 4 to 7 share in their dictionaries: bit widths, Decode ranges, functions.
struct MeshEncoding {
  int bitsPerCoordinate = 0;
  int bitsPerComponent = 0;
  int bitsPerFlag = 0;
  int verticesPerRow = 0; // type 5 only
  double xMin = 0, xScale = 0, yMin = 0, yScale = 0;
  int nComps = 0; // the colour values stored per vertex or corner: the pairs of Decode
  double cMin[maxColorComponents] = {};
  double cScale[maxColorComponents] = {};
};

class GfxGouraudTriangleShading : public GfxShading {
public:
  // `type` 4 or 5, the stream's dictionary and the stream, borrowed; null after a message.
  static GfxGouraudTriangleShading *parse(int type, PdfDict *dict, Stream *str);
  GfxShading *clone() const override { return new GfxGouraudTriangleShading(*this); }

  int getVertexCount() const { return int(vertices.size()); }
  const ShadingVertex &getVertex(int i) const { return vertices[i]; }
  int getTriangleCount() const { return int(triangles.size()); }
  const int *getTriangleIndices(int i) const { return triangles[i].v; }
  // The three vertices of triangle i; with functions each colour is their value at the
  // vertex's parameter t (its component 0).
  void getTriangle(int i, double *x0, double *y0, ColorValue *color0, double *x1, double *y1,
                   ColorValue *color1, double *x2, double *y2, ColorValue *color2) const;

private:
  struct Triangle {
    int v[3];
  };
  explicit GfxGouraudTriangleShading(int type) : GfxShading(type) {}
  GfxGouraudTriangleShading(const GfxGouraudTriangleShading &other) = default;
  void vertexColor(int index, ColorValue *color) const;

  std::vector<ShadingVertex> vertices;
  std::vector<Triangle> triangles;
};

class GfxPatchMeshShading : public GfxShading {
public:
  // `type` 6 or 7, the stream's dictionary and the stream, borrowed; null after a message.
  static GfxPatchMeshShading *parse(int type, PdfDict *dict, Stream *str);
  GfxShading *clone() const override { return new GfxPatchMeshShading(*this); }

  int getPatchCount() const { return int(patches.size()); }
  // The functions are read and kept but never evaluated: corner colours go to the fill as read.
  const MeshPatch &getPatch(int i) const { return patches[i]; }

private:
  explicit GfxPatchMeshShading(int type) : GfxShading(type) {}
  GfxPatchMeshShading(const GfxPatchMeshShading &other) = default;

  std::vector<MeshPatch> patches;
};
