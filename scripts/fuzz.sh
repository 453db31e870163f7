#!/usr/bin/env bash
# Builds the codec's libFuzzer targets with clang in a build folder of their
# own and runs each for a while over a copy of its seed corpus. Fails on a
# crash, a leak or a timeout. Without clang it does nothing.
#   QUILLO_FUZZ_SECONDS  seconds per target (default 15)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang not found, fuzzing skipped"
  exit 0
fi
build="${QUILLO_BUILD_DIR:-$root/build}-fuzz"
seconds="${QUILLO_FUZZ_SECONDS:-15}"
source "$root/scripts/compiler-cache.sh"
targets="base64url hex field_decrypt content_decrypt zstd markdown"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_BUILD_FUZZ=ON -DQUILLO_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
fi
names=()
for t in $targets; do names+=("fuzz_codec_$t"); done
cmake --build "$build" --parallel "$(nproc)" --target "${names[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The targets run side by side, each on one core.
pids=()
for t in $targets; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp -R "$root/tests/codec/fuzz/corpus/$t/." "$work/$t/corpus/"
  echo "fuzz: $t for ${seconds}s"
  "$build/tests/codec/fuzz/fuzz_codec_$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" >"$work/$t/log" 2>&1 &
  pids+=("$!")
done
failed=0
i=0
for t in $targets; do
  if wait "${pids[$i]}"; then
    echo "fuzz: $t passed, $(grep -E "stat::number_of_executed_units" "$work/$t/log" | awk '{print $2}') runs"
  else
    failed=1
    tail -n 60 "$work/$t/log"
    for a in "$work/$t/artifacts/"*; do
      [ -f "$a" ] && { echo "fuzz: failing input ($(basename "$a")), base64:"; base64 "$a" | head -c 4096; echo; }
    done
    echo "fuzz: $t FAILED"
  fi
  i=$((i + 1))
done
[ "$failed" = 0 ] || exit 1
echo "fuzz: all targets passed"
