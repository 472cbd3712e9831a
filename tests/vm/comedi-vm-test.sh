#!/usr/bin/env bash
# The comedi card's VM test: makes the Debian packages, then boots the VM on comedi-scenario.sh.
#
# Usage: comedi-vm-test.sh BUILD_DIR LIBRARYDIR [NAME=VALUE...]
#   BUILD_DIR   the build tree (its CPackConfig.cmake makes the packages; build/vm is the cache)
#   LIBRARYDIR  the install folder of the card libraries in the package, e.g. /usr/lib/zentavo
#   NAME=VALUE  handed on to the scenario
# Environment: PANEL (ZentavoTest) and NETWORK_CARD_DIR (the folder of the network card's
# libZentavo.so.1), for the panel on this machine driving the card in the VM.
set -euo pipefail

build="$1"
librarydir="$2"
shift 2
here=$(dirname "$(realpath "$0")")
cache="$build/vm"

rm -rf "$cache/packages"
mkdir -p "$cache"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$cache/packages" >"$cache/cpack.log" 2>&1 ||
    { cat "$cache/cpack.log" >&2; echo "cpack -G DEB failed" >&2; exit 1; }
program_deb=("$cache"/packages/zentavo-test_*.deb)
comedi_deb=("$cache"/packages/zentavo-test-comedi_*.deb)

# zentavo-cli serve in the guest is reached from here as a card in another machine: QEMU forwards
# free ports of the host's loopback to the guest's raw socket (5025), VXI-11 core channel (5030)
# and rpcbind (111), and a client of each drives it.
read -r port vxi11_port rpcbind_port < <(/usr/bin/python3 -c '
import socket
sockets = [socket.socket() for _ in range(3)]
for each in sockets:
    each.bind(("127.0.0.1", 0))
print(*(each.getsockname()[1] for each in sockets))')
/usr/bin/python3 "$here/vm-serve-client.py" "$port" "$vxi11_port" "$rpcbind_port" \
    "$PANEL" "$NETWORK_CARD_DIR" "$here/../startup-calls.txt" >"$cache/serve-client.log" 2>&1 &
client=$!
# Whichever way this script ends, the client ends with it rather than polling on.
trap 'kill "$client" 2>/dev/null || true' EXIT

status=0
VM_HOSTFWD="tcp:127.0.0.1:$port-:5025 tcp:127.0.0.1:$vxi11_port-:5030 tcp:127.0.0.1:$rpcbind_port-:111" \
    "$here/boot-vm.sh" "$cache" "$here/comedi-scenario.sh" \
    PROGRAM_DEB="${program_deb[0]}" COMEDI_DEB="${comedi_deb[0]}" LIBRARYDIR="$librarydir" \
    TESTS="$(realpath "$here/..")" \
    CLI_SCENARIO="$here/cli-scenario.sh" CLI_WIRING="$here/cli-loopback.wiring" \
    CLI_MISWIRING="$here/cli-miswired.wiring" SERVE_SCENARIO="$here/serve-scenario.sh" "$@" ||
    status=$?
client_status=0
kill "$client" 2>/dev/null || true
wait "$client" || client_status=$?
echo "=== the clients on the host"
cat "$cache/serve-client.log"
[ "$client_status" -eq 0 ] || { echo "FAIL: the clients on the host (status $client_status)"; status=1; }
exit "$status"
