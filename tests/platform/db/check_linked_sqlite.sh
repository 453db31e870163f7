#!/bin/sh
# Usage: check_linked_sqlite.sh BINARY
# Passes when BINARY links libsqlcipher and not the system libsqlite3.
set -eu
bin="$1"
libs="$(ldd "$bin")"
if printf '%s\n' "$libs" | grep -q 'libsqlite3\.so'; then
  echo "FAIL: $bin links the system libsqlite3:"
  printf '%s\n' "$libs" | grep 'libsqlite3'
  exit 1
fi
if ! printf '%s\n' "$libs" | grep -q 'libsqlcipher\.so'; then
  echo "FAIL: $bin does not link libsqlcipher"
  exit 1
fi
echo "OK: $bin links libsqlcipher only"
