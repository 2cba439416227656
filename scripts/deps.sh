#!/usr/bin/env bash
# Installs the Debian packages the editor and its tests need, skipping the
# ones already present. Run as root on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils twm  # the real window, also under a window manager
  fonts-ipafont-gothic fonts-ipafont-mincho
  clang clang-format clang-tidy libclang-rt-14-dev
  python3 dpkg-dev file  # the window test and corpus generator; CPack's dependency scan
  shared-mime-info desktop-file-utils  # the install check builds the type database and validates the entry
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
