// The image operators of the content interpreter: "Do" on image XObjects, inline images, the
// checks of image dictionaries and the masks handed to the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "graphics/ContentInterpreter.h"
#include "graphics/GfxColorSpace.h"
#include "graphics/ImageColorMap.h"
#include "graphics/OutputDev.h"
#include "stream/Stream.h"
#include "support/PdfObjects.h"
#include "support/TestFiles.h"

using testobj::Obj;

namespace {

// Logs each image call with what the interpreter handed over, and the image bytes it read (all
// of them for a sampled image, none when `readData` is off: then the base behaviour runs).
class ImageLogDev : public OutputDev {
public:
  bool readData = true;
  bool nonText = true;
  std::vector<std::string> calls;

  bool isTopDown() override { return true; }
  bool wantsGlyphCalls() override { return false; }
  bool runsType3Glyphs() override { return false; }
  bool wantsNonTextContent() override { return nonText; }
  void syncTransform(GraphicsState *, double, double, double, double, double, double) override {
    calls.push_back("cm");
  }

  void drawStencilMask(GraphicsState *state, PdfObject *ref, Stream *image, int width, int height,
                       bool invert, bool inlineImage) override {
    calls.push_back("mask " + size(width, height) + (invert ? " invert" : "") +
                    (inlineImage ? " inline" : "") + data(image, inlineImage, width, height, 1, 1));
  }
  void drawSampledImage(GraphicsState *state, PdfObject *ref, Stream *image, int width, int height,
                        ImageColorMap *map, const int *maskColors, bool inlineImage) override {
    std::string call = "image " + size(width, height) + " " + mapText(map);
    if (maskColors) {
      call += " key";
      for (int i = 0; i < 2 * map->getComponentCount(); ++i)
        call += " " + std::to_string(maskColors[i]);
    }
    calls.push_back(
        call + (inlineImage ? " inline" : "") +
        data(image, inlineImage, width, height, map->getComponentCount(), map->getBits()));
  }
  void drawImageWithMask(GraphicsState *, PdfObject *, Stream *, int width, int height,
                         ImageColorMap *map, Stream *mask, int maskWidth, int maskHeight,
                         bool maskInvert) override {
    calls.push_back("masked " + size(width, height) + " " + mapText(map) + " by " +
                    size(maskWidth, maskHeight) + (maskInvert ? " invert" : ""));
  }
  void drawImageWithSoftMask(GraphicsState *, PdfObject *, Stream *, int width, int height,
                             ImageColorMap *map, Stream *mask, int maskWidth, int maskHeight,
                             ImageColorMap *maskMap) override {
    calls.push_back("softmasked " + size(width, height) + " " + mapText(map) + " by " +
                    size(maskWidth, maskHeight) + " " + mapText(maskMap));
  }

private:
  static std::string size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
  static std::string mapText(ImageColorMap *map) {
    return GfxColorSpace::getKindName(map->getColorSpace()->getKind()) + std::string("/") +
           std::to_string(map->getBits());
  }
  std::string data(Stream *image, bool inlineImage, int w, int h, int comps, int bits) {
    if (!readData) {
      if (inlineImage)
        skipImageData(image, inlineImageBytes(w, h, comps, bits));
      return "";
    }
    std::string bytes;
    image->reset();
    int64_t n = inlineImageBytes(w, h, comps, bits);
    for (int64_t i = 0; i < n; ++i) {
      int c = image->getChar();
      if (c < 0)
        break;
      bytes += char(c);
    }
    image->close();
    std::string hex = " [";
    for (unsigned char c : bytes) {
      char two[3];
      snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    return hex + "]";
  }
};

// A page over `resources` (an XObject dictionary of image streams) running one content.
struct ImageRun {
  ImageLogDev dev;
  std::vector<std::string> errors;

  // An image XObject: its name, dictionary entries and data; optionally a mask stream added to
  // its dictionary under `maskKey` ("Mask" or "SMask").
  struct XObject {
    const char *name;
    std::string dict;
    std::string data;
    const char *maskKey = nullptr;
    std::string maskDict = "";
  };

  void run(const std::string &content, const std::vector<XObject> &xobjects = {}) {
    PdfObject resources, xobjectDict;
    resources.initDict(nullptr);
    xobjectDict.initDict(nullptr);
    for (const XObject &x : xobjects) {
      Obj stream = testobj::stream(x.dict.c_str(), x.data);
      if (x.maskKey) {
        Obj mask = testobj::stream(x.maskDict.c_str(), std::string(100, '\x55'));
        PdfObject maskCopy;
        mask->copy(&maskCopy);
        stream->getStream()->getDict()->add(dupCString(x.maskKey), &maskCopy);
      }
      PdfObject copy;
      stream->copy(&copy);
      xobjectDict.dictAdd(dupCString(x.name), &copy);
    }
    resources.dictAdd(dupCString("XObject"), &xobjectDict);
    {
      ContentInterpreter interp(nullptr, &dev, 1, resources.getDict(), 72, 72,
                                PdfRect(0, 0, 612, 792), nullptr, 0, nullptr, nullptr);
      dev.calls.clear();
      Obj contentObj = testobj::stream("", content);
      testing::internal::CaptureStderr();
      interp.runContent(contentObj.get(), true);
      errors = testfiles::messageLines(testing::internal::GetCapturedStderr());
    }
    resources.free();
  }
};

using Calls = std::vector<std::string>;

const char *imageDict = "/Type /XObject /Subtype /Image";

TEST(ImageOperatorsTest, XObjectDictionaries) {
  struct Case {
    std::string dict;
    std::string data;
    Calls calls;
    const char *error; // null: none
  } cases[] = {
      {"/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
       "abcdef",
       {"image 2x1 DeviceRGB/8 [616263646566]"},
       nullptr},
      // Abbreviations are accepted in XObjects too.
      {"/W 2 /H 2 /CS /G /BPC 4", "\x12\x34", {"image 2x2 DeviceGray/4 [1234]"}, nullptr},
      {"/Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] /BitsPerComponent 1",
       "\x80",
       {"image 3x1 Indexed/1 [80]"},
       nullptr},
      {"/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 16",
       "01234567",
       {"image 1x1 DeviceCMYK/16 [3031323334353637]"},
       nullptr},
      // Masks: 1 bit without BitsPerComponent; Decode [1 0] inverts, a real 1.0 does not.
      {"/Width 9 /Height 1 /ImageMask true", "\xff\x80", {"mask 9x1 [ff80]"}, nullptr},
      {"/Width 8 /Height 1 /ImageMask true /BitsPerComponent 1 /Decode [1 0]",
       "\x0f",
       {"mask 8x1 invert [0f]"},
       nullptr},
      {"/Width 8 /Height 1 /IM true /D [1.0 0]", "\x0f", {"mask 8x1 [0f]"}, nullptr},
      {"/Width 8 /Height 1 /ImageMask false /ColorSpace /DeviceGray /BitsPerComponent 8",
       "12345678",
       {"image 8x1 DeviceGray/8 [3132333435363738]"},
       nullptr},
      // Refused parameters.
      {"/Width 8 /Height 1 /ImageMask true /BitsPerComponent 8", "", {}, "Bad image parameters"},
      {"/Width 8 /Height 1 /ImageMask true /Decode 5", "", {}, "Bad image parameters"},
      {"/Width 8 /Height 1 /ImageMask 1", "", {}, "Bad image parameters"},
      {"/Width 0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
       "",
       {},
       "Bad image parameters"},
      {"/Width 1 /Height -4 /ColorSpace /DeviceGray /BitsPerComponent 8",
       "",
       {},
       "Bad image parameters"},
      {"/Width 2.0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
       "",
       {},
       "Bad image parameters"},
      {"/Width 16777217 /Height 1 /ImageMask true", "", {}, "Bad image parameters"},
      {"/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8",
       "",
       {},
       "Bad image parameters"},
      {"/Width 1 /Height 1 /BitsPerComponent 8", "", {}, "Bad image parameters"},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray", "", {}, "Bad image parameters"},
      {"/Width 1 /Height 1 /ColorSpace /Pattern /BitsPerComponent 8",
       "",
       {},
       "Bad image parameters"},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 0",
       "",
       {},
       "Bad image parameters"},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3",
       "",
       {},
       "Bad image parameters"},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 32",
       "",
       {},
       "Bad image parameters"},
      {"/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [0 1 0 1]",
       "",
       {},
       "Bad image parameters"},
  };
  for (const Case &c : cases) {
    ImageRun run;
    run.run("/Im Do", {{"Im", std::string(imageDict) + " " + c.dict, c.data}});
    EXPECT_EQ(run.dev.calls, c.calls) << c.dict;
    EXPECT_EQ(run.errors, c.error ? Calls{c.error} : Calls{}) << c.dict;
  }
}

TEST(ImageOperatorsTest, Masks) {
  const std::string base =
      std::string(imageDict) + " /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
  const std::string zeros = "[" + std::string(24, '0') + "]";
  struct Case {
    std::string entries;  // Mask array entries in the image dictionary
    const char *maskKey;  // or a mask stream under this key
    std::string maskDict; // with these entries
    Calls calls;
    bool bad;
  };
  const char *stencil = "/Width 4 /Height 4 /ImageMask true";
  const Case cases[] = {
      {"/Mask [0 10 20 30 40 50]",
       nullptr,
       "",
       {"image 2x2 DeviceRGB/8 key 0 10 20 30 40 50 " + zeros},
       false},
      // Reals give their integer part; extra numbers are ignored.
      {"/Mask [0.9 10 -2.5 30 40 50 60]",
       nullptr,
       "",
       {"image 2x2 DeviceRGB/8 key 0 10 -2 30 40 50 " + zeros},
       false},
      // Too few numbers, or a non-number among them: drawn unmasked.
      {"/Mask [0 10 20 30]", nullptr, "", {"image 2x2 DeviceRGB/8 " + zeros}, false},
      {"/Mask [0 10 20 30 /X 50]", nullptr, "", {"image 2x2 DeviceRGB/8 " + zeros}, false},
      {"", "Mask", stencil, {"masked 2x2 DeviceRGB/8 by 4x4"}, false},
      {"",
       "Mask",
       std::string(stencil) + " /Decode [1 0]",
       {"masked 2x2 DeviceRGB/8 by 4x4 invert"},
       false},
      {"", "Mask", "/W 4 /H 4 /IM true /D [1.0 0]", {"masked 2x2 DeviceRGB/8 by 4x4"}, false},
      {"", "Mask", "/Width 4 /Height 4", {}, true},
      {"", "Mask", std::string(stencil) + " /Decode /X", {}, true},
      // A mask of a size this system refuses is reported and dropped; the image is drawn. What
      // fails the image anyway still does.
      {"", "Mask", "/Width 0 /Height 4 /ImageMask true", {"image 2x2 DeviceRGB/8 " + zeros}, true},
      {"", "Mask", "/Width 4 /Height -1 /IM true", {"image 2x2 DeviceRGB/8 " + zeros}, true},
      {"",
       "Mask",
       "/Width 16777217 /Height 1 /ImageMask true",
       {"image 2x2 DeviceRGB/8 " + zeros},
       true},
      {"", "Mask", "/Width 0 /Height 4", {}, true},
      {"",
       "SMask",
       "/Width 0 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8",
       {"image 2x2 DeviceRGB/8 " + zeros},
       true},
      {"", "SMask", "/Width 0 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 3", {}, true},
      {"", "SMask", "/Width 0 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8", {}, true},
      {"",
       "SMask",
       "/Width 3 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8",
       {"softmasked 2x2 DeviceRGB/8 by 3x3 DeviceGray/8"},
       false},
      {"", "SMask", "/Width 3 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8", {}, true},
      {"", "SMask", "/Width 3 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 5", {}, true},
      {"", "SMask", "/Width 3 /Height 3 /BitsPerComponent 8", {}, true},
      {"", "SMask", "/Width 3 /Height 3 /ColorSpace /DeviceGray", {}, true},
  };
  for (const Case &c : cases) {
    ImageRun run;
    ImageRun::XObject image{"Im", base + c.entries, std::string(12, '\0')};
    image.maskKey = c.maskKey;
    image.maskDict = c.maskDict;
    run.run("/Im Do", {image});
    EXPECT_EQ(run.dev.calls, c.calls) << c.entries << c.maskDict;
    EXPECT_EQ(run.errors, c.bad ? Calls{"Bad image parameters"} : Calls{})
        << c.entries << c.maskDict;
  }
}

TEST(ImageOperatorsTest, DoDispatch) {
  ImageRun run;
  run.run("/Missing Do /Text Do /Odd Do /NoType Do /Post Do /Im Do",
          {{"Text", "/Subtype /Form /BBox [0 0 1 1]", ""},
           {"Odd", "/Subtype /Sound", ""},
           {"NoType", "/Subtype 5", ""},
           {"Post", "/Subtype /PS", ""},
           {"Im", std::string(imageDict) + " /W 1 /H 1 /IM true", "\x80"}});
  // The empty form runs: only its transform reaches the device.
  EXPECT_EQ(run.dev.calls, (Calls{"cm", "mask 1x1 [80]"}));
  EXPECT_EQ(run.errors, (Calls{"XObject 'Missing' is unknown", "Unknown XObject subtype 'Sound'",
                               "XObject subtype is missing or wrong type"}));
  // A device that wants no non-text content gets no image XObjects, but inline images.
  ImageRun skipping;
  skipping.dev.nonText = false;
  skipping.run("/Im Do BI /W 1 /H 1 /IM true ID \x80 EI",
               {{"Im", std::string(imageDict) + " /W 1 /H 1 /IM true", "\x80"}});
  EXPECT_EQ(skipping.dev.calls, Calls{"mask 1x1 inline [80]"});
}

TEST(ImageOperatorsTest, InlineImages) {
  struct Case {
    std::string content;
    bool readData;
    Calls calls;
    Calls errors;
  } cases[] = {
      {"BI /W 2 /H 1 /CS /RGB /BPC 8 ID abcdef EI 1 0 0 1 0 0 cm",
       true,
       {"image 2x1 DeviceRGB/8 inline [616263646566]", "cm"},
       {}},
      // No whitespace before "EI": the first "EI" after the data ends it.
      {"BI /W 2 /H 1 /CS /G /BPC 8 ID xyEI 1 0 0 1 0 0 cm",
       true,
       {"image 2x1 DeviceGray/8 inline [7879]", "cm"},
       {}},
      // Data holding "EI": consumed by the device, so the real "EI" ends the image.
      {"BI /W 4 /H 1 /CS /G /BPC 8 ID EIEI EI 1 0 0 1 0 0 cm",
       true,
       {"image 4x1 DeviceGray/8 inline [45494549]", "cm"},
       {}},
      {"BI /W 4 /H 1 /CS /G /BPC 8 ID EIEI EI 1 0 0 1 0 0 cm",
       false,
       {"image 4x1 DeviceGray/8 inline", "cm"},
       {}},
      // A bad image consumes nothing: the first "EI" in the data ends it.
      {"BI /W 4 /H 1 /CS /G /BPC 3 ID EIxx EI 1 0 0 1 0 0 cm",
       true,
       {"cm"},
       {"Bad image parameters", "Unknown operator 'xx'", "Internal: got 'EI' operator"}},
      // Filters and abbreviations; a Mask array works inline, an SMask entry does not matter
      // unless it is a stream.
      {"BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 4142> EI",
       true,
       {"image 2x1 DeviceGray/8 inline [4142]"},
       {}},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /Mask [1 2] ID z EI",
       true,
       {"image 1x1 DeviceGray/8 key 1 2 inline [7a]"},
       {}},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /D [1 0] /IM false ID z EI",
       true,
       {"image 1x1 DeviceGray/8 inline [7a]"},
       {}},
      // Keys must be names.
      {"BI /W 1 5 /H 1 /IM true ID \x80 EI",
       true,
       {"mask 1x1 inline [80]"},
       {"Inline image dictionary key must be a name object"}},
      // A key without a value ends the dictionary at "ID" instead of swallowing it.
      {"BI /W 1 /H 1 /IM true /F ID \x80 EI", true, {"mask 1x1 inline [80]"}, {}},
      // The end of the content inside the dictionary, or right after "ID".
      {"BI /W 1 /H 1", true, {}, {"End of file in inline image"}},
      {"BI /W 1 /H 1 /IM", true, {}, {"End of file in inline image"}},
      {"BI /W 1 /H 1 /IM true ID", true, {}, {"End of file in inline image"}},
      {"ID EI", true, {}, {"Internal: got 'ID' operator", "Internal: got 'EI' operator"}},
  };
  for (const Case &c : cases) {
    ImageRun run;
    run.dev.readData = c.readData;
    run.run(c.content);
    EXPECT_EQ(run.dev.calls, c.calls) << c.content;
    EXPECT_EQ(run.errors, c.errors) << c.content;
  }
}

} // namespace
