#!/usr/bin/env bash
# zentavo-cli serve's VXI-11 beside its own raw socket: round trips of one client and the
# throughput of eight, for *IDN? and a scan of all twelve inputs. A VXI-11 query is two RPCs
# (device_write, device_read), so its floor is about twice the raw socket's round trip. The
# machine's other work moves every figure, so the two are measured in turn, ROUNDS times, and
# the best round of each is kept.
# Usage: compare-vxi11.sh [BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
build="${1:-build/release}"
seconds="${2:-2}"
rounds="${3:-5}"
unset ZENTAVO_TRACE ZENTAVO_SIM_TRACE ZENTAVO_SIM_CONFIG
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# One server for both, on a card of its own: the same instrument behind both transports.
ZENTAVO_SIM_DIR="$work/card" "$build/cli/zentavo-cli" serve --listen 127.0.0.1:0 \
    2>"$work/serve.err" &
server=$!
for _ in $(seq 1 100); do
    raw_port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.err")
    vxi11_port=$(sed -n 's/.*VXI-11 on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.err")
    [ -n "$raw_port" ] && [ -n "$vxi11_port" ] && break
    sleep 0.05
done
if [ -z "${vxi11_port:-}" ]; then
    echo "compare-vxi11: serve did not start" >&2
    cat "$work/serve.err" >&2
    exit 1
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

compare() {
    local clients="$1" query="$2" i
    for i in $(seq 1 "$rounds"); do
        echo "v $("$build/bench/Vxi11Load" "$vxi11_port" "$clients" "$seconds" "$query")"
        echo "r $("$build/bench/ScpiLoad" "$raw_port" "$clients" "$seconds" "$query")"
    done | awk '{ if (!($1 in rate) || $2 > rate[$1]) rate[$1] = $2
                  if (!($1 in p50) || $3 < p50[$1]) p50[$1] = $3
                  if (!($1 in p99) || $4 < p99[$1]) p99[$1] = $4 }
        END { print rate["v"], p50["v"], p99["v"], rate["r"], p50["r"], p99["r"] }'
}

for query in "*IDN?" "MEAS:VOLT:DC? (@1:12)"; do
    read -r v_rate v_p50 v_p99 r_rate r_p50 r_p99 < <(compare 1 "$query")
    echo "$query, 1 client: VXI-11 p50 $v_p50 µs, p99 $v_p99 µs; raw socket p50 $r_p50 µs," \
        "p99 $r_p99 µs; p50 $(ratio "$v_p50" "$r_p50")x the raw socket's (goal <= 2.3)," \
        "VXI-11 p99 $(ratio "$v_p99" "$v_p50")x its p50 (goal <= 2; the raw socket's own:" \
        "$(ratio "$r_p99" "$r_p50")x, the tail both share)"
    read -r v_rate v_p50 v_p99 r_rate r_p50 r_p99 < <(compare 8 "$query")
    echo "$query, 8 clients: VXI-11 $v_rate/s, raw socket $r_rate/s;" \
        "VXI-11 $(ratio "$v_rate" "$(awk -v r="$r_rate" 'BEGIN { print r / 2 }')")x half the raw" \
        "socket's throughput (goal >= 0.9)"
done
