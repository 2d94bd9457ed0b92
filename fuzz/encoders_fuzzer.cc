// The encoders over the raw input: what each one writes decodes back to the input through the
// matching decoder, and the fixed-length encoder passes exactly its limit.
#include "FuzzSupport.h"

#include "stream/ASCII85Stream.h"
#include "stream/ASCIIHexStream.h"
#include "stream/Encoders.h"
#include "stream/RunLengthStream.h"

#include <string>

namespace {

// Every byte of one pass over `stream`, at most `limit` of them.
std::string readUpTo(Stream *stream, size_t limit) {
  std::string out;
  stream->reset();
  int c;
  while (out.size() < limit && (c = stream->getChar()) >= 0)
    out.push_back(static_cast<char>(c));
  stream->close();
  return out;
}

} // namespace

HARVEL_FUZZ_TARGET(encoders) {
  using namespace fuzzsupport;
  quietOnce();
  // A copy the memory stream may read to its exact end: overreads show up in the sanitizer.
  char *block = static_cast<char *>(memAlloc(int(size)));
  if (size)
    std::memcpy(block, data, size);
  const std::string input(reinterpret_cast<const char *>(data), size);
  MemStream *base = new MemStream(block, 0, unsigned(size), nullptr);

  // Each decoder owns its encoder; the encoders leave the memory stream alone.
  Stream *chains[] = {new ASCIIHexStream(new ASCIIHexEncoder(base)),
                      new ASCII85Stream(new ASCII85Encoder(base)),
                      new RunLengthStream(new RunLengthEncoder(base))};
  for (Stream *chain : chains) {
    if (readUpTo(chain, size + 1) != input)
      checkFailed("an encoder's output did not decode back to its input");
    delete chain;
  }

  {
    FixedLengthEncoder cut(base, int(size / 2));
    if (readUpTo(&cut, size + 1) != input.substr(0, size / 2))
      checkFailed("the fixed-length encoder did not pass exactly its limit");
  }

  delete base;
  memFree(block);
}
