#!/bin/bash
# Renders the window icon's pixel sizes from packaging/murkova.svg with
# ImageMagick; the PNGs are committed, so a build needs neither ImageMagick
# nor Qt's SVG module. Run again after the SVG changes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$here/icons"
for size in 16 24 32 48 64 128 256; do
  convert -background none -density 384 "$here/murkova.svg" -resize "${size}x${size}" -strip \
    "PNG32:$here/icons/murkova-$size.png"
done
