# The comedi library on the kernel's own comedi drivers; sourced by the test VM's init (busybox sh).
# Set by boot-vm.sh: WORK; by comedi-vm-test.sh: PROGRAM_DEB and COMEDI_DEB (the two packages),
# LIBRARYDIR (their card libraries' install folder), TESTS (the tests/ folder, read through the
# guest's /host); by the test: VM_TEST (ComediVmTest), CONFIG (comedi-test.conf),
# READ_BENCHMARK (ComediReadBenchmark, or empty); by comedi-vm-test.sh: CLI_SCENARIO, CLI_WIRING and
# CLI_MISWIRING (zentavo-cli's part and its wiring files), SERVE_SCENARIO (serve's part).
. "/host$TESTS/trace-checks.sh"
failures=0

step() {
    echo "=== $*"
}

failed() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

vm_test() {
    filter="$1"
    shift
    inhost "$@" ZENTAVO_COMEDI_CONFIG="$CONFIG" "$VM_TEST" --gtest_filter="$filter" ||
        failed "$filter"
}

step "no comedi core"
vm_test 'NoComediCore.*' env

step "loading comedi, comedi_test, comedi_parport"
modprobe comedi comedi_num_legacy_minors=4 || failed "modprobe comedi"
modprobe comedi_test noauto=1 || failed "modprobe comedi_test"
modprobe comedi_parport || failed "modprobe comedi_parport"
inhost comedi_config /dev/comedi0 comedi_test 1000000,100000 || failed "comedi_config comedi_test"
inhost comedi_config /dev/comedi1 comedi_parport 0x378 || failed "comedi_config comedi_parport"
cat /proc/comedi

step "the ten functions"
vm_test 'NoDevice.*:Loopback.*' env
step "a user outside the devices' group"
vm_test 'Permission.*' setpriv --reuid=65534 --regid=65534 --clear-groups env

step "settling_us: each reading waits as long, and reads the right value"
for settling in 0 99 100 1000 200000 1000000; do
    settling_config="$WORK/settling-$settling.conf"
    { cat "/host$CONFIG"; echo "settling_us = $settling"; } >"$settling_config"
    inhost env SETTLING_US="$settling" ZENTAVO_COMEDI_CONFIG="$settling_config" "$VM_TEST" \
        --gtest_filter='Settling.*' || failed "settling_us = $settling"
done

step "a configuration that can't be read or has a mistake keeps the card closed"
# In the guest's own /tmp (memory), where file modes mean what they say to root and others.
bad=/tmp/zentavo-bad-config
mkdir -p -m 755 "/host$bad"
printf 'output1 = none\noutput2 = non\np0 = none\n' >"/host$bad/typo.conf"
printf 'output1 = none\noutput2 = none\np0 = none\n' >"/host$bad/unreadable.conf"
chmod 000 "/host$bad/unreadable.conf"
ln -sf "$bad/nothing.conf" "/host$bad/dangling.conf"
bad_config() {
    file="$1"
    expected="$2"
    shift 2
    inhost "$@" env BAD_CONFIG_MESSAGE="$expected" ZENTAVO_COMEDI_CONFIG="$file" "$VM_TEST" \
        --gtest_filter='BadConfig.*' || failed "the configuration $file"
}
bad_config "$bad/typo.conf" "$bad/typo.conf:2: expected a channel number or 'none', not 'non'"
bad_config "$bad/unreadable.conf" "$bad/unreadable.conf: cannot read: Permission denied" \
    setpriv --reuid=65534 --regid=65534 --clear-groups
bad_config "$bad/dangling.conf" "$bad/dangling.conf: cannot read: a link to a file that does not exist"

step "two programs on one card: the second is refused and told who holds it"
vm_test 'Lock.*' env

if [ -n "${READ_BENCHMARK:-}" ]; then
    step "one getADV on comedi_test (on the emulated machine)"
    inhost env ZENTAVO_COMEDI_CONFIG="$CONFIG" "$READ_BENCHMARK" --benchmark_min_time=0.2 ||
        failed "the read benchmark"
fi

step "the packages installed with dpkg, the comedi card chosen with update-alternatives"
# A writable view of the host's files: its changes live in the VM's memory only.
modprobe overlay || failed "modprobe overlay"
mkdir -p /overlay /root
mount -t tmpfs tmpfs /overlay
mkdir -p /overlay/upper /overlay/work
mount -t overlay overlay -o lowerdir=/host,upperdir=/overlay/upper,workdir=/overlay/work /root ||
    failed "the writable view of the host"
for folder in proc sys dev; do
    mount --bind "/$folder" "/root/$folder"
done
mount -t tmpfs tmpfs /root/run
mkdir -p "/root$WORK"
mount --bind "$WORK" "/root$WORK"
inroot() {
    chroot /root /usr/bin/env PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/tmp "$@"
}
# The packages' manual pages would make man-db's trigger index every page of the host over 9p:
# minutes under TCG, and nothing this test looks at.
rm -f /root/var/lib/man-db/auto-update
started=$(cut -d' ' -f1 /proc/uptime)
inroot dpkg -i "$PROGRAM_DEB" "$COMEDI_DEB" >"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log"; failed "dpkg -i"; }
echo "dpkg -i took $(awk -v s="$started" '{print $1 - s}' /proc/uptime) s"
inroot update-alternatives --set libZentavo.so.1 "$LIBRARYDIR/comedi/libZentavo.so.1" ||
    failed "update-alternatives --set"
mkdir -p /root/etc/zentavo
cp "/host$CONFIG" /root/etc/zentavo/comedi.conf

step "ZentavoTest on the comedi card"
trace="$WORK/panel.trace"
started=$(cut -d' ' -f1 /proc/uptime)
# As from a menu: the installed program, no library path, the configuration in /etc/zentavo.
chroot /root /usr/bin/env -u LD_LIBRARY_PATH PATH=/usr/bin:/bin HOME=/tmp QT_QPA_PLATFORM=offscreen \
    ZENTAVO_TRACE="$trace" /usr/bin/ZentavoTest >"$WORK/panel.log" 2>&1 &
panel=$!
polled=0
wait_for_polls "$trace" "$panel" 2 120 || polled=$?
echo "two polls after $(awk -v s="$started" '{print $1 - s}' /proc/uptime) s"
grep -q "$LIBRARYDIR/comedi/libZentavo.so" "/proc/$panel/maps" ||
    failed "ZentavoTest did not load the comedi card from $LIBRARYDIR/comedi"
kill -TERM "$panel"
status=0
wait "$panel" || status=$?
[ "$status" -eq 0 ] || failed "ZentavoTest ended with status $status after SIGTERM"
[ "$polled" -eq 0 ] || failed "ZentavoTest did not poll twice"

# The trace without its times.
calls=$(cut -d' ' -f2- "$trace")
begins_with_startup_calls "$calls" "/host$TESTS/startup-calls.txt" ||
    failed "the start-up sequence differs"
# Every poll reads back what the start-up wrote: both outputs at 0 V on A0 - B0 and A1 - B1
# (within two bits), and P1 the 255 of P0.
echo "$calls" | awk '
    /^getADV 1 0x(00|11) = / { seen++; if ($5 < -0.00062 || $5 > 0.00062) bad = bad " " $0 }
    /^GetDigitalPortP1 = / { ports++; if ($3 != 255) bad = bad " " $0 }
    END { if (seen < 4 || ports < 2 || bad != "") { print "polls:" bad; exit 1 } }' ||
    failed "the polls do not read back what the start-up wrote"
[ "$(echo "$calls" | tail -n 1)" = DeInitZentavo ] || failed "DeInitZentavo is not the last call"
if [ "$failures" -ne 0 ]; then
    echo "--- panel log:"
    cat "$WORK/panel.log"
    echo "--- trace:"
    cat "$trace"
fi

# The command-line program on the same card: tests/vm/cli-scenario.sh.
. "/host$CLI_SCENARIO"

# zentavo-cli serve on the same card, driven from the host: tests/vm/serve-scenario.sh.
. "/host$SERVE_SCENARIO"

step "$failures failures"
[ "$failures" -eq 0 ]
