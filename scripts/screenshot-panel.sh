#!/usr/bin/env bash
# On an X display: starts the panel, waits for its first poll, saves the screen, ends the panel.
# Usage: screenshot-panel.sh PROGRAM FILE
set -euo pipefail
program="$1"
file="$2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trace="$work/trace"

# A desktop at 120 dots per inch, as desktops tell their programs: Xft.dpi in the X resources.
# Qt then draws at a device-pixel ratio of 1.25, and the window comes out at its design size.
printf 'Xft.dpi: 120\n' | xrdb -merge

ZENTAVO_TRACE="$trace" "$program" &
pid=$!

# The first poll ends with the read of port P1; give the platform a moment to paint it.
for _ in $(seq 1 100); do
  grep -q GetDigitalPortP1 "$trace" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "screenshot: the panel ended early" >&2; exit 1; }
  sleep 0.1
done
if ! grep -q GetDigitalPortP1 "$trace" 2>/dev/null; then
  echo "screenshot: the panel did not poll within 10 seconds" >&2
  kill "$pid"; exit 1
fi
sleep 0.5
import -window root "$file"
kill -TERM "$pid"
wait "$pid"
echo "saved $file"
