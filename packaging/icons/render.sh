#!/usr/bin/env bash
# Renders the PNG sizes of the icon from velmora.svg: run after editing the
# SVG and commit the PNGs with it (needs rsvg-convert from librsvg2-bin).
# The packaging test renders them again and fails when they are stale.
#   render.sh [OUT_DIR]   (this folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
for size in 16 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" "$here/velmora.svg" --output "$out/velmora-$size.png"
done
