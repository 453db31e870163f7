#!/usr/bin/env bash
# Development: builds the program and photographs every page the window
# reaches so far. Runs under a virtual X server (xvfb-run) with a scratch
# home folder, so nothing of the real user is read or written, writes one
# PNG per page into a new folder and prints that folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLO_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target quillo_screenshots >/dev/null

out="$(mktemp -d "${TMPDIR:-/tmp}/quillo-screenshots.XXXXXX")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/quillo-home.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/.config" "$scratch/.cache" "$scratch/.local/share" "$scratch/.runtime"
chmod 700 "$scratch/.runtime"

env -u XDG_DOCUMENTS_DIR \
  HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" XDG_CACHE_HOME="$scratch/.cache" \
  XDG_DATA_HOME="$scratch/.local/share" XDG_RUNTIME_DIR="$scratch/.runtime" \
  QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/tests/ui/quillo_screenshots" "$out" >&2
echo "$out"
