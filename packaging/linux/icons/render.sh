#!/usr/bin/env bash
# Renders the committed PNG icons from the one source image (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" com.plyxapp.desktop.svg -o "$size.png"
done
