#!/bin/busybox sh
# The test VM's init: mounts the host's files, runs the scenario boot-vm.sh wrote, powers off.
/bin/busybox --install -s /bin
export PATH=/bin

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

work=$(sed -n 's/.*zentavo\.work=\([^ ]*\).*/\1/p' /proc/cmdline)

modprobe virtio_pci
modprobe 9pnet_virtio
modprobe 9p
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /host
for folder in proc sys dev; do
    mount --bind "/$folder" "/host/$folder"
done
# A writable /tmp that still shows the host's: the project may be built below /tmp. What the
# guest writes there stays in the VM's memory.
modprobe overlay
mkdir -p /scratch
mount -t tmpfs tmpfs /scratch
mkdir -p /scratch/tmp /scratch/tmp-work
chmod 1777 /scratch/tmp
mount -t overlay overlay -o lowerdir=/host/tmp,upperdir=/scratch/tmp,workdir=/scratch/tmp-work /host/tmp
mount -t tmpfs tmpfs /host/run
mkdir -p "/host$work" 2>/dev/null
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 work "/host$work"
# The same path outside the host's view too, so a scenario names it one way.
mkdir -p "$work"
mount --bind "/host$work" "$work"

# The network of QEMU's user mode, when boot-vm.sh gave the VM one.
ip link set lo up
if modprobe virtio_net 2>/dev/null && [ -e /sys/class/net/eth0 ]; then
    ip link set eth0 up
    ip addr add 10.0.2.15/24 dev eth0
fi

# Runs a host program in the host's view of the file system, with the host's search path.
inhost() {
    chroot /host /usr/bin/env PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/tmp "$@"
}

status=0
(cd / && . "/host$work/scenario.sh") || status=$?
sync
echo "ZENTAVO-VM-STATUS $status"
poweroff -f
