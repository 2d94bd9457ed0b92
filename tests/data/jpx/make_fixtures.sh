#!/bin/sh
# Makes the JPEG 2000 fixtures with opj_compress (openjpeg 2.5, Debian libopenjp2-tools; netpbm's
# pamtotiff for the one-bit source) from the pictures of make_source.py, and the references of
# the lossy and special ones with opj_decompress. Lossless fixtures must decode to their source
# picture; this script checks that opj_decompress does. Run from this folder: sh make_fixtures.sh
set -eu
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
/usr/bin/python3 make_source.py "$src"
c() { # output, input, options...
  out=$1 in=$2
  shift 2
  opj_compress -i "$in" -o "$out" "$@" >/dev/null
}
same() { # two pictures, pixel for pixel
  /usr/bin/python3 -c "
import sys
from PIL import Image
a, b = (Image.open(p) for p in sys.argv[1:3])
sys.exit(a.mode != b.mode or a.size != b.size or list(a.getdata()) != list(b.getdata()))
" "$1" "$2"
}
# Lossless fixtures and the source each must give.
lossless() { # output, source, options...
  out=$1 source=$2
  shift 2
  c "$out" "$src/$source" "$@"
  ext=${source##*.}
  opj_decompress -i "$out" -o "$src/check.$ext" >/dev/null
  same "$src/check.$ext" "$src/$source" || { echo "opj_decompress does not give $source for $out"; exit 1; }
}
lossless gray.j2k gray.pgm
lossless rgb.jp2 photo.ppm
lossless gray-1res.j2k gray.pgm -n 1
lossless gray-2res.j2k gray.pgm -n 2
lossless gray-cb4x4.j2k gray.pgm -b 4,4
lossless gray-cb64x16.j2k gray.pgm -b 64,16
lossless gray-cb16x256.j2k gray.pgm -b 16,256
lossless gray16.j2k gray16.pgm
for p in LRCP RLCP RPCL PCRL CPRL; do
  # Precincts of 16 and 8, three layers, the last one lossless.
  lossless rgb-$p.j2k photo.ppm -p $p -c '[16,16],[8,8]' -r 20,5,1 -n 4
  lossless rgb-$p-tiles.j2k photo.ppm -p $p -c '[32,16],[16,8]' -t 30,20 -n 3 -r 10,1
done
lossless rgb-tiles-offsets.j2k photo.ppm -t 24,20 -d 5,3 -T 2,1 -n 3
lossless rgb-tileparts.j2k photo.ppm -t 32,24 -TP R -n 4
lossless rgb-sop-eph.j2k photo.ppm -SOP -EPH -r 10,1
lossless rgb-plt-tlm.j2k photo.ppm -PLT -TLM -t 32,32
lossless gray-reset.j2k gray.pgm -M 2
lossless gray-causal.j2k gray.pgm -M 8
lossless gray-pterm.j2k gray.pgm -M 16
lossless gray-segsym.j2k gray.pgm -M 32
lossless gray-modes.j2k gray.pgm -M 58 -r 8,2,1
# Styles that split the data per pass, which the decoder reports instead of decoding.
c gray-bypass.j2k "$src/gray.pgm" -M 1
c gray-termall.j2k "$src/gray.pgm" -M 4
# Lossy: the references are opj_decompress's decode.
c rgb-97.jp2 "$src/photo.ppm" -I -r 12
c gray-97-layers.j2k "$src/gray.pgm" -I -r 30,10,4 -p RPCL -c '[32,32],[16,16]'
c rgb-53-layers.j2k "$src/photo.ppm" -r 30,10,3
c rgb-97-tiles.j2k "$src/photo.ppm" -I -r 10 -t 25,17 -d 3,4 -T 1,2 -n 3
for f in rgb-97.jp2 rgb-53-layers.j2k rgb-97-tiles.j2k; do
  opj_decompress -i $f -o ${f%.*}.ref.ppm >/dev/null
done
opj_decompress -i gray-97-layers.j2k -o gray-97-layers.ref.pgm >/dev/null
# Depths and layouts PNM cannot carry; the references are opj_decompress's components as PGX
# (one file per component, values as coded: signed ones two's complement).
c gray12.j2k "$src/gray12.raw" -F 67,45,1,12,u
c signed8.j2k "$src/signed8.raw" -F 67,45,1,8,s
c sub2.j2k "$src/sub2.raw" -F 67,45,2,8,u@1x1:2x2 -n 3
pamtotiff "$src/bilevel.pbm" >"$src/bilevel.tif" 2>/dev/null
c bilevel.j2k "$src/bilevel.tif" -n 3
c gray2.j2k "$src/gray2.raw" -F 67,45,1,2,u -n 3
for f in gray12 signed8 sub2 bilevel gray2; do
  opj_decompress -i $f.j2k -o $f.ref.pgx >/dev/null
done
# RGBA: a channel definition marks the opacity channel, which the decoder drops.
c rgba.jp2 "$src/rgba.png"
opj_decompress -i rgba.jp2 -o "$src/rgba-check.png" >/dev/null
same "$src/rgba-check.png" "$src/rgba.png" || { echo "rgba.jp2 decodes otherwise"; exit 1; }
# Palette: 4-bit indices through 16 RGB entries.
c "$src/index4.j2k" "$src/index4.raw" -F 67,45,1,4,u -n 3
/usr/bin/python3 make_jp2.py palette "$src/index4.j2k" palette.jp2
opj_decompress -i palette.jp2 -o palette.ref.ppm >/dev/null
# sYCC: three components without the component transform, declared YCbCr.
c "$src/ycc.j2k" "$src/photo.ppm" -mct 0 -n 3
/usr/bin/python3 make_jp2.py sycc "$src/ycc.j2k" sycc.jp2
opj_decompress -i sycc.jp2 -o sycc.ref.ppm >/dev/null
# A packet header that ends on 0xFF (the byte after it is still header).
/usr/bin/python3 make_ff_header.py ff-header.j2k
opj_decompress -i ff-header.j2k -o ff-header.ref.pgm >/dev/null
# Four components: a bare codestream the format query calls CMYK.
/usr/bin/python3 -c "
import sys
open(sys.argv[1], 'wb').write(bytes((i * 7 + c * 60) & 255 for c in range(4) for i in range(67 * 45)))
" "$src/cmyk.raw"
c cmyk.j2k "$src/cmyk.raw" -F 67,45,4,8,u -mct 0
opj_decompress -i cmyk.j2k -o cmyk.ref.raw >/dev/null
# The source pictures the lossless fixtures must give.
cp "$src/gray.pgm" "$src/photo.ppm" "$src/gray16.pgm" .
/usr/bin/python3 -c "
from PIL import Image
import sys
Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])
" "$src/rgba.png" rgba.rgb.ppm
