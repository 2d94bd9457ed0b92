// Stream::applyFilters and Stream::createFilter: the decoding chain named by a stream dictionary.
#include "stream/Stream.h"

#include "document/PdfObject.h"
#include "foundation/Error.h"
#include "foundation/Limits.h"
#include "stream/ASCII85Stream.h"
#include "stream/ASCIIHexStream.h"
#include "stream/CCITTFaxStream.h"
#include "stream/DCTStream.h"
#include "stream/FlateStream.h"
#include "stream/JBIG2Stream.h"
#include "stream/JPXStream.h"
#include "stream/LZWStream.h"
#include "stream/RunLengthStream.h"

#include <cstring>

namespace {

// Decoders built in their own files join the chain here, each by its constructor call in place
// of the null: until then their filter names are reported as unknown and give an empty stream.
Stream *makeCCITTFax(Stream *source, int k, bool endOfLine, bool encodedByteAlign, int columns,
                     int rows, bool endOfBlock, bool blackIs1) {
  return new CCITTFaxStream(source, k, endOfLine, encodedByteAlign, columns, rows, endOfBlock,
                            blackIs1);
}
// `globals` is borrowed: the decoder copies what it keeps.
Stream *makeJBIG2(Stream *source, PdfObject *globals) {
  return new JBIG2Stream(source, globals);
}

// JBIG2Globals being looked up and read: a globals stream that is itself JBIG2 data could name
// globals leading back to itself, so inside one an inner JBIG2Globals is taken as absent.
int jbig2GlobalsDepth = 0;
Stream *makeJPX(Stream *source) {
  return new JPXStream(source);
}

// A parameter of the kind wanted, or the default; parameters of another kind are ignored.
int intParam(PdfObject *params, const char *key, int byDefault) {
  if (!params->isDict())
    return byDefault;
  PdfObject value;
  params->dictLookup(key, &value);
  int result = value.isInt() ? value.getInt() : byDefault;
  value.free();
  return result;
}

bool boolParam(PdfObject *params, const char *key, bool byDefault) {
  if (!params->isDict())
    return byDefault;
  PdfObject value;
  params->dictLookup(key, &value);
  bool result = value.isBool() ? value.getBool() : byDefault;
  value.free();
  return result;
}

bool isFilter(const char *name, const char *fullName, const char *abbreviation) {
  return std::strcmp(name, fullName) == 0 || (abbreviation && std::strcmp(name, abbreviation) == 0);
}

} // namespace

Stream *Stream::applyFilters(PdfObject *dict) {
  Stream *top = this;
  PdfObject filter, params;
  dict->dictLookup("Filter", &filter);
  if (filter.isNull()) {
    filter.free();
    dict->dictLookup("F", &filter);
  }
  dict->dictLookup("DecodeParms", &params);
  if (params.isNull()) {
    params.free();
    dict->dictLookup("DP", &params);
  }
  if (filter.isName()) {
    top = createFilter(top, filter.getName(), &params);
  } else if (filter.isArray()) {
    // A single parameter dictionary is not applied to the elements of a filter array.
    const int count = filter.arrayGetLength();
    for (int i = 0; i < count; ++i) {
      if (i == limits::maxFilters) {
        // Every level of a chain costs a call on each read: a longer chain is damage, stopped
        // with one message like a bad element.
        reportError(getPos(), "Bad filter name");
        top = new EOFStream(top);
        break;
      }
      PdfObject element, elementParams;
      filter.arrayGet(i, &element);
      if (params.isArray())
        params.arrayGet(i, &elementParams);
      else
        elementParams.initNull();
      if (element.isName()) {
        top = createFilter(top, element.getName(), &elementParams);
      } else {
        reportError(getPos(), "Bad filter name");
        top = new EOFStream(top);
      }
      element.free();
      elementParams.free();
    }
  } else if (!filter.isNull()) {
    reportError(getPos(), "Bad 'Filter' attribute in stream");
  }
  filter.free();
  params.free();
  return top;
}

Stream *Stream::createFilter(Stream *source, const char *name, PdfObject *params) {
  Stream *decoder = nullptr;
  if (isFilter(name, "ASCIIHexDecode", "AHx")) {
    decoder = new ASCIIHexStream(source);
  } else if (isFilter(name, "ASCII85Decode", "A85")) {
    decoder = new ASCII85Stream(source);
  } else if (isFilter(name, "LZWDecode", "LZW")) {
    int predictor = intParam(params, "Predictor", 1);
    int columns = intParam(params, "Columns", 1);
    int colors = intParam(params, "Colors", 1);
    int bits = intParam(params, "BitsPerComponent", 8);
    int earlyChange = intParam(params, "EarlyChange", 1);
    decoder = new LZWStream(source, predictor, columns, colors, bits, earlyChange);
  } else if (isFilter(name, "RunLengthDecode", "RL")) {
    decoder = new RunLengthStream(source);
  } else if (isFilter(name, "CCITTFaxDecode", "CCF")) {
    int k = intParam(params, "K", 0);
    bool endOfLine = boolParam(params, "EndOfLine", false);
    bool encodedByteAlign = boolParam(params, "EncodedByteAlign", false);
    int columns = intParam(params, "Columns", 1728);
    int rows = intParam(params, "Rows", 0);
    bool endOfBlock = boolParam(params, "EndOfBlock", true);
    bool blackIs1 = boolParam(params, "BlackIs1", false);
    decoder =
        makeCCITTFax(source, k, endOfLine, encodedByteAlign, columns, rows, endOfBlock, blackIs1);
  } else if (isFilter(name, "DCTDecode", "DCT")) {
    // ColorTransform (-1 when absent) only matters where the data has no Adobe segment.
    decoder = new DCTStream(source, intParam(params, "ColorTransform", -1));
  } else if (isFilter(name, "FlateDecode", "Fl")) {
    int predictor = intParam(params, "Predictor", 1);
    int columns = intParam(params, "Columns", 1);
    int colors = intParam(params, "Colors", 1);
    int bits = intParam(params, "BitsPerComponent", 8);
    decoder = new FlateStream(source, predictor, columns, colors, bits);
  } else if (isFilter(name, "JBIG2Decode", nullptr)) {
    PdfObject globals;
    ++jbig2GlobalsDepth;
    if (params->isDict() && jbig2GlobalsDepth == 1)
      params->dictLookup("JBIG2Globals", &globals);
    decoder = makeJBIG2(source, &globals);
    --jbig2GlobalsDepth;
    globals.free();
  } else if (isFilter(name, "JPXDecode", nullptr)) {
    decoder = makeJPX(source);
  }
  if (!decoder) {
    reportError(getPos(), "Unknown filter '%s'", name);
    decoder = new EOFStream(source);
  }
  return decoder;
}
