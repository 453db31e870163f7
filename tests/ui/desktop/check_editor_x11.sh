#!/bin/bash
# The window tests that need a real desktop's focus, run on a virtual X
# server (Xvfb) with a window manager (fluxbox): the window is activated by
# the window manager, and the keyboard goes where the program put it.
# Arguments: the window test binary, then a gtest filter. Skips (exit 0 with
# a note) when the desktop tools are not installed.
set -uo pipefail
tests="$1"
filter="$2"
for tool in Xvfb fluxbox xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 0
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-x11-editor.XXXXXX")"
# Ends the helpers still running (the X server, the window manager).
cleanup() {
  local running i
  running="$(jobs -rp)"
  if [ -n "$running" ]; then
    kill $running 2>/dev/null
    for ((i = 0; i < 50; i++)); do
      running="$(jobs -rp)"
      [ -n "$running" ] || break
      sleep 0.1
    done
    if [ -n "$running" ]; then kill -9 $running 2>/dev/null; fi
    wait 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Waits for the command after it to succeed, up to four times $1 tenths of a
# second; the bound is for a helper that hangs.
wait_for() {
  local tenths=$(( $1 * 4 )); shift
  local i
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >>"$work/xvfb.log" 2>&1 &
exec 3>&-
wait_for 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_CURRENT_DESKTOP
export QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: see check_desktop_x11.sh.
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"
fi

home="$work/home"
mkdir -p "$home/.fluxbox" "$home/.runtime" "$work/bin"
chmod 700 "$home/.runtime"
printf 'background: none\n' >"$home/.fluxbox/overlay"
# fluxbox asks a wallpaper helper at start, which would show a message box.
printf '#!/bin/sh\nexit 0\n' >"$work/bin/fbsetbg"
chmod +x "$work/bin/fbsetbg"
export PATH="$work/bin:$PATH"
printf 'session.styleOverlay: %s/.fluxbox/overlay\n' "$home" >"$home/.fluxbox/init"
export HOME="$home" XDG_RUNTIME_DIR="$home/.runtime"
fluxbox >>"$work/wm.log" 2>&1 &
wait_for 100 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "FAIL: fluxbox did not start"; exit 1; }

"$tests" --gtest_filter="$filter"
