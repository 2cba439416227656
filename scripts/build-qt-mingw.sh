#!/bin/bash
# Cross-builds Qt 6.4.2's qtbase for 64-bit Windows (x86_64-w64-mingw32) on
# Debian 12 from Debian's own source package, with Debian's MinGW-w64 (posix
# threads) and Debian's host Qt tools (moc, rcc, uic) as QT_HOST_PATH.
# Only Core, Gui, Widgets, Test, the windows (and offscreen/minimal) platform
# plugins, the windowsvista style and three image formats; release, shared,
# no examples or tests. scripts/build-windows.sh runs it when it finds no Qt
# for MinGW; it enables deb-src in the apt sources, so it runs as root.
#
#   sudo bash scripts/build-qt-mingw.sh [--configure-only]
#
# Environment: WORK (default ~/.cache/murkova/qt-build), PREFIX (default
# $WORK/qt6-mingw), JOBS (default 2). Measured: about 36 minutes of build at
# nice 19 -j2 on 2 cores; the prefix is 79 MB, 12.3 MiB as tar.xz.
set -euo pipefail
toolchain=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64.cmake

WORK=${WORK:-$HOME/.cache/murkova/qt-build}
PREFIX=${PREFIX:-$WORK/qt6-mingw}
JOBS=${JOBS:-2}
CONFIGURE_ONLY=0
[ "${1:-}" = "--configure-only" ] && CONFIGURE_ONLY=1
export DEBIAN_FRONTEND=noninteractive

log() { printf '== %s\n' "$*"; }
now() { date +%s; }

# 1. Debian packages (only those missing).
need=()
for p in g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev perl xz-utils; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  log "installing ${need[*]}"
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

# 2. Source packages: add deb-src to the existing Debian entry (same suites).
if ! apt-cache showsrc qt6-base >/dev/null 2>&1 || [ -z "$(apt-cache showsrc qt6-base 2>/dev/null)" ]; then
  log "enabling deb-src in /etc/apt/sources.list.d/debian.sources"
  sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  apt-get update
fi

# 3. Debian's qt6-base source (6.4.2+dfsg), unpacked with Debian's patches.
mkdir -p "$WORK/src"
cd "$WORK/src"
QTSRC=$(ls -d "$WORK"/src/qt6-base-6.4.2* 2>/dev/null | head -1 || true)
if [ -z "$QTSRC" ] || [ ! -f "$QTSRC/CMakeLists.txt" ]; then
  log "apt-get source qt6-base"
  apt-get source qt6-base
  QTSRC=$(ls -d "$WORK"/src/qt6-base-6.4.2* | head -1)
fi

# 4. One fix to the source: with direct2d off (the direct2d plugin is not
# wanted), Gui leaves out the DirectWrite font database but the windows
# plugin still refers to it under directwrite3 alone, and qwindows.dll fails
# to link (undefined __imp__ZN31QWindowsDirectWriteFontDatabaseC1Ev). It is
# only the opt-in "-platform windows:fontengine=directwrite".
sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
  "$QTSRC/src/plugins/platforms/windows/qwindowsintegration.cpp"

# 5. Configure: host tools from Debian's Qt, only what the window needs.
BUILD=$WORK/build-qt
log "configure in $BUILD"
t0=$(now)
nice -n 19 cmake -S "$QTSRC" -B "$BUILD" -G Ninja \
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$QTSRC=qtbase -ffile-prefix-map=$BUILD=qtbase-build" \
  -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$QTSRC=qtbase -ffile-prefix-map=$BUILD=qtbase-build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMINGW_NO_EMULATOR=ON \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_pkg_config=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON \
  -DFEATURE_direct2d=OFF -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF
# tabletevent off: Debian's +dfsg source drops src/3rdparty/wintab, which the
# windows plugin's tablet support includes. androiddeployqt: Debian's
# cross.patch would build it for the target.
log "configure took $(( $(now) - t0 )) s"
[ "$CONFIGURE_ONLY" = 1 ] && exit 0

# 6. Build and install.
t0=$(now)
nice -n 19 cmake --build "$BUILD" -j"$JOBS"
log "build took $(( $(now) - t0 )) s"
nice -n 19 cmake --install "$BUILD"

du -sh "$PREFIX"
