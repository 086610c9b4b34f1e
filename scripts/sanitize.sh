#!/usr/bin/env bash
# Builds the unit tests under a sanitizer and runs them.
#   scripts/sanitize.sh asan   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/sanitize.sh tsan   ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
case "${1:-}" in
  asan) dir=build-asan; flags="address,undefined" ;;
  tsan) dir=build-tsan; flags="thread" ;;
  *) echo "usage: $0 asan|tsan" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTSR_SANITIZE="$flags" -DTSR_BUILD_GTK=OFF \
  -DTSR_BUILD_BENCH=OFF
# Only the unit tests run under a sanitizer: build only them (and what they start).
ninja -C "$dir" -j "$jobs" tessaro_unit_tests
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L unit --timeout 900
