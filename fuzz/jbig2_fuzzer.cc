// The JBIG2 decoder. Input: five parameter bytes (bit 0 of the first: the data starts with a
// globals stream, whose length is the big-endian word of bytes 1-2; bytes 3 and 4: the image
// dictionary's Width and Height as 4 x (1 + byte)), then the globals and the page's segments.
#include "FuzzSupport.h"

#include "stream/JBIG2Stream.h"

#include <algorithm>

HARVEL_FUZZ_TARGET(jbig2) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 5);
  size_t globalsSize = 0;
  if (p.byte(0) & 1)
    globalsSize = std::min<size_t>(size_t(p.word(1)), size);
  // Copies the streams may read to their exact ends: overreads show up in the sanitizer.
  auto copy = [](const uint8_t *from, size_t n) {
    char *block = static_cast<char *>(memAlloc(int(n)));
    if (n)
      std::memcpy(block, from, n);
    return block;
  };
  char *globals = copy(data, globalsSize);
  char *page = copy(data + globalsSize, size - globalsSize);

  // The image the stream belongs to bounds the page it decodes, as in a file.
  PdfObject dict;
  DictBuilder image;
  image.addInt("Width", 4 * (1 + p.byte(3)));
  image.addInt("Height", 4 * (1 + p.byte(4)));
  image.get()->copy(&dict);
  Stream *source = new MemStream(page, 0, unsigned(size - globalsSize), &dict);
  PdfObject globalsObject;
  globalsObject.initNull();
  if (p.byte(0) & 1)
    globalsObject.initStream(new MemStream(globals, 0, unsigned(globalsSize), nullptr));
  Stream *stream = new JBIG2Stream(source, &globalsObject);
  globalsObject.free();
  drainTwice(stream);
  delete stream;
  memFree(globals);
  memFree(page);
}
