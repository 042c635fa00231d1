#!/bin/sh
# Fails when a file under src/platform/ includes from a layer above it (the
# walk, the catalogue, the results grid's layout or the window): the arrows point
# from the window to the logic to the platform, never back.
# Usage: check_layers.sh SOURCE_DIR
src="$1"
[ -d "$src/platform" ] || { echo "no platform folder under $src"; exit 1; }
upward=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(search|drives|ui)/|^[[:space:]]*#[[:space:]]*include[[:space:]]*"Unit1\.h"' \
  "$src/platform")
if [ -n "$upward" ]; then
  echo "included from above the platform layer:"
  echo "$upward"
  exit 1
fi
echo "no include under $src/platform reaches above it"
