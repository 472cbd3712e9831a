# zentavo-cli serve on the comedi card, reached from the host through QEMU's user network; sourced
# by comedi-scenario.sh (busybox sh) after cli-scenario.sh, whose cli_closed_last it uses. The
# host's client (vm-serve-client.py) connects from 10.0.2.2, the host as the guest sees it; once
# it has been served and has gone, the server is stopped as systemd stops it.
step "zentavo-cli serve on the comedi card, driven by PyVISA on the host"
# Not through cli_run: busybox sh runs a function in the background in a subshell of its own, and
# the signal below must reach the server, not that subshell.
chroot /root /usr/bin/env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin HOME=/tmp \
    ZENTAVO_TRACE="$WORK/serve.trace" zentavo-cli serve --listen 0.0.0.0:5025 \
    --allow 10.0.2.2 --wiring "$CLI_WIRING" 2>"$WORK/serve.log" &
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
cli_closed_last "$WORK/serve.trace" "serve"
