#!/bin/sh
# Writes the seeds of the jbig2 fuzz target into fuzz/corpus/jbig2/: streams of every segment
# kind made with the test-side encoder (fuzz/jbig2_seeds.cc), and, when the shared corpus is
# there (HARVEL_SHARED, else ../shared), the JBIG2 streams of its PDF files with their globals,
# taken out with qpdf. Run from anywhere; needs g++ with the GoogleTest headers, and qpdf.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
shared=${HARVEL_SHARED:-$root/../shared}
out=$root/fuzz/corpus/jbig2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
g++ -std=c++17 -O1 -DHARVEL_SOURCE_DIR="\"$root\"" -I"$root" -I"$root/tests" \
  "$root/fuzz/jbig2_seeds.cc" "$root/stream/ArithDecoderTables.cc" -o "$tmp/seeds"
"$tmp/seeds" "$out"
[ -d "$shared/corpus/public" ] || exit 0
for pdf in "$shared"/corpus/public/*.pdf; do
  grep -q JBIG2Decode "$pdf" 2>/dev/null || continue
  name=$(basename "$pdf" .pdf)
  qpdf --json --json-stream-data=file --json-stream-prefix="$tmp/$name" \
    --decode-level=generalized "$pdf" "$tmp/$name.json" || continue
  /usr/bin/python3 - "$tmp" "$name" "$out" <<'PY'
import json, os, struct, sys
tmp, name, out = sys.argv[1:]
objs = json.load(open(os.path.join(tmp, name + '.json')))['qpdf'][1]
def data(ref):
    key = 'obj:' + ref
    f = objs.get(key, {}).get('stream', {}).get('datafile')
    return open(f, 'rb').read() if f else b''
n = 0
for key, v in objs.items():
    d = v.get('stream', {}).get('dict', {})
    if d.get('/Filter') not in ('/JBIG2Decode', ['/JBIG2Decode']):
        continue
    page = data(key[4:])
    parms = d.get('/DecodeParms') or {}
    if isinstance(parms, list):
        parms = parms[0] or {}
    globals_ = data(parms['/JBIG2Globals']) if '/JBIG2Globals' in parms else b''
    w, h = d.get('/Width', 0), d.get('/Height', 0)
    # The image size codes bound the page the fuzzer decodes; real sizes are kept when small.
    wc = min(255, max(0, w // 4 - 1)) if w else 255
    hc = min(255, max(0, h // 4 - 1)) if h else 255
    prefix = struct.pack('>BHBB', 1 if globals_ else 0, len(globals_), wc, hc)
    if len(page) + len(globals_) > 200000:
        continue
    n += 1
    with open(os.path.join(out, 'corpus-%s-%d' % (name, n)), 'wb') as f:
        f.write(prefix + globals_ + page)
PY
done
