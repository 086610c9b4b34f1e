#!/usr/bin/env bash
# Installs what Tessaro needs, builds it and runs the whole test suite, then the unit tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer (TSR_TSAN=0 leaves
# that pass out), then a short pass of every fuzz target (TSR_FUZZ_SECONDS each, 15 by default; 0
# leaves it out). Each sanitizer has a build of its own.
#   scripts/test.sh            everything (what CI runs)
#   scripts/test.sh --quick    the normal build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
ninja -C build -j "$jobs"
# Where WebKit's sandbox cannot start (many containers and chroots) the end-to-end tests run the
# window without it; say so up front.
if [ -x build/apps/tessaro-run ] && ! sandbox="$(build/apps/tessaro-run --check-web-sandbox)"; then
  echo "$sandbox: the end-to-end tests run the window without it (TESSARO_NO_WEB_SANDBOX=1)"
fi
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

if [ "${1:-}" != "--quick" ]; then
  bash scripts/sanitize.sh asan
  if [ "${TSR_TSAN:-1}" != 0 ]; then bash scripts/sanitize.sh tsan; fi
  # Each fuzz target on its corpus (seeds and past findings) and then briefly on new inputs;
  # TSR_FUZZ_SECONDS=0 leaves the pass out.
  if [ "${TSR_FUZZ_SECONDS:-15}" != 0 ]; then bash scripts/fuzz.sh all "${TSR_FUZZ_SECONDS:-15}"; fi
fi
echo "All tests passed."
