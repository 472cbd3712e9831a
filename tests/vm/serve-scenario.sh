# zentavo-cli serve on the comedi card, reached from the host through QEMU's user network; sourced
# by comedi-scenario.sh (busybox sh) after cli-scenario.sh, whose cli_closed_last it uses. The
# host's client (vm-serve-client.py) connects from 10.0.2.2, the host as the guest sees it; once
# it has been served and has gone, the server is stopped as systemd stops it.
step "zentavo-cli serve on the comedi card, driven from the host by PyVISA and over VXI-11"
# The guest's own rpcbind, as a bench machine runs it, so serve registers VXI-11's core channel
# and the host's client finds the port through the portmapper. What it needs of the kernel
# (AF_UNIX, IPv4 and IPv6 sockets) is built into Debian's (CONFIG_UNIX, CONFIG_INET, CONFIG_IPV6
# are y): nothing to add to the initramfs.
inroot rpcbind -f 2>"$WORK/rpcbind.log" &
rpcbind=$!
waited=0
until inroot rpcinfo -p 127.0.0.1 >/dev/null 2>&1; do
    if ! kill -0 "$rpcbind" 2>/dev/null || [ "$waited" -ge 60 ]; then
        cat "$WORK/rpcbind.log"
        failed "rpcbind in the guest did not answer"
        break
    fi
    sleep 1
    waited=$((waited + 1))
done
# Not through cli_run: busybox sh runs a function in the background in a subshell of its own, and
# the signal below must reach the server, not that subshell.
chroot /root /usr/bin/env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin HOME=/tmp \
    ZENTAVO_TRACE="$WORK/serve.trace" zentavo-cli serve --listen 0.0.0.0:5025 \
    --vxi11-port 5030 --allow 10.0.2.2 --wiring "$CLI_WIRING" 2>"$WORK/serve.log" &
server=$!
# The client first asks *IDN? on a connection of its own to learn the server is up, so its
# session is over when a connection from the host ends after the self-test it asks for last.
served() {
    sed -n '/ \*TST? /,$p' "$WORK/serve.log" | grep -q '10\.0\.2\.2:[0-9]* disconnected'
}
started=$(cut -d' ' -f1 /proc/uptime)
waited=0
until served; do
    kill -0 "$server" 2>/dev/null || break
    # The host polls every two seconds and its session takes well under a minute here.
    if [ "$waited" -ge 240 ]; then
        failed "the host's client was not served and gone in $waited s"
        break
    fi
    sleep 1
    waited=$((waited + 1))
done
echo "waited $(awk -v s="$started" '{print $1 - s}' /proc/uptime) s for the host's client to be served and go"
kill -TERM "$server"
status=0
wait "$server" || status=$?
cat "$WORK/serve.log"
[ "$status" -eq 143 ] || failed "serve ended with status $status, not by SIGTERM (143)"
grep -q '10\.0\.2\.2:[0-9]* connected' "$WORK/serve.log" || failed "the host's client never connected"
grep -q 'VXI-11 registered with rpcbind for port 5030' "$WORK/serve.log" ||
    failed "serve did not register VXI-11 with the guest's rpcbind"
grep -q 'VXI-11 10\.0\.2\.2:[0-9]* link [0-9]* to inst0' "$WORK/serve.log" ||
    failed "the host's VXI-11 client never made a link"
# 395183 is VXI-11's core program (0x0607AF): taken back by serve at SIGTERM.
if inroot rpcinfo -p 127.0.0.1 | grep -q ' 395183 '; then
    failed "serve left its entry in rpcbind"
fi
kill -TERM "$rpcbind"
wait "$rpcbind" || true
cli_closed_last "$WORK/serve.trace" "serve"
