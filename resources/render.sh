#!/usr/bin/env bash
# Draws the pictures from their SVG sources (Debian: librsvg2-bin, imagemagick). The icon's
# sizes go to icons/ for the hicolor theme and, with the 256-pixel icon.png, into icon.ico.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 1203 -h 683 logo.svg -o logo.png
rsvg-convert -w 64 -h 57 translate.svg -o translate.png
rsvg-convert -w 256 -h 256 icon.svg -o icon.png
sizes=(16 24 32 48 64 128)
mkdir -p icons
for size in "${sizes[@]}"; do rsvg-convert -w $size -h $size icon.svg -o "icons/icon-$size.png"; done
/usr/bin/convert $(printf "icons/icon-%s.png " "${sizes[@]}") icon.png icon.ico
