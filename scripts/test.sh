#!/usr/bin/env bash
# One command: install, build and run every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
build="${QUILLO_BUILD_DIR:-$root/build}"
# The benchmarks are built too (they run only on demand), so they keep
# compiling against the code they measure.
cmake -S "$root" -B "$build" -DQUILLO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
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
