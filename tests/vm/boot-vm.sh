#!/usr/bin/env bash
# Boots Debian's stock kernel in QEMU and runs a test scenario against the kernel's comedi drivers.
#
# Usage: boot-vm.sh CACHE_DIR SCENARIO [NAME=VALUE...]
#   CACHE_DIR  where the kernel package is fetched, unpacked and kept between runs, and where
#              each run gets a work folder the guest can write into (WORK, see below)
#   SCENARIO   a shell script sourced by the guest's busybox sh, as root, before anything is
#              loaded; NAME=VALUE pairs are set as shell variables first
#
# The guest sees the host's whole file system read-only at the same paths (virtio-9p), so
# programs built on the host run there unchanged with the host's own libraries. A scenario runs
# host programs with `inhost COMMAND...` (chrooted into that view, with /proc, /sys, /dev and a
# writable view of the host's /tmp) and loads modules with the initramfs's `modprobe`. WORK is a writable folder,
# the same path on host and guest, inside and outside inhost. The scenario's exit status is this script's exit status; the
# console (kernel and scenario output) is printed.
#
# The kernel is the one linux-image-amd64 depends on today (apt-get download, dpkg-deb -x; no
# kernel is installed). No KVM is needed: QEMU's TCG emulates the machine.
set -euo pipefail

cache=$(realpath -m "$1")
scenario=$(realpath "$2")
shift 2

here=$(dirname "$(realpath "$0")")
mkdir -p "$cache"

fail() {
    echo "boot-vm: $*" >&2
    exit 2
}

# The kernel package linux-image-amd64 points at, e.g. linux-image-6.1.0-58-amd64.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1
}
kernel_package=$(kernel_package)
if [ -z "$kernel_package" ]; then
    # A machine whose package lists were cleared (as in container images).
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq || true
    kernel_package=$(kernel_package)
fi
[ -n "$kernel_package" ] || fail "apt-cache knows no linux-image-amd64"
kernel_dir="$cache/$kernel_package"

if [ ! -f "$kernel_dir/ready" ]; then
    rm -rf "$kernel_dir"
    mkdir -p "$kernel_dir/download"
    (cd "$kernel_dir/download" && apt-get download -q "$kernel_package" >/dev/null 2>&1) ||
        fail "apt-get download $kernel_package failed"
    dpkg-deb -x "$kernel_dir"/download/*.deb "$kernel_dir/root"
    rm -rf "$kernel_dir/download"
    release=$(ls "$kernel_dir/root/lib/modules")
    # The package leaves modules.dep to the installing system's depmod; busybox has one.
    busybox depmod -b "$kernel_dir/root" "$release"
    touch "$kernel_dir/ready"
fi
release=$(ls "$kernel_dir/root/lib/modules")
vmlinuz="$kernel_dir/root/boot/vmlinuz-$release"
[ -f "$vmlinuz" ] || fail "no kernel at $vmlinuz"

# The initramfs: static busybox, an init that mounts the host's files, and just the modules the
# scenarios load, with everything they depend on.
initramfs="$kernel_dir/initramfs.cpio.gz"
if [ ! -f "$initramfs" ] || [ "$here/guest-init.sh" -nt "$initramfs" ] ||
    [ "$0" -nt "$initramfs" ]; then
    staging="$kernel_dir/initramfs"
    rm -rf "$staging"
    mkdir -p "$staging"/{bin,proc,sys,dev,host,lib/modules/"$release"}
    cp /bin/busybox "$staging/bin/busybox"
    cp "$here/guest-init.sh" "$staging/init"
    modules="$kernel_dir/root/lib/modules/$release"
    wanted=(
        kernel/drivers/virtio/virtio_pci.ko kernel/net/9p/9pnet_virtio.ko kernel/fs/9p/9p.ko
        kernel/drivers/comedi/comedi.ko kernel/drivers/comedi/drivers/comedi_test.ko
        kernel/drivers/comedi/drivers/comedi_parport.ko kernel/fs/overlayfs/overlay.ko
        kernel/drivers/net/virtio_net.ko
    )
    needed=$(for module in "${wanted[@]}"; do
        grep "^$module:" "$modules/modules.dep" | tr -d ':' | tr ' ' '\n'
    done | sed '/^$/d' | sort -u)
    for module in $needed; do
        mkdir -p "$staging/lib/modules/$release/$(dirname "$module")"
        cp "$modules/$module" "$staging/lib/modules/$release/$module"
    done
    grep -F -f <(sed 's/$/:/' <<<"$needed") "$modules/modules.dep" \
        >"$staging/lib/modules/$release/modules.dep"
    (cd "$staging" && find . | cpio -o -H newc --quiet | gzip -1) >"$initramfs"
fi

work=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$scenario" "$work/body.sh"
{
    echo "WORK='$work'"
    for assignment in "$@"; do
        printf '%s=%q\n' "${assignment%%=*}" "${assignment#*=}"
    done
    echo ". '/host$work/body.sh'"
} >"$work/scenario.sh"

# No network, unless VM_HOSTFWD names forwards from the host into the guest, separated by spaces
# (tcp:127.0.0.1:HOSTPORT-:GUESTPORT ...): then QEMU's user network, the guest 10.0.2.15 and the
# host 10.0.2.2 to it, restricted so the guest reaches nothing else.
network=(-net none)
if [ -n "${VM_HOSTFWD:-}" ]; then
    user="user,model=virtio-net-pci,restrict=on"
    for forward in $VM_HOSTFWD; do
        user="$user,hostfwd=$forward"
    done
    network=(-nic "$user")
fi

# -parallel null: an emulated parallel port at 0x378 for comedi_parport, connected to nothing.
# no_timer_check: under emulation on a busy host the kernel's check that the timer interrupt
# reaches the IO-APIC can miss its window and panic ("IO-APIC + timer doesn't work"); the check
# judges the host's load, not the guest, so it is left out.
timeout 600 qemu-system-x86_64 -accel tcg -M pc -cpu max -smp 2 -m 512 \
    -nographic -no-reboot "${network[@]}" -parallel null -monitor none -serial stdio \
    -kernel "$vmlinuz" -initrd "$initramfs" \
    -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
    -virtfs "local,path=$work,mount_tag=work,security_model=none" \
    -append "console=ttyS0 panic=-1 quiet no_timer_check zentavo.work=$work" </dev/null >"$work/console.log" 2>&1 ||
    true
tr -d '\r' <"$work/console.log"

status=$(sed -n 's/^ZENTAVO-VM-STATUS \([0-9]*\)\r*$/\1/p' "$work/console.log" | tail -n 1)
[ -n "$status" ] || fail "the guest ended without reporting a status"
exit "$status"
