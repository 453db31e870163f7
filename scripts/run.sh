#!/usr/bin/env bash
# One command: install, build and start the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
exec "${QUILLO_BUILD_DIR:-$root/build}/src/app/quillo" "$@"
