// Running the JBIG2 decoder in tests: decoding embedded streams (with globals and an image
// dictionary), gathering messages, and the jbig2dec oracle on the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "document/PdfObject.h"
#include "foundation/Memory.h"
#include "stream/JBIG2Stream.h"
#include "support/JBIG2Writer.h"
#include "support/TestFiles.h"

namespace jbig2test {

struct Decoded {
  std::vector<uint8_t> bytes; // as the filter gives them: 0 = black
  std::string errors;
};

// A JBIG2 stream over `page` with globals `globals` (none when empty) and, when width > 0, an
// image dictionary of that Width and Height; the caller deletes it. The strings must outlive it.
inline JBIG2Stream *makeStream(const std::string &page, const std::string &globals = "",
                               int width = 0, int height = 0) {
  PdfObject dict;
  dict.initNull();
  if (width > 0) {
    dict.initDict(nullptr);
    PdfObject v;
    v.initInt(width);
    dict.dictAdd(dupCString("Width"), &v);
    v.initInt(height);
    dict.dictAdd(dupCString("Height"), &v);
  }
  Stream *source = new MemStream(page.data(), 0, unsigned(page.size()), &dict);
  PdfObject global;
  global.initNull();
  if (!globals.empty())
    global.initStream(new MemStream(globals.data(), 0, unsigned(globals.size()), nullptr));
  JBIG2Stream *stream = new JBIG2Stream(source, &global);
  global.free();
  return stream;
}

inline std::vector<uint8_t> readBytes(Stream *stream) {
  std::vector<uint8_t> out;
  stream->reset();
  unsigned char block[4096];
  for (int n; (n = stream->getChars(block, int(sizeof block))) > 0;)
    out.insert(out.end(), block, block + n);
  stream->close();
  return out;
}

inline Decoded decode(const std::string &page, const std::string &globals = "", int width = 0,
                      int height = 0) {
  Decoded d;
  testing::internal::CaptureStderr();
  JBIG2Stream *stream = makeStream(page, globals, width, height);
  d.bytes = readBytes(stream);
  delete stream;
  d.errors = testing::internal::GetCapturedStderr();
  return d;
}

inline bool haveJbig2dec() {
  static int found = -1;
  if (found < 0)
    found = std::system("jbig2dec --version >/dev/null 2>&1") == 0;
  return found == 1;
}

// jbig2dec's page for the same bytes, empty when it writes none.
inline Bitmap jbig2dec(const std::string &page, const std::string &globals = "") {
  testfiles::ScratchDir dir;
  testfiles::writeFile(dir.path("page.jb2"), page);
  std::string cmd = "jbig2dec -q -t pbm -o '" + dir.path("out.pbm") + "' ";
  if (!globals.empty()) {
    testfiles::writeFile(dir.path("globals.jb2"), globals);
    cmd += "'" + dir.path("globals.jb2") + "' ";
  } else {
    cmd += "-e ";
  }
  cmd += "'" + dir.path("page.jb2") + "' >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  return faxtest::readPbm(testfiles::readFile(dir.path("out.pbm")));
}

// Compares the decoder's bytes with `expected`; empty when equal.
inline std::string compare(const std::vector<uint8_t> &bytes, const Bitmap &expected) {
  return faxtest::compareRows(bytes, expected);
}

// A page of `w` x `h` holding one immediate generic region (the whole page) coded with `templ`.
inline std::string genericPage(const Bitmap &b, int templ, const std::vector<int> &at,
                               bool tpgdOn) {
  return segment(0, 48, pageInfo(b.width, b.height)) +
         segment(1, 38, genericRegionData(b, 0, 0, 0, templ, at, tpgdOn));
}

} // namespace jbig2test
