#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan; build-fuzz/) and runs them.
#   scripts/fuzz.sh                      every target for an hour each (the long pass)
#   scripts/fuzz.sh TARGET [SECONDS]     one target (name without "fuzz_"), 3600 s by default
#   scripts/fuzz.sh all SECONDS          every target, SECONDS each (CI: scripts/test.sh runs 15)
# Seeds and regression inputs are read from fuzz/corpus/<target>/; what a run learns goes to
# build-fuzz/corpus/<target>/ (not committed); a finding is saved in build-fuzz/findings/<target>/
# and makes the script fail. Copy a finding into fuzz/corpus/<target>/ once it is fixed.
# FUZZ_JOBS=N runs N targets side by side (default 1); FUZZ_ARGS adds libFuzzer options.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

target="${1:-all}"
seconds="${2:-3600}"
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_FUZZ=ON \
  -DTSR_BUILD_GTK=OFF -DTSR_BUILD_TESTS=OFF -DTSR_BUILD_BENCH=OFF >/dev/null
if [ "$target" = all ]; then
  ninja -C build-fuzz -j "$jobs" fuzzers
  targets=$(cd fuzz && ls -d corpus/*/ | xargs -n1 basename)
else
  ninja -C build-fuzz -j "$jobs" "fuzz_$target"
  targets="$target"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Inputs large enough for the vector paths and 10 MB bridge entries are not the point of a
# fuzzer; the end-to-end storm sends those.
max_len() {
  case "$1" in
    base64_decode|bridge_batch|image_decode|http_response) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

run_one() {
  local t="$1" work="build-fuzz/corpus/$1" findings="build-fuzz/findings/$1" log="build-fuzz/logs/$1.log"
  mkdir -p "$work" "$findings" build-fuzz/logs
  local dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
  local status=0
  # shellcheck disable=SC2086
  "build-fuzz/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" "${dict[@]}" -max_total_time="$seconds" \
    -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=4096 -malloc_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" ${FUZZ_ARGS:-} >"$log" 2>&1 || status=$?
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$status" -ne 0 ]; then
    echo "fuzz $t: FAILED after ${execs:-?} executions (log $log, inputs in $findings/)"
    grep -m1 -A12 -E '^(==[0-9]+==ERROR|property failed|SUMMARY)' "$log" || tail -20 "$log"
    return 1
  fi
  echo "fuzz $t: ${execs:-?} executions in ${seconds}s, ${cov:-?} edges"
}

mkdir -p build-fuzz/logs
rm -f build-fuzz/logs/*.failed
for t in $targets; do
  if [ "${FUZZ_JOBS:-1}" -gt 1 ]; then
    while [ "$(jobs -rp | wc -l)" -ge "$FUZZ_JOBS" ]; do sleep 1; done
    (run_one "$t" || touch "build-fuzz/logs/$t.failed") &
  else
    run_one "$t" || touch "build-fuzz/logs/$t.failed"
  fi
done
wait
if compgen -G "build-fuzz/logs/*.failed" >/dev/null; then
  echo "Fuzzing found faults (see above)."
  exit 1
fi
echo "Fuzzing: no findings."
