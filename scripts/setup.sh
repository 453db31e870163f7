#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and its tests need.
# Quiet and quick when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qt6-base-dev libqt6opengl6-dev libgl-dev
  libsqlcipher-dev sqlcipher libssl-dev
  libmbedtls-dev libargon2-dev libzstd-dev zstd
  libmd4c-dev libmd4c-html0-dev
  rapidjson-dev
  libcurl4-openssl-dev openssl
  libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3
  # the store test that watches which files are synced before and after a rename
  strace
  xvfb xauth fonts-noto-cjk fonts-dejavu-core
  qt6-translations-l10n
  # the desktop shell's tests: a window manager with a taskbar and tray,
  # pointer and window-property tools, the desktop-entry and MIME tools
  fluxbox xdotool x11-utils xdg-utils desktop-file-utils shared-mime-info libglib2.0-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
