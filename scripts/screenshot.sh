#!/usr/bin/env bash
# Makes docs/dialogs_demo.png, the README's picture: the dialogs demo run headless up to its
# main menu, its screen saved as a dump and drawn as PNG with the console font.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default build/, built first when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/tools/qx_dialogs_demo" ] || [ ! -x "$build/tools/qx_screen_png" ]; then
  bash scripts/deps.sh
  bash scripts/build.sh "$build"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/keys.txt"  # no keys: the run ends where the main menu waits for one
"$build/tools/qx_dialogs_demo" --keys "$work/keys.txt" --screen-out "$work/screen.txt"
"$build/tools/qx_screen_png" -o docs/dialogs_demo.png "$work/screen.txt"
echo "docs/dialogs_demo.png written"
