#!/usr/bin/env bash
# Puts the panel's cost beside bare Qt windows': start until shown and drawn, memory, polling CPU.
#
#   bench/cost/compare.sh [BUILD_DIR] [RUNS]      defaults: build/release and 5 runs
#   POLL_SECONDS=10 WARM_UP_SECONDS=2             how long the CPU time is taken, and after what
#   START_RUNS=20                                 how many alternating start runs
#
# BUILD_DIR holds a release build with panel/ZentavoTest (beside its simulated libZentavo.so),
# bench/BareWindow, bench/StockForm and bench/FirstFrameWatch.
#
# - Start: on a private Xvfb at 120 pixels per inch (the design's resolution, where the panel's
#   window and its peers have the same size), START_RUNS times, alternating the panel, the fair
#   bare window (BareWindow --size-labels, which measures its labels' texts before it is shown,
#   as the panel does), the plain bare window and the stock form (StockForm: the panel's form
#   built from stock Qt classes). FirstFrameWatch starts each and times it from outside, from
#   the X server's events: until its window is mapped (MapNotify) and until its first frame is
#   on screen (the Damage extension's reports of what was drawn into the window cover all of it).
# - Memory and CPU: on the offscreen platform, the panel polling the simulated device. After
#   WARM_UP_SECONDS, the user + system time from /proc/PID/stat over POLL_SECONDS, then the
#   peak resident memory (VmHWM) from /proc/PID/status. The panel writes the simulated
#   device's trace meanwhile (a few lines a tick), which shows that it really polled.
#
# Prints every run, the medians, the ratios and the goals: start within 1.3 times the fair bare
# window's until mapped and 1.1 times until the first frame, memory within 1.3 times the bare
# window's, polling under 1 % of one core.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/release}
runs=${2:-5}
start_runs=${START_RUNS:-20}
poll_seconds=${POLL_SECONDS:-10}
warm_up_seconds=${WARM_UP_SECONDS:-2}
panel="$build/panel/ZentavoTest"
bare="$build/bench/BareWindow"
stock="$build/bench/StockForm"
watch="$build/bench/FirstFrameWatch"
for program in "$panel" "$bare" "$stock" "$watch"; do
  if [ ! -x "$program" ]; then
    echo "compare.sh: $program is missing; build the release first (cmake --build --preset release)" >&2
    exit 2
  fi
done
for tool in Xvfb; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/install-packages.sh test)" >&2; exit 2; }
done
clock_ticks=$(getconf CLK_TCK)

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "compare.sh: $*" >&2
  exit 1
}

# Xvfb writes the display number it chose once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n1 "$work/display")"

# "MAPPED_MS FRAME_MS" of PROGRAM on the Xvfb display: from starting it until its window is
# mapped, and until its first frame is wholly on screen.
start_milliseconds() {
  local times
  # 120 logical pixels per inch and no device-pixel ratio: one design unit is one pixel.
  times=$(DISPLAY=$display QT_QPA_PLATFORM=xcb QT_FONT_DPI=120 QT_ENABLE_HIGHDPI_SCALING=0 \
    "$watch" "$@" 2>/dev/null) || fail "$1 did not show a whole frame within 20 s"
  read -r mapped _ frame <<<"$times"
  echo "$mapped $frame"
}

# User + system clock ticks the process has used so far.
cpu_ticks() {
  local stat
  stat=$(<"/proc/$1/stat")
  # The command name in parentheses may hold spaces; the fields after it don't.
  local -a fields
  read -ra fields <<<"${stat##*) }"
  echo $((fields[11] + fields[12]))
}

polls_in() {
  if [ -f "$1" ]; then grep -c GetDigitalPortP1 "$1" || true; else echo 0; fi
}

# "PEAK_KB CPU_PERCENT POLLS" of PROGRAM on the offscreen platform.
offscreen_cost() {
  local program=$1 trace="$work/trace" pid
  rm -f "$trace"
  QT_QPA_PLATFORM=offscreen ZENTAVO_TRACE="$trace" ZENTAVO_SIM_DIR="$work/card" "$program" >/dev/null 2>&1 &
  pid=$!
  sleep "$warm_up_seconds"
  kill -0 "$pid" 2>/dev/null || fail "$program ended during its warm-up"
  local ticks_before seconds_before polls_before ticks_after seconds_after polls_after peak
  ticks_before=$(cpu_ticks "$pid")
  seconds_before=$EPOCHREALTIME
  polls_before=$(polls_in "$trace")
  sleep "$poll_seconds"
  ticks_after=$(cpu_ticks "$pid")
  seconds_after=$EPOCHREALTIME
  polls_after=$(polls_in "$trace")
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v peak="$peak" -v used=$((ticks_after - ticks_before)) -v hz="$clock_ticks" \
    -v a="$seconds_before" -v b="$seconds_after" -v polls=$((polls_after - polls_before)) \
    'BEGIN { printf "%d %.2f %d", peak, used / hz / (b - a) * 100, polls }'
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'
}

verdict() {
  awk -v value="$1" -v goal="$2" 'BEGIN { print (value != "n/a" && value + 0 <= goal) ? "met" : "missed" }'
}

echo "Panel:       $panel"
echo "Bare window: $bare"
echo "Stock form:  $stock"
echo "$start_runs start runs, $runs memory and CPU runs; CPU over ${poll_seconds} s after ${warm_up_seconds} s; Xvfb display $display"
echo
# Start first, alternating over START_RUNS runs: the panel, the fair bare window (its labels
# sized to their texts before it is shown, as the panel's are), the plain bare window and the
# stock form.
printf '%-6s  %-30s  %s\n' run "ms until mapped (p / f / b / s)" \
  "ms until the first frame (panel / fair bare / plain bare / stock)"
panel_map=() fair_map=() bare_map=() stock_map=()
panel_frame=() fair_frame=() bare_frame=() stock_frame=()
for run in $(seq "$start_runs"); do
  read -r map frame <<<"$(start_milliseconds "$panel")"
  panel_map+=("$map") panel_frame+=("$frame")
  read -r map frame <<<"$(start_milliseconds "$bare" --size-labels)"
  fair_map+=("$map") fair_frame+=("$frame")
  read -r map frame <<<"$(start_milliseconds "$bare")"
  bare_map+=("$map") bare_frame+=("$frame")
  read -r map frame <<<"$(start_milliseconds "$stock")"
  stock_map+=("$map") stock_frame+=("$frame")
  i=$((run - 1))
  printf '%-6s  %-30s  %s\n' "$run" \
    "${panel_map[i]} / ${fair_map[i]} / ${bare_map[i]} / ${stock_map[i]}" \
    "${panel_frame[i]} / ${fair_frame[i]} / ${bare_frame[i]} / ${stock_frame[i]}"
done
map_p=$(median "${panel_map[@]}") map_f=$(median "${fair_map[@]}")
map_b=$(median "${bare_map[@]}") map_s=$(median "${stock_map[@]}")
frame_p=$(median "${panel_frame[@]}") frame_f=$(median "${fair_frame[@]}")
frame_b=$(median "${bare_frame[@]}") frame_s=$(median "${stock_frame[@]}")
printf '%-6s  %-30s  %s\n' median "$map_p / $map_f / $map_b / $map_s" \
  "$frame_p / $frame_f / $frame_b / $frame_s"
echo

printf '%-4s  %-24s  %-18s  %s\n' run "peak memory kB (p/b)" "CPU % (p/b)" "panel polls"
panel_peak=() bare_peak=() panel_cpu=() bare_cpu=()
for run in $(seq "$runs"); do
  read -r peak cpu polls <<<"$(offscreen_cost "$panel")"
  [ "$polls" -gt 0 ] || fail "the panel did not poll the simulated device"
  panel_peak+=("$peak") panel_cpu+=("$cpu")
  read -r peak cpu _ <<<"$(offscreen_cost "$bare")"
  bare_peak+=("$peak") bare_cpu+=("$cpu")
  i=$((run - 1))
  printf '%-4s  %-24s  %-18s  %s\n' "$run" "${panel_peak[i]} / ${bare_peak[i]}" \
    "${panel_cpu[i]} / ${bare_cpu[i]}" "$polls"
done

peak_p=$(median "${panel_peak[@]}") peak_b=$(median "${bare_peak[@]}")
cpu_p=$(median "${panel_cpu[@]}") cpu_b=$(median "${bare_cpu[@]}")
printf '%-4s  %-24s  %-18s\n' median "$peak_p / $peak_b" "$cpu_p / $cpu_b"
echo

map_ratio=$(ratio "$map_p" "$map_f")
frame_ratio=$(ratio "$frame_p" "$frame_f")
peak_ratio=$(ratio "$peak_p" "$peak_b")
echo "start until mapped:       panel/fair bare = $map_ratio (goal <= 1.3: $(verdict "$map_ratio" 1.3)), panel/plain bare = $(ratio "$map_p" "$map_b"), panel/stock form = $(ratio "$map_p" "$map_s")"
echo "start until first frame:  panel/fair bare = $frame_ratio (goal <= 1.1: $(verdict "$frame_ratio" 1.1)), panel/plain bare = $(ratio "$frame_p" "$frame_b"), panel/stock form = $(ratio "$frame_p" "$frame_s")"
echo "peak resident memory:     panel/bare = $peak_ratio (goal <= 1.3: $(verdict "$peak_ratio" 1.3))"
echo "polling CPU:              panel $cpu_p % of one core, bare $cpu_b %, panel/bare = $(ratio "$cpu_p" "$cpu_b") (goal < 1 %: $(verdict "$cpu_p" 0.999))"
