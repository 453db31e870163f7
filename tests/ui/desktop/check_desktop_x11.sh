#!/usr/bin/env bash
# The desktop shell on a real X11 desktop: a virtual X server (Xvfb), a
# window manager with a taskbar and a tray (fluxbox), and the real program on
# its first run. Checked with xdotool, xprop and xwininfo:
#   the tray icon appears and comes back when the tray host restarts;
#   taskbars are asked to skip the window;
#   after the first-run slide the window is docked at the top edge, only a
#   3-pixel strip of it on the screen;
#   the pointer on the strip rolls it out; leaving docks it again;
#   closing from the frame hides it, a click on the tray icon shows it;
#   the tray menu's Exit ends the program, which saves its state;
#   ended while rolled in and started again, it docks at the top edge and
#   the tray icon rolls it out;
#   at scales 1, 1.5 and 2 on a large screen the window maps at its own
#   size and its memory stays bounded;
#   at scales 1 and 2, docked at the top edge and rolled out on a notebook,
#   the window stays out while its record menu, the versions beside it and
#   the restore question are open, the question opens over the window, and
#   the window docks again once the question is answered.
# A picture of each state goes to $QUILLO_SHELL_SHOTS (when set).
# Arguments: the program, the screen grabber, the tool that makes the
# docked notebook. Skips (exit 0 with a note) when the desktop tools are not
# installed.
set -uo pipefail
program="$1"
grab="$2"
docked_notebook="$3"
for tool in Xvfb fluxbox xdotool xprop xwininfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 0
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-x11.XXXXXX")"
shots="${QUILLO_SHELL_SHOTS:-$work/shots}"
mkdir -p "$shots"
source "$(dirname "$0")/x11_support.sh"
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
shot() { "$grab" "$shots/$1.png" || fail "no picture $1"; }
# Ends a helper of the test (the window manager, the X server) and reaps it.
# fluxbox can hang in its own handler of the end signal, so one still there
# after a few seconds is killed; nothing is checked of how they end.
end_process() {
  local i
  kill "$1" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# ---- the X server, of the size given
start_x() {
  rm -f "$work/display"
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset >>"$work/xvfb.log" 2>&1 &
  x_pid=$!
  exec 3>&-
  wait_for 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}
start_x 1280x800
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_CURRENT_DESKTOP
export QT_QPA_PLATFORM=xcb
x11_sanitizer_options
screen_w=1280

home="$work/home"
fluxbox_home "$home"
cat >"$home/.fluxbox/init" <<EOF
session.styleOverlay: $home/.fluxbox/overlay
session.screen0.toolbar.visible: true
session.screen0.toolbar.placement: BottomCenter
session.screen0.toolbar.widthPercent: 100
session.screen0.toolbar.tools: prevworkspace, workspacename, nextworkspace, iconbar, systemtray, clock
EOF
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.runtime"
export XDG_DATA_DIRS="$work/system-share"
unset XDG_DOCUMENTS_DIR
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9
unset no_proxy NO_PROXY

start_wm() {
  "$@" >>"$work/wm.log" 2>&1 &
  wm_pid=$!
  wait_for 100 xprop -root _NET_SUPPORTING_WM_CHECK || fail "$1 did not start"
  sleep 1
}
tray_host_runs() { "$grab" --tray-available; }
start_program() {
  "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  wait_for 200 grep -q 'Hook wndproc here!' "$work/program.log" || fail "the program did not start"
  window=""
  # The main window by its caption (the tray icon is a window of the class too).
  wait_for 100 xdotool search --onlyvisible --name '^Quillo - ' || fail "no window"
  window="$(xdotool search --onlyvisible --name '^Quillo - ' | head -n1)"
}
# The window's frame: left, top, width, height (from the client and the
# frame extents the window manager sets).
frame() {
  local x y w h ext l r t b
  eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/{print "x="$NF} /Absolute upper-left Y/{print "y="$NF} /Width:/{print "w="$NF} /Height:/{print "h="$NF}')"
  ext="$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p')"
  IFS=', ' read -r l r t b <<<"${ext:-0, 0, 0, 0}"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
frame_top() { set -- $(frame); echo "$2"; }
frame_bottom() { set -- $(frame); echo "$(($2 + $4))"; }
top_is() { [ "$(frame_top)" -eq "$1" ]; }
bottom_is() { [ "$(frame_bottom)" -eq "$1" ]; }
not_viewable() { ! xwininfo -id "$window" | grep -q IsViewable; }
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
tray_icon_shown() { xwininfo -root -tree | grep '"quillo"' | grep -qE ' (1[0-9]|2[0-9]|3[0-2])x(1[0-9]|2[0-9]|3[0-2])\+'; }
tray_icon_centre() {
  xwininfo -root -tree | grep '"quillo"' | grep -E ' (1[0-9]|2[0-9]|3[0-2])x(1[0-9]|2[0-9]|3[0-2])\+' | head -n1 |
    sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/' |
    awk '{print $3 + int($1 / 2), $4 + int($2 / 2)}'
}
is_mapped() { xwininfo -id "$window" | grep -q 'IsViewable'; }
# The frame of another window than the main one: left, top, width, height.
frame_of() { local window="$1"; frame; }
# The program's popup menus on the screen, one "left top width height" a
# line, from left to right: its windows that the window manager leaves
# alone, apart from the tray icon (at most 32 pixels either way).
popup_menus() {
  local id
  for id in $(xdotool search --onlyvisible --class quillo 2>/dev/null); do
    xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
      /Width:/{w=$NF} /Height:/{h=$NF} /Override Redirect State: yes/{o=1} /Map State: IsViewable/{v=1}
      END{if (o && v && (w > 32 || h > 32)) print x, y, w, h}'
  done | sort -n
}
popup_count_is() { [ "$(popup_menus | wc -l)" -eq "$1" ]; }
# The program's other window with the main window's caption: a dialog.
dialog_window() {
  xdotool search --onlyvisible --name '^Quillo - ' 2>/dev/null | grep -vx "$window" | head -n1
}
dialog_shown() { [ -n "$(dialog_window)" ]; }
dialog_gone() { [ -z "$(dialog_window)" ]; }
dialog_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$(dialog_window)" ]; }

# The record menu of a window docked at the top edge, at scale $1 on a
# screen $2 wide and $3 high: a notebook of one record with one saved
# version, opened by a later run with the window at the top edge; rolled out
# for the pointer, the record's menu button clicked, the versions opened
# beside the window and the pointer moved there, the version picked, the
# question answered with Escape.
docked_menu() {
  local scale="$1" width="$2" height="$3" button bx by away_x away_y
  local cx cy fx fy fw fh mx my mw mh qx qy qw qh dx dy
  rm -rf "$home/Documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  button="$("$docked_notebook" 100 0)" || { fail "at scale $scale the docked notebook was not made"; return; }
  read -r bx by <<<"$button"
  away_x=$((width - 10)) away_y=$((height - 100))
  xdotool mousemove "$away_x" "$away_y"
  QT_SCALE_FACTOR="$scale" start_program
  [ -n "$window" ] || return
  # The strip behind the edge is 3 pixels of the window's own, scaled.
  wait_for 100 bottom_is $((3 * scale)) || fail "at scale $scale not docked at the top: frame $(frame)"
  read -r fx fy fw fh <<<"$(frame)"
  xdotool mousemove $((fx + fw / 2)) 1
  wait_for 50 top_is 0 || fail "at scale $scale not rolled out for the pointer: frame $(frame)"
  read -r cx cy <<<"$(xwininfo -id "$window" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} END{print x, y}')"
  xdotool mousemove $((cx + bx * scale)) $((cy + by * scale)) click 1
  wait_for 50 popup_count_is 1 || fail "at scale $scale the record menu did not open"
  # The versions: the menu's last item, opened from the keyboard.
  xdotool key Up Right
  wait_for 50 popup_count_is 2 || fail "at scale $scale the versions did not open"
  read -r mx my mw mh <<<"$(popup_menus | tail -n1)"
  read -r fx fy fw fh <<<"$(frame)"
  if [ -z "${mx:-}" ] || [ $((mx + mw / 2)) -le $((fx + fw)) ]; then
    fail "at scale $scale the versions do not lie beside the window: menu ${mx:-} ${mw:-}, frame $(frame)"
  fi
  # The pointer into the versions, outside the window: five looks of the
  # watch later the window is still out.
  xdotool mousemove $((mx + mw / 2)) $((my + mh / 2))
  sleep 1
  top_is 0 || fail "at scale $scale the window rolled away under its menu: frame $(frame)"
  popup_count_is 2 || fail "at scale $scale the versions closed"
  shot "30-docked-versions-scale-$scale"
  # The version picked: the question opens over the window, which stays out.
  xdotool click 1
  wait_for 50 dialog_shown || fail "at scale $scale no restore question"
  if dialog_shown; then
    read -r qx qy qw qh <<<"$(frame_of "$(dialog_window)")"
    dx=$(((qx + qw / 2) - (fx + fw / 2))) dy=$(((qy + qh / 2) - (fy + fh / 2)))
    if [ "${dx#-}" -gt $((40 * scale)) ] || [ "${dy#-}" -gt $((40 * scale)) ]; then
      fail "at scale $scale the question is not over the window: question $qx $qy $qw $qh, frame $fx $fy $fw $fh"
    fi
    if [ "$qx" -lt 0 ] || [ "$qy" -lt 0 ] || [ $((qx + qw)) -gt "$width" ] || [ $((qy + qh)) -gt "$height" ]; then
      fail "at scale $scale the question is not wholly on the screen: $qx $qy $qw $qh"
    fi
    sleep 1
    top_is 0 || fail "at scale $scale the window rolled away under its question: frame $(frame)"
    shot "31-docked-question-scale-$scale"
    # It has the keyboard: Escape answers it.
    wait_for 50 dialog_active || fail "at scale $scale the question does not have the keyboard"
    xdotool key Escape
    wait_for 50 dialog_gone || fail "at scale $scale the question did not close"
  fi
  # Answered, with the pointer still beside the window: it docks again.
  wait_for 50 bottom_is $((3 * scale)) || fail "at scale $scale not docked again after the question: frame $(frame)"
  shot "32-docked-after-question-scale-$scale"
  kill -9 "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
}

# ---- fluxbox: docking, the strip, the taskbar, the tray
start_wm fluxbox -rc "$home/.fluxbox/init"
wait_for 100 tray_host_runs || fail "fluxbox's tray did not start"
xdotool mousemove 1270 700
start_program
shot 01-first-run
wait_for 100 tray_icon_shown || fail "no tray icon"
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "taskbars are not asked to skip the window"
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "the window does not stay on top"

# The slide starts after a second and ends docked: a 3-pixel strip is left.
wait_for 80 bottom_is 3 || fail "not docked at the top after the slide: frame $(frame)"
shot 02-docked-top
set -- $(frame)
strip_x=$(($1 + $3 / 2))

# The pointer on the strip rolls the window out to the top of the screen.
xdotool mousemove "$strip_x" 1
wait_for 50 top_is 0 || fail "not rolled out for the pointer: frame $(frame)"
shot 03-rolled-out
# The pointer leaves: docked again.
xdotool mousemove 1270 700
wait_for 50 bottom_is 3 || fail "not docked again when the pointer left: frame $(frame)"

# Closing from the frame hides the window to the tray; the tray icon shows it.
xdotool mousemove "$strip_x" 1
wait_for 50 top_is 0 || fail "not rolled out before closing"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key alt+F4
# On a loaded machine the keys' release can go astray, and keys left down
# would close the window again each time it is shown: they are let go.
xdotool keyup alt F4 >/dev/null 2>&1 || true
wait_for 50 not_viewable || fail "closing did not hide the window"
kill -0 "$program_pid" 2>/dev/null || fail "closing ended the program"
shot 04-hidden-to-tray
read -r icon_x icon_y <<<"$(tray_icon_centre)"
if [ -n "${icon_x:-}" ]; then
  xdotool mousemove "$icon_x" "$icon_y" click 1
  wait_for 150 is_mapped || fail "a click on the tray icon did not show the window"
  # Shown out of the edge, and it stays out while the pointer is elsewhere.
  wait_for 50 top_is 0 || fail "the tray did not roll the window out: frame $(frame)"
  sleep 1
  top_is 0 || fail "the window went back behind the edge with the pointer away: frame $(frame)"
  shot 05-shown-from-tray
else
  fail "no tray icon to click"
fi

# The tray host restarts (fluxbox restarts itself on SIGHUP): the icon returns.
kill -HUP "$wm_pid"
sleep 1
wait_for 100 tray_icon_shown || fail "the tray icon did not come back after the tray host restarted"
shot 06-tray-after-restart

# The tray menu's Exit: the last item, by keyboard (again if a slow machine
# had not shown the menu yet); the program ends with 0 after its save.
exit_from_tray() {
  local attempt status
  read -r icon_x icon_y <<<"$(tray_icon_centre)"
  if [ -n "${icon_x:-}" ]; then
    for attempt in 1 2 3; do
      xdotool mousemove "$icon_x" "$icon_y" click 3
      sleep 1.5
      [ "$attempt" -eq 1 ] && shot "$1"
      xdotool key Up Return
      wait_for 150 program_ended && break
    done
    program_ended || fail "the tray menu's Exit did not end the program"
  fi
  if ! kill -0 "$program_pid" 2>/dev/null; then
    wait "$program_pid"; status=$?
    [ "$status" -eq 0 ] || fail "the program ended with $status"
    grep -q '^FirstRun=0' "$home/Documents/quillo/quillo.ini" 2>/dev/null || fail "the state was not saved at exit"
  else
    kill "$program_pid"
  fi
}

# Docked again (the pointer over the window, then away), then ended while
# rolled in.
xdotool mousemove "$strip_x" 100
wait_for 50 top_is 0 || fail "not shown for the pointer: frame $(frame)"
xdotool mousemove 1270 700
wait_for 50 bottom_is 3 || fail "not docked before the exit: frame $(frame)"
exit_from_tray 07-tray-menu

# Started again: back at the top edge, docked by the watch, and the tray
# icon rolls it out.
start_program
wait_for 50 bottom_is 3 || fail "not docked at the top after a restart while rolled in: frame $(frame)"
shot 08-restarted-docked
read -r icon_x icon_y <<<"$(tray_icon_centre)"
if [ -n "${icon_x:-}" ]; then
  xdotool mousemove "$icon_x" "$icon_y" click 1
  wait_for 50 top_is 0 || fail "the tray did not roll the restarted window out: frame $(frame)"
  shot 09-restarted-shown-from-tray
else
  fail "no tray icon after the restart"
fi
exit_from_tray 10-tray-menu-again
docked_menu 1 1280 800
end_process "$wm_pid"
end_process "$x_pid"

# ---- scales: a first run on a large screen at each scale. The window maps
# at its own size scaled (the size hints leave the window manager nothing to
# grow it by) and its memory stays bounded; a window that grows is stopped
# at once.
memory_limit_kb=$((1536 * 1024))
# The program's resident size in kB; empty once it has ended.
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$program_pid/status" 2>/dev/null; }
# Fails when the program has ended, or holds more than the limit (and then
# stops it); $1 tells when.
check_memory() {
  local kb
  kb="$(rss_kb)"
  if [ -z "$kb" ]; then
    fail "at scale $scale the program ended$1"
  elif [ "$kb" -gt "$memory_limit_kb" ]; then
    kill -9 "$program_pid"
    fail "at scale $scale the program holds $kb kB$1"
  fi
}
# The size, give or take the pixel a window manager may round it by to the
# hints' increment (2 pixels at scales above 1).
mapped_size() { xwininfo -id "$window" | awk '/Width:/{w=$NF} /Height:/{h=$NF} END{print w, h}'; }
size_is() {
  local w h
  read -r w h <<<"$(mapped_size)"
  [ "$((w - $1))" -ge -1 ] && [ "$((w - $1))" -le 1 ] && [ "$((h - $2))" -ge -1 ] && [ "$((h - $2))" -le 1 ]
}
start_x 2560x2048
start_wm fluxbox -rc "$home/.fluxbox/init"
while read -r scale width height; do
  rm -rf "$home/Documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  xdotool mousemove 2500 1900
  QT_SCALE_FACTOR="$scale" start_program
  if [ -n "$window" ]; then
    size_is "$width" "$height" || fail "at scale $scale the window maps at $(mapped_size), not $width $height"
    check_memory ""
    shot "20-scale-$scale"
    # The program goes on to its tray icon, and stays bounded.
    wait_for 100 tray_icon_shown || fail "at scale $scale no tray icon"
    check_memory " with its tray icon"
  fi
  kill -9 "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
done <<'SCALES'
1 379 564
1.5 569 846
2 758 1128
SCALES
docked_menu 2 2560 2048
end_process "$wm_pid"

if [ -n "${QUILLO_SHELL_SHOTS:-}" ]; then echo "pictures in $shots"; fi
if [ "$failures" -gt 0 ]; then
  echo "--- program log"; tail -n 40 "$work/program.log"
  exit 1
fi
echo "desktop ok"
