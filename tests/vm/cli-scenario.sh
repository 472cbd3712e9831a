# zentavo-cli on the comedi card; sourced by comedi-scenario.sh (busybox sh) once the packages are
# installed and the comedi card chosen. Uses its step, failed and WORK; CLI_WIRING and
# CLI_MISWIRING are the wiring files (host paths, the same inside the installed tree).
cli_run() {
    chroot /root /usr/bin/env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin HOME=/tmp "$@"
}
cli_closed_last() {
    [ "$(cut -d' ' -f2- "$1" | tail -n 1)" = DeInitZentavo ] || failed "$2: DeInitZentavo is not the last call"
}

step "zentavo-cli selftest on the comedi card, with the wiring of the VM's box"
status=0
cli_run ZENTAVO_TRACE="$WORK/cli-selftest.trace" zentavo-cli selftest --wiring "$CLI_WIRING" \
    >"$WORK/cli-selftest.log" 2>&1 || status=$?
cat "$WORK/cli-selftest.log"
[ "$status" -eq 0 ] || failed "zentavo-cli selftest with the matching wiring ended with status $status"
cli_closed_last "$WORK/cli-selftest.trace" "selftest"

step "zentavo-cli selftest with a wiring that swaps the outputs"
status=0
cli_run zentavo-cli selftest --wiring "$CLI_MISWIRING" >"$WORK/cli-miswired.log" 2>&1 || status=$?
grep FAIL "$WORK/cli-miswired.log"
[ "$status" -eq 1 ] || failed "zentavo-cli selftest with the wrong wiring ended with status $status, not 1"
for expected in 'FAIL  A0 follows output 1, not output 2: outputs swapped?' \
    'FAIL  A1 follows output 2, not output 1: outputs swapped?'; do
    grep -qxF "$expected" "$WORK/cli-miswired.log" || failed "no line '$expected'"
done

step "zentavo-cli log for three seconds"
status=0
cli_run ZENTAVO_TRACE="$WORK/cli-log.trace" zentavo-cli log --interval 250 --duration 3 \
    --output "$WORK/cli-log.csv" 2>"$WORK/cli-log.err" || status=$?
cat "$WORK/cli-log.err"
[ "$status" -eq 0 ] || failed "zentavo-cli log ended with status $status"
rows=$(($(wc -l <"$WORK/cli-log.csv") - 1))
echo "$rows rows"
[ "$rows" -ge 6 ] || failed "zentavo-cli log wrote $rows rows in three seconds"
# Every row whole: 15 fields, the outputs at whatever the self-test left (0 V) within two bits.
awk -F, 'NR > 1 && (NF != 15 || $3 < -0.00062 || $3 > 0.00062) { bad = 1; print "bad row: " $0 }
    END { exit bad }' "$WORK/cli-log.csv" || failed "zentavo-cli log wrote a torn or wrong row"
cli_closed_last "$WORK/cli-log.trace" "log"
