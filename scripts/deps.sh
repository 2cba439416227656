#!/usr/bin/env bash
# Installs the Debian packages the editor and its tests need, skipping the
# ones already present. Run as root on Debian 12.
#   scripts/deps.sh            the Linux build and its tests
#   scripts/deps.sh windows    the Windows cross-build and its runs under Wine
set -euo pipefail

linux=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n
  libgtest-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils twm  # the real window, also under a window manager
  fonts-ipafont-gothic fonts-ipafont-mincho
  clang clang-format clang-tidy libclang-rt-14-dev
  python3 dpkg-dev file  # the window test and corpus generator; CPack's dependency scan
  shared-mime-info desktop-file-utils  # the install check builds the type database and validates the entry
  btrfs-progs  # a nearly full copy-on-write disk on a loop device, where the tests run as root
)
windows=(
  cmake ninja-build g++-mingw-w64-x86-64-posix
  qt6-base-dev qt6-base-dev-tools  # the host's moc, rcc and uic for the cross-built Qt
  googletest                       # GoogleTest's source, cross-built once
  wine wine64 xvfb xauth xdotool imagemagick python3 fonts-ipafont-gothic fonts-ipafont-mincho
  # X extensions Wine's display driver loads when present (only recommended
  # by it); the runs under Wine were tested with them.
  libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3 libxinerama1 libxcomposite1
  zip xz-utils
  qt6-translations-l10n            # Qt's own texts in Japanese, shipped in the zip
)
case "${1:-linux}" in
  linux) packages=("${linux[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  *) echo "usage: deps.sh [linux|windows]" >&2; exit 2 ;;
esac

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
