#!/usr/bin/env bash
# On an X display: starts the panel, waits for its first poll, saves the screen, ends the panel.
# Usage: screenshot-panel.sh PROGRAM FILE
set -euo pipefail
program="$1"
file="$2"
# shellcheck source=SCRIPTDIR/../tests/trace-checks.sh
. "$(dirname "$(realpath "$0")")/../tests/trace-checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trace="$work/trace"

# A desktop at 120 dots per inch, as desktops tell their programs: Xft.dpi in the X resources.
# The panel keeps Qt's device-pixel ratio at 1 there, and the window comes out at its design size.
printf 'Xft.dpi: 120\n' | xrdb -merge

# A simulated card of its own: a program of the user's that holds the shared card does not stop
# the picture, and the picture does not change the user's card.
ZENTAVO_TRACE="$trace" ZENTAVO_SIM_DIR="$work/card" "$program" &
pid=$!

# The first poll ends with the read of port P1; give the platform a moment to paint it.
waited=0
wait_for_polls "$trace" "$pid" 1 10 || waited=$?
if [ "$waited" -eq 1 ]; then
  echo "screenshot: the panel ended early" >&2; exit 1
elif [ "$waited" -ne 0 ]; then
  echo "screenshot: the panel did not poll within 10 seconds" >&2
  kill "$pid"; exit 1
fi
sleep 0.5
import -window root "$file"
kill -TERM "$pid"
wait "$pid"
echo "saved $file"
