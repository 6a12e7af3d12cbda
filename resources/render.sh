#!/usr/bin/env bash
# Draws the pictures from their SVG sources (Debian: librsvg2-bin, imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 1203 -h 683 logo.svg -o logo.png
rsvg-convert -w 64 -h 57 translate.svg -o translate.png
rsvg-convert -w 256 -h 256 icon.svg -o icon.png
for size in 16 24 32 48 64 128; do rsvg-convert -w $size -h $size icon.svg -o "icon-$size.png"; done
/usr/bin/convert icon-16.png icon-24.png icon-32.png icon-48.png icon-64.png icon-128.png icon.png \
  icon.ico
rm -f icon-16.png icon-24.png icon-32.png icon-48.png icon-64.png icon-128.png
