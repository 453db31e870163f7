#!/usr/bin/env bash
# Builds the program and its tests a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of their own, and runs the
# whole test suite there. Any report fails the run, apart from those that
# tests/sanitizers/ubsan.supp names.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLO_BUILD_DIR:-$root/build}-asan"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
source "$root/scripts/compiler-cache.sh"
if [ ! -f "$build/build.ninja" ]; then
  # clang's checks are the stricter (it also reports a zero offset added to
  # a null pointer); without clang the system compiler serves.
  compilers=()
  if command -v clang >/dev/null 2>&1 && command -v clang++ >/dev/null 2>&1; then
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${compilers[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    "${launcher[@]}" >/dev/null
fi
cmake --build "$build" --parallel "${QUILLO_JOBS:-$(nproc)}"
supp="$root/tests/sanitizers"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1:print_summary=1"
export QT_QPA_PLATFORM=offscreen
echo "sanitize: running the suite under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
