#!/usr/bin/env bash
# The README's pictures, drawn by the editor's own window code: the window
# with a save open (from the look test) and the restore dialog with its
# backups (from the boxes test), on Qt's offscreen platform in the fonts the
# tests use. They are copied to docs/; run it again after a change to the
# window or the dialog and commit the pictures with the change.
# Usage: bash scripts/screenshots.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" -j2 --target app_look app_boxes >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/saves" "$work/config" "$work/data" "$work/run"
chmod 700 "$work/run"
export QT_QPA_PLATFORM=offscreen LANG=ja_JP.UTF-8 LC_ALL= XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/saves"
"$build/tests/app/app_look" pictureOfAnOpenedSave >/dev/null
"$build/tests/app/app_boxes" restoreDialog >/dev/null

mkdir -p "$root/docs"
cp "$build/tests/app/look_offscreen_small.png" "$root/docs/editor.png"
cp "$build/tests/app/box_restore.png" "$root/docs/restore.png"
echo "docs/editor.png and docs/restore.png written"
