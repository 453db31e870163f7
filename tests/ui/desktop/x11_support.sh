# Sourced by the X11 desktop tests: the scratch folder's clean-up, the
# bounded wait, the sanitizer options for Qt's X11 plugin and the home
# folder a window manager (fluxbox) starts in. The test sets $work first.

# Ends what the test started and still runs: the shell's jobs not yet reaped
# (the PID of one reaped may be another's by now), then the scratch folder.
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

# Waits for the command after it to succeed, up to four times $1 tenths of
# a second: each wait ends as soon as the command succeeds, and its bound is
# for a program that hangs, which a loaded machine under the sanitizers must
# not reach.
wait_for() {
  local tenths=$(( $1 * 4 )); shift
  local i
  for ((i = 0; i < tenths; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Under AddressSanitizer: libxkbcommon-x11, below Qt's X11 plugin, hands
# strndup a name without a closing zero; strndup reads no further than its
# length, but the strict string checks read on to a zero and report it. The
# X11 runs leave those checks off; every other check stays on.
x11_sanitizer_options() {
  if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}"
  fi
}

# A home folder $1 for fluxbox: a private runtime folder, no wallpaper, and
# a wallpaper helper that does nothing (fluxbox asks one at start, which
# would show a message box). The caller writes .fluxbox/init.
fluxbox_home() {
  mkdir -p "$1/.fluxbox" "$1/.runtime" "$work/bin"
  chmod 700 "$1/.runtime"
  printf 'background: none\n' >"$1/.fluxbox/overlay"
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/fbsetbg"
  chmod +x "$work/bin/fbsetbg"
  export PATH="$work/bin:$PATH"
}
