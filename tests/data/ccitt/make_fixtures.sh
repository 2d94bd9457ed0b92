#!/bin/bash
# Makes the CCITTFax fixtures: two bilevel source images, and their encodings written by
# libtiff (tiffcp) and netpbm (pbmtog3). The decoder's output is compared bit for bit with the
# source images. Needs python3, netpbm and libtiff-tools.
set -euo pipefail
cd "$(dirname "$0")"

# Source images (PBM, 1 = black): blobs, noisy rows and thin lines, at an odd width, and a wide
# one whose long runs need the extended make-up codes of both colours.
python3 make_image.py 203 41 1 > blobs.pbm
python3 make_image.py 2650 9 2 > wide.pbm

for img in blobs wide; do
  pnmtotiff -miniswhite $img.pbm > /tmp/ccitt-src-$$.tif
  # One strip per file (-r), so the strip is the whole coded image.
  tiffcp -c g4 -r 100000 /tmp/ccitt-src-$$.tif $img-g4.tif
  tiffcp -c g3 -r 100000 /tmp/ccitt-src-$$.tif $img-g3.tif
  tiffcp -c g3:2d -r 100000 /tmp/ccitt-src-$$.tif $img-g3-2d.tif
  tiffcp -c g3:fill -r 100000 /tmp/ccitt-src-$$.tif $img-g3-fill.tif
  tiffcp -c g3:2d:fill -r 100000 /tmp/ccitt-src-$$.tif $img-g3-2d-fill.tif
  rm -f /tmp/ccitt-src-$$.tif
  pbmtog3 -nofixedwidth $img.pbm > $img-pbmtog3.g3
  pbmtog3 -nofixedwidth -align8 $img.pbm > $img-pbmtog3-align8.g3
done
