/*
 * Encodes a source stream on demand as hex digits, base-85 groups or run-length records, or passes
 * it through up to a limit. Each fillBuffer builds one group in the object's own out array and
 * points bufNext and bufLimit at it, so the next refill overwrites the previous group. Once atEnd
 * is set, further refills return false until a reset, which also clears whatever carries over
 * between refills.
 */
#include "stream/Encoders.h"

namespace {

// The stream below an encoder is its owner's, unless it is an encoder of the same chain.
void deleteEncoderSource(Stream *source) {
  if (source->isEncodingFilter())
    delete source;
}

} // namespace

FixedLengthEncoder::FixedLengthEncoder(Stream *source, int limitIn)
    : FilterStream(source), limit(limitIn), passed(0) {}

FixedLengthEncoder::~FixedLengthEncoder() {
  deleteEncoderSource(source);
}

void FixedLengthEncoder::reset() {
  source->reset();
  passed = 0;
}

int FixedLengthEncoder::getChar() {
  if (limit >= 0 && passed >= limit)
    return -1;
  ++passed;
  return source->getChar();
}

int FixedLengthEncoder::peekChar() {
  // The same test as in getChar, so a look ahead at the cut reports the end too; passed stays put
  // because nothing is consumed.
  if (limit >= 0 && passed >= limit)
    return -1;
  return source->peekChar();
}

bool FixedLengthEncoder::producesBinary(bool last) {
  return source->producesBinary(true);
}

BufferedEncoder::~BufferedEncoder() {
  deleteEncoderSource(source);
}

void BufferedEncoder::reset() {
  source->reset();
  bufNext = bufLimit = nullptr;
  atEnd = false;
}

ASCIIHexEncoder::ASCIIHexEncoder(Stream *source) : BufferedEncoder(source), lineChars(0) {}

void ASCIIHexEncoder::reset() {
  BufferedEncoder::reset();
  lineChars = 0;
}

bool ASCIIHexEncoder::fillBuffer() {
  static const char digits[] = "0123456789abcdef";
  if (atEnd)
    return false;
  int n = 0;
  int c = source->getByte();
  if (c < 0) {
    out[n++] = '>';
    atEnd = true;
  } else {
    // Tested before the digits, so a break is written only when another byte follows: 32 bytes
    // fill a line, and an end right there puts ">" on that same line.
    if (lineChars >= 64) {
      out[n++] = '\n';
      lineChars = 0;
    }
    out[n++] = digits[c >> 4];
    out[n++] = digits[c & 0xf];
    lineChars += 2;
  }
  bufNext = out;
  bufLimit = out + n;
  return true;
}

ASCII85Encoder::ASCII85Encoder(Stream *source) : BufferedEncoder(source), lineChars(0) {}

void ASCII85Encoder::reset() {
  BufferedEncoder::reset();
  lineChars = 0;
}

bool ASCII85Encoder::fillBuffer() {
  if (atEnd)
    return false;
  unsigned char group[4];
  // A count below 4 is taken as the end of the data; a source of 8 bytes therefore needs a third
  // refill, which writes only "~>".
  int count = source->getChars(group, 4);
  uint32_t t = 0;
  for (int i = 0; i < count; ++i)
    t = t << 8 | group[i];

  int n = 0;
  auto put = [&](char c) {
    out[n++] = c;
    if (++lineChars == 65) {
      out[n++] = '\n';
      lineChars = 0;
    }
  };
  // Only a full group may become "z", which stands for four bytes; a single zero byte gives "!!"
  // instead.
  if (count == 4 && t == 0) {
    put('z');
  } else if (count > 0) {
    // A short last group is padded with zero bytes and gives count + 1 digits.
    t <<= 8 * (4 - count);
    char digits[5];
    // The lowest digit comes out first, so the array is filled from the back. A last byte of 1
    // becomes 0x01000000 after padding, and its first two digits, 0 and 27, are written as "!<".
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<char>('!' + t % 85);
      t /= 85;
    }
    for (int i = 0; i <= count; ++i)
      put(digits[i]);
  }
  if (count < 4) {
    out[n++] = '~';
    out[n++] = '>';
    atEnd = true;
  }
  bufNext = out;
  bufLimit = out + n;
  return true;
}

RunLengthEncoder::RunLengthEncoder(Stream *source)
    : BufferedEncoder(source), outEnd(0), carryEnd(0) {}

void RunLengthEncoder::reset() {
  BufferedEncoder::reset();
  outEnd = carryEnd = 0;
}

bool RunLengthEncoder::fillBuffer() {
  if (atEnd)
    return false;
  // At most two bytes were read ahead: the start of a run, or the byte that ended one.
  uint8_t carried[2];
  // The carried bytes are copied out first because this refill writes over them in out; after a
  // reset both ends are 0 and nothing is carried.
  int carriedCount = carryEnd - outEnd;
  for (int i = 0; i < carriedCount; ++i)
    carried[i] = out[outEnd + i];
  int carriedNext = 0;
  auto next = [&]() -> int {
    return carriedNext < carriedCount ? carried[carriedNext++] : source->getByte();
  };

  int c1 = next();
  if (c1 < 0) {
    atEnd = true;
    return false;
  }
  int c2 = next();
  if (c2 < 0) {
    out[0] = 0;
    out[1] = static_cast<uint8_t>(c1);
    outEnd = carryEnd = 2;
    atEnd = true;
  } else if (c1 == c2) {
    int count = 2;
    int c = c1;
    // At 128 the test stops before next() is called, so a full run has read nothing ahead and c is
    // not looked at below.
    while (count < 128 && (c = next()) == c1)
      ++count;
    // Length 2 gives 255 and length 128 gives 129.
    out[0] = static_cast<uint8_t>(257 - count);
    out[1] = static_cast<uint8_t>(c1);
    outEnd = carryEnd = 2;
    if (count < 128) {
      if (c < 0)
        atEnd = true;
      else
        out[carryEnd++] = static_cast<uint8_t>(c);
    }
  } else {
    // The bytes are collected after the count byte, so that two equal bytes at the end already
    // stand where the carried bytes belong.
    out[1] = static_cast<uint8_t>(c1);
    out[2] = static_cast<uint8_t>(c2);
    int count = 2;
    while (count < 128) {
      int c = next();
      if (c < 0) {
        atEnd = true;
        break;
      }
      out[1 + count++] = static_cast<uint8_t>(c);
      if (out[count] == out[count - 1])
        break;
    }
    // The closing pair is held back to start a run in the next refill. For 1 2 3 3, count is 4:
    // the output is 1 1 2, where the first 1 means two literals, and 3 3 is carried.
    if (count > 2 && out[count] == out[count - 1]) {
      out[0] = static_cast<uint8_t>(count - 3);
      outEnd = count - 1;
      carryEnd = count + 1;
    } else {
      out[0] = static_cast<uint8_t>(count - 1);
      outEnd = carryEnd = count + 1;
    }
  }
  bufNext = out;
  bufLimit = out + outEnd;
  return true;
}
