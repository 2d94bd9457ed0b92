#!/bin/sh
# Makes an A4 page at 600 dpi (4960 x 7016) of text-like marks, encodes it as Group 4 with
# libtiff (through PIL), and times libtiff's decode (tiffcp -c none) beside harvel's.
# Needs /usr/bin/python3 with PIL, tiffcp, and a build in ./build.
set -e
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import vs_mutool
vs_mutool.text_page().save(sys.argv[1] + "/source.tif")
PY
tiffcp -c g4 -r 100000 "$dir/source.tif" "$dir/page.tif"
/usr/bin/python3 - "$dir" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1] + "/page.tif")
offsets, counts = im.tag_v2[273], im.tag_v2[279]
raw = open(sys.argv[1] + "/page.tif", "rb").read()
with open(sys.argv[1] + "/page.g4", "wb") as out:
    assert len(offsets) == 1, "one strip expected"
    out.write(raw[offsets[0]:offsets[0] + counts[0]])
PY
start=$(date +%s.%N)
for i in 1 2 3 4 5; do tiffcp -c none "$dir/page.tif" "$dir/plain.tif"; done
end=$(date +%s.%N)
echo "libtiff (tiffcp -c none, includes writing): $(echo "4960*7016*5/1000000/($end-$start)" | bc -l | cut -c1-6) Mpixel/s"
HARVEL_BENCH_G4="$dir/page.g4:4960:7016" build/harvel_bench --benchmark_filter=CCITT
