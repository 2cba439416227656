#!/usr/bin/env bash
# Cross-builds the editor for 64-bit Windows on Debian 12 with MinGW-w64:
# the core, its tests (run under Wine by CTest) and murkova.exe, then lays out
# a folder that runs as it is on Windows and zips it:
#   build-windows/murkova-<version>-windows-x86_64/        the folder
#   build-windows/murkova-<version>-windows-x86_64.zip     the same, zipped
#
#   bash scripts/build-windows.sh [BUILD_FOLDER]     (default: build-windows)
#
# The Qt 6 for MinGW it builds against is, in this order:
#   1. QT_MINGW_PREFIX, when set;
#   2. the shared tarball ../shared/toolchains/qt6.4.2-mingw-w64-x86_64.tar.xz
#      beside the project, unpacked once into the cache;
#   3. a prefix left in the cache by an earlier run;
#   4. one built into the cache from Debian's source by scripts/build-qt-mingw.sh
#      (about 40 minutes on two cores; root only). It is built only when
#      MURKOVA_QT_BUILD is not "no" and, when the caller says how many minutes
#      are left (MURKOVA_MINUTES_LEFT), only when they are enough.
# The cache is MURKOVA_CACHE (default ~/.cache/murkova); GoogleTest for MinGW
# is cross-built there once from Debian's source (package googletest).
#
# Exit status: 0 built; 77 skipped because there is no Qt for MinGW and none
# can be built now (one line says why); anything else is a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${1:-build-windows}
cache=${MURKOVA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/murkova}
jobs=${JOBS:-2}
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
qt_tarball=$root/../shared/toolchains/qt6.4.2-mingw-w64-x86_64.tar.xz
qt_build_minutes=45  # measured about 36 at -j2, plus the source download

log() { printf '== %s\n' "$*"; }
skip() {
  echo "windows: skipped: $*"
  exit 77
}

bash scripts/deps.sh windows
mkdir -p "$cache"

is_qt_prefix() { [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$1/plugins/platforms/qwindows.dll" ]; }

# ---- Qt for MinGW
qt=""
if [ -n "${QT_MINGW_PREFIX:-}" ]; then
  is_qt_prefix "$QT_MINGW_PREFIX" || { echo "QT_MINGW_PREFIX=$QT_MINGW_PREFIX holds no Qt 6 for MinGW" >&2; exit 1; }
  qt=$QT_MINGW_PREFIX
  log "Qt: $qt (QT_MINGW_PREFIX)"
elif [ -f "$qt_tarball" ]; then
  qt=$cache/qt6-mingw
  stamp="$(stat -c '%s %Y' "$qt_tarball")"
  if ! is_qt_prefix "$qt" || [ "$(cat "$qt/.murkova-from-tarball" 2>/dev/null)" != "$stamp" ]; then
    log "Qt: unpacking the shared tarball into $cache"
    rm -rf "$qt" "$cache/qt6-mingw.unpacking"
    mkdir -p "$cache/qt6-mingw.unpacking"
    tar xJf "$qt_tarball" -C "$cache/qt6-mingw.unpacking"
    mv "$cache/qt6-mingw.unpacking/qt6-mingw" "$qt"
    rmdir "$cache/qt6-mingw.unpacking"
    echo "$stamp" >"$qt/.murkova-from-tarball"
  fi
  log "Qt: $qt (from the shared tarball)"
elif is_qt_prefix "$cache/qt6-mingw"; then
  qt=$cache/qt6-mingw
  log "Qt: $qt (cache)"
else
  case "${MURKOVA_QT_BUILD:-auto}" in
    no) skip "no Qt 6 for MinGW (QT_MINGW_PREFIX, shared tarball or cache) and MURKOVA_QT_BUILD=no" ;;
  esac
  [ "$(id -u)" -eq 0 ] || skip "no Qt 6 for MinGW (QT_MINGW_PREFIX, shared tarball or cache), and building one needs root"
  # The rest of the stage (the cross-build, the runs under Wine) takes about 10 more.
  if [ -n "${MURKOVA_MINUTES_LEFT:-}" ] && [ "$MURKOVA_MINUTES_LEFT" -lt $((qt_build_minutes + 10)) ]; then
    skip "no Qt 6 for MinGW (QT_MINGW_PREFIX, shared tarball or cache), and building one with the rest of the stage takes about $((qt_build_minutes + 10)) minutes, more than the $MURKOVA_MINUTES_LEFT left"
  fi
  log "Qt: building Qt 6 for MinGW into $cache (about $qt_build_minutes minutes; log in $cache/qt-build.log)"
  # The build may not take the time the rest of the run needs: when the caller
  # says how much is left, it stops in time for the cross-build and the runs
  # under Wine, and a build that stops or fails skips the stage, saying so.
  limit=()
  [ -n "${MURKOVA_MINUTES_LEFT:-}" ] && limit=(timeout --kill-after=60 "$((MURKOVA_MINUTES_LEFT - 10))m")
  status=0
  WORK=$cache/qt-build PREFIX=$cache/qt6-mingw.building JOBS=$jobs \
    "${limit[@]}" bash scripts/build-qt-mingw.sh >"$cache/qt-build.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || ! is_qt_prefix "$cache/qt6-mingw.building"; then
    tail -n 20 "$cache/qt-build.log"
    skip "no Qt 6 for MinGW (QT_MINGW_PREFIX, shared tarball or cache), and building one did not finish (status $status; log in $cache/qt-build.log)"
  fi
  mv "$cache/qt6-mingw.building" "$cache/qt6-mingw"
  rm -rf "$cache/qt-build"
  qt=$cache/qt6-mingw
fi

# ---- GoogleTest for MinGW, from Debian's source, once
gtest=$cache/gtest-mingw
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [ "$(cat "$gtest/.murkova-version" 2>/dev/null)" != "$gtest_version" ]; then
  log "GoogleTest $gtest_version for MinGW into $gtest"
  rm -rf "$gtest" "$cache/gtest-build"
  cmake -S /usr/src/googletest -B "$cache/gtest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DMINGW_NO_EMULATOR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF >"$cache/gtest-configure.log"
  cmake --build "$cache/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$cache/gtest-build" >/dev/null
  rm -rf "$cache/gtest-build"
  echo "$gtest_version" >"$gtest/.murkova-version"
fi

# ---- the editor, its core and the core's tests
mkdir -p "$build"
log "cross-building in $build"
t0=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DMINGW_EXTRA_ROOTS="$qt;$gtest" -DCMAKE_PREFIX_PATH="$qt;$gtest" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DMURKOVA_BUILD_BENCH=OFF >"$build/configure.log" ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"
log "cross-build took $(( $(date +%s) - t0 )) s"

# ---- the folder that runs on Windows, and its zip
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=murkova-$version-windows-x86_64
dist=$build/$name
rm -rf "$dist" "$build/$name.zip"
mkdir -p "$dist/platforms" "$dist/styles"
cp "$build/src/app/murkova.exe" "$dist/"
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$dist/"
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
# Qt's own texts (the file dialogs, the standard buttons) in Japanese: the
# program looks for them in translations/ beside itself. The catalogues are
# the same on every platform, so Debian's serve.
mkdir -p "$dist/translations"
cp /usr/share/qt6/translations/qtbase_ja.qm "$dist/translations/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  cp "$($triple-g++-posix -print-file-name="$dll")" "$dist/"
done

# The licences: murkova's own, and the notices of every library above with
# their full licence texts. All text files go in as text that every Notepad
# shows as it is: UTF-8 marked by its byte order mark (Notepad has read the
# mark since long before it read UTF-8 without one, in Windows 10 1903),
# lines ended by CR LF (an older Notepad shows LF-only text as one line).
windows_text() { printf '\xef\xbb\xbf'; sed 's/\r*$/\r/' "$@"; }
windows_text LICENSE >"$dist/LICENSE.txt"
windows_text THIRD-PARTY-NOTICES >"$dist/THIRD-PARTY-NOTICES.txt"
# The player's readme, in Japanese, under a name that reads the same in
# every Windows' zip folder (a Japanese name needs the zip's UTF-8 flag,
# which older Explorers ignore).
sed "s/@VERSION@/$version/g" packaging/windows/readme-ja.txt.in | windows_text >"$dist/readme.txt"
# The notices give the exact versions of what is copied in above. A machine
# with other versions (a Debian point release) still builds, but says loudly
# that the notices must be brought up to date before the zip is handed out.
notices=$(tr -s ' \n' '  ' <THIRD-PARTY-NOTICES)
qt_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$qt/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake")
stale=()
for pkg in gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev qt6-translations-l10n; do
  want="$pkg $(dpkg-query -W -f='${Version}' "$pkg")"
  [[ "$notices" == *"$want"* ]] || stale+=("$want")
done
[[ "$notices" == *"Qt $qt_version"* ]] || stale+=("Qt $qt_version")
for want in "${stale[@]}"; do
  echo "WARNING: THIRD-PARTY-NOTICES does not name $want, which the zip carries: update it before handing the zip out" >&2
done

# murkova's own source, exactly as it was built, goes with every copy of the
# zip: the GPL asks whoever passes the program on to give access to its
# source too, and a zip that holds it lets a player who shares it do that. The
# files are those of the checkout (committed or not, less what git ignores),
# or, built from an unpacked source archive, every file but the build folders.
mkdir -p "$dist/source"
source_zip=$(realpath "$dist/source")/murkova-$version-source.zip
staging=$(realpath "$build")/source-staging
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard | while IFS= read -r f; do
    if [ -f "$f" ]; then printf '%s\n' "$f"; fi
  done
else
  find . \( -path './build*' -o -path ./.git \) -prune -o -type f -printf '%P\n'
fi | sed "s|^|murkova-$version/|" >"$build/source-files.txt"
# The files go in under one folder named after the version, read through a
# link to the checkout rather than copied.
rm -rf "$staging" && mkdir -p "$staging"
ln -s "$root" "$staging/murkova-$version"
(cd "$staging" && zip -q -9 "$source_zip" -@) <"$build/source-files.txt"
rm -rf "$staging" "$build/source-files.txt"

# Debug sections and symbols are of no use to a player and are a third of
# the size; what Windows links by is in the export tables, which stay.
find "$dist" -name '*.exe' -o -name '*.dll' | xargs "$triple-strip" --strip-unneeded

# Every DLL a file in the folder imports is in the folder or is one of
# Windows' own: a DLL missing here would stop the program on a player's machine.
mapfile -t own < <(find "$dist" -maxdepth 1 -name '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
missing=$(find "$dist" -name '*.exe' -o -name '*.dll' | xargs -n1 "$triple-objdump" -p |
  sed -n 's/^\s*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u |
  grep -v -x -F -f <(printf '%s\n' "${own[@]}") |
  grep -v -E '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|winmm|ws2_32|version|netapi32|userenv|mpr|authz|uxtheme|dwmapi|shlwapi|setupapi|wtsapi32|d3d9|d3d11|dxgi|dwrite|msvcrt|uiautomationcore|cfgmgr32|shcore|ntdll)\.dll$|^api-ms-win-' || true)
if [ -n "$missing" ]; then
  echo "the folder lacks DLLs its files import: $missing" >&2
  exit 1
fi

(cd "$build" && zip -qr -9 "$name.zip" "$name")
log "$build/$name.zip: $(stat -c %s "$build/$name.zip") bytes"
