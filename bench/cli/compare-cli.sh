#!/usr/bin/env bash
# zentavo-cli beside bare C programs of the same card calls: log's scan rate, read's whole
# process, and peak memory. Usage: compare-cli.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build="${1:-build/release}"
rounds="${2:-5}"
cli="$build/cli/zentavo-cli"
bare_scan="$build/bench/BareScan"
bare_read="$build/bench/BareRead"
scans=200000
reads=300
unset ZENTAVO_TRACE ZENTAVO_SIM_TRACE ZENTAVO_SIM_CONFIG
# A simulated card of the measurement's own, never the user's.
ZENTAVO_SIM_DIR=$(mktemp -d)
export ZENTAVO_SIM_DIR

now() { date +%s.%N; }

# log --interval 0: scans per second, the best of the rounds for each, taken alternately: on
# the simulated card as it is (its thirteen calls take about a microsecond and a half), and
# with each reading waiting latency_us = 10 (a sleep, which takes longer than asked: the figure
# printed is what a reading took in the bare loop), as a slow converter would.
compare_log() {
    local label="$1" count="$2" best_cli=0 best_bare=0 started rate
    for _ in $(seq 1 "$rounds"); do
        started=$(now)
        "$cli" log --interval 0 --count "$count" --output /dev/null
        rate=$(awk -v s="$started" -v e="$(now)" -v n="$count" 'BEGIN { printf "%.0f", n / (e - s) }')
        [ "$rate" -gt "$best_cli" ] && best_cli=$rate
        rate=$("$bare_scan" "$count" | cut -d' ' -f1)
        [ "$rate" -gt "$best_bare" ] && best_bare=$rate
    done
    echo "log --interval 0, $label, $(awk -v b="$best_bare" 'BEGIN { printf "%.1f", 1e6 / b / 13 }') µs a call:" \
        "$best_cli scans/s (whole process, $count scans);" \
        "bare C loop: $best_bare scans/s; ratio $(awk -v a="$best_cli" -v b="$best_bare" 'BEGIN { printf "%.2f", a / b }')"
}
compare_log "simulated card" "$scans"
latency_config=$(mktemp)
trap 'rm -rf "$latency_config" "$ZENTAVO_SIM_DIR"' EXIT
echo "latency_us = 10" >"$latency_config"
ZENTAVO_SIM_CONFIG="$latency_config" compare_log "latency_us = 10" 20000

# read: whole-process wall time, the mean over $reads starts, the best round.
run_many() {
    local started
    started=$(now)
    for _ in $(seq 1 "$reads"); do
        "$@" >/dev/null
    done
    awk -v s="$started" -v e="$(now)" -v n="$reads" 'BEGIN { printf "%.0f", (e - s) * 1e6 / n }'
}
best_read=999999999
best_bare_read=999999999
for _ in $(seq 1 "$rounds"); do
    us=$(run_many "$cli" read)
    [ "$us" -lt "$best_read" ] && best_read=$us
    us=$(run_many "$bare_read")
    [ "$us" -lt "$best_bare_read" ] && best_bare_read=$us
done
echo "read: $best_read µs a process; bare C program: $best_bare_read µs;" \
    "ratio $(awk -v a="$best_read" -v b="$best_bare_read" 'BEGIN { printf "%.2f", a / b }')"

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak resident memory: read $(peak "$cli" read) KiB, bare C read $(peak "$bare_read") KiB;" \
    "log of $scans scans $(peak "$cli" log --interval 0 --count "$scans" --output /dev/null) KiB," \
    "bare C loop $(peak "$bare_scan" "$scans") KiB"
