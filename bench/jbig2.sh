#!/bin/sh
# JBIG2Stream against jbig2dec on the same A4 600 dpi pages (bench/JBIG2Bench.cc makes them with
# the test-side encoder): runs are interleaved, five rounds, and the medians and their ratio are
# printed. jbig2dec's time is the whole process (start, read, decode, PBM to /dev/null).
# Needs a build in ./build with harvel_bench, jbig2dec, and /usr/bin/python3.
set -e
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export HARVEL_BENCH_JBIG2="$dir"
build/harvel_bench --benchmark_filter=JBIG2 --benchmark_min_time=0.01 >/dev/null 2>&1
/usr/bin/python3 - "$dir" <<'PY'
import os, statistics, subprocess, sys, time
folder = sys.argv[1]
rows = [("generic", "BM_JBIG2GenericPage"), ("generic-tpgdon", "BM_JBIG2GenericPageTpgdon"),
        ("text-arith", "BM_JBIG2TextPageArith"), ("text-huffman", "BM_JBIG2TextPageHuffman"),
        ("halftone", "BM_JBIG2HalftonePage")]
ours = {n: [] for n, _ in rows}
theirs = {n: [] for n, _ in rows}
for _ in range(5):
    for name, bench in rows:
        start = time.perf_counter()
        subprocess.run(["jbig2dec", "-e", "-q", "-t", "pbm", "-o", "/dev/null",
                        os.path.join(folder, name + ".jb2")], check=True)
        theirs[name].append((time.perf_counter() - start) * 1000)
        out = subprocess.run(["build/harvel_bench", "--benchmark_filter=^%s/" % bench,
                              "--benchmark_format=csv", "--benchmark_repetitions=1"],
                             capture_output=True, text=True, check=True).stdout
        line = [l for l in out.splitlines() if l.startswith('"%s' % bench)][0]
        ours[name].append(float(line.split(",")[3]))  # real_time in ms
load = open("/proc/loadavg").read().split()[:3]
print("load average at the end: %s" % " ".join(load))
print("%-16s %12s %12s %8s" % ("page", "harvel ms", "jbig2dec ms", "ratio"))
for name, _ in rows:
    a, b = statistics.median(ours[name]), statistics.median(theirs[name])
    print("%-16s %12.1f %12.1f %8.2f" % (name, a, b, a / b))
PY
