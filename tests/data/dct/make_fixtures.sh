#!/bin/sh
# Makes the DCT fixtures with libjpeg-turbo's cjpeg and jpegtran (2.1.5 here) from the pictures
# of make_source.py. The expected pixels are not stored: the tests decode each file with libjpeg.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
/usr/bin/python3 make_source.py "$tmp"
src=$tmp/source.ppm
gray=$tmp/source.pgm
cjpeg -quality 75 -outfile q75_420.jpg "$src"
cjpeg -quality 95 -sample 1x1 -outfile q95_444.jpg "$src"
cjpeg -quality 50 -sample 2x1 -outfile q50_422.jpg "$src"
cjpeg -quality 85 -sample 1x2 -outfile q85_440.jpg "$src"
cjpeg -quality 90 -sample 4x1 -outfile q90_411.jpg "$src"
cjpeg -quality 80 -sample 3x1 -outfile q80_311.jpg "$src"
cjpeg -quality 80 -sample 4x2 -outfile q80_4x2.jpg "$src"
cjpeg -quality 80 -sample 2x2,2x1,1x2 -outfile q80_mixed.jpg "$src"
cjpeg -quality 100 -sample 1x1 -outfile q100_444.jpg "$src"
cjpeg -quality 20 -outfile q20_420.jpg "$src"
cjpeg -quality 80 -restart 1 -outfile restart_420.jpg "$src"
cjpeg -quality 80 -restart 2B -sample 1x1 -outfile restartb_444.jpg "$src"
cjpeg -quality 85 -progressive -outfile prog_420.jpg "$src"
cjpeg -quality 95 -progressive -sample 1x1 -outfile prog_444.jpg "$src"
cjpeg -quality 85 -progressive -restart 1 -outfile prog_restart.jpg "$src"
cjpeg -quality 80 -grayscale -outfile gray.jpg "$gray"
cjpeg -quality 80 -progressive -grayscale -outfile prog_gray.jpg "$gray"
cjpeg -quality 80 -rgb -outfile rgb.jpg "$src"
# Sequential, one scan per component (the frame path without progression).
printf '0;\n1;\n2;\n' > "$tmp/scans.txt"
cjpeg -quality 80 -scans "$tmp/scans.txt" -outfile noninterleaved.jpg "$src"
# 2 x 2 factors on a one-component frame: still 8 x 8 MCUs.
cjpeg -quality 80 -grayscale -sample 2x2 -outfile gray_2x2.jpg "$gray"
# Baseline transcode of the progressive files, for the coefficient-level comparison.
jpegtran -optimize -outfile prog_420_baseline.jpg prog_420.jpg
# CMYK (Adobe, YCCK and plain CMYK) come from make_cmyk.py through libjpeg's own encoder.
rm -rf "$tmp"
