// Shadings, mesh shadings and patterns as read: dictionary failures with their messages, defaults,
// colours from functions, and meshes decoded against the facts of the fixture script
// (tests/data/graphics/make_shading_fixtures.py).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/PdfDocument.h"
#include "document/XrefTable.h"
#include "foundation/DynString.h"
#include "graphics/GfxMeshShading.h"
#include "graphics/GfxPattern.h"
#include "graphics/GfxShading.h"
#include "stream/Stream.h"
#include "support/PdfObjects.h"
#include "support/TestFiles.h"

namespace {

#include "data/graphics/ShadingExpected.inc"

// Parses shading and pattern objects from PDF text or fixture files and checks them through their
// getters. Text cases mostly pass through parsed, which brackets the parse with a stderr capture,
// so a message list holds one parse alone and replaces what the vector held before. It takes the
// object by value and destroys it on return, so a shading has to live on without its source. The
// cast to T is unchecked: the caller must name the class that fits the ShadingType, and a failed
// parse comes back as a null pointer.
template <class T> std::unique_ptr<T> parsed(testobj::Obj obj, std::vector<std::string> *messages) {
  testing::internal::CaptureStderr();
  GfxShading *shading = GfxShading::parse(obj.get());
  *messages = testfiles::messageLines(testing::internal::GetCapturedStderr());
  return std::unique_ptr<T>(static_cast<T *>(shading));
}

// The shading object 5 of a fixture file (the mesh stream), parsed.
template <class T> std::unique_ptr<T> fixtureShading(const char *file) {
  // HARVEL_TEST_DATA is a macro giving the root of the test data; the file name is relative to its
  // graphics/shading directory.
  std::string path = std::string(HARVEL_TEST_DATA) + "/graphics/shading/" + file;
  // The document is local and gone when the function returns, so the mesh has to be fully decoded
  // during parse; the tests read vertices and patches long after that.
  PdfDocument doc(new DynString(path.c_str()), nullptr, nullptr, nullptr);
  EXPECT_TRUE(doc.isOk()) << file;
  PdfObject obj;
  doc.getXref()->fetch(5, 0, &obj);
  std::unique_ptr<T> shading(static_cast<T *>(GfxShading::parse(&obj)));
  obj.free();
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the callers stop on the null pointer with their own ASSERT_TRUE.
  EXPECT_TRUE(shading) << file;
  return shading;
}

// The body of an exponential function, without its brackets so that callers can wrap it. With C0
// 0, C1 1 and N 1 it returns its input: 0.5 gives 0.5, which is 32768 as a colour component.
const char *const gray = "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1";

} // namespace

TEST(ShadingTest, DictionaryFailuresAndTheirMessages) {
  // One dictionary and its outcome. The messages must match in full and in order, so an extra
  // report fails a case just as a missing one does.
  struct Case {
    std::string text;
    // True turns the text into the dictionary of a stream, the form in which the mesh types are
    // read; types 4 and 7 given as plain dictionaries are rejected.
    bool stream;
    bool built;
    std::vector<std::string> messages;
  };
  const std::string fn = std::string(" /Function << ") + gray + " >>";
  // Leaves out the coordinate and component widths, so that each case can add its own pair with
  // one of them out of range.
  const std::string mesh = "/ShadingType 4 /BitsPerFlag 8";
  // Six Decode numbers are a pair for x, a pair for y and one for the single gray component, the
  // least a mesh with one component needs.
  const std::string meshRest = " /ColorSpace /DeviceGray /Decode [0 1 0 1 0 1]";
  std::string manyFunctions = " /Function [";
  // 33 functions are one more than the 32 colour elements that functions can fill, so the array is
  // refused for its length although each function in it is valid.
  for (int i = 0; i < 33; ++i)
    manyFunctions += std::string("<< ") + gray + " >> ";
  manyFunctions += "]";
  // Parsing stops at the first fatal entry, and several cases rely on that order: those with a bad
  // BitsPerFlag or VerticesPerRow have no Decode or ColorSpace either, yet expect one message.
  // Numbers written as 2.0 or 8.0 are reals and do not pass for integers.
  const Case cases[] = {
      {"(not a dictionary)", false, false, {}},
      {"<< /ShadingType 8 >>", false, false, {"Unimplemented shading type 8"}},
      {"<< /ShadingType 2.0 >>", false, false, {"Invalid ShadingType in shading dictionary"}},
      {"<< /ShadingType 4 >>", false, false, {"Invalid Type 4 shading object"}},
      {"<< /ShadingType 7 >>", false, false, {"Invalid Type 7 shading object"}},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1]" + fn + " >>",
       false,
       false,
       {"Missing or invalid Coords in shading dictionary"}},
      {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 1 1 1] >>",
       false,
       false,
       {"Expected function dictionary or stream"}},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 1]" + manyFunctions + " >>",
       false,
       false,
       {"Invalid Function array in shading dictionary"}},
      {"<< /ShadingType 2 /ColorSpace /Foo /Coords [0 0 1 1]" + fn + " >>",
       false,
       false,
       {"Bad color space 'Foo'", "Bad color space in shading dictionary"}},
      // Background and BBox of a wrong length are reported; the shading stays.
      {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 1] /Background [1 0]" + fn + " >>",
       false,
       true,
       {"Bad Background in shading dictionary"}},
      {"<< /ShadingType 1 /ColorSpace /DeviceGray /BBox [0 0 1]" + fn + " >>",
       false,
       true,
       {"Bad BBox in shading dictionary"}},
      // Mesh bit widths outside the legal ranges, and the other mesh entries.
      {"<< " + mesh + " /BitsPerCoordinate 0 /BitsPerComponent 8" + meshRest + " >>",
       true,
       false,
       {"Missing or invalid BitsPerCoordinate in shading dictionary"}},
      {"<< " + mesh + " /BitsPerCoordinate 33 /BitsPerComponent 8" + meshRest + " >>",
       true,
       false,
       {"Missing or invalid BitsPerCoordinate in shading dictionary"}},
      {"<< " + mesh + " /BitsPerCoordinate 8.0 /BitsPerComponent 8" + meshRest + " >>",
       true,
       false,
       {"Missing or invalid BitsPerCoordinate in shading dictionary"}},
      {"<< " + mesh + " /BitsPerCoordinate 8 /BitsPerComponent 17" + meshRest + " >>",
       true,
       false,
       {"Missing or invalid BitsPerComponent in shading dictionary"}},
      {"<< /ShadingType 6 /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 0 >>",
       true,
       false,
       {"Missing or invalid BitsPerFlag in shading dictionary"}},
      {"<< /ShadingType 7 /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 9 >>",
       true,
       false,
       {"Missing or invalid BitsPerFlag in shading dictionary"}},
      {"<< /ShadingType 5 /BitsPerCoordinate 8 /BitsPerComponent 8 /VerticesPerRow 1 >>",
       true,
       false,
       {"Missing or invalid VerticesPerRow in shading dictionary"}},
      {"<< " + mesh + " /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 1 0 1 0] >>",
       true,
       false,
       {"Missing or invalid Decode array in shading dictionary"}},
      {"<< " + mesh + " /BitsPerCoordinate 8 /BitsPerComponent 8" + meshRest + manyFunctions +
           " >>",
       true,
       false,
       {"Invalid Function array in shading dictionary"}},
      {"<< " + mesh +
           " /BitsPerCoordinate 8 /BitsPerComponent 8 /ColorSpace 5 /Decode [0 1 0 1 "
           "0 1] >>",
       true,
       false,
       {"Bad color space - expected name or array", "Bad color space in shading dictionary"}},
  };
  for (const Case &c : cases) {
    // Adds the dictionary text to any failure below, since the cases share the same two
    // assertions.
    SCOPED_TRACE(c.text);
    std::vector<std::string> messages;
    std::unique_ptr<GfxShading> shading;
    if (c.stream) {
      // Cuts three characters from each end, the opening and closing brackets with their space:
      // "<< /A 1 >>" has 10 characters, and 4 from index 3 give "/A 1". A stream case must
      // therefore start with "<< " and end with " >>" exactly.
      std::string dict = c.text.substr(3, c.text.size() - 6);
      // The zero bytes merely give the stream a body. Every stream case here is meant to fail on
      // its dictionary.
      shading = parsed<GfxShading>(testobj::stream(dict.c_str(), std::string(16, '\0')), &messages);
    } else {
      shading = parsed<GfxShading>(testobj::parse(c.text.c_str()), &messages);
    }
    EXPECT_EQ(bool(shading), c.built);
    EXPECT_EQ(messages, c.messages);
  }
}

TEST(ShadingTest, EntriesAndDefaults) {
  std::vector<std::string> messages;
  auto fs = parsed<GfxFunctionShading>(
      testobj::parse("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 2 0 1] /Function "
                     "<< /FunctionType 4 /Domain [0 2 0 1] /Range [0 1] /Length 0 >> >>"),
      &messages);
  // A function that is not a stream fails the shading; build the stream form.
  EXPECT_FALSE(fs);
  // The program halves the sum of its two inputs. At (2, 1) that is 1.5, which the function's
  // Range cuts to 1.
  testobj::Obj program =
      testobj::stream("/FunctionType 4 /Domain [0 2 0 1] /Range [0 1]", "{ add 0.5 mul }");
  // A background of 99999 would be 6553534464 in units of 1/65536, far above the largest 32-bit
  // value. The BBox has its corners in reverse order on purpose.
  testobj::Obj dict = testobj::parse("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 2 0 1] "
                                     "/Background [99999] /BBox [5 6 1 2] >>");
  dict->dictAdd(dupCString("Function"), program.get());
  // The dictionary now holds the stream, so the wrapper is emptied without freeing it; otherwise
  // both would release the same object.
  program->initNone();
  fs = parsed<GfxFunctionShading>(std::move(dict), &messages);
  ASSERT_TRUE(fs);
  EXPECT_TRUE(messages.empty());
  // The dictionary lists the domain as x range then y range, [0 2 0 1]; the getter gives the low
  // corner and then the high corner, (0, 0) and (2, 1).
  const double *d = fs->getDomain();
  EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, 0, 2, 1}));
  // No Matrix entry was given, so the identity is expected.
  EXPECT_EQ(std::vector<double>(fs->getMatrix(), fs->getMatrix() + 6),
            (std::vector<double>{1, 0, 0, 1, 0, 0}));
  ASSERT_TRUE(fs->getHasBackground());
  EXPECT_EQ(fs->getBackground().c[0], INT32_MAX); // saturated, not wrapped
  ASSERT_TRUE(fs->getHasBBox());
  EXPECT_EQ(std::vector<double>(fs->getBBox(), fs->getBBox() + 4),
            (std::vector<double>{5, 6, 1, 2})); // as stored
  ColorValue color;
  fs->getColorAt(2, 1, &color);
  EXPECT_EQ(color.c[0], 65536);
  // A calculator function can report errors while it runs, so the answer is true here; the
  // exponential function of the axial shading below gives false.
  EXPECT_TRUE(fs->evaluationMayReport());

  auto axial = parsed<GfxAxialShading>(
      testobj::parse((std::string("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [1 2 3 4] "
                                  "/Domain [0 1 2] /Extend [true 5] /Function << ") +
                      gray + " >> >>")
                         .c_str()),
      &messages);
  ASSERT_TRUE(axial);
  // A Domain of three numbers does not fail the shading, and the parameter still runs from 0 to 1.
  EXPECT_EQ(axial->getT0(), 0);
  EXPECT_EQ(axial->getT1(), 1);
  EXPECT_TRUE(axial->getExtendStart());
  // The second Extend element is the number 5, not a boolean, so that end stays unextended while
  // the first element is still honoured.
  EXPECT_FALSE(axial->getExtendEnd());
  EXPECT_FALSE(axial->getHasBackground());
  EXPECT_FALSE(axial->evaluationMayReport());
  std::unique_ptr<GfxShading> copy(axial->clone());
  // The original goes before the copy is evaluated, so a clone that merely shared its functions
  // without holding them would fail here.
  axial.reset();
  static_cast<GfxAxialShading *>(copy.get())->getColorAt(0.5, &color);
  EXPECT_EQ(color.c[0], 32768);
}

TEST(ShadingTest, FunctionOutputsLandFromTheirIndexOn) {
  std::vector<std::string> messages;
  // Three one-output functions give components 0, 1, 2; an output of 1.5 is not clipped.
  auto three = parsed<GfxAxialShading>(
      testobj::parse("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [ "
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.25] /N 1 >> "
                     "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >> "
                     "<< /FunctionType 2 /Domain [0 1] /C0 [1.5] /C1 [1.5] /N 1 >> ] >>"),
      &messages);
  ASSERT_TRUE(three);
  ColorValue color;
  // C0 equals C1 in each function, so the parameter 0.3 has no influence: 0.25, 0.5 and 1.5 times
  // 65536 give the three values. The fourth component has no function and must be zero.
  three->getColorAt(0.3, &color);
  EXPECT_EQ(color.c[0], 16384);
  EXPECT_EQ(color.c[1], 32768);
  EXPECT_EQ(color.c[2], 98304);
  EXPECT_EQ(color.c[3], 0);

  // Two functions of 32 outputs, the second from element 1 on: nothing is written past the 32.
  // The identity at index 2 copies its input to element 2 and its zeros after it; a stitching
  // function without Range at index 3 writes its subfunction's two outputs.
  std::string ones = "{ pop", twos = "{ pop", range = "[";
  // Each program drops its input and pushes 32 constants. The Range needs one pair per output, and
  // -9 to 9 is wide enough to leave 1 and 2 unclipped.
  for (int i = 0; i < 32; ++i) {
    ones += " 1";
    twos += " 2";
    range += " -9 9";
  }
  testobj::Obj f1 =
      testobj::stream(("/FunctionType 4 /Domain [0 1] /Range " + range + "]").c_str(), ones + " }");
  testobj::Obj f2 =
      testobj::stream(("/FunctionType 4 /Domain [0 1] /Range " + range + "]").c_str(), twos + " }");
  // Position in the array decides the first component a function writes, and later functions
  // overwrite earlier ones, so the order of these four is what is tested.
  testobj::Obj arr = testobj::array(std::move(f1), std::move(f2), testobj::parse("/Identity"),
                                    testobj::parse("<< /FunctionType 3 /Domain [0 1] /Functions "
                                                   "[<< /FunctionType 2 /Domain [0 1] /C0 [0 0] "
                                                   "/C1 [0.5 0.25] /N 1 >>] /Bounds [] /Encode "
                                                   "[0 1] >>"));
  testobj::Obj dict =
      testobj::parse("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>");
  dict->dictAdd(dupCString("Function"), arr.get());
  // As with the program above, the dictionary has taken over the array and the wrapper must let go
  // of it.
  arr->initNone();
  auto many = parsed<GfxAxialShading>(std::move(dict), &messages);
  ASSERT_TRUE(many);
  many->getColorAt(1, &color);
  // At input 1 the first function sets all 32 elements to 1, and the second sets elements 1 to 31
  // to 2. The identity then puts 1 at element 2 and zeros from 3 on, and the stitching function
  // puts 0.5 and 0.25 at 3 and 4. That leaves 1, 2, 1, 0.5, 0.25, 0.
  const ColorComponent want[6] = {65536, 2 * 65536, 65536, 32768, 16384, 0};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(color.c[k], want[k]) << k;
  // The last element held 1, then 2, and is zero because the identity's trailing zeros reach the
  // end of the colour.
  EXPECT_EQ(color.c[31], 0);
}

TEST(ShadingTest, TriangleMeshesAsEncoded) {
  auto four = fixtureShading<GfxGouraudTriangleShading>("type4.pdf");
  ASSERT_TRUE(four);
  // The count comes from the size of the expected table and is asserted, since the loop uses the
  // mesh's own count to index that table.
  ASSERT_EQ(four->getVertexCount(), int(sizeof type4Vertices / sizeof type4Vertices[0]));
  for (int i = 0; i < four->getVertexCount(); ++i) {
    const ShadingVertex &v = four->getVertex(i);
    EXPECT_DOUBLE_EQ(v.x, type4Vertices[i].x) << i;
    EXPECT_DOUBLE_EQ(v.y, type4Vertices[i].y) << i;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(v.color.c[k], type4Vertices[i].color[k]) << i;
    // The fixture's colours have three components; the next one must not keep stray data.
    EXPECT_EQ(v.color.c[3], 0);
  }
  ASSERT_EQ(four->getTriangleCount(), int(sizeof type4Triangles / sizeof type4Triangles[0]));
  for (int i = 0; i < four->getTriangleCount(); ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(four->getTriangleIndices(i)[k], type4Triangles[i][k]) << i;

  auto five = fixtureShading<GfxGouraudTriangleShading>("type5.pdf");
  ASSERT_TRUE(five);
  // Triangle (1, 2, 4) implies rows of three vertices. Two full rows make two cells of two
  // triangles each, and the seventh vertex begins a row too short to form any.
  EXPECT_EQ(five->getVertexCount(), 7);
  ASSERT_EQ(five->getTriangleCount(), 4);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(five->getTriangleIndices(i)[k], type5Triangles[i][k]) << i;
  // Triangle 2 is (1, 2, 4): its colours come from the function at each vertex's parameter.
  double x[3], y[3];
  ColorValue c[3];
  // Returns the three corners by value, already resolved through the indices, with the function
  // applied to the colours. Output slot 0 is therefore vertex 1 and slot 1 is vertex 2.
  five->getTriangle(2, &x[0], &y[0], &c[0], &x[1], &y[1], &c[1], &x[2], &y[2], &c[2]);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(c[0].c[k], type5ColorOfVertex1[k]) << k;
    EXPECT_EQ(c[1].c[k], type5ColorOfVertex2[k]) << k;
  }
  EXPECT_DOUBLE_EQ(x[1], 200);
  EXPECT_DOUBLE_EQ(y[1], 0);
}

TEST(ShadingTest, PatchMeshesAsEncoded) {
  auto six = fixtureShading<GfxPatchMeshShading>("type6.pdf");
  ASSERT_TRUE(six);
  ASSERT_EQ(six->getPatchCount(), 2);
  for (int p = 0; p < 2; ++p) {
    const MeshPatch &patch = six->getPatch(p);
    const MeshPatchPoints &want = type6Patches[p];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // The expected points are a flat list of 16 with i as the slower index, so [2][1] is entry
        // 9. A type 6 patch stores its boundary points alone and the four inner ones are computed,
        // hence a tolerance instead of an exact match.
        EXPECT_NEAR(patch.x[i][j], want.x[4 * i + j], 1e-9) << p << " " << i << j;
        EXPECT_NEAR(patch.y[i][j], want.y[4 * i + j], 1e-9) << p << " " << i << j;
      }
    // The corner colours follow the same order as the points: color[i][j] is entry 2 * i + j.
    EXPECT_EQ(patch.color[0][0].c[0], want.colors[0]) << p;
    EXPECT_EQ(patch.color[0][1].c[0], want.colors[1]) << p;
    EXPECT_EQ(patch.color[1][0].c[0], want.colors[2]) << p;
    EXPECT_EQ(patch.color[1][1].c[0], want.colors[3]) << p;
  }
  auto seven = fixtureShading<GfxPatchMeshShading>("type7.pdf");
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->getPatchCount(), type7Patches);
  // The kept first patch is the one of flag 0, with its 16 points as read.
  EXPECT_DOUBLE_EQ(seven->getPatch(0).x[1][1], 10);
  // Like [1][1], this is an inner control point, which a type 7 patch carries in its data instead
  // of having it computed.
  EXPECT_DOUBLE_EQ(seven->getPatch(0).y[2][1], 20);
  EXPECT_EQ(seven->getPatch(0).color[0][1].c[0], 65536);
}

TEST(ShadingTest, MeshColourComponentsFollowTheDecodePairs) {
  // Decode of 7 numbers: one component (the seventh is ignored); 8-bit coordinates over 0..255
  // and components over 0..1.
  std::string data = {0, char(255), 0, char(128), 0, 0, char(255), 0, 0, char(255), char(255), 0};
  std::vector<std::string> messages;
  // A vertex takes four bytes here: flag, x, y and one component, so the 12 bytes hold three. Had
  // the three components of DeviceRGB set the size, a vertex would take six bytes and there would
  // be two.
  auto mesh = parsed<GfxGouraudTriangleShading>(
      testobj::stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                      "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1 7]",
                      data),
      &messages);
  ASSERT_TRUE(mesh);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(mesh->getVertexCount(), 3);
  EXPECT_EQ(mesh->getVertex(0).x, 255);
  EXPECT_EQ(mesh->getVertex(0).y, 0);
  // 128 / 255 * 65536 is about 32896.5 and is truncated to 32896; rounding up would give 32897.
  EXPECT_EQ(mesh->getVertex(0).color.c[0], int(128 / 255.0 * 65536));
  // The colour space has a second component but Decode has no pair for it, so it stays zero.
  EXPECT_EQ(mesh->getVertex(0).color.c[1], 0);
  EXPECT_EQ(mesh->getVertex(2).color.c[0], 0);
  EXPECT_EQ(mesh->getTriangleCount(), 1);
}

TEST(ShadingTest, PatternEntriesAndDefaults) {
  // The box and step are compared when a pattern is built; in the cases expecting null they are
  // fillers.
  struct Case {
    std::string dict;
    bool built;
    std::vector<std::string> messages;
    std::vector<double> bbox;
    double xStep;
  };
  // Complete except for the BBox, which the cases append in valid and faulty forms.
  const std::string full = "/PatternType 1 /PaintType 2 /TilingType 3 /XStep 4 /YStep 5 "
                           "/Resources << >> ";
  // A missing or malformed entry is reported and replaced, and the tiling pattern is still built:
  // XStep becomes 1, a short BBox becomes [0 0 1 1]. An XStep of 0 is kept as it is, and a BBox
  // element that is not a number silently keeps its default, so /a in third place gives 1. An
  // unusable PatternType gives null without a message.
  const Case cases[] = {
      {full + "/BBox [0 0 8 9]", true, {}, {0, 0, 8, 9}, 4},
      {"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /YStep 1 /Resources << >>",
       true,
       {"Invalid or missing XStep in pattern"},
       {0, 0, 1, 1},
       1},
      {"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 0 /YStep 1 "
       "/Resources << >>",
       true,
       {},
       {0, 0, 1, 1},
       0},
      {full + "/BBox [0 0 /a 10]", true, {}, {0, 0, 1, 10}, 4},
      {full + "/BBox [0 0 3]", true, {"Invalid or missing BBox in pattern"}, {0, 0, 1, 1}, 4},
      {"/PatternType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1",
       true,
       {"Invalid or missing PaintType in pattern", "Invalid or missing TilingType in pattern",
        "Invalid or missing Resources in pattern"},
       {0, 0, 1, 1},
       1},
      {"/PatternType 3", false, {}, {}, 0},
      {"/PatternType 1.0", false, {}, {}, 0},
      // A shading pattern must be a dictionary.
      {"/PatternType 2 /Shading << /ShadingType 8 >>", false, {}, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dict);
    // All cases are wrapped as streams. That is what makes the last one fail, and since no message
    // about shading type 8 is expected, its shading must not even be parsed.
    testobj::Obj obj = testobj::stream(c.dict.c_str(), "1 0 d0");
    testing::internal::CaptureStderr();
    std::unique_ptr<GfxPattern> pattern(GfxPattern::parse(obj.get()));
    // Compared before the null check below, so that the cases without a pattern are also held to
    // their empty message list.
    EXPECT_EQ(testfiles::messageLines(testing::internal::GetCapturedStderr()), c.messages);
    ASSERT_EQ(bool(pattern), c.built);
    if (!pattern)
      continue;
    // The cast holds because the cases that build a pattern all have PatternType 1.
    auto *tiling = static_cast<GfxTilingPattern *>(pattern.get());
    EXPECT_EQ(std::vector<double>(tiling->getBBox(), tiling->getBBox() + 4), c.bbox);
    EXPECT_EQ(tiling->getXStep(), c.xStep);
  }

  // Matrix of five numbers: ignored silently. A missing Shading: null without a message.
  testing::internal::CaptureStderr();
  testobj::Obj withMatrix =
      testobj::stream((full + "/BBox [0 0 1 1] /Matrix [2 0 0 2 1]").c_str(), "x");
  std::unique_ptr<GfxPattern> tiling(GfxPattern::parse(withMatrix.get()));
  testobj::Obj noShading = testobj::parse("<< /PatternType 2 >>");
  EXPECT_EQ(GfxPattern::parse(noShading.get()), nullptr);
  EXPECT_TRUE(testfiles::messageLines(testing::internal::GetCapturedStderr()).empty());
  ASSERT_TRUE(tiling);
  const double *m = static_cast<GfxTilingPattern *>(tiling.get())->getMatrix();
  EXPECT_EQ(std::vector<double>(m, m + 6), (std::vector<double>{1, 0, 0, 1, 0, 0}));

  // A clone keeps its own references: the cell stays readable once the first is gone.
  std::unique_ptr<GfxPattern> copy(tiling->clone());
  tiling.reset();
  withMatrix = testobj::Obj();
  Stream *cell = static_cast<GfxTilingPattern *>(copy.get())->getContentStream()->getStream();
  ASSERT_NE(cell, nullptr);
  cell->reset();
  EXPECT_EQ(cell->getChar(), 'x');
  cell->close();

  testobj::Obj shadingPattern = testobj::parse(
      (std::string("<< /PatternType 2 /Matrix [2 0 0 2 5 6] /Shading << /ShadingType 2 "
                   "/ColorSpace /DeviceGray /Coords [0 0 1 0] /Function << ") +
       gray + " >> >> >>")
          .c_str());
  std::unique_ptr<GfxPattern> sp(GfxPattern::parse(shadingPattern.get()));
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->getType(), 2);
  std::unique_ptr<GfxPattern> spCopy(sp->clone());
  sp.reset();
  auto *shading = static_cast<GfxShadingPattern *>(spCopy.get());
  EXPECT_EQ(shading->getMatrix()[4], 5);
  EXPECT_EQ(shading->getShading()->getType(), 2);
}
