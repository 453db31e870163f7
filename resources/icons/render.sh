#!/usr/bin/env bash
# Development: renders the program and notebook icons from their SVG sources
# into the PNG sizes the resources and the install carry (needs rsvg-convert,
# Debian package librsvg2-bin). The PNGs are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
for name in quillo quillo-database; do
  for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$name-$size.png"
  done
done
