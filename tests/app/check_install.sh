#!/usr/bin/env bash
# The install rule puts the program, its icons, the desktop entry and the
# MIME package under a prefix; a program started with that prefix among its
# data folders finds the file type there and writes no registration of its
# own.  Arguments: the build folder.
set -euo pipefail
build="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/quillo-install.XXXXXX")"
program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then kill -9 "$program_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in bin/quillo share/applications/quillo.desktop share/mime/packages/quillo.xml \
         share/icons/hicolor/48x48/apps/quillo.png share/icons/hicolor/256x256/apps/quillo.png \
         share/icons/hicolor/48x48/mimetypes/application-x-quillo-database.png \
         share/icons/hicolor/scalable/apps/quillo.svg; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
grep -qx "Exec=\"$prefix/bin/quillo\" %f" "$prefix/share/applications/quillo.desktop" \
  || fail "the entry does not run the installed program"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/quillo.desktop" || fail "invalid desktop entry"
fi
if command -v update-mime-database >/dev/null; then
  [ -f "$prefix/share/mime/mime.cache" ] || fail "the MIME database of the prefix was not refreshed"
  grep -q 'application/x-quillo-database' "$prefix/share/mime/globs" || fail "no glob for the type"
fi

# The installed program on a fresh home, with the prefix as a data folder.
home="$work/home"
mkdir -p "$home"
log="$work/log"
env -u XDG_DOCUMENTS_DIR HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_DATA_DIRS="$prefix/share:/usr/share" QT_QPA_PLATFORM=offscreen \
  https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  "$prefix/bin/quillo" >"$log" 2>&1 &
program_pid=$!
for _ in $(seq 1 200); do
  grep -q 'Hook wndproc here!' "$log" && break
  sleep 0.1
done
grep -q 'Hook wndproc here!' "$log" || fail "the program did not start: $(cat "$log")"
kill -TERM "$program_pid"
for _ in $(seq 1 200); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$program_pid" || fail "the program did not end normally"
program_pid=""
[ ! -e "$home/.local/share/applications/quillo.desktop" ] || fail "a user registration was written beside the installed one"
[ ! -e "$home/.local/share/mime/packages/quillo.xml" ] || fail "a user MIME package was written beside the installed one"
echo "install ok"
