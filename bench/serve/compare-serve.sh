#!/usr/bin/env bash
# zentavo-cli serve beside a bare C server of the same card calls and a bare TCP echo: queries
# per second and round-trip times over loopback. The machine's other work moves every figure,
# so the two are measured in turn, ROUNDS times, and the best round of each is kept.
# Usage: compare-serve.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-2}"
rounds="${3:-5}"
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
    # Each on a simulated card of its own: one program holds a card at a time.
    ZENTAVO_SIM_DIR="$work/$name-card" "$@" >"$work/$name.out" 2>"$work/$name.err" &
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

start_server serve "$cli" serve --no-vxi11 --listen 127.0.0.1:0
serve_port=$started_port
start_server bare "$build/bench/BareScpiServer"
bare_port=$started_port
start_server echo "$build/bench/EchoServer"
echo_port=$started_port

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The best rate, p50 and p99 of the rounds marked a and of those marked b.
best() {
    awk '{ if (!($1 in rate) || $2 > rate[$1]) rate[$1] = $2
           if (!($1 in p50) || $3 < p50[$1]) p50[$1] = $3
           if (!($1 in p99) || $4 < p99[$1]) p99[$1] = $4 }
        END { print rate["a"], p50["a"], p99["a"], rate["b"], p50["b"], p99["b"] }'
}

# Rounds of the two servers interleaved: each measured while the machine is as busy as for
# the other.
compare() {
    local first="$1" second="$2" clients="$3" query="$4" i
    for i in $(seq 1 "$rounds"); do
        echo "a $("$load" "$first" "$clients" "$seconds" "$query")"
        echo "b $("$load" "$second" "$clients" "$seconds" "$query")"
    done | best
}

for clients in 1 8; do
    read -r serve_rate serve_p50 serve_p99 bare_rate bare_p50 bare_p99 < <(compare "$serve_port" "$bare_port" "$clients" "MEAS:VOLT:DC? (@1:12)")
    echo "MEAS:VOLT:DC? (@1:12), $clients client(s): serve $serve_rate/s, p50 $serve_p50 µs, p99 $serve_p99 µs;" \
        "bare C server $bare_rate/s, p50 $bare_p50 µs, p99 $bare_p99 µs;" \
        "throughput $(ratio "$serve_rate" "$bare_rate")x, p99 $(ratio "$serve_p99" "$bare_p99")x"
done
read -r serve_rate serve_p50 serve_p99 echo_rate echo_p50 echo_p99 < <(compare "$serve_port" "$echo_port" 1 "*IDN?")
echo "*IDN?, 1 client: serve p50 $serve_p50 µs, p99 $serve_p99 µs; echo p50 $echo_p50 µs, p99 $echo_p99 µs;" \
    "round trip $(ratio "$serve_p50" "$echo_p50")x the echo's (p50)"

# A script's write() and then query(), from a client that leaves Nagle's algorithm on as
# pyvisa-py does, against the query alone: the query waits until the write is acknowledged.
for i in $(seq 1 "$rounds"); do
    echo "a $("$load" -n "$serve_port" 1 "$seconds" "MEAS:VOLT? (@1)")"
    echo "b $("$load" -n -w "SOUR:VOLT 1,(@1)" "$serve_port" 1 "$seconds" "MEAS:VOLT? (@1)")"
done | best | {
    read -r alone_rate alone_p50 alone_p99 pair_rate pair_p50 pair_p99
    echo "SOUR:VOLT 1,(@1) then MEAS:VOLT? (@1), Nagle on: p50 $pair_p50 µs, p99 $pair_p99 µs;" \
        "the query alone p50 $alone_p50 µs, p99 $alone_p99 µs; $(ratio "$pair_p50" "$alone_p50")x (p50)"
}
