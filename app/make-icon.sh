#!/usr/bin/env bash
# Draws the program's icon, a steaming bowl with a tick, and writes app/Project8.ico at the sizes
# Windows shows (16 to 256 px). Run by hand after changing the drawing; the .ico is kept in git.
# Needs ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 256x256 xc:none \
    -fill '#2e7d32' -draw 'roundrectangle 8,8 247,247 44,44' \
    -fill white -draw 'path "M 40,118 L 216,118 A 88,84 0 0 1 40,118 Z"' \
    -draw 'roundrectangle 92,200 164,218 6,6' \
    -fill none -stroke '#2e7d32' -strokewidth 20 \
    -draw 'stroke-linecap round stroke-linejoin round polyline 92,152 120,180 164,136' \
    -stroke white -strokewidth 12 \
    -draw 'stroke-linecap round path "M 100,100 C 84,82 116,66 100,44"' \
    -draw 'stroke-linecap round path "M 156,100 C 140,82 172,66 156,44"' \
    -depth 8 "$work/icon.png"
convert "$work/icon.png" -define icon:auto-resize=256,128,64,48,32,24,16 "$here/Project8.ico"
