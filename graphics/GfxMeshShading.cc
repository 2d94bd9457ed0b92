/*
 * Turns the bit-packed data of mesh shadings into triangles that index a shared vertex list (types
 * 4 and 5) or into patches of 4 by 4 control points with four corner colours (types 6 and 7). Both
 * parse methods first take bit widths and Decode scales from the dictionary, then the colour
 * functions, then read records from the stream until it ends or the budget is spent, and finally
 * read the common entries. A failure in a dictionary step gives null, while data that stops early
 * just leaves a shorter mesh. Triangle colours are stored as read, and the colour functions are
 * applied when a triangle is fetched.
 */
#include "graphics/GfxMeshShading.h"

#include <climits>
#include <cmath>

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "graphics/Function.h"
#include "stream/Stream.h"

//------------------------------------------------------------------------ ShadingBitReader

ShadingBitReader::ShadingBitReader(Stream *str) : stream(str) {
  stream->reset();
}

// Closes the stream but does not delete it. The parse methods keep the reader in an inner block so
// that this happens before they go on to the remaining dictionary entries.
ShadingBitReader::~ShadingBitReader() {
  stream->close();
}

// Reads n bits, highest bit first, for n in 1..32. At the end of the data it gives false, leaves
// *value unset, and the bits already taken are lost, so callers stop there.
bool ShadingBitReader::readBits(int n, uint32_t *value) {
  // At most 7 bits are ever left over from a byte, so n is small here and the shift in the mask
  // stays within range.
  if (bitsLeft >= n) {
    bitsLeft -= n;
    *value = uint32_t(bitBuf >> bitsLeft) & ((1u << n) - 1);
    return true;
  }
  // Starts with the leftover bits, then appends whole bytes and the top of a last one. With 3 bits
  // left and n = 12: 3 bits, then 8 from the next byte, then 1 from the byte after, which leaves
  // bitsLeft at 7.
  uint64_t v = uint64_t(bitBuf) & ((1u << bitsLeft) - 1);
  n -= bitsLeft;
  bitsLeft = 0;
  while (n > 0) {
    int c = stream->getChar();
    if (c < 0)
      return false;
    if (n >= 8) {
      v = v << 8 | uint64_t(c);
      n -= 8;
    } else {
      v = v << n | uint64_t(c >> (8 - n));
      // The whole byte is kept; the masks above strip the bits already used.
      bitBuf = c;
      bitsLeft = 8 - n;
      n = 0;
    }
  }
  *value = uint32_t(v);
  return true;
}

//------------------------------------------------------------------------ shared reading

namespace {

// Reads the integer `key` into *value when it is in low..high; else reports `message`.
bool readWidth(PdfDict *dict, const char *key, int low, int high, const char *message, int *value) {
  PdfObject obj;
  dict->lookup(key, &obj);
  bool ok = obj.isInt() && obj.getInt() >= low && obj.getInt() <= high;
  *value = obj.getInt();
  obj.free();
  if (!ok)
    reportError(-1, "%s", message);
  return ok;
}

// 2^bits - 1 in double, so that no width overflows an integer.
double maxRaw(int bits) {
  // For 32 bits this gives 4294967295 exactly, where shifting a 32-bit integer by 32 would be
  // undefined.
  return std::ldexp(1.0, bits) - 1;
}

// The bit widths and the Decode array of a mesh dictionary (BitsPerFlag for types 4, 6 and 7,
// VerticesPerRow for type 5); false after a message.
bool readEncoding(int type, PdfDict *dict, MeshEncoding *enc) {
  if (!readWidth(dict, "BitsPerCoordinate", 1, 32,
                 "Missing or invalid BitsPerCoordinate in shading dictionary",
                 &enc->bitsPerCoordinate) ||
      !readWidth(dict, "BitsPerComponent", 1, 16,
                 "Missing or invalid BitsPerComponent in shading dictionary",
                 &enc->bitsPerComponent))
    return false;
  if (type == 5) {
    // Fewer than two vertices a row make no lattice.
    if (!readWidth(dict, "VerticesPerRow", 2, INT_MAX,
                   "Missing or invalid VerticesPerRow in shading dictionary", &enc->verticesPerRow))
      return false;
  } else if (!readWidth(dict, "BitsPerFlag", 1, 8,
                        "Missing or invalid BitsPerFlag in shading dictionary",
                        &enc->bitsPerFlag)) {
    return false;
  }

  PdfObject decode;
  dict->lookup("Decode", &decode);
  int length = decode.isArray() ? decode.arrayGetLength() : 0;
  // Four numbers for x and y and one pair for a single colour component are the least that can be
  // used.
  if (length < 6) {
    reportError(-1, "Missing or invalid Decode array in shading dictionary");
    decode.free();
    return false;
  }
  double v[4 + 2 * maxColorComponents];
  // Entries beyond the room in v, and so beyond maxColorComponents pairs, are ignored.
  int used = length < 4 + 2 * maxColorComponents ? length : 4 + 2 * maxColorComponents;
  for (int i = 0; i < used; ++i) {
    PdfObject elem;
    v[i] = decode.arrayGet(i, &elem)->getNum();
    elem.free();
  }
  decode.free();
  enc->xMin = v[0];
  // Maps raw 0 to the low bound and the largest raw value to the high one. With 8 bits and bounds
  // 0 and 100 the scale is 100 / 255, so raw 255 gives 100.
  enc->xScale = (v[1] - v[0]) / maxRaw(enc->bitsPerCoordinate);
  enc->yMin = v[2];
  enc->yScale = (v[3] - v[2]) / maxRaw(enc->bitsPerCoordinate);
  // The component count comes from the Decode length, not from the colour space. An odd last
  // number is dropped: length 11 gives (11 - 4) / 2 = 3.
  enc->nComps = (used - 4) / 2;
  for (int k = 0; k < enc->nComps; ++k) {
    enc->cMin[k] = v[4 + 2 * k];
    enc->cScale[k] = (v[5 + 2 * k] - v[4 + 2 * k]) / maxRaw(enc->bitsPerComponent);
  }
  return true;
}

// Both coordinates use the same bit width, x first. The product is formed in double, so a full
// 32-bit raw value does not overflow.
bool readPoint(ShadingBitReader &bits, const MeshEncoding &enc, double *x, double *y) {
  uint32_t rx, ry;
  if (!bits.readBits(enc.bitsPerCoordinate, &rx) || !bits.readBits(enc.bitsPerCoordinate, &ry))
    return false;
  *x = enc.xMin + rx * enc.xScale;
  *y = enc.yMin + ry * enc.yScale;
  return true;
}

// The colour components of one vertex or corner; the rest of the colour stays zero.
bool readColor(ShadingBitReader &bits, const MeshEncoding &enc, ColorValue *color) {
  *color = ColorValue();
  for (int k = 0; k < enc.nComps; ++k) {
    uint32_t raw;
    if (!bits.readBits(enc.bitsPerComponent, &raw))
      return false;
    color->c[k] = toColorComponent(enc.cMin[k] + raw * enc.cScale[k]);
  }
  return true;
}

// The budget of one mesh: reports once and gives false when `count` has reached `limit`.
bool withinBudget(size_t count, int limit) {
  if (count < size_t(limit))
    return true;
  reportError(-1, "Too many vertices or patches in mesh shading; the rest are ignored");
  return false;
}

} // namespace

//------------------------------------------------------------------------ Gouraud triangles

GfxGouraudTriangleShading *GfxGouraudTriangleShading::parse(int type, PdfDict *dict, Stream *str) {
  MeshEncoding enc;
  if (!readEncoding(type, dict, &enc))
    return nullptr;
  // From here on this method owns the new object, so each failing exit has to delete it.
  GfxGouraudTriangleShading *shading = new GfxGouraudTriangleShading(type);
  if (!shading->readFunctions(dict, true)) {
    delete shading;
    return nullptr;
  }
  std::vector<ShadingVertex> &vertices = shading->vertices;
  std::vector<Triangle> &triangles = shading->triangles;
  {
    ShadingBitReader bits(str);
    // Used by type 4: the number of vertices gathered for a fresh triangle, or 3 once there is a
    // triangle to extend.
    int state = 0;
    for (;;) {
      ShadingVertex vertex;
      uint32_t flag = 0;
      // A vertex cut off by the end of the data is dropped whole, because nothing is stored until
      // all its parts are read.
      if ((type == 4 && !bits.readBits(enc.bitsPerFlag, &flag)) ||
          !readPoint(bits, enc, &vertex.x, &vertex.y) || !readColor(bits, enc, &vertex.color))
        break;
      // Each vertex record starts on a byte boundary, so the padding bits must be skipped before
      // the next one.
      bits.alignToByte();
      if (!withinBudget(vertices.size(), limits::maxMeshVertices))
        break;
      vertices.push_back(vertex);
      if (type == 5)
        continue;
      int n = int(vertices.size()) - 1;
      // The flags of the first three vertices of a fresh triangle are read but have no effect.
      if (state < 2) {
        ++state;
      } else if (state == 2) {
        triangles.push_back({{n - 2, n - 1, n}});
        state = 3;
      } else if (flag == 0) {
        // This vertex is already stored as the first of a new triangle, so two more are needed.
        state = 1;
      } else {
        // Flag 1 continues from the previous triangle's last two vertices, and any other nonzero
        // flag from its first and last. After {0, 1, 2}, vertex 3 gives {1, 2, 3} or {0, 2, 3}.
        // The new triangle is built before push_back can move the storage that `previous` refers
        // to.
        const Triangle &previous = triangles.back();
        if (flag == 1)
          triangles.push_back({{previous.v[1], previous.v[2], n}});
        else
          triangles.push_back({{previous.v[0], previous.v[2], n}});
      }
    }
  }
  if (type == 5) {
    int perRow = enc.verticesPerRow;
    // An incomplete last row is left out. With 3 per row and 8 vertices there are 2 rows, and the
    // last 2 vertices belong to no triangle.
    int rows = int(vertices.size()) / perRow;
    for (int i = 0; i + 1 < rows; ++i) {
      for (int j = 0; j + 1 < perRow; ++j) {
        // Splits each lattice cell in two along the diagonal from a + 1 to b. With 3 per row the
        // first cell has a = 0 and b = 3, giving {0, 1, 3} and {1, 3, 4}.
        int a = i * perRow + j, b = a + perRow;
        triangles.push_back({{a, a + 1, b}});
        triangles.push_back({{a + 1, b, b + 1}});
      }
    }
  }
  if (!shading->readCommonEntries(dict)) {
    delete shading;
    return nullptr;
  }
  return shading;
}

void GfxGouraudTriangleShading::vertexColor(int index, ColorValue *color) const {
  const ColorValue &raw = vertices[index].color;
  if (nColorFunctions == 0) {
    *color = raw;
    return;
  }
  // With functions present the first component is the parameter t, not a colour, so it goes back
  // to double before evaluation.
  double t = fromColorComponent(raw.c[0]);
  evaluateFunctions(&t, 1, color);
}

// The index is not checked, so i must be below the number of triangles. The functions run again
// for all three corners on each call.
void GfxGouraudTriangleShading::getTriangle(int i, double *x0, double *y0, ColorValue *color0,
                                            double *x1, double *y1, ColorValue *color1, double *x2,
                                            double *y2, ColorValue *color2) const {
  const int *v = triangles[i].v;
  *x0 = vertices[v[0]].x;
  *y0 = vertices[v[0]].y;
  vertexColor(v[0], color0);
  *x1 = vertices[v[1]].x;
  *y1 = vertices[v[1]].y;
  vertexColor(v[1], color1);
  *x2 = vertices[v[2]].x;
  *y2 = vertices[v[2]].y;
  vertexColor(v[2], color2);
}

//------------------------------------------------------------------------ patch meshes

namespace {

// The boundary in the order a patch of flag 0 lists it, then the interior of type 7.
const int boundaryOrder[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                  {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
const int interiorOrder[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};

// The edge a patch of flag 1, 2 or 3 shares with the previous one, as p[0][0..3] of the new one,
// and the previous corners that become its colours 0 0 and 0 1.
const int sharedEdge[3][4][2] = {{{0, 3}, {1, 3}, {2, 3}, {3, 3}},
                                 {{3, 3}, {3, 2}, {3, 1}, {3, 0}},
                                 {{3, 0}, {2, 0}, {1, 0}, {0, 0}}};
const int sharedColors[3][2][2] = {{{0, 1}, {1, 1}}, {{1, 1}, {1, 0}}, {{1, 0}, {0, 0}}};

// The interior of a Coons patch from its boundary, for one coordinate.
void coonsInterior(double (&p)[4][4]) {
  // The weights add up to 9 (-4 + 12 - 4 + 6 - 1), so dividing by 9 makes the interior move with
  // the boundary. For an even grid with p[i][j] = j this gives (6 - 6 + 12 - 3) / 9 = 1, as
  // expected. The other three formulas are the same one seen from the other corners.
  p[1][1] = (-4 * p[0][0] + 6 * (p[0][1] + p[1][0]) - 2 * (p[0][3] + p[3][0]) +
             3 * (p[3][1] + p[1][3]) - p[3][3]) /
            9;
  p[1][2] = (-4 * p[0][3] + 6 * (p[0][2] + p[1][3]) - 2 * (p[0][0] + p[3][3]) +
             3 * (p[3][2] + p[1][0]) - p[3][0]) /
            9;
  p[2][1] = (-4 * p[3][0] + 6 * (p[3][1] + p[2][0]) - 2 * (p[3][3] + p[0][0]) +
             3 * (p[0][1] + p[2][3]) - p[0][3]) /
            9;
  p[2][2] = (-4 * p[3][3] + 6 * (p[3][2] + p[2][3]) - 2 * (p[3][0] + p[0][3]) +
             3 * (p[0][2] + p[2][0]) - p[0][0]) /
            9;
}

} // namespace

GfxPatchMeshShading *GfxPatchMeshShading::parse(int type, PdfDict *dict, Stream *str) {
  MeshEncoding enc;
  if (!readEncoding(type, dict, &enc))
    return nullptr;
  GfxPatchMeshShading *shading = new GfxPatchMeshShading(type);
  if (!shading->readFunctions(dict, true)) {
    delete shading;
    return nullptr;
  }
  std::vector<MeshPatch> &patches = shading->patches;
  {
    ShadingBitReader bits(str);
    for (;;) {
      uint32_t flag;
      // The normal end of the data: no further flag can be read.
      if (!bits.readBits(enc.bitsPerFlag, &flag))
        break;
      MeshPatch patch;
      // A patch that shares an edge takes the first row of points from the previous one and
      // reads the remaining 8 boundary points. One without a previous patch, or with a flag of no
      // meaning, has its data read and is dropped.
      bool sharing = flag != 0;
      // When a sharing patch is kept, there is a previous patch and flag - 1 is a valid index into
      // the sharing tables.
      bool keep = flag == 0 || (flag <= 3 && !patches.empty());
      // Skips the first four entries, the row p[0][0..3] that is copied from the previous patch
      // further down.
      const int(*order)[2] = sharing ? boundaryOrder + 4 : boundaryOrder;
      int boundaryPoints = sharing ? 8 : 12;
      bool complete = true;
      for (int k = 0; complete && k < boundaryPoints + (type == 7 ? 4 : 0); ++k) {
        const int *at = k < boundaryPoints ? order[k] : interiorOrder[k - boundaryPoints];
        complete = readPoint(bits, enc, &patch.x[at[0]][at[1]], &patch.y[at[0]][at[1]]);
      }
      // Colours in the order 0 0, 0 1, 1 1, 1 0; a sharing patch reads the last two.
      static const int colorOrder[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      for (int k = sharing ? 2 : 0; complete && k < 4; ++k)
        complete = readColor(bits, enc, &patch.color[colorOrder[k][0]][colorOrder[k][1]]);
      if (!complete)
        break;
      // Done for dropped patches too, since the next flag starts on a byte boundary either way.
      bits.alignToByte();
      if (!keep)
        continue;
      if (sharing) {
        // The previous patch is the last one kept, not a dropped one in between. Only boundary
        // points are copied, so it does not matter that type 6 interiors are still to be computed.
        const MeshPatch &previous = patches.back();
        for (int j = 0; j < 4; ++j) {
          const int *from = sharedEdge[flag - 1][j];
          patch.x[0][j] = previous.x[from[0]][from[1]];
          patch.y[0][j] = previous.y[from[0]][from[1]];
        }
        for (int c = 0; c < 2; ++c) {
          const int *from = sharedColors[flag - 1][c];
          patch.color[0][c] = previous.color[from[0]][from[1]];
        }
      }
      if (!withinBudget(patches.size(), limits::maxMeshPatches))
        break;
      patches.push_back(patch);
    }
  }
  if (type == 6) {
    // Done after reading, when the boundary of each patch is complete, including the edges taken
    // from a neighbour.
    for (MeshPatch &patch : patches) {
      coonsInterior(patch.x);
      coonsInterior(patch.y);
    }
  }
  if (!shading->readCommonEntries(dict)) {
    delete shading;
    return nullptr;
  }
  return shading;
}
