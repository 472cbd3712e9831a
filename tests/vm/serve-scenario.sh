# zentavo-cli serve on the comedi card, reached from the host through QEMU's user network; sourced
# by comedi-scenario.sh (busybox sh) after cli-scenario.sh, whose cli_run and cli_closed_last it
# uses. The host's client (vm-serve-client.py) connects from 10.0.2.2, the host as the guest sees
# it; once it has been served and has gone, the server is stopped as systemd stops it.
step "zentavo-cli serve on the comedi card, driven by PyVISA on the host"
cli_run ZENTAVO_TRACE="$WORK/serve.trace" zentavo-cli serve --listen 0.0.0.0:5025 \
    --allow 10.0.2.2 --wiring "$CLI_WIRING" 2>"$WORK/serve.log" &
server=$!
waited=0
until grep -q '10\.0\.2\.2:[0-9]* disconnected' "$WORK/serve.log" 2>/dev/null; do
    if [ "$waited" -ge 480 ]; then
        failed "no client came from the host and went again in $waited s"
        break
    fi
    sleep 1
    waited=$((waited + 1))
done
kill -TERM "$server"
status=0
wait "$server" || status=$?
cat "$WORK/serve.log"
[ "$status" -eq 143 ] || failed "serve ended with status $status, not by SIGTERM (143)"
grep -q '10\.0\.2\.2:[0-9]* connected' "$WORK/serve.log" || failed "the host's client never connected"
cli_closed_last "$WORK/serve.trace" "serve"
