#!/usr/bin/env bash
# Takes a picture of a program's web console with headless Chromium, as docs/CONSOLE.md shows.
# Usage: web_screenshot.sh PROGRAM OUT.png   (e.g. build/tools/qx_screen_demo docs/web_console.png)
set -euo pipefail
program=$1 out=$2
err=$(mktemp)
profile=$(mktemp -d)
"$program" --web </dev/null >/dev/null 2>"$err" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$err" "$profile"' EXIT
url=""
for _ in $(seq 50); do
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/[0-9a-f]*/' "$err" || true)
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "no address from $program:"; cat "$err"; exit 1; }
chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir="$profile" \
  --force-device-scale-factor=1 --force-color-profile=srgb --window-size=664,492 \
  --virtual-time-budget=2000 --screenshot="$out" "$url#scale=1" >/dev/null 2>&1
echo "wrote $out"
