#!/usr/bin/env bash
# Runs a command in a network, mount and host-name namespace of its own, with a "LAN" there:
# an interface with multicast on and 192.0.2.1/24 (a documentation range), lo up, and a
# tmpfs on /run for the test's own D-Bus system bus and avahi-daemon. Nothing it announces or
# sends leaves the namespace, and the machine's own bus and daemon are never touched.
# Usage (as root): in-private-network.sh COMMAND [ARGUMENT]...
set -euo pipefail
if [ "${ZENTAVO_IN_PRIVATE_NETWORK:-}" != 1 ]; then
    exec env ZENTAVO_IN_PRIVATE_NETWORK=1 unshare --net --mount --uts --propagation private \
        "$0" "$@"
fi
hostname zentavo-bench
mount -t tmpfs -o mode=0755 tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon
ip link set lo up
# No IPv6 on the "LAN": the host name then has one address, 192.0.2.1, which a resolved service
# gives, whichever family the browser asks for first.
if [ -w /proc/sys/net/ipv6/conf/default/disable_ipv6 ]; then
    echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6
fi
# A veth pair rather than a dummy interface: kernels built without the dummy driver (as some
# virtual machines' are) have veth, and its peer gives the "LAN" a carrier.
ip link add lan0 type veth peer name lan0-peer
ip link set lan0-peer up
ip link set lan0 multicast on up
ip address add 192.0.2.1/24 dev lan0
exec "$@"
