#!/usr/bin/env bash
# Runs fuzz targets for a given time each and keeps what they find.
#   fuzz/run.sh [-j PARALLEL] SECONDS [TARGET...]     (default: every target)
# Builds the targets with clang++ in build-fuzz/ (or $HARVEL_FUZZ_BUILD). Each target grows a
# working corpus in <build>/fuzz/work/<target>, seeded from fuzz/corpus/<target>; crash, leak,
# timeout and out-of-memory inputs land in fuzz/crashes/<target>/. Exits 1 when any target found
# something. Executions per target are printed at the end. With HARVEL_FUZZ_KEEP_GOING=1 each
# target runs in libFuzzer's fork mode and goes on past its findings (for long runs).
set -uo pipefail
cd "$(dirname "$0")/.."

parallel=1
if [ "${1:-}" = "-j" ]; then
  parallel=$2
  shift 2
fi
seconds=${1:?usage: fuzz/run.sh [-j PARALLEL] SECONDS [TARGET...]}
shift
build=${HARVEL_FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DHARVEL_FUZZ=ON \
  -DHARVEL_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" --target fuzzers -j "${HARVEL_FUZZ_BUILD_JOBS:-8}" >/dev/null || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cc; do
    t=$(basename "$f" _fuzzer.cc)
    targets+=("$t")
  done
fi

run_one() {
  local t=$1
  local work=$build/fuzz/work/$t crashes=fuzz/crashes/$t log=$build/fuzz/log-$t.txt
  mkdir -p "$work" "$crashes"
  # Slow units (over 10 s) are only noted; crash, leak, timeout and oom inputs count.
  findings() { ls "$crashes" | grep -cE '^(crash|leak|timeout|oom)-'; }
  local kept
  kept=$(findings)
  local mode=()
  if [ "${HARVEL_FUZZ_KEEP_GOING:-0}" = 1 ]; then
    mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  # Leaks are checked at exit of every input; a single input over 10 s is a hang.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    "${mode[@]}" -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  local rc=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
  # Fork mode exits 0 past its findings; what it kept tells.
  if [ $rc -eq 0 ] && [ "$(findings)" -gt "$kept" ]; then
    rc=1
  fi
  if [ $rc -eq 0 ]; then
    echo "$t: ok, ${execs:-?} executions"
  else
    echo "$t: FAILED (exit $rc, ${execs:-?} executions), input in $crashes/, log $log"
    grep -m3 -E "ERROR: |runtime error|SUMMARY" "$log" | sed 's/^/    /'
  fi
  return $rc
}

status=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do
  wait "$p" || status=1
done
exit $status
