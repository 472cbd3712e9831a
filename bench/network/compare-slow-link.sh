#!/usr/bin/env bash
# The time one polling tick holds the panel's window on the network card, against a local
# zentavo-cli serve on a simulated card, beside the same tick on the simulated card in the
# panel's own process: over loopback and over links of 1 ms and 20 ms round trip, with the
# network card's read-ahead on and off. Goal: the local tick plus 1.5 round trips at most.
#
# Runs in a network namespace of its own (needs root), so the delay is nobody else's. The slow
# link is netem on that namespace's lo where the kernel has it (half the round trip each way:
# a request and its reply both leave through lo), else bench/DelayRelay, a relay that holds each
# byte as long. The round trip is measured through the link (*IDN?, p50) and printed, beside the
# time of the one exchange a read-ahead tick makes (twelve readings and P1, p50).
# Usage: compare-slow-link.sh [BUILD_DIR] [REPETITIONS]
set -euo pipefail
build=$(realpath "${1:-build/release}")
repetitions="${2:-5}"
if [ "${ZENTAVO_IN_SLOW_LINK_NAMESPACE:-}" != 1 ]; then
    exec env ZENTAVO_IN_SLOW_LINK_NAMESPACE=1 unshare --net --mount --propagation private \
        "$0" "$build" "$repetitions"
fi
ip link set lo up

cli="$build/cli/zentavo-cli"
benchmark="$build/bench/CardTickBenchmark"
load="$build/bench/ScpiLoad"
relay="$build/bench/DelayRelay"
simulated=$(dirname "$(find "$build" -path '*/zentavo/simulated/libZentavo.so.1' | head -n 1)")
network=$(dirname "$(find "$build" -path '*/zentavo/network/libZentavo.so.1' | head -n 1)")
[ -f "$network/libZentavo.so.1" ] || { echo "compare-slow-link: no network card in $build" >&2; exit 1; }
unset ZENTAVO_TRACE ZENTAVO_SIM_TRACE ZENTAVO_SIM_CONFIG ZENTAVO_NETWORK_CONFIG
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    tc qdisc del dev lo root 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The wall-clock milliseconds of the median tick, the median over the repetitions, from the
# benchmark's CSV (its column median_ms).
tick_ms() {
    "$benchmark" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>"$work/benchmark.err" |
        awk -F, '/^name,/ { for (i = 1; i <= NF; ++i) if ($i ~ /median_ms/) column = i }
                 /_median"?,/ && column { print $column }' | grep . ||
        { cat "$work/benchmark.err" >&2; echo "compare-slow-link: the benchmark failed" >&2; exit 1; }
}

ZENTAVO_SIM_DIR="$work/serve-card" "$cli" serve --no-vxi11 --no-announce --listen 127.0.0.1:0 \
    2>"$work/serve.err" &
pids+=($!)
serve_port=""
for _ in $(seq 1 100); do
    serve_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.err")
    [ -n "$serve_port" ] && break
    sleep 0.05
done
[ -n "$serve_port" ] || { cat "$work/serve.err" >&2; echo "compare-slow-link: serve did not start" >&2; exit 1; }

tick_query="SYST:CARD:INP? 0,17,34,51,68,85,102,119,136,153,170,187;:DIG:DATA?"
netem=no
if tc qdisc add dev lo root netem delay 1ms 2>/dev/null; then
    tc qdisc del dev lo root
    netem=yes
fi

local_ms=$(LD_LIBRARY_PATH="$simulated" ZENTAVO_SIM_DIR="$work/local-card" tick_ms)
echo "simulated card in the panel's process: tick $local_ms ms"
echo "slow links by: $([ "$netem" = yes ] && echo "netem on lo" || echo "DelayRelay (this kernel has no netem)")"

for round_trip_ms in 0 1 20; do
    half_us=$((round_trip_ms * 500))
    port=$serve_port
    relay_pid=""
    if [ "$round_trip_ms" -gt 0 ]; then
        if [ "$netem" = yes ]; then
            tc qdisc replace dev lo root netem delay "${half_us}us"
        else
            "$relay" "$serve_port" "$half_us" >"$work/relay.out" &
            relay_pid=$!
            pids+=("$relay_pid")
            for _ in $(seq 1 100); do
                port=$(head -n 1 "$work/relay.out")
                [ -n "$port" ] && break
                sleep 0.05
            done
        fi
    fi
    read -r _ measured_us _ < <("$load" "$port" 1 1 "*IDN?")
    measured_ms=$(awk -v us="$measured_us" 'BEGIN { printf "%.3f", us / 1000 }')
    # The one exchange a read-ahead tick makes: the panel's twelve differential codes and P1.
    read -r _ exchange_us _ < <("$load" "$port" 1 1 "$tick_query")
    for read_ahead in yes no; do
        printf 'address = 127.0.0.1:%s\ntimeout_ms = 2000\nread_ahead = %s\n' "$port" "$read_ahead" \
            >"$work/network.conf"
        ms=$(LD_LIBRARY_PATH="$network" ZENTAVO_NETWORK_CONFIG="$work/network.conf" tick_ms)
        if [ "$read_ahead" = yes ]; then
            awk -v tick="$ms" -v local="$local_ms" -v rtt="$measured_ms" -v exchange="$exchange_us" -v link="$round_trip_ms" 'BEGIN {
                goal = local + 1.5 * rtt
                above = rtt > 0 ? (tick - local) / rtt : 0
                verdict = tick <= goal ? "met" : "missed"
                printf "round trip %s ms (measured %.3f ms, the tick'"'"'s exchange %.3f ms): tick %.3f ms, %.2f round trips above the local tick; goal <= %.3f ms: %s\n",
                    link, rtt, exchange / 1000, tick, above, goal, verdict }'
        else
            echo "    read_ahead = no: tick $ms ms"
        fi
    done
    if [ -n "$relay_pid" ]; then
        kill "$relay_pid"
        wait "$relay_pid" 2>/dev/null || true
    fi
    tc qdisc del dev lo root 2>/dev/null || true
done
