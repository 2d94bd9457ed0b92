// The CCITTFax decoder. Input: eight parameter bytes (K as a signed byte, Columns and Rows as
// 16-bit big-endian values, a flag byte for EncodedByteAlign, EndOfLine, EndOfBlock, BlackIs1,
// DamagedRowsBeforeError), then the coded data.
#include "FuzzSupport.h"

HARVEL_FUZZ_TARGET(ccitt) {
  using namespace fuzzsupport;
  quietOnce();
  ParamBytes p(data, size, 8);
  DictBuilder params;
  params.addInt("K", int(int8_t(p.byte(0))));
  int columns = p.word(1);
  // 0 leaves the entry out (default 1728); 0xffff asks for far too many columns.
  if (columns == 0xffff)
    params.addInt("Columns", 1 << 24);
  else if (columns)
    params.addInt("Columns", columns);
  if (p.word(3))
    params.addInt("Rows", p.word(3) == 0xffff ? -5 : p.word(3));
  int flags = p.byte(5);
  params.addBool("EncodedByteAlign", flags & 1);
  params.addBool("EndOfLine", flags & 2);
  params.addBool("EndOfBlock", !(flags & 4)); // default true
  params.addBool("BlackIs1", flags & 8);
  params.addInt("DamagedRowsBeforeError", p.byte(6));
  (void)p.byte(7); // spare, keeps the data aligned for future parameters
  decodeTwice(data, size, "CCITTFaxDecode", &params);
}
