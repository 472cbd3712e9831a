#!/usr/bin/env bash
# Installs what running the panel needs (not what the tests need), builds the program and both
# cards without the tests, and starts the panel on the simulated device.
#   ./run.sh                     opens the panel on this display
#   ./run.sh --screenshot FILE   runs it on a virtual X display, saves a PNG of the screen to
#                                FILE once the window has been shown and polled, and ends it
set -euo pipefail
cd "$(dirname "$0")"

screenshot=""
case "${1:-}" in
  "") ;;
  --screenshot)
    screenshot="${2:?--screenshot needs a file name}"
    case "$screenshot" in /*) ;; *) screenshot="$PWD/$screenshot" ;; esac ;;
  *) echo "usage: ./run.sh [--screenshot FILE]" >&2; exit 2 ;;
esac

./scripts/install-packages.sh run
cmake --preset run >/dev/null
cmake --build --preset run >/dev/null
program="$PWD/build/run/panel/ZentavoTest"

if [ -z "$screenshot" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display to show the panel on (DISPLAY is not set); try ./run.sh --screenshot shot.png" >&2
    exit 1
  fi
  exec "$program"
fi

# -noreset: the screenshot script sets the desktop's resolution in the X resources, which a server
# that resets when its last client leaves would forget before the panel starts.
exec xvfb-run -a -s "-screen 0 1024x640x24 -noreset" ./scripts/screenshot-panel.sh "$program" "$screenshot"
