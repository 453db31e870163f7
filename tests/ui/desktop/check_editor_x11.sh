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
source "$(dirname "$0")/x11_support.sh"
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >>"$work/xvfb.log" 2>&1 &
exec 3>&-
wait_for 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_CURRENT_DESKTOP
export QT_QPA_PLATFORM=xcb
x11_sanitizer_options

home="$work/home"
fluxbox_home "$home"
printf 'session.styleOverlay: %s/.fluxbox/overlay\n' "$home" >"$home/.fluxbox/init"
export HOME="$home" XDG_RUNTIME_DIR="$home/.runtime"
fluxbox >>"$work/wm.log" 2>&1 &
wait_for 100 xprop -root _NET_SUPPORTING_WM_CHECK || { echo "FAIL: fluxbox did not start"; exit 1; }

"$tests" --gtest_filter="$filter"
