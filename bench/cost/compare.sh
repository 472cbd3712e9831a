#!/usr/bin/env bash
# Puts the panel's cost beside a bare Qt window's: start until shown, peak memory, polling CPU.
#
#   bench/cost/compare.sh [BUILD_DIR] [RUNS]      defaults: build/release and 5 runs
#   POLL_SECONDS=10 WARM_UP_SECONDS=2             how long the CPU time is taken, and after what
#   START_RUNS=20                                 how many alternating start runs
#
# BUILD_DIR holds a release build with panel/ZentavoTest (beside its simulated libZentavo.so)
# and bench/BareWindow. Each run starts both programs, one after the other, twice:
#
# - Start: on a private Xvfb, from starting the program until the X server maps its window,
#   START_RUNS times, alternating the panel, the fair bare window (BareWindow --size-labels,
#   which measures its labels' texts before it is shown, as the panel does) and the plain one.
#   Both programs map their window in show(), once every widget exists, and paint it on the
#   first pass of the event loop; the map is the last moment a tool outside the program sees
#   without polling. xev reports it as MapNotify on the root window the moment it happens.
# - Memory and CPU: on the offscreen platform, the panel polling the simulated device. After
#   WARM_UP_SECONDS, the user + system time from /proc/PID/stat over POLL_SECONDS, then the
#   peak resident memory (VmHWM) from /proc/PID/status. The panel writes the simulated
#   device's trace meanwhile (a few lines a tick), which shows that it really polled.
#
# Prints every run, the medians, the panel/bare ratios and the goals: start and memory within
# 1.3 times the bare window's, polling under 1 % of one core.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build/release}
runs=${2:-5}
start_runs=${START_RUNS:-20}
poll_seconds=${POLL_SECONDS:-10}
warm_up_seconds=${WARM_UP_SECONDS:-2}
panel="$build/panel/ZentavoTest"
bare="$build/bench/BareWindow"
for program in "$panel" "$bare"; do
  if [ ! -x "$program" ]; then
    echo "compare.sh: $program is missing; build the release first (cmake --build --preset release)" >&2
    exit 2
  fi
done
for tool in Xvfb xev stdbuf; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/install-packages.sh)" >&2; exit 2; }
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

# Milliseconds from starting PROGRAM until its window is mapped on the Xvfb display.
start_milliseconds() {
  local program=$1 line started="" mapped="" pid
  shift
  coproc XEV { DISPLAY=$display exec stdbuf -oL xev -root -event substructure 2>/dev/null; }
  # xev takes its events only once it has connected.
  sleep 0.5
  started=$EPOCHREALTIME
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$program" "$@" >/dev/null 2>&1 &
  pid=$!
  while IFS= read -r -t 20 -u "${XEV[0]}" line; do
    if [[ $line == MapNotify* ]]; then
      mapped=$EPOCHREALTIME
      break
    fi
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$XEV_PID" 2>/dev/null || true
  wait "$XEV_PID" 2>/dev/null || true
  [ -n "$mapped" ] || fail "$program did not map a window within 20 s"
  awk -v a="$started" -v b="$mapped" 'BEGIN { printf "%.1f", (b - a) * 1000 }'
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
  QT_QPA_PLATFORM=offscreen ZENTAVO_TRACE="$trace" "$program" >/dev/null 2>&1 &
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
echo "$start_runs start runs, $runs memory and CPU runs; CPU over ${poll_seconds} s after ${warm_up_seconds} s; Xvfb display $display"
echo
# Start first, alternating over START_RUNS runs: the panel, the fair bare window (its labels
# sized to their texts before it is shown, as the panel's are) and the plain bare window.
printf '%-4s  %s\n' run "start ms until mapped (panel / fair bare / plain bare)"
panel_start=() fair_start=() bare_start=()
for run in $(seq "$start_runs"); do
  panel_start+=("$(start_milliseconds "$panel")")
  fair_start+=("$(start_milliseconds "$bare" --size-labels)")
  bare_start+=("$(start_milliseconds "$bare")")
  i=$((run - 1))
  printf '%-4s  %s\n' "$run" "${panel_start[i]} / ${fair_start[i]} / ${bare_start[i]}"
done
start_p=$(median "${panel_start[@]}") start_f=$(median "${fair_start[@]}") start_b=$(median "${bare_start[@]}")
printf '%-4s  %s\n' median "$start_p / $start_f / $start_b"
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

fair_ratio=$(ratio "$start_p" "$start_f")
peak_ratio=$(ratio "$peak_p" "$peak_b")
echo "start to mapped window: panel/fair bare = $fair_ratio (goal <= 1.3: $(verdict "$fair_ratio" 1.3)), panel/plain bare = $(ratio "$start_p" "$start_b")"
echo "peak resident memory:   panel/bare = $peak_ratio (goal <= 1.3: $(verdict "$peak_ratio" 1.3))"
echo "polling CPU:            panel $cpu_p % of one core, bare $cpu_b %, panel/bare = $(ratio "$cpu_p" "$cpu_b") (goal < 1 %: $(verdict "$cpu_p" 0.999))"
