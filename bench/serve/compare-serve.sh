#!/usr/bin/env bash
# zentavo-cli serve beside a bare C server of the same card calls and a bare TCP echo: queries
# per second and round-trip times over loopback. Usage: compare-serve.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-5}"
cli="$build/cli/zentavo-cli"
load="$build/bench/ScpiLoad"
unset ZENTAVO_TRACE ZENTAVO_SIM_TRACE ZENTAVO_SIM_CONFIG
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a server that writes its port, or names it in its log; sets $started_port.
start_server() {
    local name="$1"
    shift
    "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pids+=($!)
    for _ in $(seq 1 100); do
        started_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$name.err")
        [ -n "$started_port" ] || started_port=$(head -n 1 "$work/$name.out")
        [ -n "$started_port" ] && return
        sleep 0.05
    done
    echo "compare-serve: $name did not start" >&2
    exit 1
}

start_server serve "$cli" serve --listen 127.0.0.1:0
serve_port=$started_port
start_server bare "$build/bench/BareScpiServer"
bare_port=$started_port
start_server echo "$build/bench/EchoServer"
echo_port=$started_port

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for clients in 1 8; do
    read -r serve_rate serve_p50 serve_p99 < <("$load" "$serve_port" "$clients" "$seconds" "MEAS:VOLT:DC? (@1:12)")
    read -r bare_rate bare_p50 bare_p99 < <("$load" "$bare_port" "$clients" "$seconds" "MEAS:VOLT:DC? (@1:12)")
    echo "MEAS:VOLT:DC? (@1:12), $clients client(s): serve $serve_rate/s, p50 $serve_p50 µs, p99 $serve_p99 µs;" \
        "bare C server $bare_rate/s, p50 $bare_p50 µs, p99 $bare_p99 µs;" \
        "throughput $(ratio "$serve_rate" "$bare_rate")x, p99 $(ratio "$serve_p99" "$bare_p99")x"
done
read -r serve_rate serve_p50 serve_p99 < <("$load" "$serve_port" 1 "$seconds" "*IDN?")
read -r echo_rate echo_p50 echo_p99 < <("$load" "$echo_port" 1 "$seconds" "*IDN?")
echo "*IDN?, 1 client: serve p50 $serve_p50 µs, p99 $serve_p99 µs; echo p50 $echo_p50 µs, p99 $echo_p99 µs;" \
    "round trip $(ratio "$serve_p50" "$echo_p50")x the echo's (p50)"
