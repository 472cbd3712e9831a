#!/usr/bin/env bash
# Installs the Debian packages one purpose needs; quick when all are there.
#   install-packages.sh run       build the program and both cards, run it (./run.sh, installing)
#   install-packages.sh package   the above, and make the Debian packages
#   install-packages.sh test      everything the tests, benchmarks and the fuzzer need (./test.sh)
set -euo pipefail

run=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-private-dev libgl-dev libwayland-dev libxcb1-dev
  libcomedi-dev
  # serve's LXI identification page: HTTP parsed by libmicrohttpd, not by us
  libmicrohttpd-dev
  # serve's announcement on the network, through the machine's avahi-daemon
  libavahi-client-dev
  # serve's VXI-11: ONC RPC's XDR routines and the compiler of our RPC definition
  libtirpc-dev rpcsvc-proto
  # the panel's font and Qt's fallback; the Wayland platform for a Wayland desktop; the SVG
  # plugin that draws the window's icon
  fonts-liberation2 fonts-dejavu-core qt6-wayland libqt6svg6
  # ./run.sh --screenshot: a virtual X display, its resolution, the picture
  xvfb xauth x11-xserver-utils imagemagick
)
package=(
  "${run[@]}"
  dpkg-dev file
)
test=(
  "${package[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  xdotool x11-utils libxcb-damage0-dev openbox weston
  clang clang-tidy libclang-rt-14-dev
  desktop-file-utils appstream
  libcomedi0 qemu-system-x86 busybox-static cpio
  valgrind
  # zentavo-cli serve driven as test rigs drive it (PyVISA with its pure-Python backend, run by
  # Debian's /usr/bin/python3), its socket activation and units (systemd), its keepalive (ss);
  # python3 itself for the tests' strict JSON parser
  python3 python3-pyvisa python3-pyvisa-py systemd iproute2
  # serve's identification page fetched as a browser and lxi-tools fetch it; its announcement
  # seen by avahi's browser and lxi-tools in a network namespace of the test's own, with a
  # D-Bus system bus and avahi-daemon of its own there
  curl lxi-tools avahi-daemon avahi-utils dbus-daemon util-linux
  # serve over VXI-11: an rpcbind of the test's own, and labgrid driving the card as a rig does
  rpcbind python3-labgrid
)

case "${1:-}" in
  run) packages=("${run[@]}") ;;
  package) packages=("${package[@]}") ;;
  test) packages=("${test[@]}") ;;
  *) echo "usage: install-packages.sh run|package|test" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
