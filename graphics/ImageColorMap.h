// Stand-in until the image colour map is built: only the two readers the base device uses.
#pragma once

class ImageColorMap {
public:
  int getBits() const { return bits; }
  int getComponentCount() const { return nComps; }

private:
  int bits = 0;
  int nComps = 0;
};
