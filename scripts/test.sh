#!/usr/bin/env bash
# One command: install, build and run every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The benchmarks are built too (they run only on demand), so they keep
# compiling against the code they measure. A new build folder is configured
# with them at once; one configured without them is configured again.
bash "$root/scripts/build.sh" -DQUILLO_BUILD_BENCH=ON
build="${QUILLO_BUILD_DIR:-$root/build}"
if ! grep -q '^QUILLO_BUILD_BENCH:BOOL=ON$' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -DQUILLO_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300
if [ -x "$root/scripts/fuzz.sh" ]; then
  bash "$root/scripts/fuzz.sh"
fi
# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (QUILLO_SANITIZE=0 leaves it out of a quick local run).
if [ "${QUILLO_SANITIZE:-1}" != 0 ]; then
  bash "$root/scripts/sanitize.sh"
fi
