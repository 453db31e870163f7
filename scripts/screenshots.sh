#!/usr/bin/env bash
# Development: builds the program and photographs every page the window
# reaches so far. Runs under a virtual X server (xvfb-run) with a scratch
# home folder, so nothing of the real user is read or written, writes one
# PNG per page into a new folder and prints that folder. With
# QUILLO_SCREENSHOTS_WM=1 the walk runs under a window manager (fluxbox), as
# on a desktop; QT_SCALE_FACTOR=2 shows it at double scale.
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
  QUILLO_WALK="$build/tests/ui/quillo_screenshots" QUILLO_OUT="$out" \
  QUILLO_SCREENSHOTS_WM="${QUILLO_SCREENSHOTS_WM:-0}" \
  xvfb-run -a -s "-screen 0 ${QUILLO_SCREENSHOTS_SCREEN:-1280x1024}x24" bash -c '
    if [ "$QUILLO_SCREENSHOTS_WM" = 1 ]; then
      mkdir -p "$HOME/.fluxbox" "$HOME/bin"
      printf "#!/bin/sh\nexit 0\n" >"$HOME/bin/fbsetbg"; chmod +x "$HOME/bin/fbsetbg"
      PATH="$HOME/bin:$PATH" fluxbox >/dev/null 2>&1 &
      for i in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 && break; sleep 0.1; done
    fi
    "$QUILLO_WALK" "$QUILLO_OUT"' >&2
echo "$out"
